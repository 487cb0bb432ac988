#pragma once

#include "core/upload/net/http_limits.h"

#include <memory>
#include <optional>
#include <string>

class UploadHooks;

// The server's certificate (chain) and private key, both PEM, for HTTPS.
struct UploadTls {
    std::string certificate_pem;
    std::string private_key_pem;
};

// The network side of the upload server, in plain C++ on Boost.Asio and
// Boost.Beast: one event-loop thread accepts connections on every IPv4
// interface, parses requests with Beast's parser and serves the routes of
// UploadRoutes. Every wait is a deadline on that loop (HttpLimits), so a slow,
// silent or hostile client holds nothing but its own socket; uploads are stored
// one at a time because the loop does everything.
//
// With `tls` the port speaks HTTPS only (TLS 1.2 and later): the same routes,
// limits and deadlines, the TLS handshake included in the time a request head
// gets; a plain-HTTP request there is answered 400 in plain text.
//
// start() returns once the socket listens; stop() ends the thread and closes
// every client connection at once, whatever clients do.
class UploadServer {
public:
    UploadServer(HttpLimits limits, UploadHooks& hooks, int port, std::optional<UploadTls> tls = std::nullopt);
    ~UploadServer();  // stops
    UploadServer(const UploadServer&) = delete;
    UploadServer& operator=(const UploadServer&) = delete;

    // False, with the reason in `error`, when the port cannot be bound or the TLS
    // certificate and key do not load.
    bool start(std::string* error);
    void stop();
    bool running() const;

    struct Impl;  // the event loop and its connections, in the .cpp

private:
    std::unique_ptr<Impl> impl_;
};
