#include "pdfreader/pdf_text.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>

namespace pdf_text {

namespace {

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

private:
    DiagnosticBuffer buffer_;
    DiagnosticBuffer* previous_;
};

QString joined(const QStringList& messages) { return messages.join(QStringLiteral("; ")); }

ReadFailure failure_of(FailureKind kind, const QString& detail) { return ReadFailure{kind, detail}; }

// --- Budget checkpoints ----------------------------------------------------------
// The library calls this between content operators; the payload is the budget.
bool budget_checkpoint(const QVariant& payload) {
    auto* budget = static_cast<ReadBudget*>(payload.value<void*>());
    return budget && budget->charge_checkpoint();
}

// --- Page text -------------------------------------------------------------------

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

std::vector<WordBox> words_of(const std::vector<std::unique_ptr<Poppler::TextBox>>& boxes) {
    std::vector<WordBox> words;
    words.reserve(boxes.size());
    for (const auto& box : boxes) {
        WordBox w;
        w.text = box->text();
        w.box = box->boundingBox();
        w.glyphs.reserve(size_t(w.text.size()));
        for (int i = 0; i < int(w.text.size()); ++i) w.glyphs.push_back(box->charBoundingBox(i));
        words.push_back(std::move(w));
    }
    return words;
}

// --- File checks -----------------------------------------------------------------

bool ends_with_eof_marker(const QByteArray& data) {
    // Writers may add a line end or a few bytes after the marker; a file that
    // was cut short has none at all (or only an older one, before an update).
    return data.lastIndexOf("%%EOF") >= 0;
}

// --- The declared page count -----------------------------------------------------

bool is_pdf_delimiter(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '/' || c == '>' ||
           c == '<' || c == '[' || c == ']' || c == '(' || c == ')' || c == '%';
}

bool is_pdf_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// Page objects ("/Type /Page", not "/Pages") written in the open; objects
// packed into compressed object streams are not seen.
int count_page_objects(const QByteArray& data) {
    static const QByteArray key("/Type");
    int count = 0;
    for (qsizetype at = data.indexOf(key); at >= 0; at = data.indexOf(key, at + 1)) {
        qsizetype p = at + key.size();
        while (p < data.size() && is_pdf_space(data[p])) ++p;
        if (data.mid(p, 5) == "/Page" && (p + 5 >= data.size() || is_pdf_delimiter(data[p + 5]))) ++count;
    }
    return count;
}

// Every "/Count n" written in the open becomes "/Count count": the library
// then walks the page tree itself and the pages that are there can be read.
// The bytes keep their length where the old number (and the white space after
// it) leaves room, so the cross-reference offsets stay valid.
QByteArray with_page_count(const QByteArray& data, int count) {
    static const QByteArray key("/Count");
    const QByteArray digits = QByteArray::number(count);
    QByteArray out;
    out.reserve(data.size() + 16);
    qsizetype copied = 0;
    for (qsizetype at = data.indexOf(key); at >= 0; at = data.indexOf(key, at + 1)) {
        qsizetype p = at + key.size();
        if (p < data.size() && !is_pdf_space(data[p])) continue;  // another name, e.g. /CountX
        while (p < data.size() && is_pdf_space(data[p])) ++p;
        const qsizetype number_start = p;
        while (p < data.size() && (std::isdigit(uchar(data[p])) || data[p] == '-' || data[p] == '+' || data[p] == '.')) ++p;
        if (p == number_start) continue;
        qsizetype end = p;
        // Borrow white space after the number while a delimiter still follows.
        while (end - number_start < digits.size() && end + 1 < data.size() && is_pdf_space(data[end]) &&
               is_pdf_delimiter(data[end + 1]))
            ++end;
        out.append(data.constData() + copied, number_start - copied);
        QByteArray replacement = digits;
        if (replacement.size() < end - number_start) replacement.append(QByteArray(end - number_start - replacement.size(), ' '));
        out.append(replacement);
        copied = end;
    }
    out.append(data.constData() + copied, data.size() - copied);
    return out;
}

}  // namespace

