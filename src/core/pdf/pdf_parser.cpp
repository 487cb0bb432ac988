/*
 * Reads a label PDF through the reader processes and turns it into a verdict, a list of records,
 * or both. validate_rules and extract_data repeat failed attempts themselves, while
 * read_for_admission makes one attempt and tells its caller through the outcome what to do next.
 * All three take the content hash before reading, turn away content already noted as a reader
 * stopper, and then pass a budget and a deadline to a Document. The step methods return true for a
 * finished answer, refusals included, and false with a failure. The failure's kind then decides
 * between another attempt, a note in the refusals and the reason shown.
 */
#include "core/pdf/pdf_parser.h"

#include "core/pdf/pdf_lines.h"
#include "core/pdf/pdf_reader_refusals.h"

#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

using pdf_text::FailureKind;
using pdf_text::ReadFailure;

const char* const REASON_NOT_PDF_NAME = "Dosya PDF uzantılı değil";
const char* const REASON_TOO_MANY_PAGES = "30+ sayfa";
const char* const REASON_TOO_LONG = "500+ karakter";
// Goes into the `error` key of the page-limit marker; the three texts above are verdict reasons.
const char* const PAGE_LIMIT_EXCEEDED = "PAGE_LIMIT_EXCEEDED";

// Fields are taken purely by position, and a line the page does not have becomes an empty string,
// so every key is present in each record. Three of the values are stored under several keys; a
// change to one has to be made to its duplicates too.
LabelRecord make_record(const QString& filename, int page, const QStringList& lines) {
    auto line = [&](int i) { return i < lines.size() ? lines.at(i).toStdString() : std::string(); };
    const std::string ad_soyad = line(0), tarih_saat = line(1), barkod = line(2);
    LabelRecord r = LabelRecord::object();
    r["filename"] = filename.toStdString();
    r["page"] = page;
    r["ad_soyad"] = ad_soyad;
    r["tarih_saat"] = tarih_saat;
    r["barkod"] = barkod;
    r["lab_adi"] = line(3);
    r["dr_adi"] = line(4);
    r["barcode"] = barkod;
    r["patient_name"] = ad_soyad;
    r["date"] = tarih_saat;
    r["tarih"] = tarih_saat;
    r["isim"] = ad_soyad;
    return r;
}

// The five fields come from the non-empty lines of the page, trimmed.
QStringList field_lines(const QString& text) {
    // Blank lines are dropped before counting, so they do not shift the fields: "A", "", " B ",
    // "C" gives A, B, C, and lab_adi and dr_adi stay empty. Reading stops at the fifth line kept;
    // anything below it on the page is ignored.
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString trimmed = raw.trimmed();
        if (!trimmed.isEmpty()) lines.append(trimmed);
        if (lines.size() == 5) break;
    }
    return lines;
}

// Called from catch blocks, while the exception is still the current one. PageDamaged counts as
// worth retrying, so an exception during an attempt leads to another attempt like a damaged page
// does.
ReadFailure unexpected_failure() { return ReadFailure{FailureKind::PageDamaged, current_exception_text()}; }

}  // namespace

std::pair<bool, QString> PDFParser::validate_rules(const QString& pdf_path) const {
    try {
        const QString lower = pdf_path.toLower();
        if (!lower.endsWith(QLatin1String(".pdf")) && !lower.endsWith(QLatin1String(".tmp")))
            return {false, QString::fromUtf8(REASON_NOT_PDF_NAME)};

        // Taken before the first attempt, so that it stands for the content the reader was given;
        // remember_if_reader_stopped compares it with the file afterwards.
        const QByteArray hash = pdf_reader_refusals::content_hash(pdf_path);
        if (const auto known = known_reader_stopper(pdf_path, hash)) return {false, get_localized_error(*known)};

        // One budget and one deadline for all attempts: a file that is too
        // costly to read is refused at once instead of being tried again.
        pdf_text::ReadBudget budget = budget_;
        PdfReaderClient::Deadline deadline = client_->new_deadline();
        ReadFailure failure;
        for (int attempt = 1; attempt <= VALIDATE_ATTEMPTS; ++attempt) {
            std::pair<bool, QString> answer;
            try {
                PdfReaderClient::Document reader(*client_, &deadline, &budget, stop_.get());
                // True ends the loop even when the answer is a refusal: 31 pages will still be 31
                // pages on the next attempt. Only a failed read goes on to the retry test.
                if (validate_once(pdf_path, &reader, &answer, &failure)) return answer;
            } catch (...) {
                failure = unexpected_failure();
            }
            if (!failure.worth_retrying()) break;
            // No pause follows the last attempt: ten attempts have nine pauses between them, so
            // with the default 1000 ms a file that keeps failing blocks the calling thread for at
            // least nine seconds.
            if (attempt < VALIDATE_ATTEMPTS) before_retry(attempt, failure);
        }
        log_warning(QStringLiteral("PDF refused %1: %2").arg(pdf_path, failure.detail));
        remember_if_reader_stopped(pdf_path, hash, failure);
        return {false, get_localized_error(failure)};
    } catch (...) {
        return {false, get_localized_error(unexpected_failure())};
    }
}

