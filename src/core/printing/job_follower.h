#pragma once

#include "core/printing/job_state.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <string>

namespace platform {
struct JobStatus;
struct SpoolerCall;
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
    // Asks the spooler about one job within the call's time and stop switch.
    using Query = std::function<platform::JobStatus(const std::string& printer, int job_id, const platform::SpoolerCall& call)>;

    // `query` asks the spooler about one job (platform::query_job when empty).
    explicit JobFollower(QObject* parent = nullptr, Query query = {});
    // Abandons a spooler question in progress, then ends the thread; groups
    // still followed are dropped without a signal.
    ~JobFollower() override;
    JobFollower(const JobFollower&) = delete;
    JobFollower& operator=(const JobFollower&) = delete;

    // Starts following `jobs` (callable from any thread) and returns the
    // group's ticket. The group settles on the first job that fails (its
    // outcome), when every job has completed (Completed), or after
    // `timeout_ms` (Unconfirmed), also when the spooler does not answer: no
    // question outlasts the group's time. No jobs (the virtual printer)
    // complete at once.
    quint64 follow(const QString& key, const SpoolerJobs& jobs, int timeout_ms);

    // How often the spooler is asked (250 ms unless set).
    void set_poll_interval_ms(int ms);

signals:
    void settled(quint64 ticket, const QString& key, const PrinterJobOutcome& outcome);

private:
    class Poller;
    std::atomic<bool> abandon_{false};  // set at destruction: a question in progress gives up
    QThread* thread_;
    Poller* poller_;  // lives on thread_
};
