#include "core/intake/intake_service.h"

#include "core/intake/admission_check.h"
#include "core/upload/http_file_server.h"
#include "core/printing/job_follower.h"
#include "core/pdf/pdf_parser.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// A watched-folder path stays in the in-processing set this long after its admission ended.
constexpr int IN_PROCESSING_HOLD_MS = 1000;
constexpr int ADMISSION_DELAY_MS = 300;

// Local date and time as YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when zero.
QString iso_timestamp(const QDateTime& now) {
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    if (ms != 0) text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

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
      queue_(new PrintQueueManager(parser_, printer_, config_, this)),
      follower_(new JobFollower(this)),
      ignored_files_(config_->data_dir()),
      counters_(config_.get()) {
    register_metatypes();
    // Checks mostly wait: for a reader process (at most two read at once, so
    // the cores stay free), for the deadline of a stuck file, or in the pause
    // between the retries of a broken one. Enough threads that the files
    // waiting that way never hold up the check of a good file behind them.
    constexpr int CHECK_THREADS = 48;
    pool_.setMaxThreadCount(CHECK_THREADS);
    counters_.start_day(Clock::or_system(clock_).today());
    ignored_files_.load();
    connect(queue_, &PrintQueueManager::row_status_updated, this, &IntakeService::on_job_status);
    connect(queue_, &PrintQueueManager::job_finished, this, &IntakeService::on_job_finished);
    connect(queue_, &PrintQueueManager::job_error, this, &IntakeService::queue_error);
    connect(queue_, &PrintQueueManager::jobs_delivered, this,
            [this](const QString& filename, const SpoolerJobs& jobs) { delivered_.insert(filename, jobs); });
    connect(follower_, &JobFollower::settled, this, &IntakeService::on_printer_settled);
}

IntakeService::~IntakeService() {
    accepting_ = false;
    // Checks in flight post their results to this object: let them end first
    // (a question to a print system that does not answer is given up).
    spooler_abandon_ = true;
    pool_.clear();
    pool_.waitForDone();
    if (watcher_) watcher_->stop();
    watcher_.reset();
    if (http_server_) http_server_->stop();
    http_server_.reset();
    queue_->stop();
    // A standalone intake holds the manager and the parser: each finishes its file.
    for (StandaloneJob* job : std::as_const(standalone_jobs_)) {
        job->disconnect(this);
        delete job;
    }
    standalone_jobs_.clear();
}

const Clock& IntakeService::clock() const { return Clock::or_system(clock_); }

QString IntakeService::normalize_path(const QString& path) {
    if (path.isEmpty()) return path;
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

const IntakeFile* IntakeService::file(const QString& name) const {
    const auto it = files_.constFind(name);
    return it == files_.constEnd() ? nullptr : &*it;
}

bool IntakeService::is_in_processing(const QString& filepath) const {
    return in_processing_.contains(normalize_path(filepath));
}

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
    for (const QString& name : names)
        if (files_.remove(name) > 0) emit file_removed(name);
}

void IntakeService::forget_all_files() {
    const QStringList names = files_.keys();
    forget_files(names);
}

// ---------------------------------------------------------------------------
// Start-up and restart

void IntakeService::start_watcher() {
    QStringList folders{config_->value(Settings::watched_folder)};
    const QString standalone = config_->value(Settings::standalone_folder);
    if (config_->value(Settings::standalone_mode) && !standalone.isEmpty() && !folders.contains(standalone))
        folders << standalone;

    if (watcher_) watcher_->stop();
    watcher_ = std::make_unique<FolderWatcher>(folders);
    connect(watcher_.get(), &FolderWatcher::file_detected, this, &IntakeService::handle_new_file);
    connect(watcher_.get(), &FolderWatcher::file_deleted, this, &IntakeService::handle_deleted_file);
    connect(watcher_.get(), &FolderWatcher::file_moved, this, &IntakeService::handle_file_moved);
    connect(watcher_.get(), &FolderWatcher::folder_lost, this, [this](const QString& folder) {
        log_warning(QStringLiteral("İzlenen klasör kayboldu (silindi ya da taşındı): %1; geri geldiğinde izlemeye devam "
                                   "edilecek.")
                        .arg(folder));
        if (normalize_path(folder) == normalize_path(config_->value(Settings::watched_folder)))
            watched_folder_missing_ = true;
    });
    connect(watcher_.get(), &FolderWatcher::folder_returned, this, [this](const QString& folder) {
        log_info(QStringLiteral("İzlenen klasör yeniden bulundu: %1").arg(folder));
        if (normalize_path(folder) == normalize_path(config_->value(Settings::watched_folder)))
            watched_folder_missing_ = false;
        take_files_in(folder);
    });
    watcher_->start();
    log_info(QStringLiteral("Klasör izleyici başlatıldı: [%1]").arg(folders.join(QStringLiteral(", "))));
}

void IntakeService::start_http_server() {
    config_->reload_config();
    if (http_server_) {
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
        if (http_server_->start()) {
            log_info(QStringLiteral("[HTTP Server] Başlatıldı: %1://0.0.0.0:%2")
                         .arg(http_server_->uses_tls() ? QLatin1String("https") : QLatin1String("http"))
                         .arg(config_->value(Settings::server_port)));
        } else {
            log_error(QStringLiteral("[HTTP Server] Başlatılamadı (Port çakışması veya başka bir hata)"));
            http_failure_reason_ =
                QStringLiteral("Port %1 açılamadı (başka bir program kullanıyor olabilir).").arg(port);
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
    if (folder.isEmpty() || !accepting_) return;
    const bool missing = !QFileInfo(folder).isDir();
    if (missing && !watched_folder_missing_) {
        log_warning(QStringLiteral("İzlenen klasör bulunamadı: %1").arg(folder));
    } else if (!missing && watched_folder_missing_) {
        // A folder made anew is a new directory to the notifier: watch it again.
        log_info(QStringLiteral("İzlenen klasör yeniden bulundu: %1").arg(folder));
        start_watcher();
        take_files_in(folder);
    }
    watched_folder_missing_ = missing;
}

void IntakeService::take_files_in(const QString& folder) {
    // Files put there while the folder was not watched were reported by no event.
    for (const QString& path : pdfs_in(folder)) handle_new_file(path);
}

void IntakeService::stop_pdf_reads() { parser_->stop_reading(); }

void IntakeService::stop_intake() {
    accepting_ = false;
    if (watcher_) watcher_->stop();
    if (http_server_) http_server_->stop();
}

namespace {
constexpr int MEMORY_RELEASE_DELAY_MS = 1000;
}  // namespace

void IntakeService::load_initial_files() {
    const QString folder = config_->value(Settings::watched_folder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        const QStringList pdfs = pdfs_in(folder);
        if (pdfs.isEmpty()) config_->clear_processed_files();
        for (const QString& path : pdfs) queue_admission(path, false);

        const QString standalone = config_->value(Settings::standalone_folder);
        if (config_->value(Settings::standalone_mode) && !standalone.isEmpty() && QFileInfo(standalone).isDir()) {
            log_info(QStringLiteral("[Startup] Standalone klasörü taranıyor: %1").arg(standalone));
            for (const QString& path : pdfs_in(standalone)) handle_new_file(path);
        }
    }
    in_order({}, [this]() -> Apply {
        return [this] {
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
    if (in_processing_.contains(path) || ignored_files_.contains(name)) return;
    clock().call_after(ADMISSION_DELAY_MS, this, [this, path] { handle_new_file_delayed(path); });
}

void IntakeService::handle_new_file_delayed(const QString& filepath) {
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
    if (folder_path::directly_in(path, watched)) {
        in_processing_.insert(path);
        queue_admission(path, true);
    }
}

void IntakeService::queue_admission(const QString& path, bool automatic) {
    const QString name = QFileInfo(path).fileName();
    const bool listed = files_.contains(name);
    if (!listed) {
        IntakeFile reading;
        reading.name = name;
        reading.path = path;
        reading.state = FileState::Reading;
        reading.file_time = QFileInfo(path).lastModified();
        emit file_reading(reading);
    }
    std::shared_ptr<PDFParser> parser = parser_;
    in_order({name}, [this, parser, path, automatic, listed]() -> Apply {
        // A name already listed changes nothing: it is not read again.
        AdmissionCheck check;
        if (!listed) check = AdmissionCheck::run(*parser, path);
        return [this, path, check, automatic] {
            try {
                apply_admission(path, check);
                if (automatic && auto_print()) try_auto_print(path);
            } catch (...) {
                log_error(QStringLiteral("[Intake] %1: %2").arg(path, current_exception_text()));
            }
            if (automatic)
                clock().call_after(IN_PROCESSING_HOLD_MS, this, [this, path] { in_processing_.remove(path); });
        };
    });
}

void IntakeService::apply_admission(const QString& path, const AdmissionCheck& check) {
    const QString name = QFileInfo(path).fileName();
    if (files_.contains(name)) return;

    IntakeFile file;
    file.name = name;
    file.path = path;
    file.file_time = check.file_time;
    file.pages = check.pages;
    file.state = FileState::New;
    file.printable = true;
    if (!check.passed) {
        file.state = FileState::Refused;
        file.reason = check.reason;
        file.printable = false;
        ignored_files_.add(path);
    } else if (!check.has_records) {
        file.state = FileState::Unreadable;
        file.printable = false;
    } else if (check.barcode.isEmpty()) {
        file.state = check.marker.isEmpty() ? FileState::WrongFormat : FileState::Refused;
        file.marker = check.marker;
        file.printable = false;
    } else {
        file.barcode = check.barcode;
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
    if (!auto_print() || !QFileInfo::exists(path)) return;
    const QString name = QFileInfo(path).fileName();
    const IntakeFile* f = file(name);
    if (!f) return;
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
    in_processing_.insert(path);
    auto* job = new StandaloneJob(standalone_, path, watched, this);
    connect(job, &StandaloneJob::finished, this, [this, job](const QVariant& outcome) {
        on_standalone_finished(outcome, job);
    });
    standalone_jobs_.append(job);
    job->start();
}

void IntakeService::on_standalone_finished(const QVariant& outcome, StandaloneJob* job) {
    standalone_jobs_.removeOne(job);
    in_processing_.remove(job->filepath());
    const bool rejected = outcome.metaType().id() == QMetaType::Bool && !outcome.toBool();
    if (rejected) ignored_files_.add(job->filepath());
    // The thread ends right after the report; the job waits for it as it goes.
    job->deleteLater();
}

// ---------------------------------------------------------------------------
// Deletion and rename events

void IntakeService::handle_deleted_file(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    in_order({name}, [this, name]() -> Apply {
        return [this, name] {
            auto it = files_.find(name);
            if (it == files_.end()) return;
            const bool printed = is_printed_state(it->state);
            it->state = printed ? FileState::PrintedDeleted : FileState::Missing;
            it->printed = printed;
            it->printable = false;
            announce_change(name, *it);
        };
    });
}

void IntakeService::handle_file_moved(const QString& old_filepath, const QString& new_filepath) {
    std::shared_ptr<PDFParser> parser = parser_;
    const QStringList names{QFileInfo(old_filepath).fileName(), QFileInfo(new_filepath).fileName()};
    in_order(names, [this, parser, old_filepath, new_filepath]() -> Apply {
        const auto verdict = parser->validate_rules(new_filepath);
        return [this, old_filepath, new_filepath, verdict] {
            const QString old_name = QFileInfo(old_filepath).fileName();
            const QString new_name = QFileInfo(new_filepath).fileName();
            auto it = files_.find(old_name);
            if (it == files_.end()) {
                handle_new_file(new_filepath);
                return;
            }
            log_info(QStringLiteral("[UI] Dosya ismi güncelleniyor: %1 -> %2").arg(old_name, new_name));
            IntakeFile file = *it;
            files_.erase(it);
            // A listed file of the new name was replaced by the rename: its entry goes.
            if (new_name != old_name && files_.remove(new_name) > 0) emit file_removed(new_name);
            file.name = new_name;
            file.path = new_filepath;
            file.printed = false;
            file.printable = verdict.first;
            file.state = verdict.first ? FileState::RenamedNew : FileState::RenamedRefused;
            file.reason = verdict.first ? QString() : verdict.second;
            file.marker.clear();
            files_.insert(new_name, file);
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
    if (it->state == FileState::WrongFormat) return PrintRequest::WrongFormat;
    if (!QFileInfo::exists(filepath)) {
        it->state = FileState::FileMissing;
        announce_change(name, *it);
        return PrintRequest::FileMissing;
    }
    it->state = FileState::Queued;
    announce_change(name, *it);
    queue_->add_job(filepath, -1, print_mode_override.isEmpty() ? std::nullopt : std::optional<QString>(print_mode_override),
                    silent);
    return PrintRequest::Queued;
}

void IntakeService::on_job_status(const QString& filename, const QString& text, const QVariant& color) {
    auto it = files_.find(filename);
    if (it == files_.end()) {
        log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(filename));
        return;
    }
    it->state = FileState::JobReport;
    it->job_status = text;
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
        const bool was_in_history = config_->is_processed(filename);
        Json metadata = Json::object();
        metadata["print_time"] = print_time.toStdString();
        metadata["page_info"] = page_info.toStdString();
        metadata["timestamp"] = iso_timestamp(clock().now()).toStdString();
        config_->add_processed_file(filename, metadata);
        mark_printed(filename, page_info, print_time, false, success_count);
        follow_delivery(filename, success_count, was_in_history);
    } else {
        delivered_.remove(filename);
        counters_.add_failed_print();
        emit counters_changed(counters_.values());
        if (success_count == 0) explain_failure(filename);
    }
    emit job_done(filename, success, errors, silent);
}

void IntakeService::follow_delivery(const QString& filename, int labels, bool was_in_history) {
    const SpoolerJobs jobs = delivered_.take(filename);
    const long long seconds = config_->value(Settings::job_follow_seconds);
    following_.remove(filename);
    if (seconds <= 0) return;  // following turned off: delivery is the end
    if (jobs.isEmpty()) {
        // The virtual printer makes no spooler job: its label is out once it is written.
        PrinterJobOutcome done;
        done.state = PrinterJobState::Completed;
        emit printer_job_settled(filename, done);
        return;
    }
    const quint64 ticket = follower_->follow(filename, jobs, int(std::min<long long>(seconds, 3600) * 1000));
    following_.insert(filename, Following{ticket, labels, was_in_history});
}

void IntakeService::on_printer_settled(quint64 ticket, const QString& name, const PrinterJobOutcome& outcome) {
    const auto followed = following_.constFind(name);
    // A later print of the same file took over: its own result counts.
    if (followed == following_.constEnd() || followed->ticket != ticket) return;
    const Following job = *followed;
    following_.erase(followed);
    if (outcome.state == PrinterJobState::Unconfirmed)
        log_warning(QStringLiteral("[Printer] %1: yazıcıdan süresinde sonuç alınamadı (%2)").arg(name, outcome.message));
    if (outcome.is_failure()) {
        log_error(QStringLiteral("[Printer] %1: yazıcı işi tamamlamadı: %2").arg(name, outcome_text(outcome)));
        // The labels did not come out: they count as a failed print, not as printed ones.
        counters_.take_back_printed_job(job.labels);
        emit counters_changed(counters_.values());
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

void IntakeService::explain_failure(const QString& filename) {
    // A named printer is never replaced by the virtual one while the spooler
    // cannot list its printers: say so in the row. Asking may take long when
    // the print system hangs, so it is asked off this thread.
    const QString printer = config_->value(Settings::printer_name);
    if (printer.contains(QStringLiteral("Sanal PDF")) || !platform::printing_available()) return;
    const QString status = files_.value(filename).job_status;
    in_order({filename}, [this, filename, status]() -> Apply {
        std::string error;
        platform::SpoolerCall call;
        call.abandon = &spooler_abandon_;
        platform::local_printers(&error, call);
        if (error.empty()) return {};
        return [this, filename, status, spooler_error = QString::fromStdString(error)] {
            auto it = files_.find(filename);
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
    return when.isValid() ? when : now;
}

void IntakeService::mark_printed(const QString& name, const QString& page_info, const QString& print_time,
                                 bool skip_stats, int printed_count) {
    auto it = files_.find(name);
    if (it == files_.end()) return;
    if (!skip_stats) {
        counters_.add_printed_job(printed_count);
        emit counters_changed(counters_.values());
    }
    it->state = FileState::Printed;
    it->printed = true;
    it->printable = true;
    it->path = QDir(config_->value(Settings::watched_folder)).filePath(name);
    if (!page_info.isEmpty()) it->page_info = page_info;
    it->print_time = printed_at(print_time);
    announce_change(name, *it);
}

// ---------------------------------------------------------------------------
// "Sil"

bool IntakeService::delete_file(const QString& filepath, QString* error) {
    if (QFileInfo::exists(filepath)) {
        QFile file(filepath);
        if (!file.remove()) {
            if (error) *error = file.errorString();
            return false;
        }
    }
    const QString name = QFileInfo(filepath).fileName();
    if (files_.remove(name) == 0) return true;
    counters_.add_deleted(1);
    emit file_removed(name);
    emit counters_changed(counters_.values());
    return true;
}

void IntakeService::announce_change(const QString& old_name, const IntakeFile& file) { emit file_changed(old_name, file); }

// ---------------------------------------------------------------------------
// Steps applied as they are ready, in the order of their events per file

void IntakeService::in_order(const QStringList& files, std::function<Apply()> work) {
    const quint64 step = next_step_++;
    steps_[step].files = files;
    pool_.start([this, step, work = std::move(work)] {
        Apply apply;
        try {
            apply = work();
        } catch (...) {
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
    for (bool applied = true; applied;) {
        applied = false;
        QSet<QString> held;  // files with an earlier step still waiting
        for (auto it = steps_.begin(); it != steps_.end(); ++it) {
            Step& s = it->second;
            const bool barrier = s.files.isEmpty();
            bool free = s.ready && (barrier ? it == steps_.begin() : true);
            for (const QString& f : s.files)
                if (held.contains(f)) free = false;
            if (!free) {
                for (const QString& f : s.files) held.insert(f);
                continue;
            }
            Apply next = std::move(s.apply);
            steps_.erase(it);
            if (next) {
                try {
                    next();
                } catch (...) {
                    log_error(QStringLiteral("[Intake] %1").arg(current_exception_text()));
                }
            }
            applied = true;
            break;  // the list may have changed: look again from the start
        }
    }
    applying_ = false;
}
