#include "core/upload/server_certificate.h"

#include "platform/regular_file.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Bio memory_bio(const QByteArray& bytes) { return Bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))); }

QByteArray bio_bytes(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QByteArray(data, static_cast<qsizetype>(n)) : QByteArray();
}

// Given to OpenSSL wherever it may want a passphrase: without one it would ask
// at the terminal and a server started there would wait for an answer. Notes
// that it was asked (in `asked`, a bool) and gives none.
int refuse_passphrase(char*, int, int, void* asked) {
    if (asked) *static_cast<bool*>(asked) = true;
    return -1;
}

// The key of a PEM text; nothing when it does not parse, and then `locked` says
// whether it wanted a passphrase.
Key parse_key(const QByteArray& pem, bool* locked = nullptr) {
    bool asked = false;
    Bio bio = memory_bio(pem);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &asked) : nullptr);
    if (locked) *locked = !key && asked;
    return key;
}

Cert parse_certificate(const QByteArray& pem) {
    Bio bio = memory_bio(pem);
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, refuse_passphrase, nullptr) : nullptr);
}

QByteArray key_pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    return bio_bytes(bio.get());
}

QByteArray certificate_pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    return bio_bytes(bio.get());
}

// The computer's name as a DNS label sequence; "localhost" when it has none.
QString host_name() {
    QString name = QSysInfo::machineHostName();
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")));
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

bool add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A self-signed server certificate for `key`, named after this computer (and
// valid for localhost), long-lived: clients pin it rather than renew it.
Cert make_certificate(EVP_PKEY* key) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    serial[0] &= 0x7f;  // a positive number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    const QByteArray host = host_name().toLatin1();
    const QByteArray names = "DNS:" + host + (host == "localhost" ? "" : ",DNS:localhost") + ",IP:127.0.0.1";
    bool ok = bn && X509_set_version(cert.get(), 2) == 1 && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) &&
              X509_time_adj_ex(X509_getm_notAfter(cert.get()), ServerCertificate::VALID_DAYS, 0, nullptr) &&
              X509_set_pubkey(cert.get(), key) == 1;
    X509_NAME* name = X509_get_subject_name(cert.get());
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(host.constData()), -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvella"), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(cert.get(), name) == 1 &&
         add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
         add_extension(cert.get(), NID_ext_key_usage, "serverAuth") &&
         add_extension(cert.get(), NID_subject_key_identifier, "hash") &&
         add_extension(cert.get(), NID_subject_alt_name, names.constData()) &&
         X509_sign(cert.get(), key, EVP_sha256()) > 0;
    return ok ? std::move(cert) : nullptr;
}

