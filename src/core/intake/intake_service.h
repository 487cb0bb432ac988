#pragma once

#include "core/intake/daily_counters.h"
#include "core/intake/ignored_files.h"
#include "core/intake/intake_state.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

struct AdmissionCheck;
class AdmissionReader;
class Clock;
class ConfigManager;
class FolderWatcher;
class HTTPFileServer;
class JobFollower;
class LabelPrinter;
class PDFParser;
class PrintJournal;
class PrintQueueManager;
class StandaloneJob;
class StandaloneManager;
class WorkerPool;

// The road of a file, without any widget: PDFs come in through folder events,
// the initial listing and the standalone intake; each is admitted 300 ms after
// its event, checked off the GUI thread (the PDF rules and the first page's
// barcode), printed automatically when asked to, handed to the print queue on
// request, and followed through the job's result, deletion and rename events.
// It keeps the in-processing set, the ignored-files list, the processing
// history calls and the day's counters.
//
// Lives on the GUI thread (or the main thread of a program without one). Every
// result of background work comes back as a queued signal; the results of
// admissions, renames and deletions are applied as soon as each is ready, in
// the order of their events only among the events of the same file: a file
// that is slow to read holds up no other. It reports changes through signals and never
// words them: status_text() gives the words of a state.
class IntakeService : public QObject {
    Q_OBJECT
public:
    enum class PrintRequest { Queued, NoFile, WrongFormat, FileMissing, AlreadyQueued };

    // `clock` (may be null: the system clock) gives the time of day and the
    // delays; the other services are shared with their other users.
    IntakeService(std::shared_ptr<ConfigManager> config, std::shared_ptr<LabelPrinter> printer,
                  std::shared_ptr<PDFParser> parser, StandaloneManager* standalone, const Clock* clock = nullptr,
                  QObject* parent = nullptr);
    ~IntakeService() override;

    // ---- start-up and restart ----
    // Lists the watched folder (every PDF admitted, none printed automatically,
    // the ignored list not consulted; an empty folder clears the history) and
    // hands the standalone source folder's PDFs to the intake. Admissions run
    // in the background; once the last is applied, the print jobs the last run
    // left unsent are queued again in their order, and initial_load_finished follows.
    void load_initial_files();
    void start_watcher();
    void start_http_server();
    // Notices a watched folder that vanished or came back: logs the loss once
    // and, when the folder exists again, watches it anew.
    void check_watched_folder();
    // Stops taking files: watcher and upload server stop, later events are dropped.
    void stop_intake();
    // Gives every PDF read of this service's parser up at once (later ones
    // too), killing their readers: once the running print job has had its
    // time, an exit never waits for a file the PDF library is stuck in.
    void stop_pdf_reads();

    // ---- events ----
    void handle_new_file(const QString& filepath);
    void handle_deleted_file(const QString& filepath);
    void handle_file_moved(const QString& old_filepath, const QString& new_filepath);

    // ---- requests ----
    // Queues a print job for the file (print_mode_override: empty or "all").
    PrintRequest process_and_print(const QString& filepath, bool silent = false,
                                   const QString& print_mode_override = QString());
    // Deletes the file (when it still exists) and drops it from the intake;
    // counts one deleted file when it was listed. False with `error` when the
    // file could not be deleted.
    bool delete_file(const QString& filepath, QString* error = nullptr);
    // "Yeniden dene" of a file refused because it stopped the PDF reader: its
    // refusal is forgotten and the file is read again. False when the file is
    // not listed as such.
    bool retry_reader_refusal(const QString& filepath);

    // Marks a listed file printed; unless skip_stats, counts one job and
    // `printed_count` labels.
    void mark_printed(const QString& name, const QString& page_info = QStringLiteral("Tamamı"),
                      const QString& print_time = QString(), bool skip_stats = false, int printed_count = 0);

