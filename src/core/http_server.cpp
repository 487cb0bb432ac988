#include "core/http_server.h"

#include "core/network_address.h"
#include "platform/listen_socket.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryFile>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <filesystem>
#include <system_error>

namespace {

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

const char* allowed_methods(const std::string& path) {
    if (path == "/") return "GET, HEAD, OPTIONS, POST";
    if (path == "/upload") return "OPTIONS, POST";
    if (path == "/ping" || path == "/status") return "GET, HEAD, OPTIONS";
    return nullptr;
}

bool method_allowed(const std::string& path, const std::string& method) {
    const char* allowed = allowed_methods(path);
    if (!allowed) return false;
    const std::string list = std::string(", ") + allowed + ",";
    return list.find(" " + method + ",") != std::string::npos;
}

bool is_python_space(ushort c) {
    // The ASCII characters that count as white space when splitting words.
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f);
}

bool is_device_name(const QString& stem) {
    static const QStringList names = [] {
        QStringList n{"CON", "PRN", "AUX", "NUL"};
        for (int i = 0; i <= 9; ++i) n << QString("COM%1").arg(i) << QString("LPT%1").arg(i);
        return n;
    }();
    return names.contains(stem.toUpper());
}

QString strip_chars(const QString& s, const QString& chars) {
    qsizetype b = 0, e = s.size();
    while (b < e && chars.contains(s[b])) ++b;
    while (e > b && chars.contains(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// A streaming multipart/form-data reader. The framework's own reader matches every
// part header with std::regex, which costs milliseconds per upload; this one only
// searches for the delimiter, so a body is parsed in one linear pass.
class MultipartStream {
public:
    using HeaderFn = std::function<bool(const httplib::MultipartFormData&)>;
    using DataFn = std::function<bool(const char*, size_t)>;

    MultipartStream(const std::string& boundary, HeaderFn on_header, DataFn on_data)
        : first_("--" + boundary + "\r\n"), delimiter_("\r\n--" + boundary),
          on_header_(std::move(on_header)), on_data_(std::move(on_data)) {}

    // Feeds the next bytes; false stops reading (malformed body or a callback said so).
    bool feed(const char* data, size_t n) {
        buf_.append(data, n);
        for (;;) {
            switch (state_) {
                case State::Start: {
                    if (buf_.size() < first_.size()) return true;
                    if (buf_.compare(0, first_.size(), first_) != 0) return fail();
                    buf_.erase(0, first_.size());
                    state_ = State::Headers;
                    break;
                }
                case State::Headers: {
                    const size_t end = buf_.find("\r\n\r\n");
                    if (end == std::string::npos) {
                        if (buf_.size() > 16384) return fail();
                        return true;
                    }
                    httplib::MultipartFormData part;
                    if (!parse_headers(buf_.substr(0, end + 2), &part)) return fail();
                    buf_.erase(0, end + 4);
                    if (!on_header_(part)) return fail();
                    state_ = State::Body;
                    break;
                }
                case State::Body: {
                    const size_t pos = buf_.find(delimiter_);
                    if (pos == std::string::npos) {
                        // Keep what could be the start of a delimiter.
                        if (buf_.size() >= delimiter_.size()) {
                            const size_t ready = buf_.size() - (delimiter_.size() - 1);
                            if (!on_data_(buf_.data(), ready)) return fail();
                            buf_.erase(0, ready);
                        }
                        return true;
                    }
                    if (pos > 0 && !on_data_(buf_.data(), pos)) return fail();
                    buf_.erase(0, pos + delimiter_.size());
                    state_ = State::AfterDelimiter;
                    break;
                }
                case State::AfterDelimiter: {
                    if (buf_.size() < 2) return true;
                    if (buf_.compare(0, 2, "--") == 0) {
                        state_ = State::Done;
                        buf_.clear();
                        return true;
                    }
                    // Transport padding may follow the delimiter before its line end.
                    const size_t eol = buf_.find("\r\n");
                    if (eol == std::string::npos) return buf_.size() < 256 ? true : fail();
                    buf_.erase(0, eol + 2);
                    state_ = State::Headers;
                    break;
                }
                case State::Done:
                    buf_.clear();  // the epilogue is ignored
                    return true;
                case State::Failed:
                    return false;
            }
        }
    }

    bool complete() const { return state_ == State::Done; }

    // The boundary parameter of a multipart/form-data content type; "" when absent.
    static std::string boundary_of(const std::string& content_type) {
        const std::string lower = QString::fromStdString(content_type).toLower().toStdString();
        if (lower.rfind("multipart/form-data", 0) != 0) return std::string();
        const size_t at = lower.find("boundary=");
        if (at == std::string::npos) return std::string();
        std::string b = content_type.substr(at + 9);
        const size_t semi = b.find(';');
        if (semi != std::string::npos) b.erase(semi);
        while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
        if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
        return b.size() <= 200 ? b : std::string();
    }

private:
    enum class State { Start, Headers, Body, AfterDelimiter, Done, Failed };

    bool fail() {
        state_ = State::Failed;
        return false;
    }

    // The value of param="..." (or unquoted) inside a Content-Disposition value.
    static bool param(const std::string& line, const std::string& lower, const std::string& name, std::string* out) {
        size_t at = 0;
        for (;;) {
            at = lower.find(name + "=", at);
            if (at == std::string::npos) return false;
            // Only a whole parameter name counts ("name" is also inside "filename").
            if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
            at += name.size();
        }
        size_t v = at + name.size() + 1;
        if (v < line.size() && line[v] == '"') {
            const size_t close = line.find('"', v + 1);
            if (close == std::string::npos) return false;
            *out = line.substr(v + 1, close - v - 1);
        } else {
            const size_t end = line.find(';', v);
            *out = line.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        return true;
    }

    static bool parse_headers(const std::string& block, httplib::MultipartFormData* part) {
        bool disposition = false;
        size_t start = 0;
        while (start < block.size()) {
            const size_t end = block.find("\r\n", start);
            const std::string line = block.substr(start, end - start);
            start = end + 2;
            const std::string lower = QString::fromStdString(line).toLower().toStdString();
            if (lower.rfind("content-disposition:", 0) == 0) {
                if (lower.find("form-data") == std::string::npos) return false;
                if (!param(line, lower, "name", &part->name)) return false;
                param(line, lower, "filename", &part->filename);
                disposition = true;
            } else if (lower.rfind("content-type:", 0) == 0) {
                part->content_type = QString::fromStdString(line.substr(13)).trimmed().toStdString();
            }
        }
        return disposition;
    }

    std::string first_;
    std::string delimiter_;
    HeaderFn on_header_;
    DataFn on_data_;
    std::string buf_;
    State state_ = State::Start;
};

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
    QString storage_error;

    bool user_seen = false, password_seen = false;
    std::string user, password;
    std::optional<bool> auth;  // decided as soon as the credentials are known

    // Counts raw body bytes (the whole request body, chunked or not).
    bool count_raw(size_t n) { return count(n); }

    bool count(size_t n) {
        total += n;
        if (total > HTTPFileServer::MAX_BODY_BYTES) too_large = true;
        return !too_large;
    }

    bool name_is_pdf() const { return client_name.toLower().endsWith(QLatin1String(".pdf")); }

    void open_temp() {
        folder = config->get_text("izlenen_klasor", QString());
        if (folder.trimmed().isEmpty()) {
            storage_error = QStringLiteral("No watched folder configured (izlenen_klasor is empty)");
            return;
        }
        if (!QDir().mkpath(folder)) {
            storage_error = QStringLiteral("Cannot create folder: %1").arg(folder);
            return;
        }
        temp = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX.part")));
        if (!temp->open()) {
            storage_error = QStringLiteral("Cannot write to folder %1: %2").arg(folder, temp->errorString());
            temp.reset();
            return;
        }
        // Temporary files start private; a stored upload is an ordinary file.
        temp->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

    bool on_part(const httplib::MultipartFormData& part, const std::function<bool(const QString&, const QString&)>& check) {
        if (too_large) return false;
        current = Part::Ignored;
        if (part.name == "file" && !file_seen) {
            file_seen = true;
            current = Part::File;
            client_name = qs(part.filename);
            if (!auth && user_seen && password_seen) auth = check(qs(user), qs(password));
            // Content that can never be stored is read and dropped, never written.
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
                if (temp && temp->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
                    storage_error = QStringLiteral("Write failed: %1").arg(temp->errorString());
                    temp.reset();
                }
                break;
            case Part::User:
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

struct HTTPFileServer::Impl {
    std::unique_ptr<httplib::Server> server;
};

HTTPFileServer::HTTPFileServer(ConfigManager* config) : config_(config), impl_(std::make_unique<Impl>()) {
    port_ = 8080;
    if (config_) {
        const Json value = config_->get("http_sunucu_port", 8080);
        if (value.is_number_integer()) {
            port_ = static_cast<int>(value.get<long long>());
        } else if (value.is_string()) {
            bool ok = false;
            const int parsed = qs(value.get<std::string>()).trimmed().toInt(&ok);
            if (ok) port_ = parsed;
        }
    }
}

HTTPFileServer::~HTTPFileServer() {
    if ((impl_ && impl_->server) || thread_.joinable()) stop();
}

QString HTTPFileServer::get_url() const { return QStringLiteral("http://localhost:%1").arg(port_); }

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
    if (!ok) log_warning(QStringLiteral("[Auth] Başarısız giriş denemesi: %1").arg(incoming_user));
    return ok;
}

QString HTTPFileServer::sanitize_upload_name(const QString& client_name, long long now_seconds) {
    // a. Decompose and keep ASCII only; path separators become blanks; words are
    //    joined with "_"; anything but letters, digits, "_", "." and "-" goes.
    const QString decomposed = client_name.normalized(QString::NormalizationForm_KD);
    QString ascii;
    for (QChar c : decomposed) {
        if (c.unicode() >= 0x80) continue;
        ascii += (c == '\\' || c == '/') ? QChar(' ') : c;
    }
    QStringList words;
    QString word;
    for (QChar c : ascii) {
        if (is_python_space(c.unicode())) {
            if (!word.isEmpty()) words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) words << word;
    QString name;
    for (QChar c : words.join('_')) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-')
            name += c;
    }
    name = strip_chars(name, QStringLiteral("._"));
    if (is_device_name(name.section('.', 0, 0))) name.prepend('_');

    // b. Too little left: the client's own name with only the characters that no
    //    file system takes replaced, else a name made from the time.
    if (name.isEmpty() || name == QLatin1String(".pdf") || name.size() < 5) {
        QString fallback;
        for (QChar c : client_name) {
            const ushort u = c.unicode();
            const bool bad = u < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
            fallback += bad ? QChar('_') : c;
        }
        fallback = strip_chars(fallback, QStringLiteral(". "));
        if (!fallback.isEmpty() && fallback.toLower().endsWith(QLatin1String(".pdf")))
            name = fallback;
        else
            name = QStringLiteral("upload_%1.pdf").arg(now_seconds);
    }
    return name;
}

bool HTTPFileServer::start() {
    if (running_.load()) {
        log_info(QStringLiteral("[HTTP Server] Already running"));
        return false;
    }
    if (thread_.joinable()) thread_.join();  // a loop that ended with an error

    auto server = std::make_unique<httplib::Server>();
    httplib::Server& svr = *server;
    svr.new_task_queue = [] { return new httplib::ThreadPool(1); };
    svr.set_payload_max_length(static_cast<size_t>(MAX_BODY_BYTES));
    svr.set_read_timeout(READ_TIMEOUT_SEC, 0);
    svr.set_write_timeout(WRITE_TIMEOUT_SEC, 0);
    svr.set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT_SEC);
    svr.set_keep_alive_max_count(KEEP_ALIVE_MAX_COUNT);
    svr.set_tcp_nodelay(true);
    svr.set_socket_options([](socket_t sock) {
        platform::make_listen_socket_exclusive(static_cast<std::intptr_t>(sock));
    });
    // The framework's per-request log: errors only.
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 500)
            log_error(QStringLiteral("[HTTP Server] %1 %2 -> %3").arg(qs(req.method), qs(req.path)).arg(res.status));
    });

    // Unknown paths and methods are answered before any body is read; such a
    // body is never consumed, so the connection is closed after the reply.
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        log_debug(QStringLiteral("[HTTP Request] %1 %2").arg(qs(req.method), qs(req.path)));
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
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });

    const int port = port_;
    ConfigManager* config = config_;
    const auto status_handler = [port, config](const httplib::Request&, httplib::Response& res) {
        nlohmann::json body;
        body["status"] = "running";
        body["izlenen_klasor"] = config->get_text("izlenen_klasor", QString()).toStdString();
        body["port"] = port;
        body["endpoints"] = {"/upload (POST)", "/status (GET)", "/ping (GET)"};
        send_json(res, 200, body);
    };
    svr.Get(R"(/|/ping|/status)", status_handler);
    svr.Options(R"(/|/upload|/ping|/status)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_header("Allow", allowed_methods(req.path));
    });
    svr.Post(R"(/|/upload)", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) { _handle_upload(req, res, reader); });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        const QString text = exception_text(ep);
        log_error(QStringLiteral("[HTTP Server] Error: %1").arg(text));
        send_failure(res, 500, text);
    });

    if (port_ <= 0 || port_ > 65535 || !svr.bind_to_port("0.0.0.0", port_)) {
        QString error = QStringLiteral("invalid port");
        if (port_ > 0 && port_ <= 65535) {
            // The framework gives no reason; a probe bind on the same port does.
            QTcpServer probe;
            error = probe.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port_)) ? QStringLiteral("bind failed")
                                                                                     : probe.errorString();
        }
        log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılamadı: %2").arg(port_).arg(error));
        log_debug(QStringLiteral("[HTTP Server] bind_to_port(0.0.0.0, %1) failed in HTTPFileServer::start").arg(port_));
        return false;
    }

    impl_->server = std::move(server);
    stopping_.store(false);
    running_.store(true);
    try {
        thread_ = std::thread([this] { _serve_loop(); });
    } catch (const std::exception& e) {
        running_.store(false);
        impl_->server.reset();
        log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılamadı: %2").arg(port_).arg(QString::fromUtf8(e.what())));
        return false;
    }

    QString ip = probe_internet_route_address(100);
    if (ip.isEmpty()) ip = QStringLiteral("127.0.0.1");
    log_info(QStringLiteral("[HTTP Server] Başlatıldı: http://%1:%2").arg(ip).arg(port_));
    return true;
}

