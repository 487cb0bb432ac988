/*
 * Carries label PDFs from a folder event to a settled print, keeping one entry per file name that
 * views follow through signals. An event passes a short delay, then an admission read or the
 * standalone hand-off; an admitted file may go on to the print queue, whose reports update the
 * entry, the counters and the history. Slow work runs on other threads and returns as numbered
 * steps, applied on this object's thread in order per file. The journal holds jobs that are still
 * to be printed, so the next start can resume them.
 */
#include "core/intake/intake_service.h"

#include "core/intake/admission_check.h"
#include "core/intake/admission_reader.h"
#include "core/intake/intake_file_check.h"
#include "core/upload/http_file_server.h"
#include "core/printing/job_follower.h"
#include "core/pdf/pdf_parser.h"
#include "core/pdf/pdf_reader_refusals.h"
#include "core/queue/print_journal.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "core/intake/standalone_worker.h"
#include "core/intake/folder_watcher.h"
#include "platform/memory.h"
#include "platform/spooler.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/folder_path.h"
#include "utils/error_text.h"
#include "utils/logger.h"
#include "utils/lost_settings.h"
#include "utils/worker_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// A watched-folder path stays in the in-processing set this long after its admission ended.
constexpr int IN_PROCESSING_HOLD_MS = 1000;
// The wait between a folder event and the handling of its file in handle_new_file_delayed.
constexpr int ADMISSION_DELAY_MS = 300;

