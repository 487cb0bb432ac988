/*
 * Makes short-lived certificates with the openssl tool and serves scripted HTTPS answers on
 * loopback with them. Each accepted connection goes through serve_connection(): handshake, one
 * request read and recorded, then the reply stored for its path. Two mutexes split the shared
 * state: the server's own guards replies, recorded requests and the stall state, the one in Impl
 * guards the open streams and their threads. start() returns with the port already listening, and
 * the destructor wakes or cuts off connections still at work before it joins their threads.
 */
#include "tls_test_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>

// --- TestCertificateAuthority ---------------------------------------------------

TestCertificateAuthority::TestCertificateAuthority(const QString& folder, const QString& name)
    : dir_(folder + "/" + name) {
    QDir().mkpath(dir_);
    // A failure here is not thrown: openssl() stores it in error_, where ok() shows it. The -nodes
    // option leaves the key without a passphrase, so the later signing call can run unattended.
    // CA:TRUE and keyCertSign are what let a verifier accept this certificate as an issuer.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", dir_ + "/ca.key", "-out", dir_ + "/ca.crt", "-days", "2",
             "-subj", "/CN=" + name + " Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// Reads the file again on each call; the list is empty when the certificate was never made.
QList<QSslCertificate> TestCertificateAuthority::certificates() const {
    return QSslCertificate::fromPath(certificate_path(), QSsl::Pem);
}

// The first failure sticks: while error_ is set, later calls return false without starting the
// tool, so the message keeps naming the original cause.
bool TestCertificateAuthority::openssl(const QStringList& arguments) {
    if (!error_.isEmpty()) return false;
    QProcess process;
    process.start("openssl", arguments);
    // waitForFinished() is also false when the program could not be started, so a missing tool
    // ends here too, with its command line in the message but no tool output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = "openssl " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

// Works in two steps, a new key with a signing request and then the authority's signature over it.
// The two output paths are written only on success.
bool TestCertificateAuthority::issue_server_certificate(const QString& base_name, QString* certificate_out,
                                                        QString* key_out) {
    const QString base = dir_ + "/" + base_name;
    QFile extensions(base + ".ext");
    if (!extensions.open(QIODevice::WriteOnly)) {
        error_ = "cannot write " + extensions.fileName();
        return false;
    }
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing flushes the buffered text; openssl opens the file by name and would otherwise find
    // it empty or cut short.
    extensions.close();
    // The && keeps the signing step from running without a request to sign.
    const bool made =
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", base + ".key",
                 "-out", base + ".csr", "-subj", "/CN=127.0.0.1"}) &&
        openssl({"x509", "-req", "-in", base + ".csr", "-CA", certificate_path(), "-CAkey", dir_ + "/ca.key",
                 "-CAcreateserial", "-out", base + ".crt", "-days", "2", "-extfile", base + ".ext"});
    if (!made) return false;
    *certificate_out = base + ".crt";
    *key_out = base + ".key";
    return true;
}

// --- TlsTestServer -------------------------------------------------------------

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

// One thread accepts; every connection is served on a thread of its own, one
// request each, so that a stalled body holds only its own thread.
struct TlsTestServer::Impl {
    // Declared before the acceptor and the streams so that it is destroyed after them; both are
    // bound to it.
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    // Set by the constructor once certificate and key have loaded; start() refuses without it.
    bool valid = false;
    // Guards next_id, streams and threads. It is separate from TlsTestServer::mutex_, and no code
    // here holds both at once.
    std::mutex mutex;
    std::intptr_t next_id = 0;
    // Open connections by id. The destructor uses the map to reach sockets that are blocked;
    // finish() in serve_connection() removes the entry.
    std::map<std::intptr_t, std::shared_ptr<TlsStream>> streams;
    // Threads of ended connections stay here too, until the destructor joins them.
    std::vector<std::thread> threads;
};

// A file that cannot be loaded does not throw; it shows later as start() returning false.
TlsTestServer::TlsTestServer(const QString& certificate_path, const QString& key_path) : impl_(std::make_unique<Impl>()) {
    boost::system::error_code ec;
    impl_->tls.use_certificate_chain_file(certificate_path.toStdString(), ec);
    if (!ec) impl_->tls.use_private_key_file(key_path.toStdString(), asio::ssl::context::pem, ec);
    impl_->valid = !ec;
}

// The order matters. Stalled bodies are woken first, then the accept loop is ended and joined, so
// that no new connection can be added; only then is the list of streams and threads final.
TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stall_changed_.notify_all();
    // Posted so that the acceptor is closed on the thread that uses it. The pending accept then
    // fails, is not renewed, and run() returns for lack of work.
    asio::post(impl_->io, [this] {
        boost::system::error_code ec;
        impl_->acceptor.close(ec);
    });
    if (thread_.joinable()) thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& [id, stream] : impl_->streams) {
            boost::system::error_code ec;
            // Ends reads and writes that wait for a client, which would otherwise hold up the
            // joins below.
            stream->lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
        }
        // Taken out under the lock but joined without it: a connection's finish() needs this
        // mutex, so joining while holding it would deadlock.
        threads.swap(impl_->threads);
    }
    for (std::thread& t : threads) t.join();
}