// The return value says whether the read came to an answer, and `answer` says which one. `answer`
// is left untouched on failure, and `texts` is filled only for an accepted file, so a caller must
// look at both before using the texts.
bool PDFParser::validate_once(const QString& path, PdfReaderClient::Document* reader, std::pair<bool, QString>* answer,
                               ReadFailure* failure, QStringList* texts) const {
    if (!reader->open(path, failure)) return false;
    int pages = 0;
    if (!reader->count_pages(MAX_PAGES, &pages, failure)) return false;
    // The bound is inclusive: 30 pages pass and 31 are refused. A document with no pages skips
    // both text reads and is accepted with an empty list.
    if (pages > MAX_PAGES) {
        *answer = {false, QString::fromUtf8(REASON_TOO_MANY_PAGES)};
        return true;
    }
    // The first page alone, so that a too long one is refused before the
    // others are read; every later page in one round trip.
    QString first;
    if (pages > 0) {
        QString& text = first;
        if (!reader->page_text(0, &text, failure)) return false;
        // Spaces and line breaks do not count here, so the page's raw text may be longer than the
        // limit. 500 counted characters pass and 501 are refused; later pages have no such limit.
        if (pdf_text::count_significant_chars(text) > MAX_FIRST_PAGE_CHARS) {
            *answer = {false, QString::fromUtf8(REASON_TOO_LONG)};
            return true;
        }
    }
    QStringList rest;
    // The arguments are the first page index and a count: for three pages this asks for two,
    // starting at index 1.
    if (pages > 1 && !reader->page_texts(1, pages - 1, &rest, failure)) return false;
    *answer = {true, QString()};
    // The first page goes back in front of the rest, so index i is page i + 1; read_whole numbers
    // its records by that.
    if (texts) *texts = pages > 0 ? QStringList{first} + rest : QStringList();
    return true;
}

// Makes a single attempt and does not pause. The tests after a failed read go from the most
// specific to the general, and their order matters: a slow file or a missing reader must be
// recognised before the final refusal, because worth_retrying() is false for both.
PDFParser::FileReading PDFParser::read_for_admission(const QString& pdf_path, Lane lane, bool last_try) const {
    using Outcome = FileReading::Outcome;
    FileReading reading;
    try {
        const QString lower = pdf_path.toLower();
        if (!lower.endsWith(QLatin1String(".pdf")) && !lower.endsWith(QLatin1String(".tmp"))) {
            reading.verdict = {false, QString::fromUtf8(REASON_NOT_PDF_NAME)};
            return reading;
        }
        const QByteArray hash = pdf_reader_refusals::content_hash(pdf_path);
        if (const auto known = known_reader_stopper(pdf_path, hash)) {
            reading.verdict = {false, get_localized_error(*known)};
            return reading;
        }
        const bool quick = lane == Lane::Quick;
        std::shared_ptr<PdfReaderClient> client = quick ? client_ : slow_client();
        // With the default values the quick lane gets min(3000, 400) = 400 ms of budget and a
        // deadline of 400 + 200 = 600 ms. The slow lane keeps the whole budget and its client's
        // own deadline.
        pdf_text::ReadBudget budget = quick ? budget_.with_read_ms_at_most(quick_read_ms_) : budget_;
        // The quick lane's reader is stopped a little after the budget's own
        // time: a file the budget sees is stopped by the reader itself, which lives on.
        PdfReaderClient::Deadline deadline =
            quick ? PdfReaderClient::Deadline(quick_read_ms_ + quick_read_ms_ / 2) : client->new_deadline();
        ReadFailure failure;
        bool read = false;
        try {
            PdfReaderClient::Document reader(*client, &deadline, &budget, stop_.get());
            read = read_whole(pdf_path, &reader, &reading.verdict, &reading.records, &failure);
        } catch (...) {
            failure = unexpected_failure();
        }
        // Refusals by the page or length rule leave here too, with the verdict already set and the
        // outcome still Done.
        if (read) return reading;
        reading.failure = failure;
        // Only running out of time sends a file to the slow lane. One that used up its checkpoints
        // or glyphs would do so there as well, and is refused below. Returning here also keeps a
        // reader stopped by the short deadline from being noted as the file's fault.
        if (quick && (failure.out_of_time || (failure.kind == FailureKind::TooCostly && budget.exhausted_by_time()))) {
            log_info(QStringLiteral("PDF read slowly %1: %2; read again in the slow lane").arg(pdf_path, failure.detail));
            reading.outcome = Outcome::TooSlow;
            return reading;
        }
        // Says nothing about the file, so no verdict is given and nothing is remembered; the
        // caller can offer the same file again.
        if (failure.kind == FailureKind::ReaderMissing) {
            log_warning(QStringLiteral("PDF not read yet %1: %2").arg(pdf_path, failure.detail));
            reading.outcome = Outcome::NoReader;
            return reading;
        }
        if (failure.worth_retrying() && !last_try) {
            reading.outcome = Outcome::Retry;
            return reading;
        }
        log_warning(QStringLiteral("PDF refused %1: %2").arg(pdf_path, failure.detail));
        remember_if_reader_stopped(pdf_path, hash, failure);
        reading.verdict = {false, get_localized_error(failure)};
        reading.records.clear();
        return reading;
    } catch (...) {
        reading.outcome = Outcome::Done;
        reading.verdict = {false, get_localized_error(unexpected_failure())};
        reading.records.clear();
        return reading;
    }
}

