#include "utils/background_job.h"

#include <QDeadlineTimer>
#include <QThread>

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() { wait(); }

void BackgroundJob::start() {
    if (thread_) return;
    thread_.reset(QThread::create([this] { run(); }));
    // The thread object belongs to this thread too: its end arrives here queued.
    connect(thread_.get(), &QThread::finished, this, &BackgroundJob::ended);
    thread_->start();
}

bool BackgroundJob::wait(int timeout_ms) {
    if (!thread_) return true;
    return timeout_ms < 0 ? thread_->wait() : thread_->wait(QDeadlineTimer(timeout_ms));
}

bool BackgroundJob::is_running() const { return thread_ && thread_->isRunning(); }
