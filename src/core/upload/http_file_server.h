#pragma once

#include "core/upload/login_throttle.h"
#include "core/upload/net/http_limits.h"
#include "core/upload/net/upload_routes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class ConfigManager;
class UploadServer;

// The password-protected upload server of the local network. An authenticated
// client posts a PDF (multipart part "file"); the server stores it in the watched
// folder, where the folder watcher picks it up like any other file. GET "/",
// "/ping" and "/status" answer a status object without authentication.
//
// The network side is UploadServer (src/core/upload, plain C++ on Boost.Asio and
// Beast); this class joins it to the settings store, the log and the password
// throttle. Password guessing is slowed per address by a LoginThrottle that
// outlives the server, so a restart forgets no lock-out. Requests refused before
// any credentials were heard are logged as one line per address and minute. start() and stop() are
// meant for one controlling thread; stop() ends within a bounded time whatever
// clients do.
class HTTPFileServer {
public:
    // Largest request body accepted (50 MiB); a longer one is answered with 413.
    static constexpr unsigned long long MAX_BODY_BYTES = UploadBody::MAX_BODY_BYTES;
    // A file part that arrives before the credentials that would allow it is
    // written at most this far; past it the request is refused as unauthenticated.
    static constexpr unsigned long long MAX_UNAUTHENTICATED_FILE_BYTES = UploadBody::MAX_UNAUTHENTICATED_FILE_BYTES;

    // The port and whether it speaks HTTPS are read here. `limits` bound what one
    // client may take. Without `clock` the server uses the process's password
    // throttle, shared by every server of the process; with one (tests) it gets a
    // throttle of its own on that clock, and counts refused requests by it too.
    explicit HTTPFileServer(ConfigManager* config, HttpLimits limits = HttpLimits(), LoginThrottle::Now clock = {});
    // A server on a given throttle (one that outlives it).
    HTTPFileServer(ConfigManager* config, HttpLimits limits, std::shared_ptr<LoginThrottle> throttle);
    ~HTTPFileServer();  // stops the server
    HTTPFileServer(const HTTPFileServer&) = delete;
    HTTPFileServer& operator=(const HTTPFileServer&) = delete;

    // True when the server now listens (it does when this returns); false when it
    // already ran, could not listen, or has no usable password (refusal()).
    bool start();
    // Why the last start() refused to open for the stored password; "" otherwise.
    QString refusal() const { return refusal_; }
    // Ends the server thread, closing every client connection; harmless when not running.
    void stop();
    // "http://localhost:{port}", or https when the server speaks HTTPS.
    QString get_url() const;
    bool is_running() const;
    int port() const { return port_; }
    bool uses_tls() const { return tls_; }
    const std::shared_ptr<LoginThrottle>& throttle() const { return throttle_; }

    // Called on the server thread with the full path of each stored upload,
    // before its client is answered (the print queue records it there). Set
    // before start().
    void set_on_stored(std::function<void(const QString& path)> on_stored) { on_stored_ = std::move(on_stored); }

    // The name under which an upload called `client_name` is stored (see upload_name.h).
    static QString sanitize_upload_name(const QString& client_name, long long now_seconds);

    // User name and password of an "Authorization: Basic ..." header value; nullopt
    // for another scheme or a value that does not decode as Base64 and UTF-8.
    static std::optional<std::pair<QString, QString>> parse_basic_auth(const std::string& header_value);

    // The credential check of the upload routes; logs a failed attempt.
    bool authenticate(const QString& user, const QString& password) const;

private:
    class Hooks;
    HTTPFileServer(ConfigManager* config, HttpLimits limits, std::shared_ptr<LoginThrottle> throttle,
                   LoginThrottle::Now clock);
    // The verdict on one attempt of `address`, counted by the throttle.
    bool check_attempt(const std::string& address, const QString& user, const QString& password);

    ConfigManager* config_;
    int port_ = 8080;
    bool tls_ = false;
    HttpLimits limits_;
    std::shared_ptr<LoginThrottle> throttle_;
    std::unique_ptr<Hooks> hooks_;
    std::unique_ptr<UploadServer> server_;
    std::atomic<bool> running_{false};
    QString refusal_;
    std::function<void(const QString& path)> on_stored_;
};