// The lock is held while the client is created, so two threads arriving together get the same one.
// The caller receives its own shared_ptr, which keeps the client alive during a read even if
// set_slow_reader_client replaces it.
std::shared_ptr<PdfReaderClient> PDFParser::slow_client() const {
    std::lock_guard<std::mutex> lock(slow_->mutex);
    if (!slow_->client) {
        // The quick lane's reader program and limits, with a single reader.
        PdfReaderClient::Options options = client_->options();
        options.pool_size = 1;
        slow_->client = std::make_shared<PdfReaderClient>(options);
    }
    return slow_->client;
}

bool PDFParser::read_whole(const QString& path, PdfReaderClient::Document* reader, std::pair<bool, QString>* verdict,
                           LabelRecords* records, ReadFailure* failure) const {
    records->clear();
    QStringList texts;
    if (!validate_once(path, reader, verdict, failure, &texts)) return false;
    // A refusal is a completed read: true is returned with no records, so it is not taken for a
    // failure.
    if (!verdict->first) return true;
    const QString filename = QFileInfo(path).fileName();
    // Pages without text give no record but keep their number: if page 2 of 3 is empty, the
    // records carry pages 1 and 3.
    for (int i = 0; i < texts.size(); ++i)
        if (!texts[i].isEmpty()) records->push_back(make_record(filename, i + 1, field_lines(texts[i])));
    return true;
}

// Applies the page limit but neither the name test nor the first-page length rule; those belong to
// validation. nullopt means that nothing could be read, while an empty list means that the file
// was read and no page had text.
std::optional<LabelRecords> PDFParser::extract_data(const QString& pdf_path) const {
    try {
        const QString path = pdf_path.isEmpty() ? pdf_path : QDir::toNativeSeparators(QDir::cleanPath(pdf_path));
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            log_warning(QStringLiteral("Skipping: File does not exist: %1").arg(path));
            return std::nullopt;
        }
        const QByteArray hash = pdf_reader_refusals::content_hash(path);
        if (const auto known = known_reader_stopper(path, hash)) {
            log_error(QStringLiteral("Error parsing PDF %1: %2").arg(path, known->detail));
            return std::nullopt;
        }
        pdf_text::ReadBudget budget = budget_;
        PdfReaderClient::Deadline deadline = client_->new_deadline();
        ReadFailure failure;
        for (int attempt = 1; attempt <= EXTRACT_ATTEMPTS; ++attempt) {
            // Fresh for each attempt, so nothing from a failed one can reach the result.
            LabelRecords records;
            try {
                PdfReaderClient::Document reader(*client_, &deadline, &budget, stop_.get());
                if (read_records(path, &reader, &records, &failure)) return records;
            } catch (...) {
                failure = unexpected_failure();
            }
            if (!failure.worth_retrying()) break;
            if (attempt < EXTRACT_ATTEMPTS) before_retry(attempt, failure);
        }
        log_error(QStringLiteral("Error parsing PDF %1: %2").arg(path, failure.detail));
        remember_if_reader_stopped(path, hash, failure);
        return std::nullopt;
    } catch (...) {
        // Even the log could not be written (disk full): there is nothing to return.
        return std::nullopt;
    }
}

