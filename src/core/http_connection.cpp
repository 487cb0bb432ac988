/*
 * Wraps one client socket as a buffered stream with time limits. Received bytes are kept in
 * buffer_, where offset_ marks the first unread one; read_available adds to them ahead of parsing,
 * and read() consumes them before fill() goes to the socket again. Waiting is done in wait_ready,
 * which combines a timeout, a deadline and the server's stop flag. The object owns the socket and
 * closes it on destruction.
 */
#include "core/http_connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// The longest single wait; a stopping server is noticed at least this often.
constexpr std::chrono::milliseconds WAIT_SLICE{100};
constexpr size_t READ_CHUNK = 16384;

// One pointer per thread, set while a Serving object lives. Serving resets it to null instead of
// restoring an earlier value, so these objects must not be nested on a thread.
thread_local HttpConnection* t_current = nullptr;

}  // namespace

HttpConnection::HttpConnection(platform::SocketHandle socket, std::string peer_ip, int peer_port,
                               const std::atomic<bool>* stopping)
    : socket_(socket), peer_ip_(std::move(peer_ip)), peer_port_(peer_port), stopping_(stopping) {}

HttpConnection::~HttpConnection() {
    if (socket_ != platform::INVALID_SOCKET_HANDLE) platform::close_socket(socket_);
}

HttpConnection* HttpConnection::current() { return t_current; }

HttpConnection::Serving::Serving(HttpConnection* connection) { t_current = connection; }
HttpConnection::Serving::~Serving() { t_current = nullptr; }

// Takes what the socket has ready without waiting. Unread bytes are moved to the front first, so
// the buffer does not keep consumed data.
bool HttpConnection::read_available(size_t max_buffered) {
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    char chunk[READ_CHUNK];
    for (;;) {
        const long n = platform::receive_some(socket_, chunk, sizeof(chunk));
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            // A short read is taken as a drained socket. The limit is tested after appending, so
            // it can be passed by up to one chunk: with a limit of 20000, two full chunks leave
            // 32768 bytes.
            if (static_cast<size_t>(n) < sizeof(chunk) || buffer_.size() > max_buffered) return true;
            continue;
        }
        return n == platform::SOCKET_WOULD_BLOCK;
    }
}

bool HttpConnection::has_complete_head() const {
    return buffer_.find("\r\n\r\n", offset_) != std::string::npos;
}

// Returns 0 for an incomplete head, a missing header or a malformed number, so 0 does not prove
// that there is no body.
unsigned long long HttpConnection::head_content_length() const {
    const size_t end = buffer_.find("\r\n\r\n", offset_);
    if (end == std::string::npos) return 0;
    // The two extra characters keep the line end of the last header, so that the digits are
    // followed by \r there too.
    std::string head = buffer_.substr(offset_, end - offset_ + 2);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    unsigned long long value = 0;
    // 17 is the length of the search text, including its leading line break, which ties the match
    // to the start of a header line.
    for (size_t i = at + 17; i < head.size() && head[i] != '\r'; ++i) {
        if (head[i] == ' ' || head[i] == '\t') continue;
        // Testing the value before multiplying keeps it far below the 64-bit limit.
        if (head[i] < '0' || head[i] > '9' || value > (1ULL << 50)) return 0;
        value = value * 10 + static_cast<unsigned long long>(head[i] - '0');
    }
    return value;
}

// Makes one attempt and drops the result, so part or all of the bytes may stay unsent; write() is
// the call that waits and retries.
void HttpConnection::send_now(const std::string& bytes) {
    platform::send_some(socket_, bytes.data(), bytes.size());
}

void HttpConnection::set_limits(std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                                Clock::time_point read_deadline) {
    read_timeout_ = read_timeout;
    write_timeout_ = write_timeout;
    read_deadline_ = read_deadline;
}

bool HttpConnection::wait_ready(bool for_write, std::chrono::milliseconds timeout, Clock::time_point deadline) const {
    // The earlier of the two limits wins. A timeout of 250 ms is waited in slices of about 100,
    // 100 and 50 ms, with the stop flag checked before each.
    const Clock::time_point until = std::min(deadline, Clock::now() + timeout);
    std::vector<platform::SocketWait> waits(1);
    waits[0].socket = socket_;
    waits[0].want_write = for_write;
    for (;;) {
        if (stopping_ && stopping_->load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        const int n = platform::wait_sockets(waits, static_cast<int>(std::min(left, WAIT_SLICE).count()));
        if (n < 0) return false;
        if (n > 0 && waits[0].ready) return true;
    }
}

bool HttpConnection::is_readable() const {
    // Buffered bytes count first: the whole request may already be here, and waiting on the socket
    // would then time out.
    return buffered() > 0 || wait_ready(false, read_timeout_, read_deadline_);
}

bool HttpConnection::is_writable() const {
    return wait_ready(true, write_timeout_, Clock::time_point::max());
}

// Discards the buffer, so it may be called only when nothing is unread.
bool HttpConnection::fill() {
    buffer_.clear();
    offset_ = 0;
    char chunk[READ_CHUNK];
    for (;;) {
        if (!wait_ready(false, read_timeout_, read_deadline_)) return false;
        const long n = platform::receive_some(socket_, chunk, sizeof(chunk));
        if (n > 0) {
            buffer_.assign(chunk, static_cast<size_t>(n));
            return true;
        }
        // A socket reported ready may still have nothing to give; the loop then waits again with a
        // fresh timeout, while read_deadline_ bounds the total.
        if (n != platform::SOCKET_WOULD_BLOCK) return false;
    }
}

// May return fewer bytes than asked, since it hands out only what is buffered. A timeout, a
// stopping server and a closed connection all give -1.
ssize_t HttpConnection::read(char* ptr, size_t size) {
    if (buffered() == 0 && !fill()) return -1;
    const size_t n = std::min(size, buffered());
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t HttpConnection::write(const char* ptr, size_t size) {
    size_t done = 0;
    while (done < size) {
        const long n = platform::send_some(socket_, ptr + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == platform::SOCKET_WOULD_BLOCK) {
            // Each stall gets a full write timeout and there is no overall deadline, so a slow
            // client that keeps accepting data is not cut off. After -1, part of the data may
            // already have been sent.
            if (!wait_ready(true, write_timeout_, Clock::time_point::max())) return -1;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = peer_ip_;
    port = peer_port_;
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    platform::local_endpoint(socket_, &ip, &port);
}