bool TlsTestServer::start() {
    if (!impl_->valid) return false;
    boost::system::error_code ec;
    // Port 0 lets the system pick a free port, which is read back once the socket listens.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return false;
    port_ = impl_->acceptor.local_endpoint().port();
    thread_ = std::thread([this] {
        // The handler refers to `loop`, which lives on this thread's stack until run() ends.
        std::function<void()> loop;
        loop = [this, &loop] {
            impl_->acceptor.async_accept([this, &loop](const boost::system::error_code& error, tcp::socket socket) {
                // Not calling loop() again is what lets the thread end.
                if (error) return;
                {
                    std::lock_guard<std::mutex> lock(impl_->mutex);
                    const std::intptr_t id = ++impl_->next_id;
                    // The stream is stored before its thread starts, because serve_connection()
                    // looks it up by id.
                    impl_->streams[id] = std::make_shared<TlsStream>(std::move(socket), impl_->tls);
                    impl_->threads.emplace_back([this, id] { serve_connection(id); });
                }
                loop();
            });
        };
        // The first accept must be pending before run(), which returns at once when it has no
        // work.
        loop();
        impl_->io.run();
    });
    return true;
}

QString TlsTestServer::base_url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

// Takes effect from the next request; a connection already answering keeps its own copy. The path
// must have no query part, since lookups are made without one.
void TlsTestServer::set_reply(const std::string& path, const Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

std::vector<TlsTestServer::Request> TlsTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TlsTestServer::clear_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void TlsTestServer::release_stalls() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stall_generation_;
    }
    stall_changed_.notify_all();
}

// Notes the generation on entry and waits for a different one. A body that stalls at generation 0
// goes on when release_stalls() makes it 1; one that stalls after that notes 1 and waits for 2. A
// release made before the stall therefore has no effect on it. False means the server is stopping
// and the caller should give up.
bool TlsTestServer::wait_while_stalled() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned generation = stall_generation_;
    stall_changed_.wait(lock, [&] { return stall_generation_ != generation || stopping_; });
    return !stopping_;
}

void TlsTestServer::serve_connection(std::intptr_t connection_id) {
    // This copy keeps the stream alive after finish() has erased it from the map.
    std::shared_ptr<TlsStream> stream;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        stream = impl_->streams[connection_id];
    }
    boost::system::error_code ec;
    // Errors are ignored because the client may already be gone.
    const auto finish = [&] {
        boost::system::error_code ignored;
        stream->shutdown(ignored);
        stream->lowest_layer().close(ignored);
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->streams.erase(connection_id);
    };
    stream->handshake(asio::ssl::stream_base::server, ec);
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    if (!ec) http::read(*stream, buffer, request, ec);
    // A client that rejects the certificate ends here, so requests() shows nothing of it.
    if (ec) return finish();

    Request seen;
    const std::string target(request.target());
    // "/a?b=1" becomes "/a". Without a query find() gives npos, and substr() keeps the whole
    // target.
    seen.path = target.substr(0, target.find('?'));
    for (const auto& field : request) {
        std::string lower(field.name_string());
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // When a header is repeated, the last value wins.
        seen.headers[lower] = std::string(field.value());
    }
    Reply reply;
    bool known = false;
    {
        // The reply is copied so that the lock is not held during the slow sending below.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(seen);
        const auto it = replies_.find(seen.path);
        if (it != replies_.end()) {
            reply = it->second;
            known = true;
        }
    }
    const auto send = [&](const std::string& bytes) {
        asio::write(*stream, asio::buffer(bytes), ec);
        return !ec;
    };
    const auto status_line = [](int status) {
        return "HTTP/1.1 " + std::to_string(status) + " " +
               std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)))) +
               "\r\nConnection: close\r\n";
    };
    if (!known) {
        send(status_line(404) + "Content-Length: 0\r\n\r\n");
        return finish();
    }
    // A redirect goes before status and body, which are then ignored.
    if (!reply.redirect_to.empty()) {
        send(status_line(302) + "Location: " + reply.redirect_to + "\r\nContent-Length: 0\r\n\r\n");
        return finish();
    }
    // Content-Length states the full body size even for a body that will stall, so a client can
    // tell when it was cut off.
    std::string head = status_line(reply.status) + "Content-Type: " + reply.content_type + "\r\n";
    head += reply.chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                          : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (!send(head)) return finish();
    // The body in pieces of 8192 bytes, pausing or stalling as asked.
    std::size_t offset = 0;
    while (offset < reply.body.size()) {
        if (offset >= reply.stall_after && !wait_while_stalled()) return finish();
        if (reply.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pause_ms));
        std::size_t end = std::min(reply.body.size(), offset + 8192);
        // Cuts the piece at the stall point. With stall_after 10000 the first pieces end at 8192
        // and 10000, and the wait comes before anything further is sent.
        if (offset < reply.stall_after) end = std::min(end, reply.stall_after);
        const std::string piece = reply.body.substr(offset, end - offset);
        if (reply.chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: a full piece of 8192 bytes is announced as 2000.
            std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
            if (!send(size + piece + "\r\n")) return finish();
        } else if (!send(piece)) {
            return finish();
        }
        offset = end;
    }
    // The empty chunk marks the end of the body. The early returns above skip it, which leaves a
    // chunked body visibly incomplete.
    if (reply.chunked) send("0\r\n\r\n");
    finish();
}
