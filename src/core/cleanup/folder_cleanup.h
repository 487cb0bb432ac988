#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One folder that a clean-up empties, and the name endings it deletes there.
struct CleanupTarget {
    QString folder;
    QStringList endings;  // compared without regard to letter case, e.g. ".pdf"
};

// The three kinds of folder a clean-up touches, with their endings.
CleanupTarget watched_folder_target(const QString& folder);          // .pdf, .tmp
CleanupTarget printed_labels_target(const QString& folder);          // .pdf, .tmp, .txt
CleanupTarget standalone_source_target(const QString& folder);       // .pdf, .tmp

struct CleanupOutcome {
    int deleted = 0;
    QStringList names;   // base names of the deleted files, in the order deleted
    QStringList failed;  // base names that could not be deleted
};

// Deletes, in each existing target folder (never in its subfolders), every
// entry whose name has one of the target's endings. With `older_than`, a file
// is deleted only when its modification time lies before that moment.
//
// A symbolic link is removed as a link: its target, wherever it lies, is never
// opened, changed or deleted. Every deletion is logged; a file that cannot be
// deleted is logged and skipped.
CleanupOutcome delete_target_files(const QList<CleanupTarget>& targets,
                                   const std::optional<QDateTime>& older_than = std::nullopt);

// What the clean-up tick does on a given day, from the day it last handled
// and whether the daily clean-up is wanted.
enum class DayChange {
    SameDay,         // nothing to do for the day
    FirstDay,        // no day recorded yet: only record today
    RecordOnly,      // a new day, daily clean-up off: only record today
    CleanAndReset,   // a new day: delete what is older than today, reset the counters, record today
};
DayChange day_change(const QString& last_day, const QString& today, bool daily_cleanup_wanted);

// Local midnight at the start of the day of `now`.
QDateTime start_of_day(const QDateTime& now);
