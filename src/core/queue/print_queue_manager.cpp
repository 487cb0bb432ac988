#include "core/queue/print_queue_manager.h"

#include "core/pdf/pdf_parser.h"
#include "core/queue/print_journal.h"
#include "core/queue/print_worker.h"
#include "core/printing/label_printer.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QColor>
#include <QFileInfo>
#include <QMetaType>
#include <QThread>

namespace {

// Queued signals between the job thread and the GUI thread carry these types.
void register_metatypes() {
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<QVariant>("QVariant");
    qRegisterMetaType<QColor>("QColor");
    qRegisterMetaType<SpoolerJobs>("SpoolerJobs");
    qRegisterMetaType<PrinterJobOutcome>("PrinterJobOutcome");
}

template <typename T>
std::shared_ptr<T> non_owning(T* p) {
    return std::shared_ptr<T>(p, [](T*) {});
}

}  // namespace

PrintJob::PrintJob(const QString& filepath_, int row_, std::optional<QString> override_, bool silent_)
    : filepath(filepath_),
      row(row_),
      print_mode_override(std::move(override_)),
      silent(silent_),
      filename(QFileInfo(filepath_).fileName()) {}

PrintQueueManager::PrintQueueManager(std::shared_ptr<PDFParser> parser, std::shared_ptr<LabelPrinter> printer,
                                     std::shared_ptr<ConfigManager> config, QObject* parent)
    : QObject(parent), parser_(std::move(parser)), printer_(std::move(printer)), config_(std::move(config)) {
    register_metatypes();
}

PrintQueueManager::PrintQueueManager(PDFParser* parser, LabelPrinter* printer, ConfigManager* config, QObject* parent)
    : PrintQueueManager(non_owning(parser), non_owning(printer), non_owning(config), parent) {}

PrintQueueManager::~PrintQueueManager() {
    // A job still running is let go (never destroyed while it runs).
    if (thread_) stop();
}

void PrintQueueManager::add_job(const QString& filepath, int row, std::optional<QString> print_mode_override,
                                bool silent, quint64 journal_id, std::shared_ptr<const LabelRecords> known_records) {
    if (journal_) {
        // On the disk before the job is in the queue.
        if (journal_id == 0) journal_id = journal_->accept(filepath, silent, print_mode_override.value_or(QString()));
        journal_->mark_queued(journal_id);
    }
    queue_.emplace_back(filepath, row, std::move(print_mode_override), silent);
    queue_.back().journal_id = journal_id;
    queue_.back().known_records = std::move(known_records);
    log_info(QStringLiteral("[Queue] Job added: %1. Queue length: %2").arg(queue_.back().filename).arg(queue_.size()));
    emit queue_length_changed(static_cast<int>(queue_.size()));
    if (!running_) start_next_job();
}

void PrintQueueManager::clear_jobs(bool log) {
    queue_.clear();
    emit queue_length_changed(0);
    if (log) log_info(QStringLiteral("[Queue] Queue cleared."));
}

void PrintQueueManager::clear_queue() {
    if (journal_)
        for (const PrintJob& job : queue_) journal_->end(job.journal_id, QStringLiteral("cancelled"));
    clear_jobs(true);
}

void PrintQueueManager::leave_waiting_jobs() {
    clear_jobs(true);
}

