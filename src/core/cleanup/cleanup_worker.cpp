/*
 * Goes once through a list of printed files and deletes from one folder those whose print moment
 * is old enough. The constructor stores the entries, the limit and the reference moment; run()
 * turns each entry's time into an age with age_minutes and ends by emitting finished with what was
 * removed. request_stop only sets the atomic stop_ flag, which run() reads between entries, so a
 * deletion under way is completed.
 */
#include "core/cleanup/cleanup_worker.h"

#include "utils/error_text.h"
#include "utils/logger.h"
#include "utils/time_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

CleanupWorker::CleanupWorker(const QList<QVariantMap>& table_data, const QString& izlenen_klasor,
                             double delete_after_mins, const QDateTime& now, QObject* parent)
    : QObject(parent), table_data_(table_data), folder_(izlenen_klasor), limit_mins_(delete_after_mins), now_(now) {}

std::optional<double> CleanupWorker::age_minutes(const QString& time, const QDateTime& now) {
    return age_minutes(print_time_from_text(time, now), now);
}

std::optional<double> CleanupWorker::age_minutes(const QDateTime& time, const QDateTime& now) {
    if (!time.isValid()) return std::nullopt;
    // 90,000 ms give 1.5 minutes. A time after `now` gives a negative age, below any limit of zero
    // or more, so such an entry stays.
    return double(time.msecsTo(now)) / 60000.0;
}

void CleanupWorker::run() {
    int deleted = 0;
    QStringList names;
    for (const QVariantMap& entry : std::as_const(table_data_)) {
        if (stop_.load()) break;
        const QString filename = entry.value(QStringLiteral("filename")).toString();
        const QVariant time_value = entry.value(QStringLiteral("time"));
        // The window hands over the print moment itself; a time text is read here.
        const bool moment = time_value.metaType().id() == QMetaType::QDateTime;
        const QString time = moment ? QString() : time_value.toString();
        if (filename.isEmpty() || (!moment && time == QStringLiteral("-"))) continue;
        try {
            // A row key is a base name; anything that could lead out of the folder is not one.
            if (filename.contains(QLatin1Char('/')) || filename.contains(QLatin1Char('\\')) ||
                filename == QStringLiteral(".") || filename == QStringLiteral(".."))
                throw std::runtime_error("geçersiz dosya adı");
            const std::optional<double> age =
                moment ? age_minutes(time_value.toDateTime(), now_) : age_minutes(time, now_);
            if (!age)
                throw std::runtime_error(QStringLiteral("zaman okunamadı: %1").arg(time_value.toString()).toStdString());
            // An age equal to the limit is old enough: with a limit of 60, 59.9 stays and 60.0
            // goes.
            if (*age < limit_mins_) continue;
            const QString path = QDir(folder_).filePath(filename);
            const QFileInfo info(path);
            // exists() looks through a link and is false when the target is gone; isSymLink()
            // catches that dangling link.
            if (info.exists() || info.isSymLink()) {
                QFile file(path);  // a link is removed as a link
                if (!file.remove()) throw std::runtime_error(file.errorString().toStdString());
                log_info(QStringLiteral("[CleanupWorker] Silindi: %1").arg(filename));
            }
            // A file that was already gone is counted and reported like a deleted one.
            ++deleted;
            names << filename;
        } catch (...) {
            // A failure ends this entry only: it enters neither the count nor the names, and the
            // pass goes on.
            log_error(QStringLiteral("[CleanupWorker] %1 hatası: %2").arg(filename, current_exception_text()));
        }
    }
    // Emitted after an early stop as well, with the entries handled so far.
    emit finished(deleted, names);
}
