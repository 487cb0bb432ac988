/*
 * Answers HTTP requests for status and PDF uploads, running httplib's parser and routes over
 * connections that HttpListener hands in. On a worker thread _serve_request() lets httplib parse
 * one request; the pre-routing handler turns away unknown paths and methods and moves a multipart
 * content type aside, so that _handle_upload() gets the raw body. That body passes through
 * MultipartStream into an UploadState, which writes a temporary file, renamed into place once
 * credentials and form have passed. Workers run these handlers at the same time and share the
 * login throttle, the configuration and `store_mutex_`.
 */
#include "core/http_server.h"

#include "core/multipart_stream.h"
#include "core/network_address.h"
#include "core/upload_name.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// These two names serve twice: as form fields of an upload and as the configuration keys that hold
// the expected values.
constexpr const char* USER_FIELD = "http_sunucu_kullanici_adi";
constexpr const char* PASSWORD_FIELD = "http_sunucu_sifre";
constexpr const char* AUTH_REQUIRED_TEXT = "Authentication required (please check your user name and password)";
// Form fields other than the file are small texts; anything longer is cut here.
constexpr size_t MAX_FIELD_BYTES = 64 * 1024;

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The replies of this server: compact, keys sorted, non-ASCII as \u escapes,
// one line feed at the end.
void send_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void send_failure(httplib::Response& res, int status, const QString& error) {
    send_json(res, status, nlohmann::json{{"success", false}, {"error", error.toStdString()}});
}

// Equal texts in time that does not depend on where they differ: both sides are
// reduced to SHA-256 digests of equal length and compared with CRYPTO_memcmp.
bool constant_time_equal(const QString& a, const QString& b) {
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(da.constData(), db.constData(), static_cast<size_t>(da.size())) == 0;
}

// One table feeds both the Allow header and method_allowed(), and null means the path is unknown.
// It has to agree with the routes the constructor registers, because the pre-routing handler
// consults it first. HEAD needs no route of its own: httplib serves it through the GET handlers.
const char* allowed_methods(const std::string& path) {
    if (path == "/") return "GET, HEAD, OPTIONS, POST";
    if (path == "/upload") return "OPTIONS, POST";
    if (path == "/ping" || path == "/status") return "GET, HEAD, OPTIONS";
    return nullptr;
}

bool method_allowed(const std::string& path, const std::string& method) {
    const char* allowed = allowed_methods(path);
    if (!allowed) return false;
    // Separators on both sides make the match cover a whole word. For /upload the list becomes ",
    // OPTIONS, POST,", where " POST," is found and " POS," is not.
    const std::string list = std::string(", ") + allowed + ",";
    return list.find(" " + method + ",") != std::string::npos;
}

// The request header that keeps a multipart content type away from the framework's reader.
constexpr const char* MULTIPART_HEADER = "X-Orvella-Multipart-Type";

// The state of one upload request while its body streams in. The file part goes
// straight to a temporary file in the watched folder whose name does not end in
// ".pdf", so the folder watcher never sees a half-written PDF; it is renamed to
// the stored name only when the whole request was accepted.
struct UploadState {
    enum class Part { None, File, User, Password, Ignored };

    ConfigManager* config = nullptr;
    unsigned long long total = 0;
    bool too_large = false;
    Part current = Part::None;

    bool file_seen = false;
    QString client_name;
    std::unique_ptr<QTemporaryFile> temp;
    QString folder;
    QString storage_error;   // the reply's text: names no server path
    QString storage_detail;  // the log's text
    unsigned long long unauthenticated_bytes = 0;
    bool unauthenticated_too_large = false;

    bool user_seen = false, password_seen = false;
    std::string user, password;
    // Empty means undecided, which is not the same as false. Once it is set the check is not run
    // again, so one request makes at most one login attempt.
    std::optional<bool> auth;  // decided as soon as the credentials are known

    // Counts raw body bytes (the whole request body, chunked or not).
    bool count_raw(size_t n) { return count(n); }

    // The total runs over the whole request. Exactly MAX_BODY_BYTES still passes; one byte more
    // sets `too_large`, and the false result tells the reader to stop.
    bool count(size_t n) {
        total += n;
        if (total > HTTPFileServer::MAX_BODY_BYTES) too_large = true;
        return !too_large;
    }

    bool name_is_pdf() const { return client_name.toLower().endsWith(QLatin1String(".pdf")); }

