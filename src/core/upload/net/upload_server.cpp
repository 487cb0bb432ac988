#include "core/upload/net/upload_server.h"

#include "core/upload/net/request_parser.h"
#include "core/upload/net/upload_hooks.h"
#include "core/upload/net/upload_routes.h"
#include "platform/listen_socket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <thread>
#include <type_traits>

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using upload_detail::RequestParser;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::size_t READ_CHUNK = 16384;
const char* const CONTINUE_REPLY = "HTTP/1.1 100 Continue\r\n\r\n";

using TlsStream = ssl::stream<tcp::socket>;

// What the server's connection list sees of a connection, whatever its transport.
class Connection {
public:
    virtual ~Connection() = default;
    virtual const std::string& address() const = 0;
    // A connection that is not carrying an accepted upload may be dropped to make room.
    virtual bool evictable() const = 0;
    virtual void close() = 0;
};

}  // namespace

struct UploadServer::Impl {
    Impl(HttpLimits l, UploadHooks& h, int p, std::optional<UploadTls> t)
        : limits(l), hooks(h), port(p), routes(h, p), tls_identity(std::move(t)) {}

    const HttpLimits limits;
    UploadHooks& hooks;
    const int port;
    UploadRoutes routes;
    const std::optional<UploadTls> tls_identity;

    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> accept_pause;
    std::unique_ptr<asio::steady_timer> tick;
    std::unique_ptr<ssl::context> tls;  // set while serving HTTPS
    std::thread thread;
    std::atomic<bool> running{false};

    // Open connections, oldest first, and how many each address holds (event-loop thread only).
    std::list<Connection*> sessions;
    std::map<std::string, std::size_t> per_address;

    void accept();
    void tick_later();
    void admit(tcp::socket socket);
    bool make_room(const std::string& address);
    bool drop_oldest_evictable(const std::string* of_address);
    template <class Stream, class... StreamArgs>
    void open_session(std::string address, StreamArgs&&... args);
};

namespace {

// The TCP socket under a stream: the stream itself for plain HTTP, the layer
// below TLS for HTTPS.
tcp::socket& socket_of(tcp::socket& s) { return s; }
tcp::socket& socket_of(TlsStream& s) { return s.next_layer(); }

// One client connection: reads requests, answers them, and holds every deadline.
// `Stream` is the plain socket or a TLS stream over it; everything above the
// bytes (routes, limits, deadlines, the connection caps) is the same for both.
// On a TLS connection the first bytes are looked at before the handshake: a
// client that speaks plain HTTP to the HTTPS port gets a short 400 in plain text.
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool TLS = std::is_same_v<Stream, TlsStream>;

public:
    template <class... StreamArgs>
    Session(UploadServer::Impl& server, std::string address, StreamArgs&&... stream_args)
        : server_(server), limits_(server.limits), stream_(std::forward<StreamArgs>(stream_args)...),
          timer_(stream_.get_executor()), address_(std::move(address)) {}

    ~Session() override { close(); }

    const std::string& address() const override { return address_; }

    bool evictable() const override {
        if (phase_ == Phase::Body) return !(body_ && body_->authenticated());
        return phase_ == Phase::Detect || phase_ == Phase::Handshake || phase_ == Phase::Idle ||
               phase_ == Phase::Head || phase_ == Phase::Draining;
    }

    void registered(std::list<Connection*>::iterator at) {
        at_ = at;
        listed_ = true;
    }

    void start() {
        if constexpr (TLS) {
            detect();
        } else {
            new_request();
            read();
        }
        arm();
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        socket().shutdown(tcp::socket::shutdown_both, ec);
        socket().close(ec);
        timer_.cancel();
        body_.reset();  // an unfinished upload leaves no file
        if (listed_) {
            server_.sessions.erase(at_);
            auto it = server_.per_address.find(address_);
            if (it != server_.per_address.end() && --it->second == 0) server_.per_address.erase(it);
            listed_ = false;
        }
    }

private:
    // Detect and Handshake come before the first request of a TLS connection.
    enum class Phase { Detect, Handshake, Idle, Head, Body, Continue, Writing, Draining };

