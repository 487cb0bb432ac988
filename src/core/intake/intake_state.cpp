#include "core/intake/intake_state.h"

namespace {

const QString TIME_FORMAT = QStringLiteral("dd.MM.yyyy HH:mm:ss");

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
    }
    return QString();
}

bool is_printed_state(FileState state) { return state == FileState::Printed || state == FileState::PrintedDeleted; }

QString time_text(const QDateTime& time) { return time.toLocalTime().toString(TIME_FORMAT); }

qint64 parse_time_text(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), TIME_FORMAT);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

QDateTime print_time_from_text(const QString& text, const QDateTime& now) {
    const QDateTime full = QDateTime::fromString(text.trimmed(), TIME_FORMAT);
    if (full.isValid()) return full;
    const QTime clock_time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!clock_time.isValid()) return QDateTime();
    const QDateTime local_now = now.toLocalTime();
    QDateTime when(local_now.date(), clock_time);
    if (when > local_now) when = when.addDays(-1);
    return when;
}
