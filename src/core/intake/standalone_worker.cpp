#include "core/intake/standalone_worker.h"

#include "core/intake/standalone_manager.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QThread>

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
    emit finished(outcome);
}

StandaloneJob::StandaloneJob(StandaloneManager* manager, const QString& filepath, const QString& dest_dir,
                             QObject* parent)
    : QObject(parent),
      filepath_(filepath),
      thread_(new QThread(this)),
      worker_(new StandaloneWorker(manager, filepath, dest_dir)) {
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::started, worker_, &StandaloneWorker::run);
    // Queued to this object's thread: the report arrives where the owner lives.
    connect(worker_, &StandaloneWorker::finished, this, &StandaloneJob::finished, Qt::QueuedConnection);
    // Direct: quit() is thread-safe, and the thread must end even while its
    // owner's thread is blocked in wait().
    connect(worker_, &StandaloneWorker::finished, thread_, &QThread::quit, Qt::DirectConnection);
}

StandaloneJob::~StandaloneJob() {
    // The intake is never cut off: it holds the manager's lock while it copies.
    thread_->quit();
    thread_->wait();
    delete worker_;
}

void StandaloneJob::start() { thread_->start(); }

bool StandaloneJob::wait(int ms) { return thread_->wait(ms); }

bool StandaloneJob::is_running() const { return thread_->isRunning(); }
