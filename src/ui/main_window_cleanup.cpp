// Main window: clean-up. The 10 s tick (change of day, counters following the
// stored numbers, the standalone rescan, the timed deletion), the " TEMİZLE"
// button and the daily clean-up. Which files go is decided in
// core/folder_cleanup; the timed deletion runs in a CleanupWorker on a thread
// of its own.
#include "ui/main_window.h"

#include "core/cleanup/cleanup_worker.h"
#include "core/cleanup/folder_cleanup.h"
#include "core/intake/intake_service.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "core/intake/folder_watcher.h"
#include "ui/file_table_model.h"
#include "ui/ui_helpers.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableView>
#include <QThread>

namespace {
constexpr int CLEANUP_TICK_MS = 10000;
constexpr int STANDALONE_SCAN_STEP_MS = 100;
}  // namespace

void MainWindow::schedule_cleanup_tick(int ms) {
    intake_->clock().call_after(ms, this, [this] {
        if (!cleanup_ticks_) return;
        cleanup_files();
        schedule_cleanup_tick(CLEANUP_TICK_MS);
    });
}

void MainWindow::cleanup_files() {
    if (is_quitting_) return;
    if (config_->value(Settings::standalone_mode)) scan_standalone_folder();
    config_->reload_config();
    handle_day_change();
    if (config_->value(Settings::delete_after_enabled)) start_cleanup_worker();
}

void MainWindow::handle_day_change() {
    const QString today = intake_->clock().today().toString(QStringLiteral("yyyy-MM-dd"));
    const QString last = config_->value(Settings::last_cleanup_day);
    const DayChange change = day_change(last, today, config_->value(Settings::clear_next_day));
    if (change == DayChange::SameDay) {
        // The counters follow the numbers on disk (another process may count too).
        intake_->follow_stored_counters();
        return;
    }
    log_info(QStringLiteral("Date Change Detected (%1 -> %2)").arg(last, today));
    if (change == DayChange::CleanAndReset) {
        log_info(QStringLiteral("Performing full daily cleanup and statistics RESET."));
        cleanup_all(true);
        intake_->reset_counters();
        update_statistics_labels();
    }
    config_->set_value(Settings::last_cleanup_day, today);
}

void MainWindow::scan_standalone_folder() {
    if (!config_->value(Settings::standalone_mode)) return;
    const QString folder = config_->value(Settings::standalone_folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    try {
        const QDir dir(folder);
        if (!dir.isReadable()) throw std::runtime_error(QStringLiteral("%1 okunamıyor").arg(folder).toStdString());
        int i = 0;
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
            if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) continue;
            const QString path = dir.filePath(name);
            // Spread over time, so that a full folder does not arrive as one burst.
            intake_->clock().call_after(i * STANDALONE_SCAN_STEP_MS, this,
                                        [this, path] { intake_->handle_new_file(path); });
            ++i;
        }
    } catch (...) {
        log_error(QStringLiteral("[Heartbeat] Standalone tarama hatası: %1").arg(current_exception_text()));
    }
}

QString MainWindow::cleanup_question_text() const {
    // What the manual clean-up below really deletes, folder by folder.
    QStringList what{QStringLiteral("• izleme klasöründeki PDF ve TMP dosyaları"),
                     QStringLiteral("• sanal yazıcı klasöründeki PDF, TXT ve TMP dosyaları")};
    const QString standalone = config_->value(Settings::standalone_folder);
    if (config_->value(Settings::standalone_mode) && !standalone.isEmpty())
        what << QStringLiteral("• kaynak (giriş) klasöründeki PDF ve TMP dosyaları");
    return QStringLiteral("Bu işlem listeyi boşaltacak ve şunları silecektir:\n%1\n\nİzleme klasöründeki TXT "
                          "dosyaları, diğer dosyalar ve alt klasörler silinmez.\n\nEmin misiniz?")
        .arg(what.join(QLatin1Char('\n')));
}

