#include "loading_window.h"
#include "startup_stop.h"

#include "core/intake/intake_lock.h"
#include "platform/shell.h"
#include "ui/main_window.h"
#include "ui/qt_translation.h"
#include "ui/single_instance.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "ui/ui_helpers.h"
#include "utils/version.h"

#include <QApplication>
#include <QLockFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // "--version" answers before anything starts: no window, no log, no data folder.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", VERSION);
            return 0;
        }
    }

    // From here on a stop request (log-out, Ctrl+C) is kept, never fatal: the
    // start ends in order at its next step, the window in its own way.
    const StopRequestHold stop_handlers;

    platform::use_utf8_console();  // a console that cannot be switched keeps its code page

    log_info(QStringLiteral("Uygulama başlatılıyor..."));

    // Taskbar identity and console quick-edit (Windows only); failures do not matter.
    platform::set_app_user_model_id(std::string("kestravteknoloji.orvella.") + VERSION);
    platform::disable_console_quick_edit();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvella"));
    QApplication::setOrganizationName(QStringLiteral("Kestrav Teknoloji"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvella Aracı"));
    // Nothing may end the program by closing a window until the main window stands.
    QApplication::setQuitOnLastWindowClosed(false);
    auto startup_stop = std::make_unique<StartupStop>();
    if (startup_stop->requested()) return startup_stop->finish();

    // Before the first box: the lock question may already show Qt's texts.
    install_qt_turkish_translation(app);
    apply_light_theme(app);
    const QIcon icon = get_app_icon();
    QApplication::setWindowIcon(icon);

    auto splash = std::make_unique<LoadingWindow>(icon);
    splash->show();
    splash->set_progress(10, QStringLiteral("Servisler hazırlanıyor..."));
    splash->set_progress(40, QStringLiteral("Konfigürasyon kontrol ediliyor..."));
    if (startup_stop->requested()) return startup_stop->finish();

    SingleInstance instance;
    instance.set_splash_hooks([&splash] { splash->hide(); }, [&splash] { splash->show(); });
    const SingleInstance::Result result = instance.acquire();
    if (startup_stop->requested()) return startup_stop->finish();
    if (result != SingleInstance::Result::Acquired) return SingleInstance::exit_code(result);

    // One intake per data folder: a `serve` (or a window of another user) on
    // this folder would print every file a second time.
    IntakeLock intake_lock(base_data_dir());
    if (intake_lock.acquire() != IntakeLock::Result::Taken) {
        log_error(QStringLiteral("[App] Başlatılmadı: %1").arg(intake_lock.refusal()));
        splash->hide();
        turkish_error(nullptr, QStringLiteral("Program Başlatılamadı"), intake_lock.refusal());
        if (startup_stop->requested()) return startup_stop->finish();
        return 1;
    }

    splash->set_progress(70, QStringLiteral("Arayüz bileşenleri oluşturuluyor..."));
    // Held until the process ends.
    const std::unique_ptr<QLockFile> lock = instance.take_lock();
    if (startup_stop->requested()) return startup_stop->finish();
    // The window listens itself from its construction on; a request that comes
    // meanwhile waits for it (the handlers stay installed).
    startup_stop.reset();

    MainWindow window;

    splash->set_progress(95, QStringLiteral("Pencere açılıyor..."));
    // A stop request the window took while the splash painted has already run
    // its exit: the event loop that would end it has not started yet.
    if (window.is_quitting()) return 0;
    window.show();

    QTimer::singleShot(1000, &app, [] { QApplication::setQuitOnLastWindowClosed(true); });

    splash->close();
    splash.reset();
    return app.exec();
}
