// Main window: how it comes and goes. The saved geometry at start, the tray
// icon, hiding to the tray, the exit question, the orderly exit that stops
// every service within bounded waits, the system's stop requests (log-out),
// the first-run welcome and the autostart entry.
#include "ui/main_window.h"

#include "core/cleanup/cleanup_worker.h"
#include "core/intake/intake_service.h"
#include "core/queue/print_queue_manager.h"
#include "platform/autostart.h"
#include "platform/executable_path.h"
#include "platform/stop_request.h"
#include "ui/designer/design_manager_dialog.h"
#include "utils/stop_request_listener.h"
#include "ui/tray_icon.h"
#include "ui/ui_helpers.h"
#include "ui/window_geometry.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QSet>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableView>
#include <QThread>
#include <QTimer>

namespace {
constexpr int CLEANUP_THREAD_WAIT_MS = 1000;
}

// ---------------------------------------------------------------------------
// Geometry

void MainWindow::restore_window_geometry() {
    // The default fits the screen without its task bars; a screen too small
    // for its full size opens the window maximised.
    QRect geometry = window_geometry::centred_default();
    bool fits = window_geometry::default_fits();
    const QString saved = config_->value(Settings::window_geometry);
    if (!saved.isEmpty()) {
        QString error;
        if (const auto rect = window_geometry::parse(saved, &error)) {
            // A position on no screen (a monitor since removed) would open the
            // window out of sight; one saved on a larger screen is fitted in.
            if (const auto placed = window_geometry::placed_on_screen(*rect)) {
                geometry = *placed;
                fits = true;
            }
        } else {
            log_error(QStringLiteral("Error restoring window geometry: %1").arg(error));
        }
    }
    // The client area's position and size, as saved: the window manager adds
    // its frame around it (a frame position restored as a client position
    // would move the window up by the title bar at every start).
    setGeometry(geometry);
    if (!fits || config_->value(Settings::window_state) == QStringLiteral("maximized"))
        showMaximized();
    else
        showNormal();
}

void MainWindow::save_window_geometry() {
    try {
        if (!isMaximized() && !isMinimized()) {
            // The client area, the same thing the next start restores.
            config_->set_value(Settings::window_geometry, window_geometry::format(geometry()));
        }
        config_->set_value(Settings::window_state,
                           isMaximized() ? QStringLiteral("maximized") : QStringLiteral("normal"));
    } catch (...) {
        log_error(QStringLiteral("Error saving window geometry: %1").arg(current_exception_text()));
    }
}

// ---------------------------------------------------------------------------
// Tray

void MainWindow::create_tray_icon() {
    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::show_requested, this, &MainWindow::show_window);
    connect(tray_, &TrayIcon::hide_requested, this, &QWidget::hide);
    // Queued: the menu is still inside its action's signal when "Çıkış" is
    // chosen, and the exit deletes the tray icon with that menu and action.
    // The question and the exit run from the event loop, once the menu is done.
    connect(tray_, &TrayIcon::quit_requested, this, &MainWindow::quit_application, Qt::QueuedConnection);
    connect(tray_, &TrayIcon::activated, this, &MainWindow::tray_icon_activated);
    update_tray_icon();
}

void MainWindow::update_tray_icon() {
    if (tray_) tray_->show();
}

void MainWindow::show_window() {
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    activateWindow();
    raise();
    update_status_labels();
    update_statistics_labels();
}

void MainWindow::tray_icon_activated(QSystemTrayIcon::ActivationReason reason) {
    if (TrayIcon::brings_window_back(reason)) show_window();
}

// ---------------------------------------------------------------------------
// Closing and quitting

void MainWindow::closeEvent(QCloseEvent* event) {
    if (is_quitting_) {
        event->accept();
        return;
    }
    // Hidden without a notification area, the window could never be brought
    // back: then closing asks like with the setting off.
    const bool hide_to_tray = config_->value(Settings::minimize_to_tray) && tray_usable();
    if (hide_to_tray) {
        event->ignore();
        hide();
        const double now = double(intake_->clock().now().toMSecsSinceEpoch()) / 1000.0;
        if (TrayIcon::notice_due(config_->value(Settings::last_tray_notice_time), now)) {
            if (tray_) tray_->show_background_notice();
            config_->set_value(Settings::last_tray_notice_time, now);
        }
        return;
    }
    if (turkish_question(this, QStringLiteral("Çıkış"), QStringLiteral("Programdan çıkmak istiyor musunuz?")) !=
        QMessageBox::Yes) {
        event->ignore();
        return;
    }
    is_quitting_ = true;
    perform_exit_cleanup(event);
}

void MainWindow::quit_application() {
    if (is_quitting_) return;
    if (turkish_question(this, QStringLiteral("Çıkış"), QStringLiteral("Programdan çıkmak istiyor musunuz?")) !=
        QMessageBox::Yes)
        return;
    is_quitting_ = true;
    perform_exit_cleanup();
    QApplication::quit();
}

void MainWindow::quit_for_update() {
    log_info(QStringLiteral("Güncelleme başlatıldı, uygulama temiz şekilde kapatılıyor..."));
    is_quitting_ = true;
    perform_exit_cleanup();
    QApplication::quit();
}

bool MainWindow::tray_usable() {
    if (tray_available_ && tray_available_()) return true;
    if (!no_tray_logged_)
        log_warning(QStringLiteral("[Tray] Masaüstünde sistem tepsisi yok: pencere kapatılınca gizlenmez, çıkış sorulur."));
    no_tray_logged_ = true;
    return false;
}