    std::shared_ptr<Session> self() { return this->shared_from_this(); }
    tcp::socket& socket() { return socket_of(stream_); }

    // Bytes go through TLS once its handshake is done; before that (and always on
    // a plain connection) straight through the socket.
    template <class Handler>
    void read_some(Handler&& handler) {
        if constexpr (TLS) {
            if (tls_up_) return stream_.async_read_some(buffer_.prepare(READ_CHUNK), std::forward<Handler>(handler));
        }
        socket().async_read_some(buffer_.prepare(READ_CHUNK), std::forward<Handler>(handler));
    }
    template <class Handler>
    void write(asio::const_buffer bytes, Handler&& handler) {
        if constexpr (TLS) {
            if (tls_up_) return asio::async_write(stream_, bytes, std::forward<Handler>(handler));
        }
        asio::async_write(socket(), bytes, std::forward<Handler>(handler));
    }

    // TLS: the first bytes tell a TLS ClientHello from anything else. They must
    // come as soon as a request would (idle deadline), the handshake must be done
    // as soon as a request head would be (head deadline).
    void detect() {
        phase_ = Phase::Detect;
        idle_start_ = Clock::now();
        boost::beast::async_detect_ssl(socket(), buffer_, [self = self()](const error_code& ec, bool is_tls) {
            self->on_detected(ec, is_tls);
        });
    }

    void on_detected(const error_code& ec, bool is_tls) {
        if (closed_) return;
        if (ec) return close();
        if (!is_tls) {
            HttpReply r;
            r.status = 400;
            r.content_type = "text/plain; charset=utf-8";
            r.body = "This port speaks HTTPS only: use https://\n";
            r.close = true;
            return reply(std::move(r));
        }
        if constexpr (TLS) {
            phase_ = Phase::Handshake;
            head_start_ = Clock::now();
            arm();
            stream_.async_handshake(ssl::stream_base::server, buffer_.data(),
                                    [self = self()](const error_code& e, std::size_t used) { self->on_handshake(e, used); });
        }
    }

    void on_handshake(const error_code& ec, std::size_t used) {
        if (closed_) return;
        if (ec) return close();  // not TLS after all, or a client that does not trust us: nothing to answer
        buffer_.consume(used);
        // Whatever follows the handshake arrives through TLS; raw bytes left here would be read as HTTP.
        if (buffer_.size() > 0) return close();
        tls_up_ = true;
        new_request();
        read();
        arm();
    }

