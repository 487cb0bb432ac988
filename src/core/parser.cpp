/*
 * Decides whether a PDF is acceptable and reads its pages into records, both through
 * PdfTextReader. The two public calls are independent: extract_data applies the page limit itself
 * but checks neither the file name nor the length of the text. Each repeats a failed read after
 * _before_retry, which blocks the calling thread, and turns exceptions into an ordinary result.
 */
#include "core/parser.h"

#include "core/pdf_text.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <exception>

namespace {

const char* const REASON_NOT_PDF_NAME = "Dosya PDF uzantılı değil";
const char* const REASON_TOO_MANY_PAGES = "30+ sayfa";
const char* const REASON_TOO_LONG = "500+ karakter";
// Not a reason for display but the value under "error" in the marker record, which has none of the
// usual keys.
const char* const PAGE_LIMIT_EXCEEDED = "PAGE_LIMIT_EXCEEDED";

// Fields are assigned purely by line position. A page with two lines still gets every key, with
// barkod, lab_adi and dr_adi as empty texts.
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
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString trimmed = raw.trimmed();
        // Blank lines are dropped before counting, so they do not shift the fields: "A", "", " B "
        // gives A and B.
        if (!trimmed.isEmpty()) lines.append(trimmed);
        if (lines.size() == 5) break;
    }
    return lines;
}

}  // namespace

// Only a failed open or page read is repeated; a broken rule is final and returns at once. With
// the default delay, an unreadable file holds the caller for nine pauses, about 9 s, besides the
// reading itself.
std::pair<bool, QString> PDFParser::validate_rules(const QString& pdf_path) const {
    try {
        const QString lower = pdf_path.toLower();
        if (!lower.endsWith(QLatin1String(".pdf")) && !lower.endsWith(QLatin1String(".tmp")))
            return {false, QString::fromUtf8(REASON_NOT_PDF_NAME)};

        QString failure;
        for (int attempt = 1; attempt <= VALIDATE_ATTEMPTS; ++attempt) {
            try {
                // A new reader for each attempt opens the file afresh, so a file that has become
                // readable since the last try is picked up.
                pdf_text::PdfTextReader reader;
                if (reader.open(pdf_path, &failure)) {
                    if (reader.page_count() > MAX_PAGES) return {false, QString::fromUtf8(REASON_TOO_MANY_PAGES)};
                    QString text;
                    // A document without pages skips the read, leaves the text empty and is
                    // accepted. Both limits are inclusive: 30 pages and 500 counted characters
                    // still pass.
                    if (reader.page_count() < 1 || reader.page_text(0, &text, &failure)) {
                        if (pdf_text::count_significant_chars(text) > MAX_FIRST_PAGE_CHARS)
                            return {false, QString::fromUtf8(REASON_TOO_LONG)};
                        return {true, QString()};
                    }
                }
            } catch (...) {
                // An exception counts as one failed attempt, so the remaining attempts still run.
                failure = current_exception_text();
            }
            if (attempt < VALIDATE_ATTEMPTS) _before_retry(attempt, failure);
        }
        return {false, _get_localized_error(failure)};
    } catch (...) {
        // Reached by what is thrown outside the inner try, for example by the retry hook.
        return {false, _get_localized_error(current_exception_text())};
    }
}

std::optional<LabelRecords> PDFParser::extract_data(const QString& pdf_path) const {
    try {
        const QString path = pdf_path.isEmpty() ? pdf_path : QDir::toNativeSeparators(QDir::cleanPath(pdf_path));
        // A missing file ends the call here, without any retry.
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            log_warning(QStringLiteral("Skipping: File does not exist: %1").arg(path));
            return std::nullopt;
        }
        QString failure;
        for (int attempt = 1; attempt <= EXTRACT_ATTEMPTS; ++attempt) {
            LabelRecords records;
            try {
                // True also covers an empty list and the page-limit marker, so neither is retried.
                if (_read_records(path, &records, &failure)) return records;
            } catch (...) {
                failure = current_exception_text();
            }
            if (attempt < EXTRACT_ATTEMPTS) _before_retry(attempt, failure);
        }
        log_error(QStringLiteral("Error parsing PDF %1: %2").arg(path, failure));
        return std::nullopt;
    } catch (...) {
        // Even the log could not be written (disk full): there is nothing to return.
        return std::nullopt;
    }
}

bool PDFParser::_read_records(const QString& path, LabelRecords* records, QString* failure) {
    records->clear();
    pdf_text::PdfTextReader reader;
    if (!reader.open(path, failure)) return false;
    const int pages = reader.page_count();
    // The limit is checked before any page is read: a damaged or hostile file
    // with thousands of pages costs nothing.
    if (pages > MAX_PAGES) {
        LabelRecord marker = LabelRecord::object();
        marker["error"] = PAGE_LIMIT_EXCEEDED;
        records->push_back(std::move(marker));
        return true;
    }
    const QString filename = QFileInfo(path).fileName();
    for (int i = 0; i < pages; ++i) {
        QString text;
        // One unreadable page fails the whole read. The caller then starts over with a new list,
        // so a partial set of records is never returned.
        if (!reader.page_text(i, &text, failure)) return false;
        // Pages without text give no record but keep their number: if page 2 of 3 is empty, the
        // records carry pages 1 and 3.
        if (text.isEmpty()) continue;
        records->push_back(make_record(filename, i + 1, field_lines(text)));
    }
    return true;
}

void PDFParser::_before_retry(int attempt, const QString& failure) const {
    if (retry_hook_) retry_hook_(attempt, failure);
    // The check also keeps a negative delay from turning into a huge unsigned one.
    if (retry_delay_ms_ > 0) QThread::msleep(static_cast<unsigned long>(retry_delay_ms_));
}

// The first match wins and case matters. Unrecognised text is kept behind a general prefix, so the
// original failure stays visible.
QString PDFParser::_get_localized_error(const QString& failure) {
    if (failure.contains(QLatin1String("No /Root object")))
        return QStringLiteral("Geçersiz PDF yapısı (Dosya bozuk veya henüz tamamlanmamış)");
    if (failure.contains(QLatin1String("PDF empty")) || failure.contains(QLatin1String("Zero-length")))
        return QStringLiteral("PDF dosyası boş");
    if (failure.contains(QLatin1String("EOF marker not found")))
        return QStringLiteral("PDF dosyası eksik/hatalı sonlandırılmış");
    return QStringLiteral("Okuma hatası: ") + failure;
}