void MainWindow::cleanup_all(bool silent) {
    const QString watched = config_->value(Settings::watched_folder);
    if (watched.isEmpty() || !QFileInfo(watched).isDir()) {
        if (!silent) turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("İzlenen klasör bulunamadı."));
        return;
    }
    if (!silent) {
        if (turkish_question(this, QStringLiteral("Tümünü Sil"), cleanup_question_text()) != QMessageBox::Yes) return;
        // The deletions must not come back as folder events.
        if (FolderWatcher* watcher = intake_->watcher()) watcher->stop();
    }
    try {
        QList<CleanupTarget> targets{watched_folder_target(watched), printed_labels_target(config_->printed_labels_path())};
        const QString standalone = config_->value(Settings::standalone_folder);
        if (!silent && config_->value(Settings::standalone_mode) && !standalone.isEmpty() &&
            QFileInfo(standalone).isDir())
            targets << standalone_source_target(standalone);

        std::optional<QDateTime> older_than;
        if (silent) older_than = start_of_day(intake_->clock().now());
        const CleanupOutcome outcome = delete_target_files(targets, older_than);

        if (silent) {
            intake_->forget_files(outcome.names);
        } else {
            intake_->forget_all_files();
            files_->clear();  // rows the intake does not know (none expected) go as well
            intake_->clear_ignored_files();
            // Every file of the source folder counts as new again.
            standalone_manager_->clear_history();
        }
        if (outcome.deleted > 0) {
            intake_->count_deleted(outcome.deleted);
            update_statistics_labels();
            log_info(QStringLiteral("[Cleanup] %1 temizlik bitti: %2 dosya silindi.")
                         .arg(silent ? QStringLiteral("Otomatik") : QStringLiteral("Manuel"))
                         .arg(outcome.deleted));
        }
        if (!silent)
            turkish_info(this, QStringLiteral("Bilgi"),
                         QStringLiteral("İşlem tamamlandı.\n%1 dosya silindi ve liste temizlendi.").arg(outcome.deleted));
    } catch (...) {
        const QString error = current_exception_text();
        log_error(QStringLiteral("Temizlik sırasında hata: %1").arg(error));
        if (!silent)
            turkish_error(this, QStringLiteral("Hata"), QStringLiteral("Temizlik sırasında hata oluştu:\n%1").arg(error));
    }
    if (!silent && !is_quitting_) intake_->start_watcher();
}

// ---------------------------------------------------------------------------
// Timed deletion

bool MainWindow::cleanup_worker_running() const { return cleanup_thread_ && cleanup_thread_->isRunning(); }

void MainWindow::start_cleanup_worker() {
    const double minutes = config_->value(Settings::delete_after_minutes);
    // A limit under one minute (an empty or mistyped field stores 0) would
    // delete every file the moment it is listed: the pass does not run.
    if (minutes < 1.0) {
        if (!invalid_limit_logged_)
            log_warning(QStringLiteral("[Cleanup] Zamanlı silme çalışmadı: süre geçersiz (%1 dk).").arg(minutes));
        invalid_limit_logged_ = true;
        return;
    }
    invalid_limit_logged_ = false;
    // One pass at a time: a tick that finds the previous pass not yet handled waits for the next tick.
    if (cleanup_thread_ || !files_) return;
    const QString watched = config_->value(Settings::watched_folder);
    if (watched.isEmpty()) return;

    // Only printed files go, timed from their print time: an order that was
    // never printed stays, whatever its file time (a copied file keeps its
    // source's). A file printed again right now is left for a later pass.
    // Every listed file counts, also one the filters keep out of sight.
    QList<QVariantMap> entries;
    for (int row = 0; row < files_->rowCount(); ++row) {
        const IntakeFile* file = intake_->file(files_->file_at(row).name);
        if (!file || file->state != FileState::Printed || !file->print_time.isValid()) continue;
        entries << QVariantMap{{QStringLiteral("row"), row},
                               {QStringLiteral("filename"), file->name},
                               {QStringLiteral("status"), status_text(*file)},
                               {QStringLiteral("time"), file->print_time}};
    }
    if (entries.isEmpty()) return;

    cleanup_thread_ = new QThread;
    cleanup_worker_ = new CleanupWorker(entries, watched, minutes, intake_->clock().now());
    cleanup_worker_->moveToThread(cleanup_thread_);
    connect(cleanup_thread_, &QThread::started, cleanup_worker_, &CleanupWorker::run);
    connect(cleanup_worker_, &CleanupWorker::finished, cleanup_thread_, &QThread::quit);
    connect(cleanup_worker_, &CleanupWorker::finished, this, &MainWindow::cleanup_worker_finished);
    // Both objects go once the thread has ended, never while it runs.
    QThread* thread = cleanup_thread_;
    CleanupWorker* worker = cleanup_worker_;
    connect(thread, &QThread::finished, this, [this, thread, worker] {
        thread->wait();
        delete worker;
        thread->deleteLater();
        if (cleanup_thread_ == thread) {
            cleanup_thread_ = nullptr;
            cleanup_worker_ = nullptr;
        }
    });
    cleanup_thread_->start();
}

void MainWindow::cleanup_worker_finished(int deleted_count, const QStringList& deleted_filenames) {
    if (deleted_count == 0) return;
    intake_->count_deleted(deleted_count);
    update_statistics_labels();
    table_->setUpdatesEnabled(false);
    intake_->forget_files(deleted_filenames);
    table_->setUpdatesEnabled(true);
    log_info(QStringLiteral("[Cleanup] Otomatik temizlik bitti: %1 dosya arayüzden kaldırıldı.").arg(deleted_count));
}