void HTTPFileServer::_serve_loop() {
    httplib::Server* svr = impl_->server.get();
    const bool ok = svr->listen_after_bind();
    if (!ok && !stopping_.load()) {
        log_error(QStringLiteral("[HTTP Server] Error: serving loop ended unexpectedly"));
        running_.store(false);
    }
}

void HTTPFileServer::stop() {
    try {
        if (impl_ && impl_->server) {
            stopping_.store(true);
            impl_->server->stop();
            if (thread_.joinable()) thread_.join();
            impl_->server.reset();
        } else if (thread_.joinable()) {
            thread_.join();
        }
        running_.store(false);
        log_info(QStringLiteral("[HTTP Server] Stopped"));
    } catch (const std::exception& e) {
        running_.store(false);
        log_error(QStringLiteral("[HTTP Server] Durdurma Hatası: %1").arg(QString::fromUtf8(e.what())));
    }
}

void HTTPFileServer::_handle_upload(const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    UploadState st;
    st.config = config_;
    const auto check = [this](const QString& u, const QString& p) { return authenticate(u, p); };

    // Basic credentials are known before the body: a complete pair decides at once,
    // so a refused client's file is never written anywhere.
    const auto basic = parse_basic_auth(req.get_header_value("Authorization"));
    const bool basic_complete = basic && !basic->first.isEmpty() && !basic->second.isEmpty();
    if (basic_complete) st.auth = check(basic->first, basic->second);

    bool read_ok;
    if (req.has_header(MULTIPART_HEADER)) {
        const std::string boundary = MultipartStream::boundary_of(req.get_header_value(MULTIPART_HEADER));
        MultipartStream parser(
            boundary, [&](const httplib::MultipartFormData& part) { return st.on_part(part, check); },
            [&](const char* data, size_t n) { return st.on_data(data, n); });
        read_ok = !boundary.empty() &&
                  reader([&](const char* data, size_t n) { return st.count_raw(n) && parser.feed(data, n); });
        if (read_ok && !parser.complete()) read_ok = false;
        if (boundary.empty()) reader([&](const char*, size_t n) { return st.count_raw(n); });
    } else {
        read_ok = reader([&](const char*, size_t n) { return st.count(n); });
    }

    if (st.too_large || res.status == 413) {
        // The framework's own page: no body.
        st.temp.reset();
        res.status = 413;
        res.set_header("Connection", "close");
        log_warning(QStringLiteral("[HTTP Server] İstek gövdesi çok büyük, reddedildi"));
        return;
    }
    if (!st.auth) st.auth = check(qs(st.user), qs(st.password));
    if (!*st.auth) {
        st.temp.reset();
        send_failure(res, 401, QString::fromLatin1(AUTH_REQUIRED_TEXT));
        res.set_header("WWW-Authenticate", "Basic realm=\"Login Required\"");
        return;
    }
    if (!read_ok) {
        // A broken or cut-off body: whatever arrived is dropped.
        st.temp.reset();
        res.set_header("Connection", "close");
        send_failure(res, 400, QStringLiteral("Malformed request body"));
        return;
    }
    if (!st.file_seen) return send_failure(res, 400, QStringLiteral("No file provided"));
    if (st.client_name.isEmpty()) return send_failure(res, 400, QStringLiteral("No file selected"));
    if (!st.name_is_pdf()) return send_failure(res, 400, QStringLiteral("Only PDF files are allowed"));
    if (!st.storage_error.isEmpty() || !st.temp) {
        st.temp.reset();
        const QString error = st.storage_error.isEmpty() ? QStringLiteral("Upload could not be stored") : st.storage_error;
        log_error(QStringLiteral("[HTTP Server] Dosya kaydedilemedi: %1").arg(error));
        return send_failure(res, 500, error);
    }

    const QString filename = sanitize_upload_name(st.client_name, QDateTime::currentSecsSinceEpoch());
    const QString target = QDir(st.folder).filePath(filename);
    QString error;
    if (!st.temp->flush()) error = QStringLiteral("Write failed: %1").arg(st.temp->errorString());
    const QString temp_path = st.temp->fileName();
    st.temp->close();
    if (error.isEmpty()) {
        // Replaces a file of the same name in one step.
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(temp_path.toStdU16String()),
                                std::filesystem::path(target.toStdU16String()), ec);
        if (ec)
            error = QStringLiteral("Cannot store %1: %2").arg(target, QString::fromLocal8Bit(ec.message().c_str()));
        else
            st.temp->setAutoRemove(false);
    }
    st.temp.reset();
    if (!error.isEmpty()) {
        log_error(QStringLiteral("[HTTP Server] Dosya kaydedilemedi: %1").arg(error));
        return send_failure(res, 500, error);
    }

    log_info(QStringLiteral("[HTTP Server] Dosya alindi: %1").arg(filename));
    nlohmann::json body;
    body["success"] = true;
    body["message"] = QStringLiteral("File received: %1").arg(filename).toStdString();
    body["filename"] = filename.toStdString();
    body["path"] = QDir::toNativeSeparators(target).toStdString();
    send_json(res, 200, body);
}