    // Failure leaves `temp` null and `storage_error` filled but does not stop the request: the
    // body is still read, its file bytes are dropped, and _handle_upload() answers 500 after the
    // credentials have been settled.
    void open_temp() {
        folder = config->get_text("izlenen_klasor", QString());
        if (folder.trimmed().isEmpty()) {
            storage_error = QStringLiteral("No watched folder configured (izlenen_klasor is empty)");
            storage_detail = storage_error;
            return;
        }
        if (!QDir().mkpath(folder)) {
            storage_error = QStringLiteral("Cannot create the watched folder");
            storage_detail = QStringLiteral("Cannot create folder: %1").arg(escape_log_value(folder));
            return;
        }
        // Placed in the target folder itself, so that the later rename stays within one directory.
        // QTemporaryFile replaces the XXXXXX with random characters and deletes the file when
        // destroyed, so resetting `temp` discards a partial upload.
        temp = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX.part")));
        if (!temp->open()) {
            storage_error = QStringLiteral("Cannot write to the watched folder");
            storage_detail = QStringLiteral("Cannot write to folder %1: %2")
                                 .arg(escape_log_value(folder), escape_log_value(temp->errorString()));
            temp.reset();
            return;
        }
        // Temporary files start private; a stored upload is an ordinary file.
        temp->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

    // Runs at the start of a part and picks where its data goes; false ends the parsing. Order
    // within the form matters: user and password ahead of the file are checked before a byte of it
    // is stored, while credentials that come after it leave the file under the unauthenticated
    // limit. A second file, user or password part is ignored, so the first one counts.
    bool on_part(const httplib::MultipartFormData& part, const std::function<bool(const QString&, const QString&)>& check) {
        if (too_large) return false;
        current = Part::Ignored;
        if (part.name == "file" && !file_seen) {
            file_seen = true;
            current = Part::File;
            client_name = qs(part.filename);
            if (!auth && user_seen && password_seen) auth = check(qs(user), qs(password));
            // Refused credentials end the request here; content that can never be
            // stored is read and dropped, never written.
            if (auth && !*auth) return false;
            // A missing or non-PDF name opens nothing and is not refused yet. The reply for it
            // waits until the credentials are settled, so a client without them gets 401 first.
            if ((!auth || *auth) && !client_name.isEmpty() && name_is_pdf()) open_temp();
        } else if (part.filename.empty() && part.name == USER_FIELD && !user_seen) {
            user_seen = true;
            current = Part::User;
        } else if (part.filename.empty() && part.name == PASSWORD_FIELD && !password_seen) {
            password_seen = true;
            current = Part::Password;
        }
        return true;
    }

    bool on_data(const char* data, size_t n) {
        switch (current) {
            case Part::File:
                if (!auth) {
                    // Nobody has shown credentials yet: only a small file is held for them.
                    unauthenticated_bytes += n;
                    if (unauthenticated_bytes > HTTPFileServer::MAX_UNAUTHENTICATED_FILE_BYTES) {
                        unauthenticated_too_large = true;
                        temp.reset();
                        return false;
                    }
                }
                // A short write counts as a failure too. Clearing `temp` makes later chunks fall
                // through this test, and the body is read on, with 500 as the eventual reply.
                if (temp && temp->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
                    storage_error = QStringLiteral("Write failed: %1").arg(temp->errorString());
                    storage_detail = storage_error;
                    temp.reset();
                }
                break;
            case Part::User:
                // Long values are cut, not refused: with 65000 bytes held, a chunk of 1000 adds
                // 536 and the rest is dropped.
                if (user.size() < MAX_FIELD_BYTES) user.append(data, std::min(n, MAX_FIELD_BYTES - user.size()));
                break;
            case Part::Password:
                if (password.size() < MAX_FIELD_BYTES) password.append(data, std::min(n, MAX_FIELD_BYTES - password.size()));
                break;
            default:
                break;
        }
        return true;
    }
};

}  // namespace

// The framework's request parser, routing and reply writer, run over connections
// that HttpListener accepted and gathered (the framework's own accept loop and
// per-read time-outs are not used: they let one slow client hold everyone).
class RequestProcessor : public httplib::Server {
public:
    using httplib::Server::process_request;
};

struct HTTPFileServer::Impl {
    RequestProcessor processor;
    std::unique_ptr<HttpListener> listener;
};

