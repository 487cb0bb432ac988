/*
 * Joins the network server to the settings, the log and the login throttle. start() checks the
 * stored password, loads the certificate if HTTPS is on, and then creates an UploadServer that is
 * given the Hooks object. Through those hooks the server asks for the folder, the stored name and
 * the verdict on credentials, and reports what happened. A login attempt goes from Hooks to
 * check_attempt(), which lets authenticate() decide and tells the throttle the result.
 */
#include "core/upload/http_file_server.h"

#include "core/upload/network_address.h"
#include "core/upload/refusal_log.h"
#include "core/upload/server_certificate.h"
#include "core/upload/net/upload_hooks.h"
#include "core/upload/net/upload_server.h"
#include "core/upload/upload_name.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>

#include <openssl/crypto.h>

namespace {

// The size is passed along, so a NUL byte inside the text does not cut it short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Equal texts in time that does not depend on where they differ: both sides are
// reduced to SHA-256 digests of equal length and compared with CRYPTO_memcmp.
bool constant_time_equal(const QString& a, const QString& b) {
    // Hashing gives both sides the same length, which CRYPTO_memcmp needs: it compares a fixed
    // number of bytes and does not stop at the first difference.
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(da.constData(), db.constData(), static_cast<size_t>(da.size())) == 0;
}

}  // namespace

// The upload server's view of the program: settings, credentials and the log,
// with every value from outside escaped before it is logged.
class HTTPFileServer::Hooks : public UploadHooks {
public:
    Hooks(HTTPFileServer& owner, RefusalLog::Now clock) : owner_(owner), refusals_(std::move(clock)) {}

    std::string watched_folder() override {
        // Read at each call, so a folder changed in the settings applies without restarting the
        // server. Without a settings store the result is an empty string.
        return owner_.config_ ? owner_.config_->value(Settings::watched_folder).toStdString() : std::string();
    }
    std::optional<std::pair<std::string, std::string>> basic_credentials(const std::string& header) override {
        const auto parsed = parse_basic_auth(header);
        if (!parsed) return std::nullopt;
        return std::make_pair(parsed->first.toStdString(), parsed->second.toStdString());
    }
    std::chrono::milliseconds lockout_left(const std::string& address) override {
        return owner_.throttle_->wait_time(address);
    }
    bool check_credentials(const std::string& address, const std::string& user, const std::string& password) override {
        return owner_.check_attempt(address, qs(user), qs(password));
    }
    std::string stored_name(const std::string& client_name) override {
        return sanitize_upload_name(qs(client_name), QDateTime::currentSecsSinceEpoch()).toStdString();
    }
    void on_request(const std::string& method, const std::string& path) override {
        log_debug(QStringLiteral("[HTTP Request] %1 %2").arg(escape_log_value(qs(method)), escape_log_value(qs(path))));
    }
    void on_stored(const std::string& name, const std::string& path) override {
        log_info(QStringLiteral("[HTTP Server] Dosya alindi: %1").arg(escape_log_value(qs(name), MAX_STORED_NAME_BYTES)));
        if (owner_.on_stored_) owner_.on_stored_(qs(path));
    }
    void on_store_failed(const std::string& detail) override {
        log_error(QStringLiteral("[HTTP Server] Dosya kaydedilemedi: %1").arg(escape_log_value(qs(detail), 1000)));
    }
    void on_body_too_large() override { log_warning(QStringLiteral("[HTTP Server] İstek gövdesi çok büyük, reddedildi")); }
    // Only counts here; on_tick() writes the summaries, so a burst of refused requests does not
    // produce a log line for each.
    void on_refused(const std::string& address, int status) override { refusals_.count(address, status); }
    void on_tick(bool final) override {
        // The final tick takes every pending summary, due or not, so that counts gathered since
        // the last one still reach the log.
        for (const RefusalLog::Summary& s : final ? refusals_.take_all() : refusals_.take_due())
            log_info(QStringLiteral("[HTTP Server] Kimlik bilgisi dinlenmeden reddedilen istekler: %1")
                         .arg(escape_log_value(qs(RefusalLog::describe(s)))));
    }
    void on_error(const std::string& what) override {
        log_error(QStringLiteral("[HTTP Server] Error: %1").arg(escape_log_value(qs(what), 1000)));
    }

private:
    // Stays valid because the owner holds this object in `hooks_`.
    HTTPFileServer& owner_;
    RefusalLog refusals_;
};

// `clock` is copied into both arguments rather than moved: it is used three times in this call,
// and the order in which arguments are evaluated is not fixed.
HTTPFileServer::HTTPFileServer(ConfigManager* config, HttpLimits limits, LoginThrottle::Now clock)
    : HTTPFileServer(config, limits, clock ? std::make_shared<LoginThrottle>(clock) : LoginThrottle::shared(), clock) {}

