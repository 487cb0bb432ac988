/*
 * Queues tasks and runs them on threads that are added on demand and then loop in work() until the
 * destructor stops them. The queue, the thread list, the busy count and the flags are shared under
 * mutex_, and wake_ tells waiting threads of a new task or the stop. When no thread could be made
 * at all, a single-shot timer calls retry(), which tries again while tasks wait.
 */
#include "utils/worker_pool.h"

#include "utils/logger.h"

#include <QTimer>

#include <algorithm>
#include <system_error>

WorkerPool::WorkerPool(const QString& name, int max_threads, QObject* parent)
    : QObject(parent),
      name_(name),
      max_threads_(std::max(1, max_threads)),
      make_thread_([](std::function<void()> body) { return std::thread(std::move(body)); }),
      retry_timer_(new QTimer(this)) {
    retry_timer_->setSingleShot(true);
    retry_timer_->setInterval(RETRY_MS);
    connect(retry_timer_, &QTimer::timeout, this, &WorkerPool::retry);
}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        // Taken out under the lock but joined after it is released: a thread needs mutex_ to see
        // stopping_ and leave, so joining with it held would deadlock.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads) t.join();
}

void WorkerPool::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    add_threads_locked();
    wake_.notify_one();
}

// With 2 threads, 1 of them busy, and 2 tasks queued, 2 > 1 adds a thread, and the count is then 2
// > 2, which ends the loop. A new thread counts as free at once, though it cannot take a task
// until the caller releases mutex_.
void WorkerPool::add_threads_locked() {
    // A thread not busy with a task (waiting, or just made) takes the next one.
    while (int(tasks_.size()) > int(threads_.size()) - busy_ && int(threads_.size()) < max_threads_) {
        try {
            threads_.push_back(make_thread_([this] { work(); }));
        } catch (const std::exception& e) {
            if (!refused_)
                log_warning(QStringLiteral("[%1] Yeni iş parçacığı açılamadı (%2); %3 iş sırada bekliyor, %4 iş "
                                           "parçacığıyla sürüyor.")
                                .arg(name_, QString::fromLocal8Bit(e.what()))
                                .arg(tasks_.size())
                                .arg(threads_.size()));
            refused_ = true;
            // A running thread takes the tasks in time; with none, nothing
            // would: try again later.
            if (threads_.empty()) retry_timer_->start();
            return;
        }
        peak_ = std::max(peak_, int(threads_.size()));
        if (refused_) {
            log_info(QStringLiteral("[%1] İş parçacığı yeniden açılabildi; sıradaki işler sürüyor.").arg(name_));
            refused_ = false;
        }
    }
}

void WorkerPool::retry() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || tasks_.empty()) return;
    // If the thread is refused again and none runs, this restarts the timer, so the tries go on
    // until one succeeds or the queue is empty.
    add_threads_locked();
    wake_.notify_all();
}

void WorkerPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The condition is checked before sleeping, so a thread made after its task was posted
        // does not miss it.
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        // Released while the task runs, so that other threads can take tasks and the owner can
        // post.
        lock.unlock();
        try {
            task();
        } catch (...) {
            // a failing task must not end the thread; the task reports its own errors
        }
        lock.lock();
        --busy_;
    }
}

int WorkerPool::thread_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(threads_.size());
}

int WorkerPool::peak_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

int WorkerPool::waiting_tasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(tasks_.size());
}
