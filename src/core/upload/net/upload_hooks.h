#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

// What the upload server asks of the program around it: settings, the credential
// check with its password throttle, the stored file name, and the log. Every text
// is UTF-8 and may come from a client: the implementation escapes what it logs.
// All calls come from the server's event-loop thread, but for the last
// on_tick, which comes from the thread that stops the server.
class UploadHooks {
public:
    virtual ~UploadHooks() = default;

    // The folder uploads are stored in ("" when none is configured).
    virtual std::string watched_folder() = 0;

    // User name and password of an Authorization header value of scheme Basic;
    // nothing for another scheme or a value that does not decode.
    virtual std::optional<std::pair<std::string, std::string>> basic_credentials(const std::string& header) = 0;
    // How long `address` must still wait before its credentials are heard (zero: now).
    virtual std::chrono::milliseconds lockout_left(const std::string& address) = 0;
    // The verdict on one attempt from `address`; counted by the throttle, a failure logged.
    virtual bool check_credentials(const std::string& address, const std::string& user, const std::string& password) = 0;

    // The name an upload called `client_name` is stored under.
    virtual std::string stored_name(const std::string& client_name) = 0;

    // Log records. A request is logged once its credentials are heard.
    virtual void on_request(const std::string& method, const std::string& path) = 0;
    // The upload is stored as `stored_path` (its data on the disk); the client
    // is answered when this returns.
    virtual void on_stored(const std::string& stored_name, const std::string& stored_path) = 0;
    // `detail` may name server paths: it goes to the log, never to the client.
    virtual void on_store_failed(const std::string& detail) = 0;
    virtual void on_body_too_large() = 0;
    // A request from `address` refused with `status` before any credentials of
    // it were heard (unknown path or method, a bad or late head, an upload without
    // credentials, a locked-out address). Counted, not logged one by one.
    virtual void on_refused(const std::string& address, int status) = 0;
    // Every HttpLimits::tick_interval while serving, and once with `final` when
    // the server stops: the moment to log what was counted.
    virtual void on_tick(bool final) = 0;
    virtual void on_error(const std::string& what) = 0;
};
