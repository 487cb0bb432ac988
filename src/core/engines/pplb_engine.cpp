/*
 * Writes labels as PPLB commands. The header carries darkness, size and speed, and each body runs
 * from N to P1, so a batch is one header followed by the bodies back to back. Bodies place texts
 * and Code 128 barcodes in dots and print barcode captions as separate text lines. The settings
 * are read once per call, and the finished program is converted to ISO-8859-1 as the last step.
 */
#include "core/engines/pplb_engine.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

inline std::string num(int v) { return std::to_string(v); }

// Picks a built-in font from the height in mm after the boost. Each limit belongs to the larger
// font: 1.9 gives "1", 2.0 gives "2". Font "4" is not used for texts, only for captions.
const char* text_font(double size) {
    if (size < 2.0) return "1";
    if (size < 3.2) return "2";
    if (size < 5.5) return "3";
    return "5";
}

const char* hri_font(double size) {
    if (size < 1.5) return "1";
    if (size < 2.8) return "2";
    if (size < 4.0) return "3";
    if (size < 5.0) return "4";
    return "5";
}

// trunc(module_width) limited to 1..4.
int module_dots(double module_width) {
    // The negated test also catches NaN, which would otherwise reach the cast. 0.5 gives 1, 2.9
    // gives 2 and 7 gives 4.
    const double t = std::trunc(module_width);
    if (!(t >= 1)) return 1;
    return t >= 4 ? 4 : static_cast<int>(t);
}

}  // namespace

// A quote or backslash in the value would end or alter the quoted string, so each gets a backslash
// in front: a"b becomes "a\"b" with the outer quotes.
void PPLBEngine::append_quoted(std::string& out, const std::string& value) {
    out += '"';
    // Copied in runs between the characters that need a backslash.
    std::size_t from = 0;
    const std::size_t n = value.size();
    for (std::size_t q = 0; q < n; ++q) {
        const char c = value[q];
        if (c != '"' && c != '\\') continue;
        out.append(value, from, q - from);
        out += '\\';
        out += c;
        from = q + 1;
    }
    out.append(value, from, std::string::npos);
    out += '"';
}

std::string PPLBEngine::quoted(const std::string& value) {
    std::string out;
    append_quoted(out, value);
    return out;
}

// Reduces a barcode value to letters, digits and underscores for its caption: "AB-12 3" becomes
// "AB123". Pure ASCII input is filtered bytewise; other input goes through QString, so that
// multibyte letters are judged as whole characters.
std::string PPLBEngine::readable_text(const std::string& value) {
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out;
        out.reserve(value.size());
        for (char c : value) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '_') out += c;
        }
        return out;
    }
    const QString s = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char32_t cp = s.at(i).isHighSurrogate() && i + 1 < s.size()
                                ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1))
                                : s.at(i).unicode();
        const qsizetype len = cp > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(cp) || cp == U'_') out += s.mid(i, len);
        // A surrogate pair takes two QChars, so its second half is skipped here; otherwise it
        // would be tested again as a character of its own.
        i += len - 1;
    }
    const QByteArray utf8 = out.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void PPLBEngine::write_header(LineWriter& w, const LabelDesign& design, int dpi, const RenderSettings& s) const {
    std::string& b = w.buf();
    b += 'D';
    // The stored 0..255 darkness is scaled to 0..15: 150 gives trunc(8.82), so the line is D8.
    append_int(b, scaled_darkness(s.darkness, 15));
    w.end_line();
    b += 'q';
    append_int(b, _mm_to_dots(width_of(design, s), dpi));
    w.end_line();
    b += 'Q';
    append_int(b, _mm_to_dots(height_of(design, s), dpi) - 4);
    b += ",24";
    w.end_line();
    b += 'S';
    b += s.speed;
    w.end_line();
    w.line("ZB");
}

void PPLBEngine::write_body(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                            const RenderSettings& s) const {
    w.line("N");
    const Json& width = width_of(design, s);
    // The header has no offset command, so the native offset is added to the y of each element
    // instead.
    const int y_offset = _mm_to_dots(NATIVE_Y_OFFSET_MM, dpi);

    std::string value;  // one buffer for every element
    // A{x},{y},0,{font},1,1,N,"{text}": texts and barcode captions alike.
    auto text_line = [&w](int x, int y, const char* font, const std::string& text) {
        std::string& b = w.buf();
        b += 'A';
        append_int(b, x);
        b += ',';
        append_int(b, y);
        b += ",0,";
        b += font;
        b += ",1,1,N,";
        append_quoted(b, text);
        w.end_line();
    };
    // The false argument leaves raw elements out of this language's output.
    for_each_element(w, design, record, dpi, width, false,
                     [&](const ElementFields& e, ElementFields::Kind kind, int x, int y_label, const Json& box) {
        std::string& b = w.buf();
        const int y = y_label + y_offset;
        double box_mm = 0;
        if (!json_read_number(box, &box_mm)) box_mm = 0;

        if (kind == ElementFields::Kind::Text) {
            fill_trimmed_value(e, record, value);
            // A value that is empty after trimming writes no command; for a barcode that drops the
            // caption too.
            if (value.empty()) return;
            // Folding comes before centring, so that the text measured is the text printed.
            // Letters still outside ISO-8859-1 after this step, such as ğ, end up as "?".
            if (s.fold) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * e.boost("pplb");
            const int tx = e.centered() ? _calculate_center_x(value, size, box_mm, dpi, 0.8) : x;
            text_line(tx, y, text_font(size), value);
        } else {
            fill_trimmed_value(e, record, value);
            if (value.empty()) return;
            const int h = _mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
            const int m = module_dots(ElementFields::number(e.module_width, "module_width", 3));
            const bool centered = e.centered();
            int bx = x;
            if (centered) {
                const double v = std::floor((_mm_to_dots(box, dpi) - code128_width_estimate(value, m)) / 2.0);
                // A barcode wider than its box starts at 0 rather than at a negative x. The upper
                // limit keeps the cast to int in range.
                bx = v > 0 ? (v >= 2e9 ? 2000000000 : static_cast<int>(v)) : 0;
            }
            b += 'B';
            append_int(b, bx);
            b += ',';
            append_int(b, y);
            b += ",0,1,";
            append_int(b, m);
            b += ',';
            append_int(b, m);
            b += ',';
            append_int(b, h);
            b += ",N,";
            append_quoted(b, value);
            w.end_line();
            if (e.show(true)) {
                const std::string t = readable_text(value);
                // The caption starts two dots below the bars: y 50 and h 88 give 140. y already
                // contains the offset, so it must not be added again.
                const int ty = y + h + 2;
                const double hri = ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 3.0);
                // Centring measures the filtered caption, not the barcode value; without centring
                // the caption shares the left edge of the bars.
                const int tx = centered ? _calculate_center_x(t, hri, box_mm, dpi, 0.8) : bx;
                text_line(tx, ty, hri_font(hri), t);
            }
        }
    });
    w.line("P1");
}

QByteArray PPLBEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(512);
    write_header(w, design, dpi, s);
    write_body(w, design, record, dpi, s);
    return encode_latin1_replace(w.buf());
}

QByteArray PPLBEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(labels.size() * 320 + 64);
    write_header(w, labels.front().first, dpi, s);
    for (const auto& [design, record] : labels) write_body(w, design, record, dpi, s);
    return encode_latin1_replace(w.buf());
}
