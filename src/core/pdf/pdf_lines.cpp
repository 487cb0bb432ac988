#include "core/pdf/pdf_lines.h"

#include <algorithm>
#include <cmath>

namespace pdf_text {

namespace {

// A gap is a space when it exceeds the line's usual letter gap by more than
// this part of the line's font size (the height of its glyph boxes, about
// 0.9 to 1.15 em). The space of the usual faces is 0.23 to 0.32 em; kerning
// offsets and the rounding of generators that place every glyph themselves
// stay within about 0.12 em.
constexpr double SPACE_GAP = 0.15;
// Vertical centres closer than this part of the smaller box height belong to
// the same line. Neighbouring lines sit about one box height apart.
constexpr double SAME_LINE = 0.5;
// The usual letter gap of a line is the lower quartile of its glyph gaps:
// glyphs the library keeps in one word touch (gap 0), letter-spaced glyphs
// all stand the same distance apart, and spaces and large kerning offsets
// stay above it. It is taken only when the line has enough gaps, never below
// zero and never above this part of the font size.
constexpr int MIN_GAPS_FOR_LETTER_SPACING = 4;
constexpr double MAX_LETTER_SPACING = 0.5;

struct Line {
    std::vector<int> words;
    double centre_sum = 0;
    double height_sum = 0;
    double centre() const { return centre_sum / double(words.size()); }
    double height() const { return height_sum / double(words.size()); }
};

// The value a `part` (0..1) of the way up the sorted values.
double quantile(std::vector<double> values, double part) {
    const size_t at = size_t(part * double(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

// The glyph boxes of a word in its text order; the word's own box when the
// library gave none (or not one per character).
std::vector<QRectF> glyphs_of(const WordBox& word) {
    if (!word.glyphs.empty() && word.glyphs.size() == size_t(word.text.size())) return word.glyphs;
    return {word.box};
}

std::vector<Line> group_into_lines(const std::vector<WordBox>& words) {
    std::vector<int> order;
    order.reserve(words.size());
    for (int i = 0; i < int(words.size()); ++i)
        if (!words[size_t(i)].text.isEmpty() && words[size_t(i)].box.isValid()) order.push_back(i);
    auto centre = [&](int i) { return words[size_t(i)].box.center().y(); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double ca = centre(a), cb = centre(b);
        if (ca != cb) return ca < cb;
        return words[size_t(a)].box.left() < words[size_t(b)].box.left();
    });

    std::vector<Line> lines;
    for (int i : order) {
        const double c = centre(i);
        const double h = words[size_t(i)].box.height();
        if (!lines.empty()) {
            Line& last = lines.back();
            if (std::fabs(c - last.centre()) <= SAME_LINE * std::min(h, last.height())) {
                last.words.push_back(i);
                last.centre_sum += c;
                last.height_sum += h;
                continue;
            }
        }
        Line line;
        line.words.push_back(i);
        line.centre_sum = c;
        line.height_sum = h;
        lines.push_back(std::move(line));
    }
    for (Line& line : lines)
        std::stable_sort(line.words.begin(), line.words.end(),
                         [&](int a, int b) { return words[size_t(a)].box.left() < words[size_t(b)].box.left(); });
    return lines;
}

QString join_line(const std::vector<WordBox>& words, const Line& line) {
    // Measure the line: font size from the glyph heights, usual letter gap
    // from the gaps between consecutive glyphs.
    std::vector<double> heights, gaps;
    QRectF previous;
    for (int index : line.words) {
        for (const QRectF& g : glyphs_of(words[size_t(index)])) {
            if (!heights.empty()) gaps.push_back(g.left() - previous.right());
            heights.push_back(g.height());
            previous = g;
        }
    }
    const double size = quantile(heights, 0.5);
    double letter_gap = 0;
    if (int(gaps.size()) >= MIN_GAPS_FOR_LETTER_SPACING)
        letter_gap = std::clamp(quantile(gaps, 0.25), 0.0, MAX_LETTER_SPACING * size);

    QString text;
    for (size_t k = 0; k < line.words.size(); ++k) {
        const WordBox& w = words[size_t(line.words[k])];
        if (k > 0) {
            const WordBox& prev = words[size_t(line.words[k - 1])];
            const double gap = w.box.left() - prev.box.right();
            if (gap - letter_gap > SPACE_GAP * size) text += QLatin1Char(' ');
        }
        text += w.text;
    }
    // Some generators draw an accented letter as base glyph plus accent
    // (S + combining cedilla); the reader sees one letter.
    return expand_ligatures(text).normalized(QString::NormalizationForm_C);
}

}  // namespace

QString expand_ligatures(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case 0xFB00: out += QLatin1String("ff"); break;
            case 0xFB01: out += QLatin1String("fi"); break;
            case 0xFB02: out += QLatin1String("fl"); break;
            case 0xFB03: out += QLatin1String("ffi"); break;
            case 0xFB04: out += QLatin1String("ffl"); break;
            case 0xFB05:  // long s + t
            case 0xFB06: out += QLatin1String("st"); break;
            default: out += c;
        }
    }
    return out;
}

int count_significant_chars(const QString& text) {
    int count = 0;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u' ' || c == u'\n' || c == u'\r') continue;
        if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode())) continue;
        ++count;
    }
    return count;
}

QStringList build_lines(const std::vector<WordBox>& words) {
    QStringList result;
    for (const Line& line : group_into_lines(words)) result.append(join_line(words, line));
    return result;
}

}  // namespace pdf_text
