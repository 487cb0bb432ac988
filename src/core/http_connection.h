#pragma once

#include "platform/listen_socket.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

// One client connection of the upload server: its socket, the bytes read ahead
// of the request parser, and the limits that bound every wait on it. It is the
// stream the HTTP framework parses requests from and writes replies to.
//
// No wait on a connection lasts longer than its read or write time-out, none
// goes past the connection's deadline, and every wait ends within a tenth of a
// second once the server stops, whatever the client does.
class HttpConnection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    HttpConnection(platform::SocketHandle socket, std::string peer_ip, int peer_port,
                   const std::atomic<bool>* stopping);
    ~HttpConnection() override;  // closes the socket
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    platform::SocketHandle handle() const { return socket_; }
    const std::string& peer_ip() const { return peer_ip_; }

    // ---- Gathering a request head without blocking (the accepting thread) ----
    // Takes what the socket holds now, stopping once more than `max_buffered`
    // bytes are read ahead; false when the peer closed or failed.
    bool read_available(size_t max_buffered);
    // The read-ahead holds a whole request head (request line and headers).
    bool has_complete_head() const;
    // Bytes read ahead and not yet parsed.
    size_t buffered() const { return buffer_.size() - offset_; }
    // The Content-Length of the buffered request head, 0 when it has none.
    unsigned long long head_content_length() const;
    // Sends a short reply if the socket takes it at once; for refusals before closing.
    void send_now(const std::string& bytes);
    // Drops what was read ahead (for a connection that is only drained before closing).
    void discard_buffered() {
        buffer_.clear();
        offset_ = 0;
    }

    // ---- Serving one request (a worker thread) ----
    void set_limits(std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                    Clock::time_point read_deadline);
    // The reply asks the client to close, so no further request is read from it.
    void close_after_reply() { close_after_reply_ = true; }
    bool closing_after_reply() const { return close_after_reply_; }
    void reset_for_next_request() { close_after_reply_ = false; }

    // The connection the calling worker thread is serving, or nullptr.
    static HttpConnection* current();
    // Marks `connection` as the calling thread's current one for its lifetime.
    class Serving {
    public:
        explicit Serving(HttpConnection* connection);
        ~Serving();
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;
    };

    // httplib::Stream
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return static_cast<socket_t>(socket_); }

private:
    // Waits until the socket can be read (or written); false on time-out, past
    // `deadline`, or when the server stops.
    bool wait_ready(bool for_write, std::chrono::milliseconds timeout, Clock::time_point deadline) const;
    bool fill();

    platform::SocketHandle socket_;
    std::string peer_ip_;
    int peer_port_;
    const std::atomic<bool>* stopping_;
    std::string buffer_;
    size_t offset_ = 0;
    std::chrono::milliseconds read_timeout_{5000};
    std::chrono::milliseconds write_timeout_{5000};
    Clock::time_point read_deadline_ = Clock::time_point::max();
    bool close_after_reply_ = false;
};
