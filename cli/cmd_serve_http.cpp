// orvella-cli serve-http: the upload server alone, in the foreground, with the
// stored settings, until SIGINT or SIGTERM. For trying the server with curl.
#include "cli/command.h"
#include "core/upload/http_file_server.h"
#include "core/upload/network_address.h"
#include "platform/stop_request.h"
#include "utils/config.h"
#include "utils/stop_request_listener.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

int serve_http(const QStringList& args) {
    if (!args.isEmpty()) {
        cli_err(QStringLiteral("Kullanım: orvella-cli serve-http"));
        return 2;
    }
    ConfigManager config;
    HTTPFileServer server(&config);
    if (!server.start()) {
        const QString why = server.refusal();
        cli_err(why.isEmpty() ? QStringLiteral("HTTP sunucusu %1 portunda başlatılamadı.").arg(server.port())
                              : QStringLiteral("HTTP sunucusu başlatılmadı: %1").arg(why));
        return 1;
    }
    cli_out(QStringLiteral("HTTP sunucusu çalışıyor: %1://%2:%3 (klasör: %4). Durdurmak için Ctrl+C.\n")
                .arg(server.uses_tls() ? QLatin1String("https") : QLatin1String("http"))
                .arg(get_local_ip())
                .arg(server.port())
                .arg(config.value(Settings::watched_folder)));

    auto stop_listener = std::make_unique<StopRequestListener>();
    QObject::connect(stop_listener.get(), &StopRequestListener::stop_requested, [] { QCoreApplication::quit(); });
    // The server can also end on its own (its listening socket failed).
    QTimer health;
    QObject::connect(&health, &QTimer::timeout, [&] {
        if (!server.is_running()) QCoreApplication::exit(1);
    });
    health.start(100);
    const int rc = QCoreApplication::exec();
    server.stop();
    stop_listener.reset();
    platform::stop_request_handled();
    return rc;
}

const CliCommand command("serve-http", "serve-http   HTTP yükleme sunucusunu ön planda çalıştırır (Ctrl+C ile durur)",
                         serve_http);

}  // namespace
