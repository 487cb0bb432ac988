#pragma once

#include "core/http_listener.h"
#include "core/login_throttle.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class ConfigManager;
namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

// The password-protected upload server of the local network. An authenticated
// client posts a PDF (multipart part "file"); the server stores it in the watched
// folder, where the folder watcher picks it up like any other file. GET "/",
// "/ping" and "/status" answer a status object without authentication.
//
// It listens on every IPv4 interface. Requests are read by a few threads under
// the limits of HttpListener, so a slow or silent client delays nobody else;
// storing an upload is done one request at a time. Password guessing is slowed
// down per address by a LoginThrottle. start() and stop() are meant for one
// controlling thread; stop() ends within a bounded time whatever clients do.
class HTTPFileServer {
public:
    // Largest request body accepted (50 MiB); a longer one is answered with 413.
    static constexpr unsigned long long MAX_BODY_BYTES = 52428800ULL;
    // A file part that arrives before the credentials that would allow it is
    // written at most this far; past it the request is refused as unauthenticated.
    static constexpr unsigned long long MAX_UNAUTHENTICATED_FILE_BYTES = 4ULL * 1024 * 1024;
    static constexpr const char* DEFAULT_USER = "admin";

    // `limits` bound what one client may take; `clock` drives the password
    // throttle (the steady clock when empty). Both exist for tests to set.
    explicit HTTPFileServer(ConfigManager* config, HttpLimits limits = HttpLimits(), LoginThrottle::Now clock = {});
    ~HTTPFileServer();  // stops the server
    HTTPFileServer(const HTTPFileServer&) = delete;
    HTTPFileServer& operator=(const HTTPFileServer&) = delete;

    // True when the server now listens (it does when this returns); false when it
    // already ran or could not listen.
    bool start();
    // Ends every server thread, closing every client connection; harmless when not running.
    void stop();
    QString get_url() const;
    bool is_running() const;
    int port() const { return port_; }

    // The name under which an upload called `client_name` is stored (see upload_name.h).
    static QString sanitize_upload_name(const QString& client_name, long long now_seconds);

    // User name and password of an "Authorization: Basic ..." header value; nullopt
    // for another scheme or a value that does not decode as Base64 and UTF-8.
    static std::optional<std::pair<QString, QString>> parse_basic_auth(const std::string& header_value);

    // The credential check of the upload routes; logs a failed attempt.
    bool authenticate(const QString& user, const QString& password) const;

private:
    struct Impl;
    bool _serve_request(HttpConnection& connection, bool last_request);
    void _handle_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    // The verdict on one attempt of `address`, counted by the throttle.
    bool _check_attempt(const std::string& address, const QString& user, const QString& password);

    ConfigManager* config_;
    int port_ = 8080;
    HttpLimits limits_;
    LoginThrottle throttle_;
    std::unique_ptr<Impl> impl_;
    std::mutex store_mutex_;  // one upload is stored at a time
    std::atomic<bool> running_{false};
};