// A certificate that serves `key` today.
bool certificate_serves(X509* cert, EVP_PKEY* key) {
    return X509_check_private_key(cert, key) == 1 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0 &&
           X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

QString public_key_pin(EVP_PKEY* key) {
    const int n = i2d_PUBKEY(key, nullptr);
    if (n <= 0) return {};
    QByteArray der(n, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PUBKEY(key, &out) != n) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.constData(), static_cast<size_t>(der.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QStringLiteral("sha256//") +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toBase64());
}

// A damaged file is renamed aside, never deleted: what it held may still be recovered by hand.
QString keep_aside(const QString& path) {
    const QString aside =
        path + QStringLiteral(".hasarli-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QFile::rename(path, aside) ? aside : QString();
}

enum class Read { Missing, Unreadable, Read };

// PEM files of a key and a certificate (chain) are a few KiB.
constexpr std::size_t MAX_PEM_BYTES = 1024 * 1024;

// Only a regular file is read, without waiting on it: a named pipe or a device
// in its place would hold up the start of the server.
Read read_file(const QString& path, QByteArray* out, QString* why) {
    std::string bytes, error;
    switch (platform::read_regular_file(path.toStdString(), MAX_PEM_BYTES, &bytes, &error)) {
        case platform::RegularFileRead::Missing:
            return Read::Missing;
        case platform::RegularFileRead::NotRegular:
            *why = QStringLiteral("normal bir dosya değil (adlandırılmış kanal, aygıt ya da klasör)");
            return Read::Unreadable;
        case platform::RegularFileRead::TooLarge:
            *why = QStringLiteral("dosya %1 MiB sınırından büyük").arg(MAX_PEM_BYTES / (1024 * 1024));
            return Read::Unreadable;
        case platform::RegularFileRead::Failed:
            *why = QString::fromStdString(error);
            return Read::Unreadable;
        case platform::RegularFileRead::Read:
            break;
    }
    *out = QByteArray::fromStdString(bytes);
    return Read::Read;
}

bool fail(QString* error, const QString& text) {
    log_error(QStringLiteral("[HTTP Server] %1").arg(text));
    if (error) *error = text;
    return false;
}

// The key of the data folder, made when there is none. A key that does not
// parse is renamed aside together with the certificate made from it.
Key load_or_create_key(const QString& key_path, const QString& cert_path, QString* error) {
    QByteArray pem;
    QString why;
    switch (read_file(key_path, &pem, &why)) {
        case Read::Unreadable:
            // Perhaps only for now (rights, a locked file): making a new key would
            // lose the identity clients pinned.
            fail(error, QStringLiteral("TLS anahtarı okunamıyor (%1): %2").arg(key_path, why));
            return nullptr;
        case Read::Read: {
            bool locked = false;
            if (Key key = parse_key(pem, &locked)) return key;
            if (locked) {
                // Not damaged: the server cannot ask for its passphrase, and making
                // a new key would lose the identity clients pinned.
                fail(error, QStringLiteral("TLS anahtarı parola ile korunuyor, HTTPS başlatılmadı (%1): sunucu "
                                           "parola sormaz; parolasız bir anahtar gerekir")
                                .arg(key_path));
                return nullptr;
            }
            const QString aside = keep_aside(key_path);
            if (aside.isEmpty()) {
                fail(error, QStringLiteral("TLS anahtarı bozuk ve kenara alınamıyor: %1").arg(key_path));
                return nullptr;
            }
            log_error(QStringLiteral("[HTTP Server] TLS anahtarı bozuk, %1 olarak saklandı; yeni anahtar ve "
                                     "sertifika oluşturuluyor (istemciler yeni parmak izini tanımalı)")
                          .arg(aside));
            if (QFile::exists(cert_path)) keep_aside(cert_path);
            break;
        }
        case Read::Missing:
            // A certificate without its key cannot serve: it goes aside too.
            if (QFile::exists(cert_path)) keep_aside(cert_path);
            break;
    }
    Key fresh(EVP_EC_gen("P-256"));
    const QByteArray fresh_pem = fresh ? key_pem(fresh.get()) : QByteArray();
    if (fresh_pem.isEmpty()) {
        fail(error, QStringLiteral("TLS anahtarı oluşturulamadı"));
        return nullptr;
    }
    // Only ever created, readable by its owner alone, in one step: a crash leaves
    // no half key, and a key that is there is never replaced.
    QString write_error;
    if (!json_io::create_file_atomic(key_path, fresh_pem, &write_error)) {
        fail(error, QStringLiteral("TLS anahtarı yazılamadı (%1): %2").arg(key_path, write_error));
        return nullptr;
    }
    return fresh;
}

std::mutex& identity_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

QString ServerCertificate::certificate_path() { return base_data_dir() + QLatin1Char('/') + QLatin1String(CERTIFICATE_FILE); }

QString ServerCertificate::key_path() { return base_data_dir() + QLatin1Char('/') + QLatin1String(KEY_FILE); }

QString ServerCertificate::fingerprint(const std::string& pem) {
    Cert cert = parse_certificate(QByteArray::fromStdString(pem));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) return {};
    QStringList bytes;
    for (unsigned int i = 0; i < length; ++i) bytes << QStringLiteral("%1").arg(digest[i], 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(':'));
}

std::optional<ServerCertificate::Identity> ServerCertificate::load_or_create(QString* error) {
    // The dialog and the server may both ask at once: one makes, the other reads.
    std::lock_guard<std::mutex> lock(identity_mutex());
    const QString key_file = key_path(), cert_file = certificate_path();
    if (!QDir().mkpath(base_data_dir())) {
        fail(error, QStringLiteral("Veri klasörü oluşturulamadı: %1").arg(base_data_dir()));
        return std::nullopt;
    }
    Key key = load_or_create_key(key_file, cert_file, error);
    if (!key) return std::nullopt;

    QByteArray cert_pem;
    QString why;
    const Read read = read_file(cert_file, &cert_pem, &why);
    if (read == Read::Unreadable) {
        fail(error, QStringLiteral("TLS sertifikası okunamıyor (%1): %2").arg(cert_file, why));
        return std::nullopt;
    }
    Cert cert = read == Read::Read ? parse_certificate(cert_pem) : nullptr;
    if (cert && !certificate_serves(cert.get(), key.get())) cert.reset();
    if (!cert) {
        if (read == Read::Read) {
            const QString aside = keep_aside(cert_file);
            log_warning(QStringLiteral("[HTTP Server] TLS sertifikası bozuk, süresi dolmuş ya da anahtarla uyuşmuyor; %1 "
                                       "olarak saklandı, aynı anahtarla yenisi oluşturuluyor")
                            .arg(aside.isEmpty() ? cert_file : aside));
        }
        cert = make_certificate(key.get());
        cert_pem = cert ? certificate_pem(cert.get()) : QByteArray();
        QString write_error;
        if (cert_pem.isEmpty()) {
            fail(error, QStringLiteral("TLS sertifikası oluşturulamadı"));
            return std::nullopt;
        }
        if (!json_io::write_file_atomic(cert_file, cert_pem, &write_error)) {
            fail(error, QStringLiteral("TLS sertifikası yazılamadı (%1): %2").arg(cert_file, write_error));
            return std::nullopt;
        }
        log_info(QStringLiteral("[HTTP Server] TLS sertifikası oluşturuldu: %1").arg(cert_file));
    }
    Identity id;
    id.pem.certificate_pem = cert_pem.toStdString();
    id.pem.private_key_pem = key_pem(key.get()).toStdString();
    id.fingerprint = fingerprint(id.pem.certificate_pem);
    id.public_key_pin = public_key_pin(key.get());
    return id;
}