    void new_request() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.max_head_bytes));
        // Counted by UploadBody, chunked or not (no limit here: boost::none is refused by 1.74).
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        body_.reset();
        const Clock::time_point now = Clock::now();
        if (buffer_.size() > 0) {
            phase_ = Phase::Head;
            head_start_ = now;
        } else {
            phase_ = Phase::Idle;
            idle_start_ = now;
        }
    }

    Clock::time_point deadline() const {
        switch (phase_) {
            case Phase::Detect:
            case Phase::Idle: return idle_start_ + limits_.idle_timeout;
            case Phase::Handshake:
            case Phase::Head: return head_start_ + limits_.head_deadline;
            case Phase::Body: {
                Clock::time_point d = last_byte_ + limits_.read_timeout;
                // The running rate: body_bytes_ must have come by body_start_ + bytes / rate.
                const auto earned = std::chrono::milliseconds(
                    body_bytes_ * 1000ULL / std::max<unsigned long long>(1, limits_.body_min_bytes_per_sec));
                d = std::min(d, body_start_ + std::max<std::chrono::milliseconds>(limits_.body_grace, earned));
                if (!(body_ && body_->authenticated())) d = std::min(d, body_start_ + limits_.unauthenticated_body_time);
                return d;
            }
            case Phase::Continue:
            case Phase::Writing: return write_start_ + limits_.write_timeout;
            case Phase::Draining: return drain_start_ + limits_.drain_time;
        }
        return Clock::now();
    }

    // One timer wait is outstanding at most; it is moved only when a deadline
    // comes closer, and otherwise re-armed when it fires early.
    void arm() {
        if (closed_) return;
        const Clock::time_point d = deadline();
        if (timer_waiting_) {
            if (d < timer_.expiry()) timer_.expires_at(d);  // the pending wait ends and re-arms
            return;
        }
        timer_.expires_at(d);
        timer_waiting_ = true;
        timer_.async_wait([self = self()](const error_code& ec) { self->on_timer(ec); });
    }

    void on_timer(const error_code& ec) {
        timer_waiting_ = false;
        if (closed_) return;
        if (ec != asio::error::operation_aborted && Clock::now() >= deadline()) return expire();
        arm();
    }

    void expire() {
        switch (phase_) {
            case Phase::Head: return reply(HttpReply::empty(408));
            case Phase::Body: {
                HttpReply r = body_->timed_out();
                r.close = true;
                return reply(std::move(r));
            }
            // Silent, a TLS handshake not finished, a reply that does not leave, or drained enough.
            default: return close();
        }
    }

    void read() {
        if (reading_ || closed_) return;
        reading_ = true;
        read_some([self = self()](const error_code& ec, std::size_t n) { self->on_read(ec, n); });
    }

    void on_read(const error_code& ec, std::size_t n) {
        reading_ = false;
        if (closed_) return;
        if (ec) return close();  // the client went away: an unfinished upload is dropped
        buffer_.commit(n);
        const Clock::time_point now = Clock::now();
        last_byte_ = now;
        switch (phase_) {
            case Phase::Draining:
                buffer_.consume(buffer_.size());
                read();
                return;
            case Phase::Idle:
                phase_ = Phase::Head;
                head_start_ = now;
                break;
            case Phase::Body:
                body_bytes_ += n;
                break;
            default:
                break;
        }
        process();
    }

    // Parses what the buffer holds and acts on it; reads more when the parser needs it.
    void process() {
        while (!closed_ && (phase_ == Phase::Head || phase_ == Phase::Body)) {
            error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (phase_ == Phase::Body && parser_->body_stopped) return reply(body_->finish(false));
            if (ec == http::error::need_more) {
                break;
            }
            if (ec) {
                if (phase_ == Phase::Body) return reply(body_->finish(false));
                return reply(HttpReply::empty(ec == http::error::header_limit ? 431 : 400));
            }
            if (phase_ == Phase::Head) {
                if (!parser_->is_header_done()) break;
                if (!on_head()) return;
                continue;
            }
            if (parser_->is_done()) return reply(body_->finish(true));
            if (buffer_.size() == 0) break;
        }
        if (!closed_ && (phase_ == Phase::Head || phase_ == Phase::Body || phase_ == Phase::Idle)) {
            read();
            arm();
        }
    }

    // The head is complete: answer it at once, or start reading its body. False
    // when a reply is on its way.
    bool on_head() {
        RequestHead& head = parser_->head;
        if (const auto length = parser_->content_length()) head.content_length = *length;
        head.chunked = parser_->chunked();
        keep_alive_ = parser_->keep_alive() && served_ + 1 < limits_.max_requests_per_connection;
        UploadRoutes::Decision d = server_.routes.on_head(head, address_);
        if (d.reply) {
            reply(std::move(*d.reply));
            return false;
        }
        body_ = std::move(d.body);
        phase_ = Phase::Body;
        body_start_ = last_byte_ = Clock::now();
        body_bytes_ = buffer_.size();
        parser_->eager(true);
        UploadBody* body = body_.get();
        parser_->on_body = [body](const char* data, std::size_t n) { return body->feed(data, n); };
        if (parser_->is_done()) {  // no body at all
            reply(body_->finish(true));
            return false;
        }
        if (parser_->expect_continue && buffer_.size() == 0) {
            send_continue();
            return false;
        }
        return true;
    }

    void send_continue() {
        phase_ = Phase::Continue;
        write_start_ = Clock::now();
        arm();
        write(asio::buffer(CONTINUE_REPLY, std::char_traits<char>::length(CONTINUE_REPLY)),
              [self = self()](const error_code& ec, std::size_t) {
                  if (self->closed_) return;
                  if (ec) return self->close();
                  self->phase_ = Phase::Body;
                  self->body_start_ = self->last_byte_ = Clock::now();
                  self->process();
              });
    }

    void reply(HttpReply r) {
        if (closed_) return;
        if (r.status >= 400 && !r.credentials_heard) server_.hooks.on_refused(address_, r.status);
        // A final reply while the body is still arriving ends the connection.
        if (phase_ == Phase::Body && !parser_->is_done()) r.close = true;
        close_after_ = r.close || !keep_alive_;
        phase_ = Phase::Writing;
        write_start_ = Clock::now();
        out_ = r.serialize(!close_after_);
        arm();
        write(asio::buffer(out_), [self = self()](const error_code& ec, std::size_t) { self->on_written(ec); });
    }

    void on_written(const error_code& ec) {
        if (closed_) return;
        if (ec) return close();
        body_.reset();
        ++served_;
        if (close_after_) {
            // What the client still sends is read and dropped for a moment, so that
            // the reply is not lost to a reset; the client sees the end of it.
            error_code ignored;
            socket().shutdown(tcp::socket::shutdown_send, ignored);
            phase_ = Phase::Draining;
            drain_start_ = Clock::now();
            buffer_.consume(buffer_.size());
            read();
            arm();
            return;
        }
        new_request();
        if (phase_ == Phase::Head) return process();
        read();
        arm();
    }

    UploadServer::Impl& server_;
    const HttpLimits& limits_;
    Stream stream_;
    asio::steady_timer timer_;
    std::string address_;
    std::list<Connection*>::iterator at_;
    bool listed_ = false;

    boost::beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::unique_ptr<UploadBody> body_;
    std::string out_;
    Phase phase_ = Phase::Idle;
    Clock::time_point idle_start_, head_start_, body_start_, last_byte_, write_start_, drain_start_;
    unsigned long long body_bytes_ = 0;
    std::size_t served_ = 0;
    bool keep_alive_ = true;
    bool close_after_ = false;
    bool reading_ = false;
    bool timer_waiting_ = false;
    bool tls_up_ = false;
    bool closed_ = false;
};

}  // namespace