namespace {

// The reply asks the client to close: a body it sent is not read, so the
// connection cannot carry another request.
void close_after_reply(httplib::Response& res) {
    res.set_header("Connection", "close");
    // The header is for the client, the flag for worker_loop(), which then drains the connection
    // in place of keeping it. current() is null outside a worker's Serving scope.
    if (HttpConnection* c = HttpConnection::current()) c->close_after_reply();
}

}  // namespace

HTTPFileServer::HTTPFileServer(ConfigManager* config, HttpLimits limits, LoginThrottle::Now clock)
    : config_(config), limits_(limits), throttle_(std::move(clock)), impl_(std::make_unique<Impl>()) {
    // Overrides what the caller passed, so that the listener works out body deadlines from the
    // same maximum that count() enforces.
    limits_.max_body_bytes = MAX_BODY_BYTES;
    port_ = 8080;
    if (config_) {
        // The port may be stored as a number or as text: " 8081 " gives 8081, while "abc", like a
        // value of another type, leaves 8080.
        const Json value = config_->get("http_sunucu_port", 8080);
        if (value.is_number_integer()) {
            port_ = static_cast<int>(value.get<long long>());
        } else if (value.is_string()) {
            bool ok = false;
            const int parsed = qs(value.get<std::string>()).trimmed().toInt(&ok);
            if (ok) port_ = parsed;
        }
    }

    httplib::Server& svr = impl_->processor;
    svr.set_payload_max_length(static_cast<size_t>(MAX_BODY_BYTES));
    svr.set_keep_alive_timeout(std::max<time_t>(1, limits_.idle_timeout.count() / 1000));
    svr.set_keep_alive_max_count(limits_.max_requests_per_connection);
    // The framework's per-request log: errors only.
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 500)
            log_error(QStringLiteral("[HTTP Server] %1 %2 -> %3")
                          .arg(escape_log_value(qs(req.method)), escape_log_value(qs(req.path)))
                          .arg(res.status));
    });

    // Unknown paths and methods are answered before any body is read.
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        log_debug(QStringLiteral("[HTTP Request] %1 %2").arg(escape_log_value(qs(req.method)), escape_log_value(qs(req.path))));
        const char* allowed = allowed_methods(req.path);
        if (!allowed) {
            res.status = 404;
        } else if (!method_allowed(req.path, req.method)) {
            res.status = 405;
            res.set_header("Allow", allowed);
        } else {
            if (req.method == "POST" && req.is_multipart_form_data()) {
                // The body is read raw and parsed by MultipartStream. The request object
                // is the framework's own mutable one; only its header table changes.
                auto& mutable_req = const_cast<httplib::Request&>(req);
                mutable_req.headers.emplace(MULTIPART_HEADER, req.get_header_value("Content-Type"));
                mutable_req.headers.erase("Content-Type");
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        close_after_reply(res);
        return httplib::Server::HandlerResponse::Handled;
    });

    const int port = port_;
    const auto status_handler = [port, config](const httplib::Request&, httplib::Response& res) {
        nlohmann::json body;
        body["status"] = "running";
        body["izlenen_klasor"] = config ? config->get_text("izlenen_klasor", QString()).toStdString() : std::string();
        body["port"] = port;
        body["endpoints"] = {"/upload (POST)", "/status (GET)", "/ping (GET)"};
        send_json(res, 200, body);
    };
    svr.Get(R"(/|/ping|/status)", status_handler);
    svr.Options(R"(/|/upload|/ping|/status)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_header("Allow", allowed_methods(req.path));
    });
    // The overload with a ContentReader runs the handler before the body is read, which lets it
    // refuse a client without taking in the upload.
    svr.Post(R"(/|/upload)", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) { _handle_upload(req, res, reader); });
    // Answers for what a route handler throws. How much of the body was read by then is unknown,
    // so the connection is closed after the reply.
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        log_error(QStringLiteral("[HTTP Server] Error: %1").arg(escape_log_value(exception_text(ep), 1000)));
        // The failure's text stays in the log: it may name server paths.
        send_failure(res, 500, QStringLiteral("Internal server error"));
        close_after_reply(res);
    });
}

HTTPFileServer::~HTTPFileServer() {
    if (impl_->listener) stop();
}

QString HTTPFileServer::get_url() const { return QStringLiteral("http://localhost:%1").arg(port_); }