// --- PdfTextReader ---------------------------------------------------------------

PdfTextReader::PdfTextReader(ReadBudget* budget) : budget_(budget) {}
PdfTextReader::~PdfTextReader() = default;

bool PdfTextReader::open(const QString& path, ReadFailure* failure) {
    pages_.clear();
    doc_.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = failure_of(QFileInfo::exists(path) ? FailureKind::CannotOpen : FailureKind::Missing,
                              QStringLiteral("Couldn't open file '%1': %2").arg(path, file.errorString()));
        return false;
    }
    QByteArray data;
    try {
        data = file.readAll();
    } catch (const std::bad_alloc&) {
        *failure = failure_of(FailureKind::OutOfMemory, QStringLiteral("Couldn't read file '%1': out of memory").arg(path));
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        *failure = failure_of(FailureKind::CannotOpen,
                              QStringLiteral("Couldn't read file '%1': %2").arg(path, file.errorString()));
        return false;
    }
    return open_data(data, path, failure);
}

bool PdfTextReader::open_data(const QByteArray& data, const QString& name, ReadFailure* failure) {
    pages_.clear();
    doc_.reset();
    if (data.isEmpty()) {
        *failure = failure_of(FailureKind::Empty, QStringLiteral("Zero-length file: document stream is empty"));
        return false;
    }
    if (data.left(HEADER_WINDOW).indexOf("%PDF-") < 0) {
        *failure = failure_of(FailureKind::NotPdf, QStringLiteral("May not be a PDF file: no %PDF- header"));
        return false;
    }
    if (!ends_with_eof_marker(data)) {
        *failure = failure_of(FailureKind::Unterminated, QStringLiteral("EOF marker not found"));
        return false;
    }
    if (!load(data, name, failure)) return false;
    // A declared page count that the library refused (negative, zero, more
    // than the file has objects: it then sees no page at all) or that is lower
    // than the pages written in the file: open again with a count that lets
    // every page be found. Pages a count promises but the tree lacks are left
    // out by count_pages().
    const int written = count_page_objects(data);
    const int declared = doc_->numPages();
    if (written > declared) {
        ReadFailure repaired_failure;
        std::unique_ptr<Poppler::Document> original = std::move(doc_);
        if (!load(with_page_count(data, written), name, &repaired_failure) ||
            doc_->numPages() < declared)
            doc_ = std::move(original);
    }
    return true;
}

bool PdfTextReader::load(const QByteArray& data, const QString& name, ReadFailure* failure) {
    install_diagnostic_sink();
    DiagnosticScope scope;
    bool locked = false;
    try {
        doc_ = Poppler::Document::loadFromData(data);
        // A locked document must not be asked anything else: the library
        // crashes counting the pages of a file it could not decrypt.
        locked = doc_ && doc_->isLocked();
        // The page count is read lazily; its complaints belong to the load.
        if (doc_ && !locked) doc_->numPages();
    } catch (const std::bad_alloc&) {
        doc_.reset();
        *failure = failure_of(FailureKind::OutOfMemory, QStringLiteral("Couldn't open '%1': out of memory").arg(name));
        return false;
    } catch (const std::exception& e) {
        doc_.reset();
        *failure = failure_of(FailureKind::Structure,
                              QStringLiteral("Couldn't open '%1': %2").arg(name, QString::fromLocal8Bit(e.what())));
        return false;
    } catch (...) {
        doc_.reset();
        *failure = failure_of(FailureKind::Structure, QStringLiteral("Couldn't open '%1'").arg(name));
        return false;
    }
    if (!doc_) {
        const QStringList& diagnostics = scope.messages();
        // The header and the end marker are there, so the library could not
        // find its way through the trailer, cross-reference table or catalogue
        // to the root object, even after its own repair attempt.
        const QString detail = diagnostics.isEmpty() ? QStringLiteral("unknown error") : joined(diagnostics);
        *failure = failure_of(FailureKind::Structure, QStringLiteral("No /Root object (%1)").arg(detail));
        return false;
    }
    if (locked) {
        doc_.reset();
        *failure = failure_of(FailureKind::Encrypted, QStringLiteral("File has not been decrypted (password protected)"));
        return false;
    }
    return true;
}

