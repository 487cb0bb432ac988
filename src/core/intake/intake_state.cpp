/*
 * Turns a file's intake state into the Turkish words shown for it and answers two yes-or-no
 * questions about that state. Everything is computed from the IntakeFile or FileState passed in,
 * so nothing is stored and no order of calls is needed. The facts belonging to a state, such as a
 * marker, a job text or a printer outcome, must be filled in before the words are asked for.
 */
#include "core/intake/intake_state.h"

#include "core/pdf/pdf_parser.h"

namespace {

// A marker without a wording of its own is returned unchanged, so a new one still appears in the
// status.
QString marker_reason(const QString& marker) {
    if (marker == QLatin1String("PAGE_LIMIT_EXCEEDED")) return QStringLiteral("30+ sayfa");
    if (marker == QLatin1String("CHAR_LIMIT_EXCEEDED")) return QStringLiteral("500+ karakter");
    return marker;
}

}  // namespace

QString status_text(const IntakeFile& file) {
    switch (file.state) {
        case FileState::New:
        case FileState::RenamedNew:
            return QStringLiteral("Yeni");
        case FileState::Printed:
            return QStringLiteral("Yazdırıldı");
        case FileState::Refused:
        case FileState::RenamedRefused:
            // The marker wins over the reason: PAGE_LIMIT_EXCEEDED gives "Uygun olmayan PDF (30+
            // sayfa)".
            return QStringLiteral("Uygun olmayan PDF (%1)")
                .arg(file.marker.isEmpty() ? file.reason : marker_reason(file.marker));
        case FileState::Unreadable:
            return QStringLiteral("Okunamadı / Boş");
        case FileState::WrongFormat:
            return QStringLiteral("Uygun formatta değil");
        case FileState::Queued:
            return QStringLiteral("Sıraya Alındı...");
        case FileState::FileMissing:
            return QStringLiteral("Hata: Dosya Yok");
        case FileState::JobReport:
            if (!file.spooler_error.isEmpty())
                return QStringLiteral("%1 (Yazıcı listesi alınamadı)").arg(file.job_status);
            return file.job_status;
        case FileState::Missing:
            return QStringLiteral("Klasörde Yok");
        case FileState::PrintedDeleted:
            return QStringLiteral("Yazdırıldı (Silindi)");
        case FileState::PrinterFailed:
            return QStringLiteral("Yazıcı Hatası: %1").arg(outcome_text(file.printer_outcome));
        case FileState::PrintedToStandIn:
            return QStringLiteral("Sanal yazıcıya yazdırıldı (%1 bulunamadı)").arg(file.missing_printer);
        case FileState::PrintUnknown:
            return QStringLiteral("Yazdırma sonucu bilinmiyor (yazıcıyı kontrol edin)");
        case FileState::Reading:
            return QStringLiteral("Okunuyor...");
    }
    // Reached only by a value outside the enum, as every state returns above.
    return QString();
}

bool is_printed_state(FileState state) { return state == FileState::Printed || state == FileState::PrintedDeleted; }

bool offers_reader_retry(const IntakeFile& file) {
    // The refusal is recognised by its localized text, so the stored reason must stay exactly what
    // the parser words for ReaderStopped.
    return file.state == FileState::Refused &&
           file.reason == PDFParser::get_localized_error({pdf_text::FailureKind::ReaderStopped, QString()});
}
