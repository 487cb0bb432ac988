/*
 * Runs one accepting thread and a few workers that pass connections between them as owned
 * pointers. The accepting thread polls the connections in its local vector; one whose head is
 * complete moves to `ready_`, a worker runs the handler over it, and it goes back through
 * `returned_` to gather another head or to be drained. `mutex_` covers both queues, the handles in
 * service and the per-address counts. stop() must join the threads before it closes the listening
 * socket, which the accepting thread uses without a lock.
 */
#include "core/http_listener.h"

#include <algorithm>

namespace {

using Clock = HttpConnection::Clock;

// The accepting loop wakes at least this often, to expire deadlines and to
// notice stop() and connections that workers hand back.
constexpr std::chrono::milliseconds LOOP_SLICE{50};

const char* const TIMEOUT_REPLY = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const char* const HEAD_TOO_LARGE_REPLY =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace

HttpListener::HttpListener(HttpLimits limits, Handler handler) : limits_(limits), handler_(std::move(handler)) {}

HttpListener::~HttpListener() { stop(); }

// Starting again first stops whatever ran before. `stopping_` has to be cleared before the threads
// exist, or they would leave their loops at once. If a thread cannot be created, stop() joins
// those already running and closes the socket.
bool HttpListener::start(const std::string& address, int port, std::string* error) {
    stop();
    listener_ = platform::open_tcp_listener(address, port, error);
    if (listener_ == platform::INVALID_SOCKET_HANDLE) return false;
    stopping_.store(false);
    failed_.store(false);
    try {
        for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { worker_loop(); });
        acceptor_ = std::thread([this] { accept_loop(); });
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        stop();
        return false;
    }
    return true;
}

// The flag is set before the lock is taken, and the notify happens under it: a worker is then
// either already waiting and gets the wake-up, or has yet to test the flag and sees it. A second
// call does no harm, but a handler must not call this, because it would join its own thread.
void HttpListener::stop() {
    stopping_.store(true);
    {
        // Wakes workers waiting for work and those blocked on a client.
        std::lock_guard<std::mutex> lock(mutex_);
        for (platform::SocketHandle s : in_service_) platform::shutdown_socket(s);
        work_available_.notify_all();
    }
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) {
        if (t.joinable()) t.join();
    }
    workers_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.clear();
        returned_.clear();
        in_service_.clear();
        busy_per_address_.clear();
    }
    if (listener_ != platform::INVALID_SOCKET_HANDLE) {
        platform::close_socket(listener_);
        listener_ = platform::INVALID_SOCKET_HANDLE;
    }
}

HttpListener::Waiting HttpListener::waiting_for_next(std::unique_ptr<HttpConnection> connection, size_t served) const {
    Waiting w;
    // Bytes already read ahead belong to the next request, so the head deadline starts at once.
    // With the defaults that gives 5000 ms, against 2000 ms for a connection with nothing
    // buffered.
    w.head_started = connection->buffered() > 0;
    w.deadline = Clock::now() + (w.head_started ? limits_.head_deadline : limits_.idle_timeout);
    w.connection = std::move(connection);
    w.served = served;
    return w;
}

HttpListener::Waiting HttpListener::draining(std::unique_ptr<HttpConnection> connection) const {
    platform::shutdown_write(connection->handle());
    connection->discard_buffered();
    Waiting w;
    w.connection = std::move(connection);
    w.deadline = Clock::now() + limits_.drain_time;
    w.draining = true;
    return w;
}

void HttpListener::accept_pending(std::vector<Waiting>& waiting) {
    for (;;) {
        std::string ip;
        int port = 0;
        const platform::SocketHandle s = platform::accept_connection(listener_, &ip, &port);
        if (s == platform::INVALID_SOCKET_HANDLE) return;
        if (waiting.size() >= limits_.max_waiting_connections) {
            // The oldest connection still gathering its head makes room.
            const auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
                // The deadline decides, whatever state the connection is in. With the default
                // limit, one is dropped at 256 and the new one brings the count back to 256.
                return a.deadline < b.deadline;
            });
            waiting.erase(oldest);
        }
        waiting.push_back(waiting_for_next(std::make_unique<HttpConnection>(s, ip, port, &stopping_), 0));
    }
}

bool HttpListener::try_dispatch(Waiting& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count covers queued jobs as well as running ones. At a limit of 2, a third complete head
    // from the same address stays in `waiting` and is tried again on the next round. Success
    // leaves `entry.connection` null, which is how accept_loop() knows to remove the entry.
    int& busy = busy_per_address_[entry.connection->peer_ip()];
    if (busy >= limits_.workers_per_address) return false;
    ++busy;
    in_service_.insert(entry.connection->handle());
    ready_.push_back(Ready{std::move(entry.connection), entry.served});
    work_available_.notify_one();
    return true;
}

void HttpListener::take_back_returned(std::vector<Waiting>& waiting) {
    std::vector<Ready> back;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        back.swap(returned_);
    }
    for (Ready& r : back)
        waiting.push_back(r.keep ? waiting_for_next(std::move(r.connection), r.served) : draining(std::move(r.connection)));
}

