// orvella-cli serve-http: the upload server alone, in the foreground, with the
// stored settings, until SIGINT or SIGTERM. For trying the server with curl.
#include "cli/command.h"
#include "core/http_server.h"
#include "core/network_address.h"
#include "utils/config.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

extern "C" void request_stop(int) { g_stop_requested = 1; }

int serve_http(const QStringList& args) {
    if (!args.isEmpty()) {
        cli_err(QStringLiteral("Kullanım: orvella-cli serve-http"));
        return 2;
    }
    ConfigManager config;
    HTTPFileServer server(&config);
    if (!server.start()) {
        cli_err(QStringLiteral("HTTP sunucusu %1 portunda başlatılamadı.").arg(server.port()));
        return 1;
    }
    cli_out(QStringLiteral("HTTP sunucusu çalışıyor: http://%1:%2 (klasör: %3). Durdurmak için Ctrl+C.\n")
                .arg(get_local_ip())
                .arg(server.port())
                .arg(config.get_text("izlenen_klasor")));

    // The handler only sets a flag; a timer on the event loop acts on it.
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (g_stop_requested) QCoreApplication::quit();
        if (!server.is_running()) QCoreApplication::exit(1);
    });
    poll.start(100);
    const int rc = QCoreApplication::exec();
    server.stop();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return rc;
}

const CliCommand command("serve-http", "serve-http   HTTP yükleme sunucusunu ön planda çalıştırır (Ctrl+C ile durur)",
                         serve_http);

}  // namespace