HTTPFileServer::HTTPFileServer(ConfigManager* config, HttpLimits limits, std::shared_ptr<LoginThrottle> throttle)
    : HTTPFileServer(config, limits, std::move(throttle), LoginThrottle::Now()) {}

HTTPFileServer::HTTPFileServer(ConfigManager* config, HttpLimits limits, std::shared_ptr<LoginThrottle> throttle,
                               LoginThrottle::Now clock)
    : config_(config),
      limits_(limits),
      throttle_(std::move(throttle)),
      hooks_(std::make_unique<Hooks>(*this, std::move(clock))) {
    // Overrides whatever body limit the caller's `limits` carried; the other limits are kept.
    limits_.max_body_bytes = MAX_BODY_BYTES;
    if (config_) {
        // The port may be stored as a number or as text: " 9090 " gives 9090, while text that is
        // no integer leaves the default of 8080.
        const Json value = config_->get(Settings::server_port, 8080);
        if (value.is_number_integer()) {
            port_ = static_cast<int>(value.get<long long>());
        } else if (value.is_string()) {
            bool ok = false;
            const int parsed = qs(value.get<std::string>()).trimmed().toInt(&ok);
            if (ok) port_ = parsed;
        }
        tls_ = config_->value(Settings::server_tls);
    }
}

// A server that was never started, or is already stopped, skips stop() and its log line. `server_`
// is declared after `hooks_`, so it is also destroyed first and never outlives the hooks it was
// given.
HTTPFileServer::~HTTPFileServer() {
    if (server_) stop();
}

QString HTTPFileServer::get_url() const {
    return QStringLiteral("%1://localhost:%2").arg(tls_ ? QLatin1String("https") : QLatin1String("http")).arg(port_);
}

// Both must hold: the flag records that start() succeeded, and the server itself may report that
// it no longer runs.
bool HTTPFileServer::is_running() const { return running_.load() && server_ && server_->running(); }

// Splits the decoded text at its first colon, so a password may contain colons but a user name may
// not. "Basic dXNlcjpwOnE=" decodes to "user:p:q" and gives the user "user" and the password
// "p:q".
std::optional<std::pair<QString, QString>> HTTPFileServer::parse_basic_auth(const std::string& header_value) {
    const QByteArray value = QByteArray::fromStdString(header_value).trimmed();
    const qsizetype space = value.indexOf(' ');
    // The scheme is matched in any letter case. A value without a space has no credentials part
    // and is turned down here.
    if (space <= 0 || value.left(space).toLower() != "basic") return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held back for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError()) return std::nullopt;
    const qsizetype colon = text.indexOf(':');
    // Text without a colon is taken as a user name with an empty password, not as a malformed
    // header.
    if (colon < 0) return std::make_pair(text, QString());
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}

// Compares user names without regard to case or surrounding spaces; passwords are trimmed but keep
// their case. The settings are read on every attempt, so a changed password applies at once.
bool HTTPFileServer::authenticate(const QString& user, const QString& password) const {
    const QString incoming_user = user.trimmed().toLower();
    const QString expected_user = config_->value(Settings::server_user).trimmed().toLower();

    const QString incoming = password.trimmed();
    QString candidate = incoming;
    // A client may send the password in its "enc:" form. It is decrypted for comparison with the
    // plain password; if that fails, `candidate` stays as received and the text can still match
    // the stored form.
    const bool encrypted_form = incoming.startsWith(QLatin1String("enc:"));
    if (encrypted_form) {
        if (const auto plain = decrypt_password(incoming)) candidate = *plain;
    }
    // No stored password (or one that does not decrypt) lets nobody in: there
    // is no built-in password to fall back to.
    const QString expected_plain = config_->value(Settings::server_password).trimmed();
    const Json stored = config_->stored_value(Settings::server_password);
    const QString stored_form = stored.is_string() ? qs(stored.get<std::string>()).trimmed() : QString();

    // Every comparison runs, whatever the earlier ones gave.
    const bool user_ok = constant_time_equal(incoming_user, expected_user);
    const bool plain_ok = constant_time_equal(candidate, expected_plain);
    const bool stored_ok = constant_time_equal(incoming, stored_form);
    // The emptiness test is needed because an empty password sent by a client would otherwise
    // equal an empty expected one. A match with the stored text counts only if the client sent the
    // "enc:" form.
    const bool ok = !expected_plain.isEmpty() && user_ok && (plain_ok || (encrypted_form && stored_ok));
    if (!ok) log_warning(QStringLiteral("[Auth] Başarısız giriş denemesi: %1").arg(escape_log_value(incoming_user)));
    return ok;
}

QString HTTPFileServer::sanitize_upload_name(const QString& client_name, long long now_seconds) {
    return make_stored_upload_name(client_name, now_seconds);
}

