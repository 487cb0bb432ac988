#include "tls_test_server.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cctype>
#include <chrono>

// --- TestCertificateAuthority ---------------------------------------------------

TestCertificateAuthority::TestCertificateAuthority(const QString& folder, const QString& name)
    : dir_(folder + "/" + name) {
    QDir().mkpath(dir_);
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", dir_ + "/ca.key", "-out", dir_ + "/ca.crt", "-days", "2",
             "-subj", "/CN=" + name + " Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

QList<QSslCertificate> TestCertificateAuthority::certificates() const {
    return QSslCertificate::fromPath(certificate_path(), QSsl::Pem);
}

bool TestCertificateAuthority::openssl(const QStringList& arguments) {
    if (!error_.isEmpty()) return false;
    QProcess process;
    process.start("openssl", arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error_ = "openssl " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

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
    extensions.close();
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

TlsTestServer::TlsTestServer(const QString& certificate_path, const QString& key_path)
    : server_(std::make_unique<httplib::SSLServer>(certificate_path.toLocal8Bit().constData(),
                                                   key_path.toLocal8Bit().constData())) {
    // One request per connection and short idle reads, so that stop() is quick.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(2, 0);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Request seen;
        seen.path = request.path;
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            seen.headers[lower] = value;
        }
        Reply reply;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(seen);
            const auto it = replies_.find(request.path);
            if (it != replies_.end()) {
                reply = it->second;
                known = true;
            }
        }
        if (!known) {
            response.status = 404;
            return;
        }
        _serve(request.path, reply, &response);
    });
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stall_changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

bool TlsTestServer::start() {
    if (!server_->is_valid()) return false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

QString TlsTestServer::base_url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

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

bool TlsTestServer::_wait_while_stalled() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned generation = stall_generation_;
    stall_changed_.wait(lock, [&] { return stall_generation_ != generation || stopping_; });
    return !stopping_;
}

void TlsTestServer::_serve(const std::string&, const Reply& reply, void* response_pointer) {
    auto& response = *static_cast<httplib::Response*>(response_pointer);
    if (!reply.redirect_to.empty()) {
        response.set_redirect(reply.redirect_to);
        return;
    }
    response.status = reply.status;
    const bool plain = !reply.chunked && reply.pause_ms == 0 && reply.stall_after == std::string::npos;
    if (plain) {
        response.set_content(reply.body, reply.content_type.c_str());
        return;
    }
    // Streams the body in pieces of 8192 bytes, pausing or stalling as asked.
    auto body = std::make_shared<std::string>(reply.body);
    const Reply shape = reply;
    auto piece = [this, body, shape](size_t offset, httplib::DataSink& sink) -> bool {
        if (offset >= shape.stall_after && !_wait_while_stalled()) return false;
        if (shape.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(shape.pause_ms));
        size_t end = std::min(body->size(), offset + 8192);
        if (offset < shape.stall_after) end = std::min(end, shape.stall_after);
        if (end > offset && !sink.write(body->data() + offset, end - offset)) return false;
        if (end >= body->size() && shape.chunked) sink.done();
        return true;
    };
    if (reply.chunked) {
        response.set_chunked_content_provider(reply.content_type, [piece](size_t offset, httplib::DataSink& sink) {
            return piece(offset, sink);
        });
    } else {
        response.set_content_provider(reply.body.size(), reply.content_type,
                                      [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                          return piece(offset, sink);
                                      });
    }
}