void MainWindow::close_dialogs_for_exit() {
    // Innermost first: a message box of the designer, the designer, the
    // settings dialog. A box ended this way answers neither yes nor no.
    QSet<QWidget*> done;
    for (;;) {
        QDialog* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!open || done.contains(open) || !open->isVisible()) {
            open = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog->isVisible() && !done.contains(dialog)) {
                    open = dialog;
                    break;
                }
            }
        }
        if (!open) return;
        done.insert(open);
        if (auto* designer = qobject_cast<DesignManagerDialog*>(open)) designer->keep_unsaved_as_draft();
        log_info(QStringLiteral("[Exit] Açık pencere soru sorulmadan kapatıldı: %1").arg(open->windowTitle()));
        open->done(QDialog::Rejected);
    }
}

void MainWindow::on_stop_request() {
    // A log-out or a termination request: the path of "Çıkış" without the
    // question. Open dialogs go first, so that none can ask and hold the exit
    // while the services are already stopped.
    log_info(QStringLiteral("[Exit] Sistemden kapatma isteği alındı."));
    is_quitting_ = true;
    close_dialogs_for_exit();
    perform_exit_cleanup();
    platform::stop_request_handled();
    QApplication::quit();
}

void MainWindow::perform_exit_cleanup(QCloseEvent* event) {
    if (exit_done_) {
        if (event) event->accept();
        return;
    }
    exit_done_ = true;
    log_info(QStringLiteral("[Exit] Cleaning up before shutdown..."));
    cleanup_ticks_ = false;
    if (status_timer_) status_timer_->stop();
    stop_update_check();

    // 1. The print queue: waiting jobs dropped, the running one given 3000 + 1000 ms.
    if (PrintQueueManager* queue = intake_->print_queue()) queue->stop();
    // PDF reads still under way (admissions, a job past its time) end now,
    // their reader processes killed: nothing below waits for them.
    intake_->stop_pdf_reads();

    // 2. The timed deletion: asked to stop before its next file, at most 1000 ms.
    if (cleanup_thread_ && cleanup_thread_->isRunning()) {
        log_info(QStringLiteral("[Exit] Terminating active cleanup thread..."));
        if (cleanup_worker_) cleanup_worker_->request_stop();
        cleanup_thread_->quit();
        if (!cleanup_thread_->wait(CLEANUP_THREAD_WAIT_MS)) {
            // Still inside one file operation: never cut off (it may hold the
            // log's lock or be half-way through a deletion). It ends on its own;
            // its result no longer reaches the window.
            log_warning(QStringLiteral("[Exit] Cleanup thread still busy; it is left to finish on its own."));
            if (cleanup_worker_) cleanup_worker_->disconnect(this);
            cleanup_thread_->disconnect(this);
            cleanup_thread_ = nullptr;
            cleanup_worker_ = nullptr;
        }
    }

    // 3. Watcher (up to 3 s for its thread), then the upload server; events
    // still on their way are dropped from here on. Failures do not stop the exit.
    try {
        intake_->stop_intake();
    } catch (...) {
    }

    // 4. The tray icon. Deleted from the event loop: the exit may have been
    // reached from one of its menu's signals (a caller's own connection).
    try {
        if (tray_) {
            tray_->hide();
            tray_->disconnect(this);
            tray_->deleteLater();
            tray_ = nullptr;
        }
    } catch (...) {
    }

    // 5. Header state and geometry.
    try {
        if (table_)
            config_->set_value(Settings::table_header_state,
                               QString::fromLatin1(table_->horizontalHeader()->saveState().toHex()));
    } catch (...) {
    }
    save_window_geometry();
    if (event) event->accept();
}

// ---------------------------------------------------------------------------
// First run and autostart

QString MainWindow::welcome_text(const QString& watched_folder, const QString& user, const QString& password) {
    QString text = QStringLiteral("Orvella aracına hoş geldiniz!\n\nProgram ilk kez çalıştırılıyor. Lütfen 'Ayarlar' "
                                  "sayfasından yazıcınızı seçin ve etiketlerin izleneceği klasörü kontrol edin.\n\n");
    if (!password.isEmpty())
        text += QStringLiteral("Ağdan dosya yükleme sunucusu için bu kuruluma özel bir şifre oluşturuldu; bilgi "
                               "sisteminize bunu girin (Ayarlar'dan değiştirilebilir):\nKullanıcı adı: %1\nŞifre: %2\n\n")
                    .arg(user, password);
    return text + QStringLiteral("Varsayılan izleme klasörü oluşturulmuştur:\n%1").arg(QDir::toNativeSeparators(watched_folder));
}

void MainWindow::handle_first_run() {
    // The password is shown only while it is still the one made for this installation.
    const QString password = config_->server_password_state() == ConfigManager::PasswordState::Own
                                 ? config_->value(Settings::server_password)
                                 : QString();
    turkish_info(this, QStringLiteral("Hoş Geldiniz"),
                 welcome_text(config_->value(Settings::watched_folder), config_->value(Settings::server_user), password));
    open_settings();
}

bool MainWindow::set_windows_baslangista_calistir(bool enable) {
    std::string error;
    if (!platform::set_autostart(enable, platform::executable_path(), &error)) {
        log_error(QStringLiteral("Error setting Windows startup: %1").arg(QString::fromStdString(error)));
        return false;
    }
    log_info(QStringLiteral("[App] Başlangıçta çalıştırma %1: %2")
                 .arg(enable ? QStringLiteral("açıldı") : QStringLiteral("kapatıldı"),
                      QString::fromStdString(platform::autostart_location())));
    return true;
}
