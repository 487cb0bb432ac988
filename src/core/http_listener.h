#pragma once

#include "core/http_connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// How long and how much a client of the upload server may take.
struct HttpLimits {
    // A request head (request line and headers) must be complete this long after
    // its first byte arrived, in total, however the client spreads its bytes.
    std::chrono::milliseconds head_deadline{5000};
    // A connection that sends nothing (new, or between two requests) is closed after this.
    std::chrono::milliseconds idle_timeout{2000};
    // After a final reply: how long what the client still sends is read and dropped.
    std::chrono::milliseconds drain_time{1000};
    // While a body arrives or a reply leaves: the longest pause between two socket operations.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    // The whole body must arrive within body_base plus its length at body_min_rate.
    std::chrono::milliseconds body_base{15000};
    unsigned long long body_min_bytes_per_sec = 512 * 1024;
    unsigned long long max_body_bytes = 52428800ULL;
    size_t max_head_bytes = 16384;
    // Connections gathering a request head; past this the oldest one is dropped.
    size_t max_waiting_connections = 256;
    // Requests read and answered at the same time, and of them from one address.
    int workers = 4;
    int workers_per_address = 2;
    size_t max_requests_per_connection = 100;
};

// The accepting side of the upload server. One thread accepts connections and
// gathers each request head without blocking, under the limits above, so that a
// slow or silent client holds nothing but its own socket. A complete head goes to
// one of a few worker threads, which run `Handler` over the connection (parse,
// read the body, reply). A connection kept alive comes back to gather its next head.
//
// start() returns once the socket listens; stop() ends every thread and closes
// every client socket within a bounded time, whatever clients do.
class HttpListener {
public:
    // Serves one request on `connection`; true when the connection may carry another.
    using Handler = std::function<bool(HttpConnection& connection, bool last_request)>;

    HttpListener(HttpLimits limits, Handler handler);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Listens on `address`:`port` and starts the threads; false with `error` set
    // when the port cannot be bound.
    bool start(const std::string& address, int port, std::string* error);
    void stop();
    // False once the accepting loop failed on its own.
    bool healthy() const { return !failed_.load(); }

private:
    struct Waiting {
        std::unique_ptr<HttpConnection> connection;
        HttpConnection::Clock::time_point deadline;
        bool head_started = false;
        // Answered and closing: what the client still sends is read and dropped
        // until it closes too, so that the reply is not lost to a reset.
        bool draining = false;
        size_t served = 0;
    };
    struct Ready {
        std::unique_ptr<HttpConnection> connection;
        size_t served = 0;
        bool keep = false;
    };

    void accept_loop();
    void worker_loop();
    void accept_pending(std::vector<Waiting>& waiting);
    bool try_dispatch(Waiting& entry);
    void take_back_returned(std::vector<Waiting>& waiting);
    Waiting waiting_for_next(std::unique_ptr<HttpConnection> connection, size_t served) const;
    Waiting draining(std::unique_ptr<HttpConnection> connection) const;

    const HttpLimits limits_;
    const Handler handler_;
    platform::SocketHandle listener_ = platform::INVALID_SOCKET_HANDLE;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable work_available_;
    std::vector<Ready> ready_;
    std::vector<Ready> returned_;  // back from a worker: kept alive or to be drained
    std::set<platform::SocketHandle> in_service_;
    std::map<std::string, int> busy_per_address_;
};