    // Automatic printing follows `otomatik_yazdir` unless forced on or off here.
    // Forced off (orvella-cli serve --no-print), nothing is printed unasked:
    // print jobs the last run left wait in the journal.
    void set_auto_print_override(std::optional<bool> on) { auto_print_override_ = on; }
    bool auto_print() const;

    // ---- what the intake knows ----
    const IntakeFile* file(const QString& name) const;
    int file_count() const { return int(files_.size()); }
    const IntakeCounters& counters() const { return counters_.values(); }
    // Writes the four counters into the configuration and saves it.
    void store_counters();
    // Clean-up: `files` more deleted files; all four back to 0 (the change of
    // day); the stored numbers taken over when they differ. Each reports
    // counters_changed when the numbers changed.
    void count_deleted(long long files);
    void reset_counters();
    void follow_stored_counters();

    // Clean-up: the named files leave the list (file_removed for each listed one).
    void forget_files(const QStringList& names);
    void forget_all_files();
    // Empties the ignored-files list and deletes its file.
    void clear_ignored_files() { ignored_files_.clear(); }
    const IgnoredFiles& ignored_files() const { return ignored_files_; }
    bool is_in_processing(const QString& filepath) const;
    int standalone_job_count() const { return int(standalone_jobs_.size()); }
    WorkerPool* standalone_pool() const { return standalone_pool_.get(); }
    // Admissions, renames and deletions whose results are not applied yet.
    int pending_steps() const { return int(steps_.size()); }
    AdmissionReader* admission_reader() const { return admission_reader_.get(); }
    PrintQueueManager* print_queue() const { return queue_; }
    const std::shared_ptr<PrintJournal>& print_journal() const { return journal_; }
    JobFollower* job_follower() const { return follower_; }
    // Print jobs whose spooler jobs are still followed.
    int followed_job_count() const { return int(following_.size()); }
    FolderWatcher* watcher() const { return watcher_.get(); }
    HTTPFileServer* http_server() const { return http_server_.get(); }
    // Why the upload server that the settings turn on is not running (empty while
    // it runs or is turned off), in Turkish for the status line and the settings.
    QString http_failure_reason() const { return http_failure_reason_; }
    // Why no folder is watched although the intake runs (empty while it
    // watches): the settings in use stand in for a damaged config.json, so
    // the configured folder is unknown and the default one is not watched.
    QString intake_failure_reason() const { return intake_failure_reason_; }
    // The user has seen and accepted the settings (the settings dialog): the
    // folder they name is watched from now on even if they were the defaults.
    void confirm_settings();
    const Clock& clock() const;

    // Path normalisation of the intake: separators unified, "." and ".." and
    // doubled separators resolved, letter case kept.
    static QString normalize_path(const QString& path);

signals:
    // A file whose admission check has just started (state Reading): a view
    // lists it at once, as the check of a damaged or half-written file may
    // take seconds (the parser's retries). file_added follows with the result;
    // the file is not in the intake's list before that.
    void file_reading(const IntakeFile& file);
    void file_added(const IntakeFile& file);
    // `name` is the key before the change (a rename changes file.name).
    void file_changed(const QString& name, const IntakeFile& file);
    void file_removed(const QString& name);
    void counters_changed(const IntakeCounters& counters);
    // A print job ended; failed pages in `errors` ("P2", "Batch_Failed").
    void job_done(const QString& name, bool success, const QStringList& errors, bool silent);
    // The printer's last word on a delivered job: completed, failed (the file
    // is then PrinterFailed) or not known in time.
    void printer_job_settled(const QString& name, const PrinterJobOutcome& outcome);
    // A message of the print queue meant for the user.
    void queue_error(const QString& message);
    void initial_load_finished();

private:
    using Apply = std::function<void()>;
    void handle_new_file_delayed(const QString& path);
    void queue_admission(const QString& path, bool automatic);
    void apply_admission(const QString& path, const AdmissionCheck& check);
    void try_auto_print(const QString& path);
    // The journal's print jobs left by the last run: unsent ones queued again in
    // their order, sent ones whose end is unknown shown and logged.
    void resume_left_jobs();
    bool printing_forced_off() const { return auto_print_override_ && !*auto_print_override_; }
    void start_standalone(const QString& path, const QString& watched);
    void on_standalone_finished(const QVariant& outcome, StandaloneJob* job);
    void on_job_status(const QString& filename, const QString& text, const QVariant& color);
    void on_job_finished(const QString& filename, const QString& page_info, const QString& print_time, bool success,
                          const QStringList& errors, bool silent, int success_count);
    void explain_failure(const QString& filename);
    // Offers every PDF of a folder that was gone and is back, as if each had just appeared.
    void take_files_in(const QString& folder);
    // After lost folder events: new PDFs are offered, listed ones that left are marked so.
    void rescan_folder(const QString& folder);
    // True (with intake_failure_reason set and logged once) while the watched
    // folder setting cannot be trusted.
    bool intake_held();
    void follow_delivery(const QString& filename, int labels, bool was_in_history);
    void on_printer_settled(quint64 ticket, const QString& name, const PrinterJobOutcome& outcome);
    void announce_change(const QString& old_name, const IntakeFile& file);
    // The moment a finished print names (its time text), or now when it names none.
    QDateTime printed_at(const QString& print_time) const;

