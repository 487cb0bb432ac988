#include "core/pdf_text.h"

#include <poppler-qt6.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

namespace pdf_text {

namespace {

// Gap between two boxes of a line, relative to the smaller box height, above
// which they are separate words. A space of the usual sans-serif faces is about
// 0.3 of the box height; glyphs of one word touch or nearly touch (0 to 0.05).
constexpr double SPACE_GAP = 0.15;
// Vertical centres closer than this part of the smaller box height belong to
// the same line. Neighbouring lines sit about one box height apart.
constexpr double SAME_LINE = 0.5;
// Only the first few diagnostics of a document are kept: damaged files can
// produce thousands.
constexpr int MAX_DIAGNOSTICS = 16;
// Bytes at the start of a file that may precede the "%PDF-" header.
constexpr int HEADER_WINDOW = 1024;

// --- The library's diagnostics -------------------------------------------------
// The library reports through one process-wide function that runs on the
// calling thread, so each thread collects its own messages.
struct DiagnosticBuffer {
    QStringList messages;
    int dropped = 0;
};
thread_local DiagnosticBuffer* t_diagnostics = nullptr;

void capture_diagnostic(const QString& message, const QVariant&) {
    DiagnosticBuffer* buffer = t_diagnostics;
    if (!buffer) return;  // outside a read: dropped, never printed
    if (buffer->messages.size() >= MAX_DIAGNOSTICS) {
        ++buffer->dropped;
        return;
    }
    QString text = message.trimmed();
    if (text.startsWith(QLatin1String("Error: "))) text = text.mid(7);
    if (!text.isEmpty() && !buffer->messages.contains(text)) buffer->messages.append(text);
}

void install_diagnostic_sink() {
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(capture_diagnostic, QVariant()); });
}

// Collects the diagnostics of one library call on this thread.
class DiagnosticScope {
public:
    DiagnosticScope() : previous_(t_diagnostics) { t_diagnostics = &buffer_; }
    ~DiagnosticScope() { t_diagnostics = previous_; }
    DiagnosticScope(const DiagnosticScope&) = delete;
    DiagnosticScope& operator=(const DiagnosticScope&) = delete;

    const QStringList& messages() const { return buffer_.messages; }
    QString joined() const { return buffer_.messages.join(QStringLiteral("; ")); }

private:
    DiagnosticBuffer buffer_;
    DiagnosticBuffer* previous_;
};

// --- Time bound for text extraction ----------------------------------------------
thread_local bool t_aborted = false;

qint64 now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool past_deadline(const QVariant& deadline) {
    if (now_ms() <= deadline.toLongLong()) return false;
    t_aborted = true;
    return true;
}

// --- Line building -------------------------------------------------------------
struct Line {
    std::vector<int> words;
    double centre_sum = 0;
    double height_sum = 0;
    double centre() const { return centre_sum / double(words.size()); }
    double height() const { return height_sum / double(words.size()); }
};

// The turn that makes most of the page's text run left to right, judged from
// the first and last letters of each word (weighted by word length).
Poppler::Page::Rotation upright_rotation(const std::vector<std::unique_ptr<Poppler::TextBox>>& boxes) {
    double votes[4] = {0, 0, 0, 0};  // runs right, down, left, up
    for (const auto& box : boxes) {
        const int n = int(box->text().size());
        if (n < 2) continue;
        const QPointF d = box->charBoundingBox(n - 1).center() - box->charBoundingBox(0).center();
        int direction;
        if (std::fabs(d.x()) >= std::fabs(d.y()))
            direction = d.x() >= 0 ? 0 : 2;
        else
            direction = d.y() > 0 ? 1 : 3;
        votes[direction] += n;
    }
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (votes[i] > votes[best]) best = i;
    switch (best) {
        case 1: return Poppler::Page::Rotate270;
        case 2: return Poppler::Page::Rotate180;
        case 3: return Poppler::Page::Rotate90;
        default: return Poppler::Page::Rotate0;
    }
}

bool ends_with_eof_marker(const QByteArray& data) {
    // Writers may add a line end or a few bytes after the marker; a file that
    // was cut short has none at all (or only an older one, before an update).
    return data.lastIndexOf("%%EOF") >= 0;
}

// Diagnostics that say the document's trailer, cross-reference table or
// catalogue - the way to its root object - could not be found or read.
bool is_structure_failure(const QStringList& messages) {
    static const char* const markers[] = {"trailer", "xref", "catalog", "Catalog", "/Root", "root object"};
    for (const QString& m : messages)
        for (const char* marker : markers)
            if (m.contains(QLatin1String(marker))) return true;
    return false;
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

    QStringList result;
    result.reserve(int(lines.size()));
    for (Line& line : lines) {
        std::stable_sort(line.words.begin(), line.words.end(),
                         [&](int a, int b) { return words[size_t(a)].box.left() < words[size_t(b)].box.left(); });
        QString text;
        for (size_t k = 0; k < line.words.size(); ++k) {
            const WordBox& w = words[size_t(line.words[k])];
            if (k > 0) {
                const int prev_index = line.words[k - 1];
                const WordBox& prev = words[size_t(prev_index)];
                const double gap = w.box.left() - prev.box.right();
                const double h = std::min(prev.box.height(), w.box.height());
                // The library links the words it saw in flow and knows whether a
                // space came between them; for the rest, the gap decides.
                const bool linked = prev.next == line.words[k];
                const bool space = gap > SPACE_GAP * h || (linked && prev.space_after);
                if (space) text += QLatin1Char(' ');
            }
            text += w.text;
        }
        // Some generators draw an accented letter as base glyph plus accent
        // (S + combining cedilla); the reader sees one letter.
        result.append(expand_ligatures(text).normalized(QString::NormalizationForm_C));
    }
    return result;
}