// Unlike validate_once it has no reason to read the first page alone, so all pages are fetched
// with one request.
bool PDFParser::read_records(const QString& path, PdfReaderClient::Document* reader, LabelRecords* records,
                              ReadFailure* failure) const {
    records->clear();
    if (!reader->open(path, failure)) return false;
    // The limit is checked before any text is read: a damaged or hostile
    // file with thousands of pages costs nothing.
    int pages = 0;
    if (!reader->count_pages(MAX_PAGES, &pages, failure)) return false;
    if (pages > MAX_PAGES) {
        // The marker has only the `error` key and none of the label fields, so callers must test
        // for it before using a record. Returning true keeps the attempt loop from reading the
        // file again.
        LabelRecord marker = LabelRecord::object();
        marker["error"] = PAGE_LIMIT_EXCEEDED;
        records->push_back(std::move(marker));
        return true;
    }
    const QString filename = QFileInfo(path).fileName();
    QStringList texts;
    if (pages > 0 && !reader->page_texts(0, pages, &texts, failure)) return false;
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].isEmpty()) continue;
        records->push_back(make_record(filename, i + 1, field_lines(texts[i])));
    }
    return true;
}

void PDFParser::stop_reading() {
    // The flag is set before the readers are abandoned, so a read that begins in between already
    // finds it set. Copies of the parser share the flag, and nothing here clears it again.
    stop_->store(true);
    client_->abandon(stop_.get());
    std::shared_ptr<PdfReaderClient> slow;
    {
        // Only the pointer is copied under the lock; abandoning happens outside it, so
        // slow_client() in another thread is not held up.
        std::lock_guard<std::mutex> lock(slow_->mutex);
        slow = slow_->client;
    }
    if (slow) slow->abandon(stop_.get());
}

// The lookup uses the hash alone, so the same bytes under another name or path are refused as
// well. The failure has the kind ReaderStopped, which gives the user the same reason as the first
// time.
std::optional<ReadFailure> PDFParser::known_reader_stopper(const QString& path, const QByteArray& hash) const {
    const auto cause = pdf_reader_refusals::find(hash);
    if (!cause) return std::nullopt;
    const ReadFailure failure{FailureKind::ReaderStopped,
                              QStringLiteral("it stopped the PDF reader before (%1); not read again").arg(*cause)};
    log_warning(QStringLiteral("PDF refused %1: %2").arg(path, failure.detail));
    return failure;
}

void PDFParser::remember_if_reader_stopped(const QString& path, const QByteArray& hash,
                                            const ReadFailure& failure) const {
    if (failure.kind != FailureKind::ReaderStopped) return;
    // The file is hashed again because it may have been rewritten during the read. Noting the old
    // hash would then blame content that may not be what the reader received.
    if (pdf_reader_refusals::content_hash(path) != hash) {
        log_warning(QStringLiteral("%1 changed while it was read: the reader's stop is not held against it").arg(path));
        return;
    }
    pdf_reader_refusals::remember(hash, path, failure.detail);
}

// The hook runs before the pause, and a delay of 0 skips the pause altogether. The sleep blocks
// the calling thread.
void PDFParser::before_retry(int attempt, const ReadFailure& failure) const {
    if (retry_hook_) retry_hook_(attempt, failure.detail);
    if (retry_delay_ms_ > 0) QThread::msleep(static_cast<unsigned long>(retry_delay_ms_));
}

// Depends on the kind alone; `detail` does not appear in the text. The switch has no default, so
// compilers that check enum switches can point out a kind added without a reason; the last return
// covers values outside the enum.
QString PDFParser::get_localized_error(const ReadFailure& failure) {
    const QString read_error = QStringLiteral("Okuma hatası: ");
    switch (failure.kind) {
        case FailureKind::Structure:
        case FailureKind::PageDamaged:
            return QStringLiteral("Geçersiz PDF yapısı (Dosya bozuk veya henüz tamamlanmamış)");
        case FailureKind::Empty: return QStringLiteral("PDF dosyası boş");
        case FailureKind::Unterminated: return QStringLiteral("PDF dosyası eksik/hatalı sonlandırılmış");
        case FailureKind::Missing: return read_error + QStringLiteral("Dosya bulunamadı");
        case FailureKind::CannotOpen: return read_error + QStringLiteral("Dosya açılamadı");
        case FailureKind::NotPdf: return read_error + QStringLiteral("Dosya bir PDF belgesi değil");
        case FailureKind::Encrypted: return read_error + QStringLiteral("PDF parola ile korunuyor");
        case FailureKind::TooCostly:
            return read_error + QStringLiteral("PDF okunamayacak kadar karmaşık (okuma sınırı aşıldı)");
        case FailureKind::OutOfMemory: return read_error + QStringLiteral("Bellek yetersiz");
        case FailureKind::ReaderStopped: return read_error + QStringLiteral("PDF okunurken okuyucu durdu");
        case FailureKind::ReaderMissing: return read_error + QStringLiteral("PDF okuyucu programı bulunamadı");
        case FailureKind::Closing: return read_error + QStringLiteral("Program kapanırken okuma durduruldu");
    }
    return read_error + QStringLiteral("Bilinmeyen hata");
}