// Local date and time as YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when zero.
QString iso_timestamp(const QDateTime& now) {
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    // Milliseconds are written as six digits of microseconds: 45 ms becomes 45000 and, padded with
    // zeros, ".045000".
    if (ms != 0) text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

// Reads a field of stored metadata whatever its type: a string comes back as it is, a number as
// its JSON text, and a missing or null field as an empty string.
QString json_text(const Json& object, const char* key) {
    if (!object.is_object()) return QString();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QStringList pdfs_in(const QString& folder) {
    const QDir dir(folder);
    QStringList pdfs;
    // Hidden and system files are asked for as well, since a plain file listing leaves them out.
    // The order is whatever the directory gives.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) pdfs << dir.filePath(name);
    return pdfs;
}

void register_metatypes() {
    qRegisterMetaType<IntakeFile>();
    qRegisterMetaType<IntakeCounters>();
}

}  // namespace

IntakeService::IntakeService(std::shared_ptr<ConfigManager> config, std::shared_ptr<LabelPrinter> printer,
                             std::shared_ptr<PDFParser> parser, StandaloneManager* standalone, const Clock* clock,
                             QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      printer_(std::move(printer)),
      parser_(std::move(parser)),
      standalone_(standalone),
      clock_(clock),
      journal_(std::make_shared<PrintJournal>(config_->data_dir())),
      queue_(new PrintQueueManager(parser_, printer_, config_, this)),
      follower_(new JobFollower(this)),
      ignored_files_(config_->data_dir()),
      counters_(config_.get()) {
    register_metatypes();
    // New files are read by the admission reader's own threads; the pool
    // checks renames and asks the print system, mostly waiting.
    constexpr int CHECK_THREADS = 48;
    pool_.setMaxThreadCount(CHECK_THREADS);
    admission_reader_ = std::make_unique<AdmissionReader>(parser_);
    // Each intake mostly waits for a file that is still held open or for a
    // reader; the copies themselves take turns on the manager's lock.
    constexpr int STANDALONE_THREADS = 4;
    standalone_pool_ = std::make_unique<WorkerPool>(QStringLiteral("Standalone"), STANDALONE_THREADS);
    // Counters, ignored names and the journal are loaded before any folder or queue report can
    // arrive, because the handlers below rely on them.
    counters_.start_day(Clock::or_system(clock_).today());
    ignored_files_.load();
    journal_->open();
    queue_->set_journal(journal_);
    connect(queue_, &PrintQueueManager::row_status_updated, this, &IntakeService::on_job_status);
    connect(queue_, &PrintQueueManager::job_finished, this, &IntakeService::on_job_finished);
    connect(queue_, &PrintQueueManager::job_error, this, &IntakeService::queue_error);
    connect(queue_, &PrintQueueManager::jobs_delivered, this,
            [this](const QString& filename, const SpoolerJobs& jobs) { delivered_.insert(filename, jobs); });
    connect(follower_, &JobFollower::settled, this, &IntakeService::on_printer_settled);
}

IntakeService::~IntakeService() {
    // Cleared first so that delayed calls and steps still to come start no new admission or print
    // during the shutdown.
    accepting_ = false;
    // Checks in flight post their results to this object: let them end first
    // (a question to a print system that does not answer is given up).
    spooler_abandon_ = true;
    // Stopped before the members go, as its callbacks call finish_step on this object.
    admission_reader_->stop();
    pool_.clear();
    // clear drops checks that have not started; this waits for those that are running, because
    // they use this object.
    pool_.waitForDone();
    if (watcher_) watcher_->stop();
    watcher_.reset();
    if (http_server_) http_server_->stop();
    http_server_.reset();
    queue_->stop();
    // What this run leaves to the next start.
    for (const PrintJournal::Job& job : journal_->open_jobs()) {
        // Sent means the label may already be out, so the two stages get different messages;
        // resume_left_jobs makes the same distinction at the next start.
        if (job.stage == PrintJournal::Stage::Sent)
            log_warning(
                QStringLiteral("[Queue] Yazıcıya gönderilirken durduruldu, sonucu bilinmiyor: %1").arg(job.name()));
        else
            log_warning(
                QStringLiteral("[Queue] Yazdırılmadı, bir sonraki başlangıçta yazdırılacak: %1").arg(job.name()));
    }
    // A standalone intake holds the manager and the parser: each finishes its file.
    for (StandaloneJob* job : std::as_const(standalone_jobs_)) {
        // Cut off first, so that a job ending now does not call on_standalone_finished while the
        // list is being walked.
        job->disconnect(this);
        delete job;
    }
    standalone_jobs_.clear();
    standalone_pool_.reset();
}

const Clock& IntakeService::clock() const { return Clock::or_system(clock_); }

// Gives one spelling per path, because in_processing_ and the journal compare paths as text:
// "/in//x/../a.pdf" becomes "/in/a.pdf". An empty path stays empty, where cleaning could turn it
// into a folder.
QString IntakeService::normalize_path(const QString& path) {
    if (path.isEmpty()) return path;
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// Returns a pointer into files_, null for an unknown name. Do not hold it across a call that adds
// or removes entries.
const IntakeFile* IntakeService::file(const QString& name) const {
    const auto it = files_.constFind(name);
    return it == files_.constEnd() ? nullptr : &*it;
}

bool IntakeService::is_in_processing(const QString& filepath) const {
    return in_processing_.contains(normalize_path(filepath));
}

// An override, when set, wins over the stored setting in both directions.
bool IntakeService::auto_print() const {
    return auto_print_override_ ? *auto_print_override_ : config_->value(Settings::auto_print);
}

// ---------------------------------------------------------------------------
// Counters

void IntakeService::store_counters() { counters_.store(); }

void IntakeService::count_deleted(long long files) {
    if (files <= 0) return;
    counters_.add_deleted(files);
    emit counters_changed(counters_.values());
}

void IntakeService::reset_counters() {
    counters_.reset();
    emit counters_changed(counters_.values());
}

void IntakeService::follow_stored_counters() {
    if (counters_.follow_stored()) emit counters_changed(counters_.values());
}

void IntakeService::forget_files(const QStringList& names) {
    for (const QString& name : names) {
        // The kept read goes with the entry, otherwise a later file of the same name could meet
        // records of the old one.
        admitted_reads_.remove(name);
        if (files_.remove(name) > 0) emit file_removed(name);
    }
}

void IntakeService::forget_all_files() {
    // The names are copied first because forget_files removes from the container they come from.
    const QStringList names = files_.keys();
    forget_files(names);
}

// ---------------------------------------------------------------------------
// Start-up and restart

bool IntakeService::intake_held() {
    // Two signs hold the intake back: a reason for lost settings, or the stored flag that the
    // watched folder is unconfirmed. Confirming the settings overrides both for this run.
    const QString lost = lost_settings_reason(config_->data_dir());
    if (settings_confirmed_ || (lost.isEmpty() && !config_->value(Settings::watched_folder_unconfirmed))) {
        intake_failure_reason_.clear();
        return false;
    }
    // The reason is filled in at the first call and kept, so repeated checks log the warning once
    // per hold.
    if (intake_failure_reason_.isEmpty()) {
        // Also after a restart: the defaults that replaced the damaged file are
        // kept, but the folder among them is still nobody's choice.
        const QString why = !lost.isEmpty() ? lost
                                            : QStringLiteral(
                                                  "Ayarlar dosyası (config.json) bozuk bulunmuş ve varsayılan "
                                                  "ayarlar kullanılıyor");
        intake_failure_reason_ = why + QStringLiteral(
                                           ". İzlenen klasör ayarı bilinmiyor; varsayılan klasör izlenmiyor, "
                                           "dosya alımı kapalı. Klasörü Ayarlar'da belirleyin (ya da "
                                           "'config set izlenen_klasor …' ile belirleyip yeniden başlatın).");
        log_warning(QStringLiteral("[Intake] Dosya alımı başlatılmadı: %1").arg(intake_failure_reason_));
    }
    return true;
}

// Ends the hold for this run through the member and for later starts through the stored flag. It
// does not start the watcher; the caller has to.
void IntakeService::confirm_settings() {
    settings_confirmed_ = true;
    if (config_->value(Settings::watched_folder_unconfirmed))
        config_->set_value(Settings::watched_folder_unconfirmed, false);
}

// Builds the watcher anew from the current settings, so it also serves after a change of folders.
// While the intake is held, a running watcher is taken down instead.
void IntakeService::start_watcher() {
    if (intake_held()) {
        if (watcher_) watcher_->stop();
        watcher_.reset();
        return;
    }
    QStringList folders{config_->value(Settings::watched_folder)};
    const QString standalone = config_->value(Settings::standalone_folder);
    // The source folder joins only in standalone mode, and not when it is the watched folder
    // itself, which would otherwise be listed twice.
    if (config_->value(Settings::standalone_mode) && !standalone.isEmpty() && !folders.contains(standalone))
        folders << standalone;

    // The old watcher is stopped before its successor starts, so one file is not reported by both.
    if (watcher_) watcher_->stop();
    watcher_ = std::make_unique<FolderWatcher>(folders);
    connect(watcher_.get(), &FolderWatcher::file_detected, this, &IntakeService::handle_new_file);
    connect(watcher_.get(), &FolderWatcher::file_deleted, this, &IntakeService::handle_deleted_file);
    connect(watcher_.get(), &FolderWatcher::file_moved, this, &IntakeService::handle_file_moved);
    connect(watcher_.get(), &FolderWatcher::folder_lost, this, [this](const QString& folder) {
        log_warning(QStringLiteral("İzlenen klasör kayboldu (silindi ya da taşındı): %1; geri geldiğinde izlemeye devam "
                                   "edilecek.")
                        .arg(folder));
        // The flag concerns the main watched folder alone. While it is set, check_watched_folder
        // rebuilds the watcher as soon as the folder exists again.
        if (normalize_path(folder) == normalize_path(config_->value(Settings::watched_folder)))
            watched_folder_missing_ = true;
    });
    connect(watcher_.get(), &FolderWatcher::events_lost, this, [this](const QString& folder) {
        log_warning(QStringLiteral("İzlenen klasörün bildirimleri kaçırıldı (olay kuyruğu taştı): %1; klasör yeniden "
                                   "taranıyor.")
                        .arg(folder));
        rescan_folder(folder);
    });
    connect(watcher_.get(), &FolderWatcher::folder_returned, this, [this](const QString& folder) {
        log_info(QStringLiteral("İzlenen klasör yeniden bulundu: %1").arg(folder));
        // Clearing the flag here keeps check_watched_folder from rebuilding a watcher that has
        // already recovered by itself.
        if (normalize_path(folder) == normalize_path(config_->value(Settings::watched_folder)))
            watched_folder_missing_ = false;
        take_files_in(folder);
    });
    watcher_->start();
    log_info(QStringLiteral("Klasör izleyici başlatıldı: [%1]").arg(folders.join(QStringLiteral(", "))));
}

// Also serves as a restart: the configuration is read again and a running server is taken down
// before the settings decide whether a new one comes up. A failed start leaves http_server_ empty
// and its cause in http_failure_reason_.
void IntakeService::start_http_server() {
    config_->reload_config();
    if (http_server_) {
        // A failure while stopping the old server must not prevent the new one from starting.
        try {
            http_server_->stop();
        } catch (...) {
        }
        http_server_.reset();
    }
    http_failure_reason_.clear();
    if (!config_->value(Settings::server_enabled)) {
        // Settings that stand in for a damaged file carry the published default
        // password: the server stays off until the user turns it on again.
        const QString lost = lost_settings_reason(config_->data_dir());
        if (!lost.isEmpty()) {
            http_failure_reason_ = lost + QStringLiteral(". Yükleme sunucusu varsayılan parolayla açılmadı; parolayı "
                                                         "Ayarlar'da belirleyip sunucuyu yeniden açın.");
            log_warning(QStringLiteral("[HTTP Server] Başlatılmadı: %1").arg(http_failure_reason_));
        }
        return;
    }
    const long long port = config_->value(Settings::server_port);
    try {
        http_server_ = std::make_unique<HTTPFileServer>(config_.get());
        // An upload that will be printed is in the print journal before its client hears 200.
        http_server_->set_on_stored([this, journal = journal_](const QString& path) {
            // Normalized like the paths of folder events, so that the admission of the same file
            // finds this journal entry.
            if (auto_print()) journal->take_in(normalize_path(path));
        });
        if (http_server_->start()) {
            log_info(QStringLiteral("[HTTP Server] Başlatıldı: %1://0.0.0.0:%2")
                         .arg(http_server_->uses_tls() ? QLatin1String("https") : QLatin1String("http"))
                         .arg(config_->value(Settings::server_port)));
        } else {
            // The server's own refusal is more exact and goes first; the port message is used when
            // it gives none.
            http_failure_reason_ = http_server_->refusal();
            if (http_failure_reason_.isEmpty()) {
                log_error(QStringLiteral("[HTTP Server] Başlatılamadı (Port çakışması veya başka bir hata)"));
                http_failure_reason_ =
                    QStringLiteral("Port %1 açılamadı (başka bir program kullanıyor olabilir).").arg(port);
            }
            http_server_.reset();
        }
    } catch (...) {
        log_error(QStringLiteral("[HTTP Server] Başlatma sırasında kritik hata: %1").arg(current_exception_text()));
        http_failure_reason_ = QStringLiteral("Sunucu başlatılamadı: %1").arg(current_exception_text());
        http_server_.reset();
    }
}

void IntakeService::check_watched_folder() {
    const QString folder = config_->value(Settings::watched_folder);
    if (folder.isEmpty() || !accepting_ || intake_held()) return;
    const bool missing = !QFileInfo(folder).isDir();
    // Both branches react to a change and not to a state: a folder missing over ten checks is
    // logged at the first one, then the flag set below keeps the rest quiet.
    if (missing && !watched_folder_missing_) {
        log_warning(QStringLiteral("İzlenen klasör bulunamadı: %1").arg(folder));
    } else if (!missing && watched_folder_missing_) {
        // A folder made anew is a new directory to the notifier: watch it again.
        log_info(QStringLiteral("İzlenen klasör yeniden bulundu: %1").arg(folder));
        // The watcher comes first and the listing second, so a file arriving in between is seen by
        // at least one of them. Seeing it twice does no harm, as handle_new_file_delayed drops
        // paths in process.
        start_watcher();
        take_files_in(folder);
    }
    watched_folder_missing_ = missing;
}

void IntakeService::take_files_in(const QString& folder) {
    // Files put there while the folder was not watched were reported by no event.
    for (const QString& path : pdfs_in(folder)) handle_new_file(path);
}

// Makes up for lost events in both directions: what is in the folder is taken up as new, then
// listed files that are no longer there are treated as deleted.
void IntakeService::rescan_folder(const QString& folder) {
    take_files_in(folder);
    const QString normalized = normalize_path(folder);
    for (const IntakeFile& f : std::as_const(files_)) {
        // These two states already say that the file is gone.
        if (f.state == FileState::Missing || f.state == FileState::PrintedDeleted) continue;
        const QString path = normalize_path(f.path);
        // handle_deleted_file only queues a step here; the entry changes later from the event
        // loop, so this walk over files_ is not disturbed.
        if (folder_path::directly_in(path, normalized) && !QFileInfo::exists(path)) handle_deleted_file(path);
    }
}

void IntakeService::stop_pdf_reads() { parser_->stop_reading(); }

void IntakeService::stop_intake() {
    // Set before the sources are stopped, so reports already queued from them are turned away by
    // handle_new_file.
    accepting_ = false;
    if (watcher_) watcher_->stop();
    if (http_server_) http_server_->stop();
}

namespace {
constexpr int MEMORY_RELEASE_DELAY_MS = 1000;
}  // namespace

void IntakeService::load_initial_files() {
    const QString folder = config_->value(Settings::watched_folder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !intake_held()) {
        const QStringList pdfs = pdfs_in(folder);
        // With no PDF left in the folder, the print history has no file to describe and is
        // emptied.
        if (pdfs.isEmpty()) config_->clear_processed_files();
        // Files found at start-up are listed but not printed: automatic is false. Those that were
        // waiting to be printed come back through the journal in resume_left_jobs.
        for (const QString& path : pdfs) queue_admission(path, false);

        const QString standalone = config_->value(Settings::standalone_folder);
        if (config_->value(Settings::standalone_mode) && !standalone.isEmpty() && QFileInfo(standalone).isDir()) {
            log_info(QStringLiteral("[Startup] Standalone klasörü taranıyor: %1").arg(standalone));
            // These take the path of a folder event, delay included, and end in the standalone
            // hand-off.
            for (const QString& path : pdfs_in(standalone)) handle_new_file(path);
        }
    }
    // An empty file list makes this step a barrier: it is applied after the earlier steps, so
    // resume_left_jobs finds the folder's files already listed.
    in_order({}, [this]() -> Apply {
        return [this] {
            resume_left_jobs();
            emit initial_load_finished();
            // Reading every file of the folder leaves its freed memory with
            // the allocator; hand it back once the listing has settled in its
            // views too. Walking the heap takes a while: not on this thread.
            clock().call_after(MEMORY_RELEASE_DELAY_MS, this,
                               [this] { pool_.start([] { platform::release_free_memory(); }); });
        };
    });
}

// ---------------------------------------------------------------------------
// New files

void IntakeService::handle_new_file(const QString& filepath) {
    if (!accepting_) return;
    const QString name = QFileInfo(filepath).fileName();
    const QString path = normalize_path(filepath);
    // Repeated events are cheap to drop here, but the path joins in_processing_ only after the
    // delay. Two events 100 ms apart both pass this line, and the second is caught by the same
    // test in handle_new_file_delayed.
    if (in_processing_.contains(path) || ignored_files_.contains(name)) return;
    // A new file of the watched folder that will be printed is kept on disk
    // from its first event: a stop during its admission does not lose it.
    const bool standalone_source =
        config_->value(Settings::standalone_mode) &&
        folder_path::directly_in(path, normalize_path(config_->value(Settings::standalone_folder)));
    // Listed names are left out, as their print is not a new one, and so are files of the
    // standalone source, which are handed over instead of admitted here.
    if (auto_print() && !files_.contains(name) && !standalone_source &&
        folder_path::directly_in(path, normalize_path(config_->value(Settings::watched_folder))))
        journal_->take_in(path);
    clock().call_after(ADMISSION_DELAY_MS, this, [this, path] { handle_new_file_delayed(path); });
}

void IntakeService::handle_new_file_delayed(const QString& filepath) {
    // Asked again because the intake may have been stopped during the delay.
    if (!accepting_) return;
    const QString path = normalize_path(filepath);
    if (in_processing_.contains(path)) return;

    const QString standalone = normalize_path(config_->value(Settings::standalone_folder));
    const QString watched = normalize_path(config_->value(Settings::watched_folder));
    // A file belongs to the folder that holds it, by whole path components:
    // a watched folder named like the source folder plus more is not the source.
    if (config_->value(Settings::standalone_mode) && folder_path::directly_in(path, standalone)) {
        start_standalone(path, watched);
        return;
    }
    // A file in neither folder, for instance after the settings changed during the delay, is
    // dropped.
    if (folder_path::directly_in(path, watched)) {
        in_processing_.insert(path);
        queue_admission(path, true);
    }
}

// Brings a file into the list by way of a step: the reader checks it on its own thread and the
// result is applied here later. With automatic set, the file came from a folder event, may be
// printed at once and leaves in_processing_ afterwards.
void IntakeService::queue_admission(const QString& path, bool automatic) {
    const QString name = QFileInfo(path).fileName();
    if (!files_.contains(name)) {
        // Listed at once, while its check reads it.
        IntakeFile reading;
        reading.name = name;
        reading.path = path;
        reading.state = FileState::Reading;
        reading.file_time = QFileInfo(path).lastModified();
        // The entry is announced but not stored in files_; apply_admission stores the real one
        // when the check is in.
        emit file_reading(reading);
    }
    // Wraps the check, copied, into the function that runs on this object's thread once earlier
    // steps of the same file are done.
    auto apply_for = [this, path, automatic](const AdmissionCheck& check) -> Apply {
        return [this, path, check, automatic] {
            try {
                apply_admission(path, check);
                if (automatic && auto_print()) try_auto_print(path);
            } catch (...) {
                log_error(QStringLiteral("[Intake] %1: %2").arg(path, current_exception_text()));
            }
            // Taken in for printing but not queued: not printable, nothing more to do.
            if (const quint64 id = automatic && accepting_ ? journal_->waiting_job(path) : 0) {
                const IntakeFile* f = file(QFileInfo(path).fileName());
                journal_->end(id, f ? status_text(*f) : QStringLiteral("not admitted"));
            }
            if (automatic)
                clock().call_after(IN_PROCESSING_HOLD_MS, this, [this, path] { in_processing_.remove(path); });
        };
    };
    // A name already listed changes nothing: it is not read again.
    if (files_.contains(name)) {
        // With the name still listed, apply_admission returns at once, yet the step runs for its
        // other half: a file in state New can still be printed. Going through in_order keeps it
        // behind earlier steps of that name.
        in_order({name}, [apply_for]() -> Apply { return apply_for(AdmissionCheck()); });
        return;
    }
    // The step is numbered now, before the read, so the place in the order follows the event and
    // not the moment the read ends.
    const quint64 step = open_step({name});
    admission_reader_->submit(path, [this, step, apply_for](const AdmissionCheck& check) {
        finish_step(step, apply_for(check));
    });
}

void IntakeService::apply_admission(const QString& path, const AdmissionCheck& check) {
    const QString name = QFileInfo(path).fileName();
    // An earlier step may have listed the name since the read was submitted; the first entry
    // stays.
    if (files_.contains(name)) return;

    IntakeFile file;
    file.name = name;
    file.path = path;
    file.file_time = check.file_time;
    file.pages = check.pages;
    file.state = FileState::New;
    file.printable = true;
    // The tests run from the outside in: rules failed, then no records read, then no barcode.
    // Later branches may rely on the earlier ones having passed.
    if (!check.passed) {
        file.state = FileState::Refused;
        file.reason = check.reason;
        file.printable = false;
        // Further events for a refused name are then dropped in handle_new_file. The unreadable
        // and wrongly formatted files below are not put on that list.
        ignored_files_.add(path);
    } else if (!check.has_records) {
        file.state = FileState::Unreadable;
        file.printable = false;
    } else if (check.barcode.isEmpty()) {
        // A file without a barcode is refused if a marker was found in it, which is kept for the
        // row, and is of the wrong format otherwise.
        file.state = check.marker.isEmpty() ? FileState::WrongFormat : FileState::Refused;
        file.marker = check.marker;
        file.printable = false;
    } else {
        file.barcode = check.barcode;
        // Kept so that process_and_print can hand the records to the queue without reading the
        // file again.
        admitted_reads_.insert(name, std::make_shared<const AdmissionCheck>(check));
        // A name in the history starts as printed, and try_auto_print, which accepts New alone,
        // therefore does not print it a second time.
        if (config_->is_processed(name)) {
            file.state = FileState::Printed;
            file.printed = true;
            if (const auto meta = config_->get_processed_metadata(name)) {
                file.page_info = json_text(*meta, "page_info");
                file.print_time = print_time_from_text(json_text(*meta, "print_time"), clock().now());
                if (file.page_info.isEmpty()) file.page_info = QStringLiteral("Tamamı");
            }
        }
    }
    files_.insert(name, file);
    emit file_added(file);
}

void IntakeService::try_auto_print(const QString& path) {
    // Stopping: the journal keeps the file for the next start.
    if (!accepting_ || !auto_print() || !QFileInfo::exists(path)) return;
    const QString name = QFileInfo(path).fileName();
    const IntakeFile* f = file(name);
    if (!f) return;
    // This test keeps refused, already printed, queued and renamed files from being printed
    // without a request.
    if (f->state != FileState::New) {
        log_info(QStringLiteral("[AutoPrint] Atlanıyor %1: durum='%2'").arg(name, status_text(*f)));
        return;
    }
    log_info(QStringLiteral("[AutoPrint] Starting print for: %1").arg(name));
    process_and_print(path, true);
}

// ---------------------------------------------------------------------------
// Standalone hand-off

void IntakeService::start_standalone(const QString& path, const QString& watched) {
    // Marked for the whole hand-off; on_standalone_finished takes the mark away without the extra
    // hold of an admission.
    in_processing_.insert(path);
    auto* job = new StandaloneJob(standalone_, path, watched, standalone_pool_.get(), this);
    connect(job, &StandaloneJob::finished, this, [this, job](const QVariant& outcome) {
        on_standalone_finished(outcome, job);
    });
    standalone_jobs_.append(job);
    // Started last, when the job is connected and listed, so its result finds both in place.
    job->start();
}

void IntakeService::on_standalone_finished(const QVariant& outcome, StandaloneJob* job) {
    standalone_jobs_.removeOne(job);
    in_processing_.remove(job->filepath());
    // Only a boolean false is a rejection. Any other outcome, an invalid one included, leaves the
    // name off the ignored list, so the file can be taken up again.
    const bool rejected = outcome.metaType().id() == QMetaType::Bool && !outcome.toBool();
    if (rejected) ignored_files_.add(job->filepath());
    // The pool task ends right after the report; the job waits for it as it goes.
    job->deleteLater();
}

// ---------------------------------------------------------------------------
// Deletion and rename events

void IntakeService::handle_deleted_file(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    // There is nothing to work out, but the change still goes through a step: a file deleted while
    // its admission is being read must be listed before it can be marked as gone.
    in_order({name}, [this, name]() -> Apply {
        return [this, name] {
            auto it = files_.find(name);
            if (it == files_.end()) return;
            const bool printed = is_printed_state(it->state);
            // The entry stays in the list, and the state still tells whether the label had been
            // printed.
            it->state = printed ? FileState::PrintedDeleted : FileState::Missing;
            it->printed = printed;
            it->printable = false;
            announce_change(name, *it);
        };
    });
}

void IntakeService::handle_file_moved(const QString& old_filepath, const QString& new_filepath) {
    std::shared_ptr<PDFParser> parser = parser_;
    // Both names are claimed, so the rename waits for earlier steps of either file and later ones
    // wait for it.
    const QStringList names{QFileInfo(old_filepath).fileName(), QFileInfo(new_filepath).fileName()};
    in_order(names, [this, parser, old_filepath, new_filepath]() -> Apply {
        const QString refusal = intake_file_check::refusal(new_filepath);
        // The kind and size are checked before the parser opens the file; a refusal becomes the
        // verdict, in the same form as one from the rules.
        const auto verdict = refusal.isEmpty() ? parser->validate_rules(new_filepath) : std::pair(false, refusal);
        return [this, old_filepath, new_filepath, verdict] {
            const QString old_name = QFileInfo(old_filepath).fileName();
            const QString new_name = QFileInfo(new_filepath).fileName();
            auto it = files_.find(old_name);
            // A file not listed under its old name has nothing to rename and is admitted as a new
            // one.
            if (it == files_.end()) {
                handle_new_file(new_filepath);
                return;
            }
            log_info(QStringLiteral("[UI] Dosya ismi güncelleniyor: %1 -> %2").arg(old_name, new_name));
            // Copied before the erase, which ends the iterator.
            IntakeFile file = *it;
            files_.erase(it);
            // A listed file of the new name was replaced by the rename: its entry goes.
            if (new_name != old_name && files_.remove(new_name) > 0) emit file_removed(new_name);
            file.name = new_name;
            file.path = new_filepath;
            file.printed = false;
            file.printable = verdict.first;
            file.job_pending = false;  // a job of the old name cannot print the new one
            // RenamedNew is deliberately distinct from New for the code above: try_auto_print does
            // not take it, so a renamed file waits for a request.
            file.state = verdict.first ? FileState::RenamedNew : FileState::RenamedRefused;
            file.reason = verdict.first ? QString() : verdict.second;
            file.marker.clear();
            files_.insert(new_name, file);
            // Announced under the old name, by which views still know the row.
            announce_change(old_name, file);
        };
    });
}

// ---------------------------------------------------------------------------
// Printing and its results

IntakeService::PrintRequest IntakeService::process_and_print(const QString& filepath, bool silent,
                                                             const QString& print_mode_override) {
    const QString name = QFileInfo(filepath).fileName();
    auto it = files_.find(name);
    if (it == files_.end()) return PrintRequest::NoFile;
    // Of the states, this one alone is turned away here; callers judge the others, as
    // try_auto_print and resume_left_jobs do.
    if (it->state == FileState::WrongFormat) return PrintRequest::WrongFormat;
    // A second press while the first job waits or prints would print the label twice.
    if (it->job_pending) {
        log_info(QStringLiteral("[Queue] %1 zaten yazdırılıyor; ikinci istek alınmadı.").arg(name));
        return PrintRequest::AlreadyQueued;
    }
    if (!QFileInfo::exists(filepath)) {
        // The entry is kept and marked, so the row shows why nothing was printed.
        it->state = FileState::FileMissing;
        announce_change(name, *it);
        return PrintRequest::FileMissing;
    }
    it->state = FileState::Queued;
    // Stays set until on_job_finished, or until a rename gives the entry a new name.
    it->job_pending = true;
    announce_change(name, *it);
    // The file as it was read at its admission: not read a second time.
    std::shared_ptr<const LabelRecords> known;
    // Records are reused only if the file still matches what was read; if it changed since, known
    // stays null and the queue gets no records from here.
    if (const auto read = admitted_reads_.value(name); read && read->still_matches(filepath)) known = read->records;
    // The job the journal holds for the file (an upload, a folder event, the
    // last run), or a new one.
    const quint64 job = journal_->accept(normalize_path(filepath), silent, print_mode_override);
    queue_->add_job(filepath, -1,
                    print_mode_override.isEmpty() ? std::nullopt : std::optional<QString>(print_mode_override), silent,
                    job, known);
    return PrintRequest::Queued;
}

// Deals with the jobs a previous run left open, after the initial listing. A job that was being
// sent is reported and closed, one that cannot be printed is closed with its reason, and the rest
// are queued again.
void IntakeService::resume_left_jobs() {
    for (const PrintJournal::Job& job : journal_->take_left_open()) {
        const QString name = job.name();
        auto it = files_.find(name);
        // The same name is not enough: the entry must lie at the path the job was recorded for and
        // the file must still be there.
        const bool here =
            it != files_.end() && normalize_path(it->path) == normalize_path(job.path) && QFileInfo::exists(job.path);
        if (job.stage == PrintJournal::Stage::Sent) {
            // It may have printed: sending it again could print it twice.
            log_warning(QStringLiteral("[Queue] %1: bir önceki çalışmada yazıcıya gönderilirken kesildi; sonucu "
                                       "bilinmiyor, yeniden gönderilmedi. Etiketi yazıcıda kontrol edin.")
                            .arg(name));
            if (here && !is_printed_state(it->state)) {
                it->state = FileState::PrintUnknown;
                // Printing stays possible, so the user can decide after looking at the printer.
                it->printable = true;
                announce_change(name, *it);
            }
            journal_->end(job.id, QStringLiteral("unknown"));
            continue;
        }
        if (printing_forced_off() || !accepting_) {
            log_info(QStringLiteral("[Queue] %1: önceki çalışmadan kalan iş bekliyor (yazdırma kapalı).").arg(name));
            // The job is not ended, so its journal entry stays open.
            continue;
        }
        if (!here || !it->printable) {
            const QString why = here ? status_text(*it) : QStringLiteral("dosya yok");
            log_warning(QStringLiteral("[Queue] %1: önceki çalışmadan kalan iş yazdırılamadı: %2").arg(name, why));
            journal_->end(job.id, why);
            continue;
        }
        log_info(QStringLiteral("[Queue] %1: önceki çalışmadan kalan iş yazdırılıyor.").arg(name));
        // The job keeps its own silent flag and page mode; process_and_print finds its journal
        // entry again by the path.
        process_and_print(it->path, job.silent, job.page_mode);
    }
}

void IntakeService::on_job_status(const QString& filename, const QString& text, const QVariant& color) {
    auto it = files_.find(filename);
    if (it == files_.end()) {
        log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(filename));
        return;
    }
    // Any report replaces the state, the queue's own text being shown instead. The final states
    // are set afterwards in on_job_finished and mark_printed.
    it->state = FileState::JobReport;
    it->job_status = text;
    // A spooler error belongs to the failure it explained and must not stand beside a newer
    // report.
    it->spooler_error.clear();
    it->job_color = color.isValid() ? std::optional<QColor>(color.value<QColor>()) : std::nullopt;
    announce_change(filename, *it);
}

void IntakeService::on_job_finished(const QString& filename, const QString& page_info, const QString& print_time,
                                     bool success, const QStringList& errors, bool silent, int success_count) {
    if (!files_.contains(filename)) {
        log_warning(QStringLiteral("[handle_print_finished] Row not found for: %1").arg(filename));
        return;
    }
    // Cleared before any announcement, so views offering the print buttons again are not met with
    // AlreadyQueued.
    files_[filename].job_pending = false;
    // Labels the virtual printer took because the configured printer was
    // missing: nobody gets them at the printer, so they count as a failed
    // print, stay out of the history (the file is offered again) and say so.
    QString missing;
    if (auto jobs = delivered_.find(filename); jobs != delivered_.end()) {
        for (auto job = jobs->begin(); job != jobs->end();) {
            if (job->stand_in_for.isEmpty()) {
                ++job;
                continue;
            }
            missing = job->stand_in_for;
            job = jobs->erase(job);
        }
    }
    if (success && !missing.isEmpty()) {
        delivered_.remove(filename);
        counters_.add_failed_print();
        emit counters_changed(counters_.values());
        auto it = files_.find(filename);
        it->state = FileState::PrintedToStandIn;
        it->printed = true;  // offered as "Tekrar Yazdır"
        it->printable = true;
        it->path = QDir(config_->value(Settings::watched_folder)).filePath(filename);
        if (!page_info.isEmpty()) it->page_info = page_info;
        it->print_time = printed_at(print_time);
        it->missing_printer = missing;
        log_warning(QStringLiteral("[Printer] %1: %2").arg(filename, status_text(*it)));
        announce_change(filename, *it);
    } else if (success) {
        // Asked before the file is added below, as the answer would be true from then on. A
        // failure at the printer needs it to know whether this print made the history entry.
        const bool was_in_history = config_->is_processed(filename);
        Json metadata = Json::object();
        metadata["print_time"] = print_time.toStdString();
        metadata["page_info"] = page_info.toStdString();
        metadata["timestamp"] = iso_timestamp(clock().now()).toStdString();
        config_->add_processed_file(filename, metadata);
        mark_printed(filename, page_info, print_time, false, success_count);
        // Comes after mark_printed, because a later printer failure changes only a row in state
        // Printed and takes back counts that must already be there.
        follow_delivery(filename, success_count, was_in_history);
    } else {
        delivered_.remove(filename);
        counters_.add_failed_print();
        emit counters_changed(counters_.values());
        announce_change(filename, files_.value(filename));  // its print buttons are offered again
        // If some labels went out, the printer was reachable and its list needs no question.
        if (success_count == 0) explain_failure(filename);
    }
    emit job_done(filename, success, errors, silent);
}

void IntakeService::follow_delivery(const QString& filename, int labels, bool was_in_history) {
    // Taken out of delivered_, so the next print of the file starts without old jobs.
    const SpoolerJobs jobs = delivered_.take(filename);
    const long long seconds = config_->value(Settings::job_follow_seconds);
    // Drops the record of an earlier print of this file, even when following is off; its late
    // result then finds no matching ticket.
    following_.remove(filename);
    if (seconds <= 0) return;  // following turned off: delivery is the end
    if (jobs.isEmpty()) {
        // The virtual printer makes no spooler job: its label is out once it is written.
        PrinterJobOutcome done;
        done.state = PrinterJobState::Completed;
        emit printer_job_settled(filename, done);
        return;
    }
    // Capped at an hour before the change to milliseconds: 90 gives 90000, while 7200 becomes 3600
    // and gives 3600000, which fits an int.
    const quint64 ticket = follower_->follow(filename, jobs, int(std::min<long long>(seconds, 3600) * 1000));
    // Labels and history state are what on_printer_settled needs to undo this print.
    following_.insert(filename, Following{ticket, labels, was_in_history});
}

// Applies the printer's final word to a delivery that was already counted as printed. On success
// nothing is changed here; on failure the counters, the history and the row are set back.
void IntakeService::on_printer_settled(quint64 ticket, const QString& name, const PrinterJobOutcome& outcome) {
    const auto followed = following_.constFind(name);
    // A later print of the same file took over: its own result counts.
    if (followed == following_.constEnd() || followed->ticket != ticket) return;
    // Copied, as the erase below ends the iterator.
    const Following job = *followed;
    following_.erase(followed);
    if (outcome.state == PrinterJobState::Unconfirmed)
        log_warning(QStringLiteral("[Printer] %1: yazıcıdan süresinde sonuç alınamadı (%2)").arg(name, outcome.message));
    if (outcome.is_failure()) {
        log_error(QStringLiteral("[Printer] %1: yazıcı işi tamamlamadı: %2").arg(name, outcome_text(outcome)));
        // The labels did not come out: they count as a failed print, not as printed ones.
        counters_.take_back_printed_job(job.labels);
        emit counters_changed(counters_.values());
        // A file that was in the history before this print really was printed once, so that entry
        // stays.
        if (!job.was_in_history) config_->remove_processed_file(name);
        // A row that moved on meanwhile (queued again, deleted) keeps its newer state.
        auto it = files_.find(name);
        if (it != files_.end() && it->state == FileState::Printed) {
            it->state = FileState::PrinterFailed;
            it->printer_outcome = outcome;
            it->printed = true;  // offered as "Tekrar Yazdır"
            it->printable = true;
            announce_change(name, *it);
        }
    }
    emit printer_job_settled(name, outcome);
}

// Adds a cause to a failed print when the system's printer list cannot be read. Nothing is asked
// for the virtual printer or where printing is not available.
void IntakeService::explain_failure(const QString& filename) {
    // A named printer is never replaced by the virtual one while the spooler
    // cannot list its printers: say so in the row. Asking may take long when
    // the print system hangs, so it is asked off this thread.
    const QString printer = config_->value(Settings::printer_name);
    if (printer.contains(QStringLiteral("Sanal PDF")) || !platform::printing_available()) return;
    // Remembered to recognise the report this answer belongs to.
    const QString status = files_.value(filename).job_status;
    in_order({filename}, [this, filename, status]() -> Apply {
        std::string error;
        platform::SpoolerCall call;
        // Lets the destructor give up a question that is still waiting.
        call.abandon = &spooler_abandon_;
        platform::local_printers(&error, call);
        // The list could be read, so there is nothing to add; the empty step is simply passed
        // over.
        if (error.empty()) return {};
        return [this, filename, status, spooler_error = QString::fromStdString(error)] {
            auto it = files_.find(filename);
            // While the question ran, the file may have been printed again or removed; the answer
            // is kept only if the row still shows the same report.
            if (it == files_.end() || it->state != FileState::JobReport || it->job_status != status) return;
            it->spooler_error = spooler_error;
            log_error(QStringLiteral("[Intake] %1: yazıcı listesi alınamadı: %2").arg(filename, spooler_error));
            announce_change(filename, *it);
        };
    });
}

QDateTime IntakeService::printed_at(const QString& print_time) const {
    const QDateTime now = clock().now();
    const QDateTime when = print_time_from_text(print_time, now);
    // A text that gives no valid time falls back to now, so a printed row is never without one.
    return when.isValid() ? when : now;
}

void IntakeService::mark_printed(const QString& name, const QString& page_info, const QString& print_time,
                                 bool skip_stats, int printed_count) {
    auto it = files_.find(name);
    if (it == files_.end()) return;
    // Callers that only want the row set to printed can leave the counters alone; on_job_finished
    // passes false and has the labels counted.
    if (!skip_stats) {
        counters_.add_printed_job(printed_count);
        emit counters_changed(counters_.values());
    }
    it->state = FileState::Printed;
    it->printed = true;
    it->printable = true;
    it->path = QDir(config_->value(Settings::watched_folder)).filePath(name);
    // An empty text keeps the page information the entry already had.
    if (!page_info.isEmpty()) it->page_info = page_info;
    it->print_time = printed_at(print_time);
    announce_change(name, *it);
}

// ---------------------------------------------------------------------------
// "Sil"

bool IntakeService::delete_file(const QString& filepath, QString* error) {
    // A file that is already gone counts as deleted, so its row can still be cleared.
    if (QFileInfo::exists(filepath)) {
        QFile file(filepath);
        if (!file.remove()) {
            if (error) *error = file.errorString();
            // Returns before the entry or a counter is touched: a file that could not be removed
            // stays listed.
            return false;
        }
    }
    const QString name = QFileInfo(filepath).fileName();
    admitted_reads_.remove(name);
    // An unlisted file is removed from disk without being counted or announced.
    if (files_.remove(name) == 0) return true;
    counters_.add_deleted(1);
    emit file_removed(name);
    emit counters_changed(counters_.values());
    return true;
}

void IntakeService::announce_change(const QString& old_name, const IntakeFile& file) { emit file_changed(old_name, file); }

// ---------------------------------------------------------------------------
// "Yeniden dene"

bool IntakeService::retry_reader_refusal(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    const auto it = files_.constFind(name);
    if (it == files_.constEnd() || !offers_reader_retry(*it)) return false;
    // Copied now, because the entry it belongs to is removed below.
    const QString path = it->path;
    const QByteArray hash = pdf_reader_refusals::content_hash(path);
    // The refusal is stored by content, not by name, so it has to be lifted by the file's hash
    // before the new read.
    if (pdf_reader_refusals::forget(hash))
        log_info(QStringLiteral("[Intake] %1: okuyucu reddi kaldırıldı, dosya yeniden okunuyor").arg(name));
    // While the name is on this list, folder events for the file would be dropped.
    ignored_files_.remove(name);
    // The entry has to go first: queue_admission does not read a name that is already listed.
    files_.remove(name);
    admitted_reads_.remove(name);
    emit file_removed(name);
    // Not automatic, so a retry lists the file again but does not print it.
    queue_admission(normalize_path(path), false);
    return true;
}

// ---------------------------------------------------------------------------
// Steps applied as they are ready, in the order of their events per file

quint64 IntakeService::open_step(const QStringList& files) {
    const quint64 step = next_step_++;
    steps_[step].files = files;
    return step;
}

void IntakeService::finish_step(quint64 step, Apply apply) {
    // May be called from a reading thread; the queued call moves the result to this object's
    // thread, where steps_ is handled without a lock.
    QMetaObject::invokeMethod(
        this, [this, step, apply = std::move(apply)]() mutable { step_ready(step, std::move(apply)); },
        Qt::QueuedConnection);
}

// The same as open_step and finish_step around a piece of work that runs on the pool. The work
// must not touch the entries; it returns a function that does so later.
void IntakeService::in_order(const QStringList& files, std::function<Apply()> work) {
    const quint64 step = next_step_++;
    steps_[step].files = files;
    pool_.start([this, step, work = std::move(work)] {
        Apply apply;
        try {
            apply = work();
        } catch (...) {
            // The step is still reported as ready with nothing to apply, since an unfinished one
            // would hold back its files for good.
            log_error(QStringLiteral("[Intake] %1").arg(current_exception_text()));
        }
        QMetaObject::invokeMethod(
            this, [this, step, apply = std::move(apply)]() mutable { step_ready(step, std::move(apply)); },
            Qt::QueuedConnection);
    });
}

void IntakeService::step_ready(quint64 step, Apply apply) {
    auto it = steps_.find(step);
    if (it == steps_.end()) return;
    it->second.ready = true;
    it->second.apply = std::move(apply);
    apply_ready_steps();
}

void IntakeService::apply_ready_steps() {
    // An applied step may start new ones (and so reach here again): the outer
    // call goes on until nothing more can be applied.
    if (applying_) return;
    applying_ = true;
    // Applies one step per pass. With 1 {a} unfinished, 2 {a}, 3 {b} and the barrier 4 ready, step
    // 3 goes first; 2 waits for 1, and 4 for both.
    for (bool applied = true; applied;) {
        applied = false;
        QSet<QString> held;  // files with an earlier step still waiting
        for (auto it = steps_.begin(); it != steps_.end(); ++it) {
            Step& s = it->second;
            const bool barrier = s.files.isEmpty();
            // A barrier needs to be the first step left. It claims no files, so it does not hold
            // back the steps after it.
            bool free = s.ready && (barrier ? it == steps_.begin() : true);
            for (const QString& f : s.files)
                if (held.contains(f)) free = false;
            if (!free) {
                // A waiting step claims all its files: a rename of a to b that waits for a also
                // holds later steps of b.
                for (const QString& f : s.files) held.insert(f);
                continue;
            }
            Apply next = std::move(s.apply);
            // Removed before it runs, because the function may add steps and the loop must not
            // meet this one again.
            steps_.erase(it);
            if (next) {
                try {
                    next();
                } catch (...) {
                    // An error ends this step alone; the loop goes on and applying_ is still
                    // cleared at the end.
                    log_error(QStringLiteral("[Intake] %1").arg(current_exception_text()));
                }
            }
            applied = true;
            break;  // the list may have changed: look again from the start
        }
    }
    applying_ = false;
}
