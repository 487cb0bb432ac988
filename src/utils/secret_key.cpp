// The key of the passwords stored in config.json: encryption.key in the data
// directory, made on first use, and the "enc:" values made and read with it.
#include "utils/config.h"
#include "utils/config_files.h"

#include "utils/fernet.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>

using namespace config_files;

namespace {

std::mutex& key_mutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<std::string>& cached_key() {
    static std::unique_ptr<std::string> key;
    return key;
}

// Replaces a key file that holds no key, readable by its owner only.
bool replace_key_file(const QString& path, const std::string& key) {
    return json_io::write_file_atomic(path, QByteArray::fromStdString(key), nullptr, json_io::Access::OwnerOnly);
}

// Makes the key file where there is none. Processes starting together must all
// end up with one key, so the file is only ever created, never replaced: when
// another process made one first, its key is the one. Returns the key in the
// file, or "" on failure.
std::string create_key_file(const QString& path, const std::string& key) {
    if (json_io::create_file_atomic(path, QByteArray::fromStdString(key))) return key;
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly)) return {};
    const std::string theirs = existing.readAll().trimmed().toStdString();
    return Fernet::is_valid_key(theirs) ? theirs : std::string();
}

const std::string& encryption_key() {
    std::lock_guard<std::mutex> lock(key_mutex());
    auto& cached = cached_key();
    if (cached) return *cached;
    const QString path = base_data_dir() + QStringLiteral("/encryption.key");
    std::string key;
    QFile f(path);
    if (f.exists()) {
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray content = f.readAll().trimmed();
            if (content.size() > 10) {
                key = content.toStdString();
                if (!Fernet::is_valid_key(key)) {
                    // A damaged key file is left as it is: the passwords it protects
                    // may still be recovered from it by hand.
                    log_warning(QStringLiteral("encryption.key is not a valid key; using a key for this session only"));
                    key = Fernet::generate_key();
                }
            }
        } else {
            log_warning(QStringLiteral("encryption.key cannot be read: %1").arg(f.errorString()));
            key = Fernet::generate_key();
            cached = std::make_unique<std::string>(key);
            return *cached;
        }
    }
    if (key.empty()) {
        const std::string fresh = Fernet::generate_key();
        QDir().mkpath(base_data_dir());
        key = f.exists() ? (replace_key_file(path, fresh) ? fresh : std::string()) : create_key_file(path, fresh);
        if (key.empty()) {
            log_warning(QStringLiteral("encryption.key cannot be written; the key serves this session only"));
            key = fresh;
        }
    }
    cached = std::make_unique<std::string>(key);
    return *cached;
}

}  // namespace

void reset_encryption_key_cache_for_tests() {
    std::lock_guard<std::mutex> lock(key_mutex());
    cached_key().reset();
}

QString encrypt_password(const QString& text) {
    if (text.isEmpty() || text.startsWith(QLatin1String(kEncPrefix))) return text;
    const std::string token = Fernet(encryption_key()).encrypt(utf8(text));
    if (token.empty()) {
        // Cannot happen with a valid key; keep the value rather than lose the password.
        log_error(QStringLiteral("Password encryption failed"));
        return text;
    }
    return QLatin1String(kEncPrefix) + qstr(token);
}

std::optional<QString> decrypt_password(const QString& text) {
    if (!text.startsWith(QLatin1String(kEncPrefix))) return text;
    const auto plain = Fernet(encryption_key()).decrypt(utf8(text.mid(4)));
    if (!plain) return std::nullopt;
    return QString::fromStdString(*plain);
}