bool HTTPFileServer::is_running() const {
    // If the accepting loop fails, this turns false while `running_` stays true, so start() keeps
    // refusing until stop() has been called.
    return running_.load() && impl_->listener && impl_->listener->healthy();
}

// Splits a Basic header into user and password. The scheme matches in any letter case, and only
// the first colon separates: decoded text "user:pa:ss" gives "user" and "pa:ss". Without a colon
// the whole text is the user and the password is empty. Another scheme, bad Base64 or bytes that
// are not UTF-8 give nullopt, which the caller treats as no credentials at all.
std::optional<std::pair<QString, QString>> HTTPFileServer::parse_basic_auth(const std::string& header_value) {
    const QByteArray value = QByteArray::fromStdString(header_value).trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space <= 0 || value.left(space).toLower() != "basic") return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError()) return std::nullopt;
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return std::make_pair(text, QString());
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}

// The user name is compared trimmed and in lower case, so " Admin " matches "admin"; the password
// is trimmed but keeps its case. A password starting with "enc:" is decrypted first and may match
// either the expected plain text or the stored text as it stands. If it cannot be decrypted, the
// raw text is what gets compared.
bool HTTPFileServer::authenticate(const QString& user, const QString& password) const {
    const QString incoming_user = user.trimmed().toLower();
    const QString expected_user = config_->get_text(USER_FIELD, QString::fromLatin1(DEFAULT_USER)).trimmed().toLower();

    const QString incoming = password.trimmed();
    QString candidate = incoming;
    const bool encrypted_form = incoming.startsWith(QLatin1String("enc:"));
    if (encrypted_form) {
        if (const auto plain = decrypt_password(incoming)) candidate = *plain;
    }
    QString expected_plain = config_->get_text(PASSWORD_FIELD, QString::fromLatin1(ConfigManager::DEFAULT_PASSWORD)).trimmed();
    if (expected_plain.isEmpty()) expected_plain = QString::fromLatin1(ConfigManager::DEFAULT_PASSWORD);
    const Json stored = config_->stored_value(PASSWORD_FIELD, ConfigManager::DEFAULT_PASSWORD);
    const QString stored_form =
        stored.is_string() ? qs(stored.get<std::string>()).trimmed() : QString::fromLatin1(ConfigManager::DEFAULT_PASSWORD);

    // Every comparison runs, whatever the earlier ones gave.
    const bool user_ok = constant_time_equal(incoming_user, expected_user);
    const bool plain_ok = constant_time_equal(candidate, expected_plain);
    const bool stored_ok = constant_time_equal(incoming, stored_form);
    const bool ok = user_ok && (plain_ok || (encrypted_form && stored_ok));
    if (!ok) log_warning(QStringLiteral("[Auth] Başarısız giriş denemesi: %1").arg(escape_log_value(incoming_user)));
    return ok;
}

QString HTTPFileServer::sanitize_upload_name(const QString& client_name, long long now_seconds) {
    return make_stored_upload_name(client_name, now_seconds);
}

// Every call feeds the throttle under the client's address, so a request must come here at most
// once, or a single wrong login would count twice. `UploadState::auth` keeps to that: the check
// runs only while it is empty.
bool HTTPFileServer::_check_attempt(const std::string& address, const QString& user, const QString& password) {
    if (authenticate(user, password)) {
        throttle_.record_success(address);
        return true;
    }
    const auto lockout = throttle_.record_failure(address);
    if (lockout.count() > 0)
        log_warning(QStringLiteral("[Auth] Çok fazla başarısız giriş denemesi: %1; bu adres yavaşlatılıyor (%2 sn)")
                        .arg(escape_log_value(qs(address)))
                        .arg((lockout.count() + 999) / 1000));
    return false;
}

