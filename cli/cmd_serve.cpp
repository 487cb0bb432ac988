// orvella-cli serve: the intake without a window, for a print box beside the
// label printer. The watched folder, the standalone intake, the upload server,
// the print queue and the processing history run as in the window; every new
// file is printed as with otomatik_yazdir on.
#include "cli/command.h"
#include "core/intake/intake_lock.h"
#include "core/intake/intake_service.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "platform/stop_request.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "utils/stop_request_listener.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

const char* const USAGE =
    "Kullanım: orvella-cli serve [--no-print]\n"
    "  İzlenen klasörü, tekli çalışma (standalone) kaynağını ve ayarlarda açıksa HTTP yükleme\n"
    "  sunucusunu pencere olmadan çalıştırır. Yeni gelen her PDF, 'otomatik_yazdir' açıkmış gibi\n"
    "  ayarlı yazıcıya yazdırılır.\n"
    "  --no-print  dosyaları yalnızca kabul eder ve günlüğe yazar; yazdırmaz.\n"
    "  Günlük: standart hata ve veri klasöründeki logs/app.log.\n"
    "  SIGINT/SIGTERM: yeni dosya alınmaz, çalışan iş bitirilir (en çok 4 s), bekleyen işler bir sonraki\n"
    "  başlangıçta yazdırılır, kayıt yapılır, çıkış kodu 0.\n"
    "  Aynı veri klasöründe pencere ya da ikinci bir 'serve' çalışırken başlatılamaz.";

// The queue's own stop waits: the running job gets this long to finish.
constexpr int JOB_FINISH_WAIT_MS = 3000 + 1000;

// Waits, with the event loop running, until `done` holds or `ms` passed.
bool wait_until(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    poll.start(20);
    if (!done()) loop.exec();
    return done();
}

void log_file_state(const IntakeFile& file) {
    QString facts;
    if (!file.barcode.isEmpty()) facts += QStringLiteral(" barkod=%1").arg(file.barcode);
    if (file.pages > 0) facts += QStringLiteral(" sayfa=%1").arg(file.pages);
    log_info(QStringLiteral("[Serve] %1: %2%3").arg(file.name, status_text(file), facts));
}

int run_serve(const QStringList& args) {
    bool print = true;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--no-print")) {
            print = false;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            cli_out(QString::fromUtf8(USAGE) + QLatin1Char('\n'));
            return 0;
        } else {
            cli_err(QString::fromUtf8(USAGE));
            return 2;
        }
    }

    auto config = std::make_shared<ConfigManager>();
    // One intake per data directory, shared with the window: two would admit
    // and print every file twice.
    IntakeLock lock(config->data_dir());
    if (lock.acquire() != IntakeLock::Result::Taken) {
        cli_err(lock.refusal() + QStringLiteral(" 'serve' başlatılmadı."));
        return 1;
    }

    auto printer = std::make_shared<LabelPrinter>(config.get());
    auto parser = std::make_shared<PDFParser>();
    StandaloneManager standalone(parser.get(), config.get());
    auto intake = std::make_unique<IntakeService>(config, printer, parser, &standalone);
    intake->set_auto_print_override(print);

    QObject::connect(intake.get(), &IntakeService::file_added, [](const IntakeFile& file) { log_file_state(file); });
    QObject::connect(intake.get(), &IntakeService::file_changed, [](const QString& name, const IntakeFile& file) {
        if (name != file.name) log_info(QStringLiteral("[Serve] %1 -> %2").arg(name, file.name));
        log_file_state(file);
    });
    QObject::connect(intake.get(), &IntakeService::file_removed,
                     [](const QString& name) { log_info(QStringLiteral("[Serve] %1: listeden çıkarıldı").arg(name)); });
    QObject::connect(intake.get(), &IntakeService::queue_error,
                     [](const QString& message) { log_error(QStringLiteral("[Serve] %1").arg(message)); });
    QObject::connect(intake.get(), &IntakeService::job_done,
                     [](const QString& name, bool success, const QStringList& errors, bool) {
                         if (!errors.isEmpty())
                             log_warning(QStringLiteral("[Serve] %1: yazdırılamayan sayfalar: %2")
                                             .arg(name, errors.join(QStringLiteral(", "))));
                         if (!success) log_error(QStringLiteral("[Serve] %1: hiçbir etiket yazdırılamadı").arg(name));
                     });

    intake->load_initial_files();
    intake->start_watcher();
    intake->start_http_server();
    log_info(
        QStringLiteral("[Serve] Başladı: klasör %1, yazıcı %2, %3")
            .arg(intake->intake_failure_reason().isEmpty() ? config->value(Settings::watched_folder)
                                                           : QStringLiteral("izlenmiyor"),
                 config->value(Settings::printer_name),
                 print ? QStringLiteral("yeni dosyalar yazdırılır") : QStringLiteral("yazdırma kapalı (--no-print)")));

    // SIGTERM/SIGINT (Windows: Ctrl+C, console close, log-off, shut-down) end
    // the event loop; the orderly stop below then runs as for any exit.
    auto stop_listener = std::make_unique<StopRequestListener>();
    QObject::connect(stop_listener.get(), &StopRequestListener::stop_requested, [] { QCoreApplication::quit(); });
    QTimer folder_check;
    QObject::connect(&folder_check, &QTimer::timeout, intake.get(), &IntakeService::check_watched_folder);
    folder_check.start(10000);
    QCoreApplication::exec();

    log_info(QStringLiteral("[Serve] Durduruluyor: yeni dosya alınmıyor."));
    intake->stop_intake();
    PrintQueueManager* queue = intake->print_queue();
    // Jobs still waiting stay in the print journal: the next start prints them.
    queue->leave_waiting_jobs();
    // The running job's result is applied (history, counters) before the queue stops.
    if (!wait_until([queue] { return !queue->is_running(); }, JOB_FINISH_WAIT_MS))
        log_warning(QStringLiteral("[Serve] Çalışan iş %1 ms içinde bitmedi.").arg(JOB_FINISH_WAIT_MS));
    // PDF reads still under way (admissions, a job past its time) end now,
    // their reader processes killed: the exit waits for none of them.
    intake->stop_pdf_reads();
    // A spooler call still waiting (a print system that does not answer) is
    // given up rather than waited for; the job follower gives up its own as it goes.
    printer->abandon_spooler_calls();
    intake.reset();
    config->save_history();
    config->save_config();
    log_info(QStringLiteral("[Serve] Durdu."));
    stop_listener.reset();
    // A console-close event waiting on Windows may now let the process end.
    platform::stop_request_handled();
    return 0;
}

const CliCommand command("serve",
                         "serve [--no-print]  klasörü, standalone kaynağını ve HTTP sunucusunu pencere olmadan çalıştırır;\n"
                         "               yeni dosyalar otomatik yazdırılır (--no-print: yalnızca kabul ve günlük)",
                         run_serve);

}  // namespace