// Every verdict is reported to the throttle, success as well as failure, under the client's
// address. The lock-out itself is not tested here; the server can ask for it through the
// lockout_left() hook.
bool HTTPFileServer::check_attempt(const std::string& address, const QString& user, const QString& password) {
    if (authenticate(user, password)) {
        throttle_->record_success(address);
        return true;
    }
    const auto lockout = throttle_->record_failure(address);
    // Adding 999 rounds up to whole seconds, so a lock-out of 1500 ms is logged as 2 and one of 1
    // ms as 1, not 0.
    if (lockout.count() > 0)
        log_warning(QStringLiteral("[Auth] Çok fazla başarısız giriş denemesi: %1; bu adres yavaşlatılıyor (%2 sn)")
                        .arg(escape_log_value(qs(address)))
                        .arg((lockout.count() + 999) / 1000));
    if (throttle_->take_global_limit_notice())
        log_warning(QStringLiteral("[Auth] Çok fazla başarısız giriş denemesi: tüm adresler; yalnızca son giriş yapan "
                                   "adresler dinleniyor"));
    return false;
}

// Runs the checks that can refuse first and publishes the server last. Each failing path returns
// before `server_` and `running_` are set, so a failed start leaves the object stopped and start()
// can be called again.
bool HTTPFileServer::start() {
    if (running_.load()) {
        log_info(QStringLiteral("[HTTP Server] Already running"));
        return false;
    }
    // A server can be left over here when an earlier stop() threw before releasing it. Clearing
    // the reason keeps refusal() about this start alone.
    server_.reset();
    refusal_.clear();
    // Never open without a password of this installation; the published one of
    // older versions still opens (an information system may send it), but says so.
    if (config_) {
        refusal_ = config_->server_password_refusal();
        if (!refusal_.isEmpty()) {
            log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılmadı: %2").arg(port_).arg(refusal_));
            return false;
        }
        if (config_->server_password_state() == ConfigManager::PasswordState::Published)
            log_warning(QStringLiteral("[HTTP Server] Uyarı: sunucu herkesin bildiği varsayılan şifreyle çalışıyor; "
                                       "ağdaki herkes dosya yükleyebilir. Ayarlar'da şifreyi değiştirin."));
    }
    // HTTPS never falls back to plain HTTP: the password would cross the network in clear.
    std::optional<ServerCertificate::Identity> identity;
    // `identity` stays empty for plain HTTP; below, that is what makes the server start without
    // TLS and skips the fingerprint line.
    if (tls_) {
        QString why;
        identity = ServerCertificate::load_or_create(&why);
        if (!identity) {
            log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılamadı: %2").arg(port_).arg(why));
            return false;
        }
    }
    // Kept in a local variable until it listens, so a failed start destroys it on return and
    // `server_` stays null.
    auto server = std::make_unique<UploadServer>(limits_, *hooks_, port_,
                                                 identity ? std::optional<UploadTls>(identity->pem) : std::nullopt);
    std::string error;
    if (!server->start(&error)) {
        log_error(QStringLiteral("[HTTP Server] %1 portunda başlatılamadı: %2").arg(port_).arg(qs(error)));
        log_debug(QStringLiteral("[HTTP Server] listening on 0.0.0.0:%1 failed in HTTPFileServer::start").arg(port_));
        return false;
    }
    server_ = std::move(server);
    running_.store(true);

    // Used only for the log line below. If no address is found, the loopback address is shown
    // instead; what the server listens on does not change.
    QString ip = probe_internet_route_address(100);
    if (ip.isEmpty()) ip = QStringLiteral("127.0.0.1");
    log_info(QStringLiteral("[HTTP Server] Başlatıldı: %1://%2:%3")
                 .arg(tls_ ? QLatin1String("https") : QLatin1String("http"), ip)
                 .arg(port_));
    if (identity)
        log_info(QStringLiteral("[HTTP Server] HTTPS sertifikası: %1; SHA-256 parmak izi: %2; açık anahtar: %3")
                     .arg(ServerCertificate::certificate_path(), identity->fingerprint, identity->public_key_pin));
    return true;
}

// Also runs from the destructor, where an escaping exception would end the program, so standard
// exceptions are caught and logged.
void HTTPFileServer::stop() {
    try {
        if (server_) {
            server_->stop();
            server_.reset();
        }
        // Cleared only after the server has stopped, so start() keeps refusing until then.
        running_.store(false);
        log_info(QStringLiteral("[HTTP Server] Stopped"));
    } catch (const std::exception& e) {
        // Cleared on failure too, or start() would go on reporting a running server. `server_` may
        // still be set then; the next start() or the destructor deals with it.
        running_.store(false);
        log_error(QStringLiteral("[HTTP Server] Durdurma Hatası: %1").arg(QString::fromUtf8(e.what())));
    }
}
