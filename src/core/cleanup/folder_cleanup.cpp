/*
 * Deletes files by name ending from a list of folders, and decides what a change of day calls for.
 * The *_target functions pair a folder with its endings, delete_target_files works through such
 * pairs and collects the outcome, and day_change and start_of_day supply the decision and the age
 * limit for a daily run. Nothing is kept between calls: the caller must remember the last day
 * handled.
 */
#include "core/cleanup/folder_cleanup.h"

#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool has_ending(const QString& name, const QStringList& endings) {
    for (const QString& ending : endings)
        if (name.endsWith(ending, Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

CleanupTarget watched_folder_target(const QString& folder) {
    return {folder, {QStringLiteral(".pdf"), QStringLiteral(".tmp")}};
}

CleanupTarget printed_labels_target(const QString& folder) {
    return {folder, {QStringLiteral(".pdf"), QStringLiteral(".tmp"), QStringLiteral(".txt")}};
}

CleanupTarget standalone_source_target(const QString& folder) {
    return {folder, {QStringLiteral(".pdf"), QStringLiteral(".tmp")}};
}

CleanupOutcome delete_target_files(const QList<CleanupTarget>& targets, const std::optional<QDateTime>& older_than) {
    CleanupOutcome outcome;
    for (const CleanupTarget& target : targets) {
        // The empty check matters: a QDir built from an empty path means the current directory.
        if (target.folder.isEmpty() || !QFileInfo(target.folder).isDir()) continue;
        const QDir dir(target.folder);
        // Files, hidden ones and links (also links whose target is gone); never subfolders.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (!has_ending(entry.fileName(), target.endings)) continue;
            const bool link = entry.isSymLink();
            // Leaves out the other things QDir::System lists, such as sockets and pipes.
            if (!link && !entry.isFile()) continue;
            if (older_than) {
                // A link's age is its target's: QFileInfo reads through the link.
                // A link whose target is gone has no age and stays.
                const QDateTime modified = entry.lastModified();
                // A file modified exactly at the limit stays: with midnight as the limit,
                // 00:00:00.000 belongs to today.
                if (!modified.isValid() || modified >= *older_than) continue;
            }
            // QFile::remove unlinks the directory entry itself; a link's target is untouched.
            QFile file(entry.filePath());
            if (!file.remove()) {
                log_error(QStringLiteral("Dosya silme hatası %1: %2").arg(entry.filePath(), file.errorString()));
                outcome.failed << entry.fileName();
                continue;
            }
            log_info(QStringLiteral("[Cleanup] Silindi: %1").arg(entry.filePath()));
            ++outcome.deleted;
            outcome.names << entry.fileName();
        }
    }
    return outcome;
}

// The days are compared only for equality, so a clock set back to an earlier date also counts as a
// new day. The same-day test comes first: once today is recorded, further ticks that day do
// nothing.
DayChange day_change(const QString& last_day, const QString& today, bool daily_cleanup_wanted) {
    if (last_day == today) return DayChange::SameDay;
    if (last_day.isEmpty()) return DayChange::FirstDay;
    return daily_cleanup_wanted ? DayChange::CleanAndReset : DayChange::RecordOnly;
}

// The result is in local time; where a clock change skips midnight, Qt gives the first moment that
// day has.
QDateTime start_of_day(const QDateTime& now) { return now.date().startOfDay(); }
