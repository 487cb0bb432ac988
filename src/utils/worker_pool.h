#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

// Runs posted tasks, in the order they were posted, on at most `max_threads`
// threads of its own, made as tasks wait and kept until the pool ends. The
// system may refuse a thread (a service's task limit, memory): no task is
// ever dropped for that. It waits for a thread that runs, and while none
// runs at all, a thread is tried again at the next post and every
// RETRY_MS on the owner's thread. Post from the owner's thread only.
class WorkerPool : public QObject {
    Q_OBJECT
public:
    static constexpr int RETRY_MS = 1000;
    // Makes one thread running `body`; throws std::system_error when the
    // system refuses (tests make it refuse).
    using ThreadMaker = std::function<std::thread(std::function<void()> body)>;

    // `name` goes into the log line of a refused thread.
    WorkerPool(const QString& name, int max_threads, QObject* parent = nullptr);
    // Tasks not begun are dropped; the running ones finish first.
    ~WorkerPool() override;

    void post(std::function<void()> task);
    void set_thread_maker(ThreadMaker maker) { make_thread_ = std::move(maker); }

    int max_threads() const { return max_threads_; }
    int thread_count() const;
    // The most threads the pool ever had at once.
    int peak_threads() const;
    int waiting_tasks() const;

private:
    void work();
    // Adds threads while tasks outnumber free threads; called with mutex_ held.
    void add_threads_locked();
    void retry();

    const QString name_;
    const int max_threads_;
    ThreadMaker make_thread_;
    QTimer* retry_timer_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    int busy_ = 0;  // threads running a task
    int peak_ = 0;
    bool stopping_ = false;
    bool refused_ = false;  // the last try to make a thread failed (logged once until one is made)
};
