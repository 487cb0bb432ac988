/*
 * Runs a background loop that questions the spooler about delivered jobs and turns the answers
 * into one signal per group. A call to `follow` hands the group to the poller as a queued call, so
 * the group list is touched on the follower's thread alone and needs no lock. A new group is
 * checked at once, then on each timer tick until it settles. The stop flag is the one thing both
 * threads share directly, which lets destruction interrupt a running question.
 */
#include "core/printing/job_follower.h"

#include "platform/spooler.h"
#include "utils/logger.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace {
// Shared by all followers of the process, so tickets from two followers don't collide; counting
// starts at 1.
std::atomic<quint64> next_ticket{1};
}

// The follower's thread side: one timer asks the spooler about every job still open.
class JobFollower::Poller : public QObject {
public:
    Poller(JobFollower* owner, Query query, const std::atomic<bool>* abandon)
        : owner_(owner), query_(std::move(query)), abandon_(abandon) {
        // Being a child, the timer moves along with the poller to the follower's thread, where it
        // has to be started and stopped.
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &Poller::poll);
    }

    // A timer already running keeps its old interval; the new one counts from the next start after
    // an idle spell.
    void set_interval(int ms) { interval_ms_ = ms > 0 ? ms : 1; }

    void add(quint64 ticket, const QString& key, const SpoolerJobs& jobs, int timeout_ms) {
        // The time limit starts here, not in `follow`. Negative limits become 0, since -1 would
        // mean "never expires" to QDeadlineTimer.
        Group group{ticket, key, {}, QDeadlineTimer(std::max(timeout_ms, 0)), PrinterJobOutcome(), 0};
        for (const SpoolerJob& job : jobs) group.open.push_back(job);
        groups_.push_back(std::move(group));
        poll();  // a printer that answers at once settles the group without waiting a tick
    }

private:
    struct Group {
        quint64 ticket;
        QString key;
        std::vector<SpoolerJob> open;
        QDeadlineTimer deadline;
        PrinterJobOutcome last;  // the latest word of the spooler on an open job
        int last_completed = 0;
    };

    void poll() {
        for (auto it = groups_.begin(); it != groups_.end();) {
            if (auto outcome = check(*it)) {
                log_info(QStringLiteral("[Printer] Yazıcı işi sonucu: %1 -> %2 (iş %3) %4")
                             .arg(it->key, QLatin1String(state_name(outcome->state)))
                             .arg(outcome->job_id)
                             .arg(outcome->message));
                // Emitted before the erase because the arguments refer into the group. A directly
                // connected slot may call `follow` here: the queued `add` cannot alter the list
                // during this loop.
                emit owner_->settled(it->ticket, it->key, *outcome);
                it = groups_.erase(it);
            } else {
                ++it;
            }
        }
        if (groups_.empty())
            timer_->stop();
        else if (!timer_->isActive())
            timer_->start(interval_ms_);
    }

    // The group's outcome when it is settled, else nothing.
    std::optional<PrinterJobOutcome> check(Group& group) {
        for (auto job = group.open.begin(); job != group.open.end();) {
            // A spooler that does not answer gets no longer than the group has left.
            platform::SpoolerCall call;
            // With 100 ms left the call still gets 250 ms, so a group can settle slightly late.
            // The clamp needs the shortest time not to exceed the platform's limit.
            call.timeout_ms = static_cast<int>(
                std::clamp<qint64>(group.deadline.remainingTime(), kShortestQueryMs, platform::kSpoolerCallTimeoutMs));
            call.abandon = abandon_;
            const PrinterJobOutcome outcome =
                outcome_of(query_(job->printer.toStdString(), job->job_id, call), job->job_id);
            if (outcome.is_failure()) return outcome;
            if (outcome.state == PrinterJobState::Completed) {
                group.last_completed = job->job_id;
                // Completed jobs leave the group and are not asked about again.
                job = group.open.erase(job);
                continue;
            }
            group.last = outcome;
            ++job;
        }
        // Tested before the deadline, so jobs that complete on the last pass still count as
        // completed. A group without jobs ends here with job id 0.
        if (group.open.empty()) {
            PrinterJobOutcome done;
            done.state = PrinterJobState::Completed;
            done.job_id = group.last_completed;
            return done;
        }
        if (group.deadline.hasExpired()) {
            PrinterJobOutcome late = group.last;
            late.state = PrinterJobState::Unconfirmed;
            late.job_id = group.open.front().job_id;
            return late;
        }
        return std::nullopt;
    }

    static constexpr qint64 kShortestQueryMs = 250;

    JobFollower* owner_;
    Query query_;
    const std::atomic<bool>* abandon_;
    QTimer* timer_;
    int interval_ms_ = 250;
    std::vector<Group> groups_;
};

JobFollower::JobFollower(QObject* parent, Query query) : QObject(parent), thread_(new QThread) {
    qRegisterMetaType<PrinterJobOutcome>("PrinterJobOutcome");
    if (!query)
        query = [](const std::string& printer, int job_id, const platform::SpoolerCall& call) {
            return platform::query_job(printer, job_id, call);
        };
    // Created without a parent, as an object with one cannot be moved to another thread.
    poller_ = new Poller(this, std::move(query), &abandon_);
    poller_->moveToThread(thread_);
    connect(thread_, &QThread::finished, poller_, &QObject::deleteLater);
    thread_->setObjectName(QStringLiteral("JobFollower"));
    thread_->start();
}

JobFollower::~JobFollower() {
    // Must come first: `wait` blocks until a running poll returns. The flag and this object
    // outlive the poller's last use of them because the thread has ended before members are
    // destroyed.
    abandon_ = true;
    thread_->quit();
    thread_->wait();
    delete thread_;
}

quint64 JobFollower::follow(const QString& key, const SpoolerJobs& jobs, int timeout_ms) {
    const quint64 ticket = next_ticket++;
    Poller* poller = poller_;
    // The group may settle before this returns, but a receiver on the caller's own thread gets the
    // queued signal only once back in its event loop, with the ticket in hand.
    QMetaObject::invokeMethod(
        poller_, [poller, ticket, key, jobs, timeout_ms] { poller->add(ticket, key, jobs, timeout_ms); },
        Qt::QueuedConnection);
    return ticket;
}

void JobFollower::set_poll_interval_ms(int ms) {
    Poller* poller = poller_;
    QMetaObject::invokeMethod(poller_, [poller, ms] { poller->set_interval(ms); }, Qt::QueuedConnection);
}