void HttpListener::accept_loop() {
    std::vector<Waiting> waiting;
    std::vector<platform::SocketWait> waits;
    while (!stopping_.load()) {
        take_back_returned(waiting);

        // Heads that are complete go to a worker as soon as their address has one free.
        for (Waiting& w : waiting) {
            if (!w.draining && w.connection->has_complete_head()) try_dispatch(w);
        }
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return !w.connection; }),
                      waiting.end());

        waits.assign(1, platform::SocketWait{listener_, false, false});
        std::vector<size_t> polled;  // index into `waits` of each waiting connection, 0 = not polled
        Clock::time_point next = Clock::now() + LOOP_SLICE;
        for (const Waiting& w : waiting) {
            // A complete head only waits for a worker; its socket needs no reading.
            if (!w.draining && w.connection->has_complete_head()) {
                polled.push_back(0);
            } else {
                polled.push_back(waits.size());
                waits.push_back(platform::SocketWait{w.connection->handle(), false, false});
            }
            next = std::min(next, w.deadline);
        }
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // A deadline already past would give a negative time-out, so it is raised to 0. A failed
        // wait ends this loop alone: healthy() turns false and the workers stay until stop().
        if (platform::wait_sockets(waits, static_cast<int>(std::max<long long>(0, timeout.count()))) < 0) {
            failed_.store(true);
            break;
        }

        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            if (polled[i] != 0 && waits[polled[i]].ready) {
                if (!w.connection->read_available(limits_.max_head_bytes)) {
                    w.connection.reset();  // the client went away (or, draining, has read the reply)
                    continue;
                }
                if (w.draining) {
                    w.connection->discard_buffered();
                    continue;
                }
                if (!w.head_started && w.connection->buffered() > 0) {
                    // The whole head is due within head_deadline of its first byte.
                    w.head_started = true;
                    w.deadline = now + limits_.head_deadline;
                }
                // Bytes beyond the limit are accepted once the head is complete, since they can be
                // the start of the body. At the default limit, 16385 bytes without a complete head
                // get the 431 reply.
                if (!w.connection->has_complete_head() && w.connection->buffered() > limits_.max_head_bytes) {
                    w.connection->send_now(HEAD_TOO_LARGE_REPLY);
                    w = draining(std::move(w.connection));
                    continue;
                }
            }
            // A complete head still waiting for a worker is held to the same deadline. An idle
            // connection closes without a reply, since no request has begun on it.
            if (now >= w.deadline) {
                if (w.head_started && !w.draining) w.connection->send_now(TIMEOUT_REPLY);
                w.connection.reset();
            }
        }
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return !w.connection; }),
                      waiting.end());
        // Accepting comes last because it adds and erases entries, while `polled` matches
        // `waiting` by position.
        if (waits[0].ready) accept_pending(waiting);
    }
    // Dropping the waiting connections closes their sockets.
}

void HttpListener::worker_loop() {
    for (;;) {
        Ready job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_available_.wait(lock, [this] { return stopping_.load() || !ready_.empty(); });
            if (stopping_.load()) return;
            job = std::move(ready_.front());
            ready_.erase(ready_.begin());
        }
        HttpConnection& c = *job.connection;
        // A body of unknown length (chunked) gets the time of the largest one.
        unsigned long long length = std::min(c.head_content_length(), limits_.max_body_bytes);
        if (length == 0) length = limits_.max_body_bytes;
        // The length was capped above, so under the default cap a huge Content-Length cannot
        // overflow the product. With the defaults 1048576 bytes give 2000 ms, 17 seconds in all
        // with `body_base`; the largest body gives 100000 ms, or 115 seconds.
        const auto body_time = std::chrono::milliseconds(length * 1000 / std::max(1ULL, limits_.body_min_bytes_per_sec));
        c.set_limits(limits_.read_timeout, limits_.write_timeout, Clock::now() + limits_.body_base + body_time);
        c.reset_for_next_request();
        ++job.served;
        bool keep = false;
        {
            HttpConnection::Serving serving(&c);
            try {
                keep = handler_(c, job.served >= limits_.max_requests_per_connection);
            } catch (...) {
                keep = false;  // the handler answers its own failures; anything else ends the connection
            }
        }
        keep = keep && !c.closing_after_reply();
        std::lock_guard<std::mutex> lock(mutex_);
        // `c` refers to the connection that `job` owns, so this bookkeeping comes before `job`
        // gives it up. Counts that reach zero are erased, which keeps the map from growing with
        // each address seen.
        in_service_.erase(c.handle());
        auto busy = busy_per_address_.find(c.peer_ip());
        if (busy != busy_per_address_.end() && --busy->second <= 0) busy_per_address_.erase(busy);
        // Kept alive, or drained before it closes; a stopping server closes it here,
        // while the lock keeps stop() off its socket.
        job.keep = keep;
        if (!stopping_.load()) returned_.push_back(std::move(job));
        job.connection.reset();
    }
}