// --- PdfTextReader ---------------------------------------------------------------

PdfTextReader::PdfTextReader() = default;
PdfTextReader::~PdfTextReader() = default;

bool PdfTextReader::open(const QString& path, QString* failure) {
    doc_.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("Couldn't open file '%1': %2").arg(path, file.errorString());
        return false;
    }
    QByteArray data;
    try {
        data = file.readAll();
    } catch (const std::bad_alloc&) {
        *failure = QStringLiteral("Couldn't read file '%1': out of memory").arg(path);
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        *failure = QStringLiteral("Couldn't read file '%1': %2").arg(path, file.errorString());
        return false;
    }
    return open_data(data, path, failure);
}

bool PdfTextReader::open_data(const QByteArray& data, const QString& name, QString* failure) {
    doc_.reset();
    if (data.isEmpty()) {
        *failure = QStringLiteral("Zero-length file: document stream is empty");
        return false;
    }
    if (data.left(HEADER_WINDOW).indexOf("%PDF-") < 0) {
        *failure = QStringLiteral("May not be a PDF file: no %PDF- header");
        return false;
    }
    if (!ends_with_eof_marker(data)) {
        *failure = QStringLiteral("EOF marker not found");
        return false;
    }
    install_diagnostic_sink();
    DiagnosticScope diagnostics;
    try {
        doc_ = Poppler::Document::loadFromData(data);
    } catch (const std::exception& e) {
        doc_.reset();
        *failure = QStringLiteral("Couldn't open '%1': %2").arg(name, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        doc_.reset();
        *failure = QStringLiteral("Couldn't open '%1'").arg(name);
        return false;
    }
    if (!doc_) {
        const QString detail = diagnostics.messages().isEmpty() ? QStringLiteral("unknown error") : diagnostics.joined();
        // Without a readable trailer and cross-reference table (even after the
        // library's repair attempt) there is no way to the root object.
        if (is_structure_failure(diagnostics.messages()))
            *failure = QStringLiteral("No /Root object (%1)").arg(detail);
        else
            *failure = detail;
        return false;
    }
    if (doc_->isLocked()) {
        doc_.reset();
        *failure = QStringLiteral("File has not been decrypted (password protected)");
        return false;
    }
    return true;
}

int PdfTextReader::page_count() const { return doc_ ? doc_->numPages() : 0; }

bool PdfTextReader::page_text(int index, QString* text, QString* failure) {
    text->clear();
    if (!doc_ || index < 0 || index >= doc_->numPages()) {
        *failure = QStringLiteral("Page %1 does not exist").arg(index + 1);
        return false;
    }
    DiagnosticScope diagnostics;
    try {
        std::unique_ptr<Poppler::Page> page(doc_->page(index));
        if (!page) {
            *failure = QStringLiteral("Couldn't read page %1").arg(index + 1);
            if (!diagnostics.messages().isEmpty()) *failure += QStringLiteral(": ") + diagnostics.joined();
            return false;
        }
        t_aborted = false;
        const QVariant deadline = QVariant::fromValue<qlonglong>(now_ms() + PAGE_TIME_LIMIT_MS);
        std::vector<std::unique_ptr<Poppler::TextBox>> boxes =
            page->textList(Poppler::Page::Rotate0, past_deadline, deadline);
        // A page shown turned (its /Rotate entry, or text drawn turned): read it
        // the way the text runs, as a person turns the sheet to read it.
        const Poppler::Page::Rotation upright = upright_rotation(boxes);
        if (upright != Poppler::Page::Rotate0 && !t_aborted) boxes = page->textList(upright, past_deadline, deadline);
        if (t_aborted) {
            t_aborted = false;
            *failure = QStringLiteral("Reading the text of page %1 took longer than %2 s")
                           .arg(index + 1)
                           .arg(PAGE_TIME_LIMIT_MS / 1000);
            return false;
        }
        std::unordered_map<const Poppler::TextBox*, int> index_of;
        index_of.reserve(boxes.size());
        for (size_t j = 0; j < boxes.size(); ++j) index_of.emplace(boxes[j].get(), int(j));
        std::vector<WordBox> words;
        words.reserve(boxes.size());
        for (const auto& box : boxes) {
            WordBox w;
            w.text = box->text();
            w.box = box->boundingBox();
            w.space_after = box->hasSpaceAfter();
            const auto next = index_of.find(box->nextWord());
            if (next != index_of.end()) w.next = next->second;
            words.push_back(std::move(w));
        }
        *text = build_lines(words).join(QLatin1Char('\n'));
        return true;
    } catch (const std::bad_alloc&) {
        *failure = QStringLiteral("Out of memory while reading page %1").arg(index + 1);
    } catch (const std::exception& e) {
        *failure = QStringLiteral("Couldn't read page %1: %2").arg(index + 1).arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        *failure = QStringLiteral("Couldn't read page %1").arg(index + 1);
    }
    text->clear();
    return false;
}

}  // namespace pdf_text
