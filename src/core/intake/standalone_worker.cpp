/*
 * Runs one intake on a pool thread and reports its outcome, even when the job that asked for it is
 * destroyed before a thread is free. start() posts a task that shares the Progress record with the
 * job; the stage in it, read and changed only under its mutex, decides whether the task may still
 * touch the worker. The outcome passes from the worker's signal to the job's own.
 */
#include "core/intake/standalone_worker.h"

#include "core/intake/standalone_manager.h"
#include "utils/error_text.h"
#include "utils/logger.h"
#include "utils/worker_pool.h"

#include <chrono>

StandaloneWorker::StandaloneWorker(StandaloneManager* manager, const QString& filepath, const QString& dest_dir)
    : manager_(manager), filepath_(filepath), dest_dir_(dest_dir) {}

void StandaloneWorker::run() {
    QVariant outcome;
    try {
        outcome = manager_->process_and_copy(filepath_, dest_dir_);
    } catch (...) {
        log_error(QStringLiteral("[StandaloneWorker] Hata: %1").arg(current_exception_text()));
        outcome = QVariant();
    }
    // Sent after a caught exception too, then with an invalid QVariant, the form that means
    // nothing was done.
    emit finished(outcome);
}

StandaloneJob::StandaloneJob(StandaloneManager* manager, const QString& filepath, const QString& dest_dir,
                             WorkerPool* pool, QObject* parent)
    : QObject(parent),
      filepath_(filepath),
      pool_(pool),
      worker_(std::make_unique<StandaloneWorker>(manager, filepath, dest_dir)),
      progress_(std::make_shared<Progress>()) {
    // Queued to this object's thread: the report arrives where the owner lives.
    connect(worker_.get(), &StandaloneWorker::finished, this, &StandaloneJob::finished, Qt::QueuedConnection);
}

StandaloneJob::~StandaloneJob() {
    // An intake that runs is never cut off: it holds the manager's lock while it copies.
    std::unique_lock<std::mutex> lock(progress_->mutex);
    // Marked under the mutex, so the queued task either finds Dropped and leaves the worker alone,
    // or has already set Running and is waited for below.
    if (progress_->stage == Stage::Waiting) progress_->stage = Stage::Dropped;
    progress_->changed.wait(lock, [this] { return progress_->stage != Stage::Running; });
}

void StandaloneJob::start() {
    {
        std::lock_guard<std::mutex> lock(progress_->mutex);
        if (progress_->stage != Stage::NotStarted) return;
        progress_->stage = Stage::Waiting;
    }
    // The task captures these two and not the job, which may be gone when a thread takes it.
    std::shared_ptr<Progress> progress = progress_;
    StandaloneWorker* worker = worker_.get();
    pool_->post([progress, worker] {
        {
            std::lock_guard<std::mutex> lock(progress->mutex);
            if (progress->stage != Stage::Waiting) return;  // the job is gone
            progress->stage = Stage::Running;
        }
        worker->run();  // the job waits for this in its destructor: the worker is alive
        std::lock_guard<std::mutex> lock(progress->mutex);
        progress->stage = Stage::Ended;
        progress->changed.notify_all();
    });
}

// True at once for a job never started. The finished signal is queued, so it may still be
// undelivered when this returns true.
bool StandaloneJob::wait(int ms) {
    std::unique_lock<std::mutex> lock(progress_->mutex);
    return progress_->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return progress_->stage != Stage::Waiting && progress_->stage != Stage::Running;
    });
}

bool StandaloneJob::is_running() const {
    std::lock_guard<std::mutex> lock(progress_->mutex);
    return progress_->stage == Stage::Waiting || progress_->stage == Stage::Running;
}
