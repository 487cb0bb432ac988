#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
// One server thread serves every request, one at a time. It listens on every
// IPv4 interface. start() and stop() are meant for one controlling thread.
class HTTPFileServer {
public:
    // Largest request body accepted (50 MiB); a longer one is answered with 413.
    static constexpr unsigned long long MAX_BODY_BYTES = 52428800ULL;
    // How long the single server thread waits for a client before giving up:
    // per read while a request arrives, and for the first/next request on an
    // open connection. An idle connection therefore blocks others at most
    // KEEP_ALIVE_TIMEOUT_SEC, a stalled request at most READ_TIMEOUT_SEC per read.
    static constexpr int READ_TIMEOUT_SEC = 5;
    static constexpr int WRITE_TIMEOUT_SEC = 5;
    static constexpr int KEEP_ALIVE_TIMEOUT_SEC = 1;
    static constexpr int KEEP_ALIVE_MAX_COUNT = 100;
    static constexpr const char* DEFAULT_USER = "admin";

    explicit HTTPFileServer(ConfigManager* config);
    ~HTTPFileServer();  // stops the server
    HTTPFileServer(const HTTPFileServer&) = delete;
    HTTPFileServer& operator=(const HTTPFileServer&) = delete;

    // True when the server now listens; false when it already ran or could not listen.
    bool start();
    // Ends the serving loop and waits for it; harmless when not running.
    void stop();
    QString get_url() const;
    bool is_running() const { return running_.load(); }
    int port() const { return port_; }

    // The name under which an upload called `client_name` is stored: ASCII letters,
    // digits, "_", "." and "-" only, no Windows device name, with fallbacks for
    // names that sanitise away. `now_seconds` names the last-resort "upload_{s}.pdf".
    static QString sanitize_upload_name(const QString& client_name, long long now_seconds);

    // User name and password of an "Authorization: Basic ..." header value; nullopt
    // for another scheme or a value that does not decode as Base64 and UTF-8.
    static std::optional<std::pair<QString, QString>> parse_basic_auth(const std::string& header_value);

    // The credential check of the upload routes; logs a failed attempt.
    bool authenticate(const QString& user, const QString& password) const;

private:
    struct Impl;
    void _serve_loop();
    void _handle_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

    ConfigManager* config_;
    int port_ = 8080;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};