void PrintQueueManager::start_next_job() {
    if (queue_.empty()) {
        running_ = false;
        current_job_.reset();
        log_info(QStringLiteral("[Queue] All jobs finished."));
        return;
    }
    running_ = true;
    current_job_ = queue_.front();
    queue_.pop_front();
    emit queue_length_changed(static_cast<int>(queue_.size()));
    const PrintJob& job = *current_job_;
    log_info(QStringLiteral("[Queue] Starting job: %1").arg(job.filename));
    emit job_started(job.filename, job.row);

    auto* thread = new QThread();  // no parent: a thread let go at stop() must not die with the queue
    auto* worker = new PrintWorker(job.filepath, job.row, parser_, printer_, config_, job.print_mode_override, job.silent);
    worker->set_wait_ms(worker_wait_ms_);
    worker->set_known_records(job.known_records);
    if (journal_ && job.journal_id != 0) {
        // From here on a crash leaves the job's end unknown: it is never sent again blindly.
        worker->set_before_handover([journal = journal_, id = job.journal_id] { journal->mark_sent(id); });
    }
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &PrintWorker::run);
    job_connections_ = {
        connect(worker, &PrintWorker::row_status_updated, this, &PrintQueueManager::row_status_updated),
        connect(worker, &PrintWorker::error_occurred, this, &PrintQueueManager::job_error),
        connect(worker, &PrintWorker::jobs_delivered, this,
                [this, id = job_id_ + 1](const QString& filename, const SpoolerJobs& jobs) {
                    if (id == job_id_ && thread_) emit jobs_delivered(filename, jobs);
                }),
        connect(worker, &PrintWorker::finished, this,
                [this, id = job_id_ + 1](const QString& filename, const QString& page_info, const QString& print_time,
                                         bool success, const QStringList& errors, int success_count) {
                    on_job_finished(id, filename, page_info, print_time, success, errors, success_count);
                }),
    };
    connect(worker, &PrintWorker::finished, thread, &QThread::quit);
    // The worker goes with its thread: deleted on the job thread as it ends.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    job_connections_.push_back(
        connect(thread, &QThread::finished, this, [this, id = job_id_ + 1] { on_thread_finished(id); }));
    ++job_id_;
    thread_ = thread;
    thread->start();
}

void PrintQueueManager::on_job_finished(quint64 job_id, const QString& filename, const QString& page_info,
                                         const QString& print_time, bool success, const QStringList& errors,
                                         int success_count) {
    if (job_id != job_id_ || !thread_) return;
    const bool silent = current_job_ ? current_job_->silent : false;
    if (journal_ && current_job_)
        journal_->end(current_job_->journal_id, success ? QStringLiteral("printed") : QStringLiteral("failed"));
    emit job_finished(filename, page_info, print_time, success, errors, silent, success_count);
}

void PrintQueueManager::on_thread_finished(quint64 job_id) {
    if (job_id != job_id_ || !thread_) return;  // a thread already handled by stop()
    thread_ = nullptr;  // deletes itself (deleteLater)
    job_connections_.clear();
    start_next_job();
}

void PrintQueueManager::stop() {
    try {
        leave_waiting_jobs();
        QThread* thread = thread_;
        if (!thread) return;
        if (thread->isRunning()) {
            log_info(QStringLiteral("[Queue] Stopping active thread for shutdown."));
            thread->requestInterruption();  // the worker ends at its next wait
            thread->quit();
            if (!thread->wait(stop_quit_ms_)) {
                log_warning(QStringLiteral("[Queue] Thread did not respond to quit; waiting %1 ms more (no forced terminate).")
                                .arg(stop_extra_ms_));
                thread->wait(stop_extra_ms_);
            }
        }
        // From here on the queue hears nothing more from this job.
        for (const auto& c : job_connections_) disconnect(c);
        job_connections_.clear();
        thread_ = nullptr;
        running_ = false;
        current_job_.reset();
        if (thread->isFinished()) {
            delete thread;  // its worker was deleted as the thread ended
        } else {
            // Still inside a printer call: cutting it off could leave the log's,
            // the store's or the printer's lock held. It finishes on its own
            // (holding shared references to parser, printer and store) and its
            // thread object and worker delete themselves.
            log_warning(QStringLiteral("[Queue] Job thread still busy after shutdown wait; it is left to finish on its own."));
            // A print system that does not answer would hold it for minutes:
            // its spooler call gives up now, and the thread ends soon after.
            if (printer_) printer_->abandon_spooler_calls();
        }
    } catch (...) {
        // Failures during the stop are ignored.
    }
}
