#pragma once

#include "core/job_state.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace platform {
struct JobStatus;
}
class QThread;

// Follows delivered spooler jobs until the printer has finished them, stopped,
// held or cancelled them, or a time limit has passed. The spooler is asked on
// a thread of the follower's own, so neither the GUI thread nor the print
// queue waits for a printer; each followed group of jobs ends in exactly one
// `settled` signal, delivered queued to receivers on other threads.
class JobFollower : public QObject {
    Q_OBJECT
public:
    using Query = std::function<platform::JobStatus(const std::string& printer, int job_id)>;

    // `query` asks the spooler about one job (platform::query_job when empty).
    explicit JobFollower(QObject* parent = nullptr, Query query = {});
    // Waits for a spooler question in progress, then ends the thread; groups
    // still followed are dropped without a signal.
    ~JobFollower() override;
    JobFollower(const JobFollower&) = delete;
    JobFollower& operator=(const JobFollower&) = delete;

    // Starts following `jobs` (callable from any thread) and returns the
    // group's ticket. The group settles on the first job that fails (its
    // outcome), when every job has completed (Completed), or after
    // `timeout_ms` (Unconfirmed). No jobs (the virtual printer) complete at once.
    quint64 follow(const QString& key, const SpoolerJobs& jobs, int timeout_ms);

    // How often the spooler is asked (250 ms unless set).
    void set_poll_interval_ms(int ms);

signals:
    void settled(quint64 ticket, const QString& key, const PrinterJobOutcome& outcome);

private:
    class Poller;
    QThread* thread_;
    Poller* poller_;  // lives on thread_
};