bool HTTPFileServer::start() {
    if (running_.load()) {
        log_info(QStringLiteral("[HTTP Server] Already running"));
        return false;
    }
    if (impl_->listener) impl_->listener->stop();
    // The handler captures `this`, so the listener has to be stopped before this object goes,
    // which the destructor sees to.
    impl_->listener = std::make_unique<HttpListener>(
        limits_, [this](HttpConnection& c, bool last_request) { return _serve_request(c, last_request); });
    std::string error;
    if (!impl_->listener->start("0.0.0.0", port_, &error)) {
        impl_->listener.reset();
        log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılamadı: %2").arg(port_).arg(qs(error)));
        log_debug(QStringLiteral("[HTTP Server] open_tcp_listener(0.0.0.0, %1) failed in HTTPFileServer::start").arg(port_));
        return false;
    }
    running_.store(true);

    QString ip = probe_internet_route_address(100);
    if (ip.isEmpty()) ip = QStringLiteral("127.0.0.1");
    log_info(QStringLiteral("[HTTP Server] Başlatıldı: http://%1:%2").arg(ip).arg(port_));
    return true;
}

void HTTPFileServer::stop() {
    try {
        if (impl_ && impl_->listener) {
            if (!impl_->listener->healthy()) log_error(QStringLiteral("[HTTP Server] Error: serving loop ended unexpectedly"));
            impl_->listener->stop();
            impl_->listener.reset();
        }
        running_.store(false);
        log_info(QStringLiteral("[HTTP Server] Stopped"));
    } catch (const std::exception& e) {
        running_.store(false);
        log_error(QStringLiteral("[HTTP Server] Durdurma Hatası: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Runs on a worker thread for one request. httplib reads the request from the connection, calls
// the matching handler and writes the reply. The connection is kept only if that was written, no
// close was called for and this was not the last request allowed; otherwise the listener drains
// it.
bool HTTPFileServer::_serve_request(HttpConnection& connection, bool last_request) {
    bool connection_closed = false;
    const bool written = impl_->processor.process_request(connection, last_request, connection_closed, nullptr);
    return written && !connection_closed && !last_request;
}

// Decides in a fixed order: lockout, Basic credentials, body size, credentials from the form, form
// errors, then storing. Apart from the size limits, a client therefore hears about its file only
// after its login has passed. Credentials in the header settle the matter before the body is read;
// otherwise the form fields are checked while it streams or after it ends.
void HTTPFileServer::_handle_upload(const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    const std::string& address = req.remote_addr;
    const auto wait = throttle_.wait_time(address);
    if (wait.count() > 0) {
        // A guessing address is refused unheard until its lockout ends.
        send_failure(res, 429, QStringLiteral("Too many failed login attempts; try again later"));
        // The header takes whole seconds, so the wait is rounded up: 1500 ms gives 2, and 1 ms
        // gives 1 and not 0.
        res.set_header("Retry-After", std::to_string((wait.count() + 999) / 1000));
        close_after_reply(res);
        return;
    }
    const auto refuse_unauthenticated = [&res] {
        send_failure(res, 401, QString::fromLatin1(AUTH_REQUIRED_TEXT));
        res.set_header("WWW-Authenticate", "Basic realm=\"Login Required\"");
    };

    // Its temporary file is deleted with it, so a return or an exception on the way out leaves no
    // partial upload in the folder.
    UploadState st;
    st.config = config_;
    const auto check = [this, &address](const QString& u, const QString& p) { return _check_attempt(address, u, p); };

    // Basic credentials are known before the body: a complete pair decides at once,
    // and a refused client's body is never read.
    const auto basic = parse_basic_auth(req.get_header_value("Authorization"));
    const bool basic_complete = basic && !basic->first.isEmpty() && !basic->second.isEmpty();
    if (basic_complete) {
        st.auth = check(basic->first, basic->second);
        if (!*st.auth) {
            refuse_unauthenticated();
            close_after_reply(res);
            return;
        }
    }

    bool read_ok;
    if (req.has_header(MULTIPART_HEADER)) {
        const std::string boundary = MultipartStream::boundary_of(req.get_header_value(MULTIPART_HEADER));
        MultipartStream parser(
            boundary, [&](const httplib::MultipartFormData& part) { return st.on_part(part, check); },
            [&](const char* data, size_t n) { return st.on_data(data, n); });
        // Raw bytes are counted before parsing, so boundaries and part headers count towards the
        // limit. Without a boundary nothing can be parsed, and the read further down only takes in
        // and counts the body.
        read_ok = !boundary.empty() &&
                  reader([&](const char* data, size_t n) { return st.count_raw(n) && parser.feed(data, n); });
        // The reader can reach the end of the body while the form is still incomplete; without
        // this test a truncated file would be stored as a whole one.
        if (read_ok && !parser.complete()) read_ok = false;
        if (boundary.empty()) reader([&](const char*, size_t n) { return st.count_raw(n); });
    } else {
        read_ok = reader([&](const char*, size_t n) { return st.count(n); });
    }
    // A body that was not read to its end leaves the connection unusable.
    if (!read_ok) close_after_reply(res);

    // The status is already 413 when httplib itself refused the body for its length, in which case
    // `too_large` may not have been set.
    if (st.too_large || res.status == 413) {
        // The framework's own page: no body.
        st.temp.reset();
        res.status = 413;
        close_after_reply(res);
        log_warning(QStringLiteral("[HTTP Server] İstek gövdesi çok büyük, reddedildi"));
        return;
    }
    // on_data() has already deleted the file. No login was tried, so the throttle records nothing.
    if (st.unauthenticated_too_large) {
        log_warning(QStringLiteral("[HTTP Server] Kimlik bilgisi gelmeden büyük dosya gönderildi, reddedildi: %1")
                        .arg(escape_log_value(qs(address))));
        return refuse_unauthenticated();
    }
    // No verdict exists yet when, for instance, the fields came after the file or not at all.
    // Missing ones are checked as empty texts, so a failure still counts against the address.
    if (!st.auth) st.auth = check(qs(st.user), qs(st.password));
    if (!*st.auth) {
        st.temp.reset();
        return refuse_unauthenticated();
    }
    if (!read_ok) {
        // A broken or cut-off body: whatever arrived is dropped.
        st.temp.reset();
        send_failure(res, 400, QStringLiteral("Malformed request body"));
        return;
    }
    if (!st.file_seen) return send_failure(res, 400, QStringLiteral("No file provided"));
    if (st.client_name.isEmpty()) return send_failure(res, 400, QStringLiteral("No file selected"));
    if (!st.name_is_pdf()) return send_failure(res, 400, QStringLiteral("Only PDF files are allowed"));
    if (!st.storage_error.isEmpty() || !st.temp) {
        st.temp.reset();
        const QString error = st.storage_error.isEmpty() ? QStringLiteral("Upload could not be stored") : st.storage_error;
        log_error(QStringLiteral("[HTTP Server] Dosya kaydedilemedi: %1").arg(st.storage_detail.isEmpty() ? error : st.storage_detail));
        return send_failure(res, 500, error);
    }

    // One upload is stored at a time: naming and replacing never interleave.
    std::lock_guard<std::mutex> storing(store_mutex_);
    const QString filename = sanitize_upload_name(st.client_name, QDateTime::currentSecsSinceEpoch());
    const QString target = QDir(st.folder).filePath(filename);
    QString error, detail;
    // Buffered bytes are written out here, so a full disk may show only now.
    if (!st.temp->flush()) {
        error = QStringLiteral("Write failed");
        detail = QStringLiteral("Write failed: %1").arg(escape_log_value(st.temp->errorString()));
    }
    const QString temp_path = st.temp->fileName();
    // Windows can refuse to rename a file that is still open; close() alone does not delete it.
    st.temp->close();
    if (error.isEmpty()) {
        // Replaces a file of the same name in one step.
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(temp_path.toStdU16String()),
                                std::filesystem::path(target.toStdU16String()), ec);
        if (ec) {
            error = QStringLiteral("Cannot store the file: %1").arg(QString::fromLocal8Bit(ec.message().c_str()));
            detail = QStringLiteral("Cannot store %1: %2")
                         .arg(escape_log_value(target), QString::fromLocal8Bit(ec.message().c_str()));
        } else {
            // The upload now lives under its stored name, so the temporary object must no longer
            // delete anything. After a failed rename the setting stays on, and the reset below
            // removes the leftover file.
            st.temp->setAutoRemove(false);
        }
    }
    st.temp.reset();
    if (!error.isEmpty()) {
        log_error(QStringLiteral("[HTTP Server] Dosya kaydedilemedi: %1").arg(detail));
        return send_failure(res, 500, error);
    }

    log_info(QStringLiteral("[HTTP Server] Dosya alindi: %1").arg(escape_log_value(filename, MAX_STORED_NAME_BYTES)));
    nlohmann::json body;
    body["success"] = true;
    body["message"] = QStringLiteral("File received: %1").arg(filename).toStdString();
    body["filename"] = filename.toStdString();
    body["path"] = QDir::toNativeSeparators(target).toStdString();
    send_json(res, 200, body);
}
