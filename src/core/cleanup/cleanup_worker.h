#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <optional>

// The timed deletion: deletes the listed files of the watched folder that are
// at least `delete_after_mins` minutes old. Runs on a thread of its own; it
// looks only at the names and times it was given (entries with "row",
// "filename", "status", "time": the print moment as a QDateTime, or a time
// text) and touches nothing but those files.
class CleanupWorker : public QObject {
    Q_OBJECT
public:
    // `now` is the moment ages are measured from (the tick that started the worker).
    CleanupWorker(const QList<QVariantMap>& table_data, const QString& izlenen_klasor, double delete_after_mins,
                  const QDateTime& now, QObject* parent = nullptr);

    // The thread body: one pass over the entries, then finished.
    void run();
    // Asks a running pass to stop before its next entry (the program is ending).
    void request_stop() { stop_.store(true); }

    // Age of an entry timed `time` (a time text, or HH:MM:SS of today or, when
    // that lies after `now`, of yesterday) in minutes; nullopt when it is neither.
    static std::optional<double> age_minutes(const QString& time, const QDateTime& now);
    // Age of an entry printed at `time`; nullopt when the time is invalid.
    static std::optional<double> age_minutes(const QDateTime& time, const QDateTime& now);

signals:
    void finished(int deleted_count, const QStringList& deleted_filenames);

private:
    QList<QVariantMap> table_data_;
    QString folder_;
    double limit_mins_;
    QDateTime now_;
    std::atomic<bool> stop_{false};
};
