#pragma once

#include "core/pdf/label_record.h"
#include "core/printing/job_state.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class ConfigManager;
class LabelPrinter;
class PDFParser;
class PrintJournal;
class PrintWorker;
class QThread;

struct PrintJob {
    PrintJob(const QString& filepath, int row, std::optional<QString> print_mode_override, bool silent);

    QString filepath;
    int row;  // carried along and reported, never used to find the row
    std::optional<QString> print_mode_override;
    bool silent;
    QString filename;
    // The file's records as its admission read them (null: the job reads the file).
    std::shared_ptr<const LabelRecords> known_records;
    quint64 journal_id = 0;  // its job in the print journal (0: not kept on disk)
};

// The single print queue: runs its jobs strictly one after another, each on a
// thread of its own. The next job starts only after the previous job's
// job_finished has been delivered and its thread has ended. Lives on the GUI
// thread; add_job, clear_queue and stop are called there.
class PrintQueueManager : public QObject {
    Q_OBJECT
public:
    // Shared ownership keeps parser, printer and store alive for a job thread
    // that outlives stop() (see stop()).
    PrintQueueManager(std::shared_ptr<PDFParser> parser, std::shared_ptr<LabelPrinter> printer,
                      std::shared_ptr<ConfigManager> config, QObject* parent = nullptr);
    // Non-owning: the caller keeps the three alive until every job thread has ended.
    PrintQueueManager(PDFParser* parser, LabelPrinter* printer, ConfigManager* config, QObject* parent = nullptr);
    ~PrintQueueManager() override;

    // With a journal, every job is kept on disk from here until it ends (see
    // PrintJournal); `journal_id` names a job the journal already holds for
    // the file (0: a new one). `known_records`: the file's records, already
    // read (null: the job reads the file).
    void set_journal(std::shared_ptr<PrintJournal> journal) { journal_ = std::move(journal); }
    void add_job(const QString& filepath, int row, std::optional<QString> print_mode_override = std::nullopt,
                 bool silent = false, quint64 journal_id = 0,
                 std::shared_ptr<const LabelRecords> known_records = nullptr);
    // Drops the waiting jobs: they are given up (ended in the journal).
    void clear_queue();
    // For a stop: drops the waiting jobs from this run; the journal keeps them
    // for the next start.
    void leave_waiting_jobs();
    // For shutdown: leaves the waiting jobs (as above) and ends the running job's
    // thread, waiting up to 3000 ms and then 1000 ms more. The worker ends at its
    // next wait; a thread still busy after that (in a printer call) is never
    // terminated: it is let go to finish on its own and deletes itself.
    void stop();

    bool is_running() const { return running_; }
    int queue_length() const { return static_cast<int>(queue_.size()); }

    // Test seams: the worker's 1.0 s waits, and the stop waits (3000, 1000 ms).
    void set_worker_wait_ms(int ms) { worker_wait_ms_ = ms; }
    void set_stop_waits_ms(int quit_ms, int extra_ms) {
        stop_quit_ms_ = quit_ms;
        stop_extra_ms_ = extra_ms;
    }

signals:
    void job_started(const QString& filename, int row);
    void job_finished(const QString& filename, const QString& page_info, const QString& print_time, bool success,
                      const QStringList& errors, bool silent, int success_count);
    void job_error(const QString& message);
    // colour: a QColor, or an invalid QVariant when the row keeps its colour.
    void row_status_updated(const QString& filename, const QString& status, const QVariant& color);
    void queue_length_changed(int length);
    // The spooler jobs of the running job's printed labels, just before its
    // successful job_finished (an empty list for the virtual printer).
    void jobs_delivered(const QString& filename, const SpoolerJobs& jobs);

private:
    void on_job_finished(quint64 job_id, const QString& filename, const QString& page_info, const QString& print_time,
                          bool success, const QStringList& errors, int success_count);
    void on_thread_finished(quint64 job_id);
    void start_next_job();
    void clear_jobs(bool log);

    std::shared_ptr<PDFParser> parser_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<PrintJournal> journal_;
    std::deque<PrintJob> queue_;
    bool running_ = false;
    std::optional<PrintJob> current_job_;
    QThread* thread_ = nullptr;  // the running job's thread; it deletes itself (and the worker) when done
    quint64 job_id_ = 0;         // reports of a job that stop() has let go carry an old id and are dropped
    std::vector<QMetaObject::Connection> job_connections_;  // to this queue, cut when a thread is let go
    int worker_wait_ms_ = 1000;
    int stop_quit_ms_ = 3000;
    int stop_extra_ms_ = 1000;
};