// ---- Accepting -----------------------------------------------------------------

void UploadServer::Impl::accept() {
    acceptor->async_accept([this](const error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        if (ec) {
            // Out of descriptors or memory: pause a moment instead of spinning.
            hooks.on_error("accept: " + ec.message());
            accept_pause->expires_after(std::chrono::milliseconds(100));
            accept_pause->async_wait([this](const error_code& e) {
                if (!e) accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void UploadServer::Impl::tick_later() {
    tick->expires_after(limits.tick_interval);
    tick->async_wait([this](const error_code& ec) {
        if (ec) return;
        hooks.on_tick(false);
        tick_later();
    });
}

// The oldest connection that carries no accepted upload, of `of_address` or of any.
bool UploadServer::Impl::drop_oldest_evictable(const std::string* of_address) {
    for (Connection* s : sessions) {
        if (s->evictable() && (!of_address || s->address() == *of_address)) {
            s->close();
            return true;
        }
    }
    return false;
}

bool UploadServer::Impl::make_room(const std::string& address) {
    const auto entry = per_address.find(address);
    const std::size_t held = entry == per_address.end() ? 0 : entry->second;
    // Past its own share an address makes room only among its own connections.
    if (held >= limits.max_connections_per_address) return drop_oldest_evictable(&address);
    if (sessions.size() < limits.max_connections) return true;
    if (drop_oldest_evictable(nullptr)) return true;
    // Every connection carries an accepted upload: the address that holds the most
    // gives up its newest one (the least sent) to an address that holds fewer, so
    // slow uploads from a few addresses cannot keep everyone else out.
    const auto biggest = std::max_element(per_address.begin(), per_address.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    if (biggest == per_address.end() || biggest->second <= held) return false;
    const std::string holder = biggest->first;
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if ((*it)->address() == holder) {
            (*it)->close();
            return true;
        }
    }
    return false;
}

void UploadServer::Impl::admit(tcp::socket socket) {
    error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    const std::string address = peer.address().to_string(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);
    if (!make_room(address)) return;  // the socket closes here
    if (tls) open_session<TlsStream>(address, std::move(socket), *tls);
    else open_session<tcp::socket>(address, std::move(socket));
}

template <class Stream, class... StreamArgs>
void UploadServer::Impl::open_session(std::string address, StreamArgs&&... args) {
    auto session = std::make_shared<Session<Stream>>(*this, address, std::forward<StreamArgs>(args)...);
    session->registered(sessions.insert(sessions.end(), session.get()));
    ++per_address[address];
    session->start();
}

namespace {

// The server side of TLS 1.2 and later with the given certificate and key (PEM);
// nothing, with the reason in `error`, when they do not load or do not match.
std::unique_ptr<ssl::context> make_tls_context(const UploadTls& identity, std::string* error) {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    error_code ec;
    // A key that asks for a passphrase is refused: the server never waits at a terminal prompt.
    ctx->set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); }, ec);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                     ec);
    if (!ec) ctx->use_certificate_chain(asio::buffer(identity.certificate_pem), ec);
    if (!ec) ctx->use_private_key(asio::buffer(identity.private_key_pem), ssl::context::pem, ec);
    if (!ec && SSL_CTX_check_private_key(ctx->native_handle()) != 1) ec = asio::error::invalid_argument;
    if (ec) {
        if (error) *error = "TLS certificate or key unusable: " + ec.message();
        return nullptr;
    }
    return ctx;
}

}  // namespace

// ---- UploadServer ----------------------------------------------------------------

UploadServer::UploadServer(HttpLimits limits, UploadHooks& hooks, int port, std::optional<UploadTls> tls)
    : impl_(std::make_unique<Impl>(limits, hooks, port, std::move(tls))) {}

UploadServer::~UploadServer() { stop(); }

bool UploadServer::running() const { return impl_->running.load(); }

bool UploadServer::start(std::string* error) {
    stop();
    Impl& d = *impl_;
    if (d.port <= 0 || d.port > 65535) {
        if (error) *error = "invalid port";
        return false;
    }
    if (d.tls_identity) {
        d.tls = make_tls_context(*d.tls_identity, error);
        if (!d.tls) return false;
    }
    d.io = std::make_unique<asio::io_context>(1);
    d.acceptor = std::make_unique<tcp::acceptor>(*d.io);
    d.accept_pause = std::make_unique<asio::steady_timer>(*d.io);
    d.tick = std::make_unique<asio::steady_timer>(*d.io);
    error_code ec;
    const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(d.port));
    d.acceptor->open(endpoint.protocol(), ec);
    if (!ec && !platform::make_listen_socket_exclusive(static_cast<platform::SocketHandle>(d.acceptor->native_handle())))
        ec = asio::error::access_denied;
    if (!ec) d.acceptor->bind(endpoint, ec);
    if (!ec) d.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = ec.message();
        d.acceptor.reset();
        d.accept_pause.reset();
        d.tick.reset();
        d.io.reset();
        d.tls.reset();
        return false;
    }
    d.accept();
    d.tick_later();
    d.running.store(true);
    d.thread = std::thread([&d] {
        for (;;) {
            try {
                d.io->run();
                return;
            } catch (const std::exception& e) {
                // A failure inside one connection's handler: the loop goes on.
                d.hooks.on_error(e.what());
            }
        }
    });
    return true;
}

void UploadServer::stop() {
    Impl& d = *impl_;
    if (!d.io) return;
    d.io->stop();
    if (d.thread.joinable()) d.thread.join();
    error_code ec;
    d.acceptor->close(ec);
    // Dropping the loop's pending work closes every connection and its unfinished upload.
    d.acceptor.reset();
    d.accept_pause.reset();
    d.tick.reset();
    d.io.reset();
    d.tls.reset();
    d.sessions.clear();
    d.per_address.clear();
    d.running.store(false);
    d.hooks.on_tick(true);
}