Poppler::Page* PdfTextReader::page(int index, QStringList* diagnostics) {
    if (!doc_ || index < 0 || index >= doc_->numPages()) return nullptr;
    if (pages_.size() <= size_t(index)) pages_.resize(size_t(index) + 1);
    if (!pages_[size_t(index)]) {
        DiagnosticScope scope;
        pages_[size_t(index)] = doc_->page(index);
        *diagnostics = scope.messages();
    }
    return pages_[size_t(index)].get();
}

int PdfTextReader::count_pages(int limit) {
    if (!doc_) return 0;
    const int declared = doc_->numPages();
    const int probe = std::min(declared, limit + 1);
    for (int i = 0; i < probe; ++i) {
        QStringList diagnostics;
        try {
            // The tree ends here without a complaint: the count promised pages
            // that are not there. A page that fails with a complaint is damaged
            // and still counts (reading it reports the damage).
            if (!page(i, &diagnostics) && diagnostics.isEmpty()) return i;
        } catch (...) {
            // Counted; reading it reports the failure.
        }
    }
    return probe;
}

bool PdfTextReader::page_text(int index, QString* text, ReadFailure* failure) {
    text->clear();
    if (budget_ && budget_->exhausted()) {
        *failure = failure_of(FailureKind::TooCostly, budget_->exhausted_detail());
        return false;
    }
    try {
        QStringList diagnostics;
        Poppler::Page* p = page(index, &diagnostics);
        if (!p) {
            QString detail = QStringLiteral("Couldn't read page %1").arg(index + 1);
            if (!diagnostics.isEmpty()) detail += QStringLiteral(": ") + joined(diagnostics);
            *failure = failure_of(FailureKind::PageDamaged, detail);
            return false;
        }
        DiagnosticScope scope;
        const QVariant payload = QVariant::fromValue(static_cast<void*>(budget_));
        if (budget_) {
            budget_->start_reading();
            budget_->start_page_pass();
        }
        std::vector<std::unique_ptr<Poppler::TextBox>> boxes = p->textList(Poppler::Page::Rotate0, budget_checkpoint, payload);
        // A page shown turned (its /Rotate entry, or text drawn turned): read it
        // the way the text runs, as a person turns the sheet to read it.
        const Poppler::Page::Rotation upright = upright_rotation(boxes);
        if (upright != Poppler::Page::Rotate0 && !(budget_ && budget_->exhausted())) {
            if (budget_) budget_->start_page_pass();
            boxes = p->textList(upright, budget_checkpoint, payload);
        }
        if (budget_) {
            budget_->stop_reading();
            qint64 glyphs = 0;
            for (const auto& box : boxes) glyphs += box->text().size();
            budget_->charge_glyphs(glyphs);
            if (budget_->exhausted()) {
                *failure = failure_of(FailureKind::TooCostly, QStringLiteral("Reading page %1 stopped: %2")
                                                                  .arg(index + 1)
                                                                  .arg(budget_->exhausted_detail()));
                return false;
            }
        }
        *text = build_lines(words_of(boxes)).join(QLatin1Char('\n'));
        return true;
    } catch (const std::bad_alloc&) {
        *failure = failure_of(FailureKind::OutOfMemory, QStringLiteral("Out of memory while reading page %1").arg(index + 1));
    } catch (const std::exception& e) {
        *failure = failure_of(FailureKind::PageDamaged,
                              QStringLiteral("Couldn't read page %1: %2").arg(index + 1).arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        *failure = failure_of(FailureKind::PageDamaged, QStringLiteral("Couldn't read page %1").arg(index + 1));
    }
    if (budget_) budget_->stop_reading();
    text->clear();
    return false;
}

}  // namespace pdf_text