    // Runs `work` on the pool; the Apply it returns runs on this thread once
    // every earlier step of the same `files` (row keys) has been applied. With
    // no files, it waits for every earlier step. A null `work` is ready at once.
    void in_order(const QStringList& files, std::function<Apply()> work);
    // A step whose Apply comes later, through step_ready from any thread (finish_step).
    quint64 open_step(const QStringList& files);
    void finish_step(quint64 step, Apply apply);
    void step_ready(quint64 step, Apply apply);
    // Applies every ready step that no earlier step holds back.
    void apply_ready_steps();

    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<PDFParser> parser_;
    StandaloneManager* standalone_;
    const Clock* clock_;
    std::shared_ptr<PrintJournal> journal_;
    PrintQueueManager* queue_;  // child
    JobFollower* follower_;     // child
    // A followed delivery: its ticket, the labels it counted and whether the
    // history knew the file before (a failed first print is forgotten again).
    struct Following {
        quint64 ticket = 0;
        int labels = 0;
        bool was_in_history = false;
    };
    QHash<QString, SpoolerJobs> delivered_;  // spooler jobs of a job whose result is on its way
    QHash<QString, Following> following_;
    std::unique_ptr<FolderWatcher> watcher_;
    std::unique_ptr<HTTPFileServer> http_server_;
    QString http_failure_reason_;
    QString intake_failure_reason_;
    bool settings_confirmed_ = false;
    IgnoredFiles ignored_files_;
    QHash<QString, IntakeFile> files_;
    QSet<QString> in_processing_;
    QList<StandaloneJob*> standalone_jobs_;
    // The standalone intakes run here, a few at a time: the threads the
    // program makes stay far below a service's task limit however many
    // sources arrive at once, and a source waits for a thread, never lost.
    std::unique_ptr<WorkerPool> standalone_pool_;
    DailyCounters counters_;
    std::optional<bool> auto_print_override_;
    bool accepting_ = true;
    bool watched_folder_missing_ = false;

    // Records read at admission, for the print of the same (unchanged) file.
    QHash<QString, std::shared_ptr<const AdmissionCheck>> admitted_reads_;
    QThreadPool pool_;
    std::unique_ptr<AdmissionReader> admission_reader_;
    std::atomic<bool> spooler_abandon_{false};  // set at destruction: a spooler question on the pool gives up
    struct Step {
        QStringList files;  // empty: after every earlier step
        bool ready = false;
        Apply apply;
    };
    quint64 next_step_ = 0;
    std::map<quint64, Step> steps_;  // not applied yet, in the order of their events
    bool applying_ = false;
};
