/*
 * Provides the steps that tie an installer file to an announced version: check the version text,
 * hash the file, join both with the platform into one line, decode the published signature and
 * verify it over that line. The functions share no state, and each step's result is the next one's
 * input. Failures come back as an empty or false result, with a reason in the optional error text.
 */
#include "core/update/update_signature.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kSignatureBytes = 64;
constexpr int kPublicKeyBytes = 32;
constexpr qint64 kHashPieceBytes = 1 << 20;

// Lets unique_ptr release the OpenSSL object on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// Joins the parts as given, so the hash must already be in the letter case that was signed and the
// version must have passed statement_version_problem().
QByteArray update_statement(const QString& version, const QString& platform, const QByteArray& sha256_hex) {
    return "orvella|" + version.toUtf8() + "|" + platform.toUtf8() + "|" + sha256_hex;
}

QString statement_version_problem(const QString& version) {
    if (version.isEmpty()) return QStringLiteral("sürüm boş");
    // A "|" inside the version would blur the field borders: version "1|2" with platform "p" would
    // read the same as version "1" with platform "2|p".
    for (QChar c : version)
        if (c == QLatin1Char('|') || !c.isPrint())
            return QStringLiteral("sürüm metninde geçersiz karakter var");
    return QString();
}

QByteArray file_sha256_hex(const QString& path, QString* error) {
    QString ignored;
    // A null `error` is pointed at a local string, so the code below can write to it without
    // checking.
    if (!error) error = &ignored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("yükleyici açılamadı: %1").arg(file.errorString());
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kHashPieceBytes);
        // An empty piece alone is not a failure; only together with a file error does it end the
        // hashing, so no digest of a partly read file is returned.
        if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("yükleyici okunamadı: %1").arg(file.errorString());
            return {};
        }
        hash.addData(piece);
    }
    return hash.result().toHex();
}

QByteArray decode_installer_signature(const QByteArray& body) {
    // Raw bytes are recognised by length before any trimming, which could cut off signature bytes
    // that happen to equal whitespace. The forms cannot be confused: 64 characters of Base64
    // decode to 48 bytes at most.
    if (body.size() == kSignatureBytes) return body;
    const QByteArray decoded =
        QByteArray::fromBase64(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.size() == kSignatureBytes ? decoded : QByteArray();
}

bool verify_update_statement(const QByteArray& statement, const QByteArray& signature, const QByteArray& public_key,
                             QString* error) {
    QString ignored;
    if (!error) error = &ignored;
    // The key's length is passed to OpenSSL as a constant below, so a shorter array would be read
    // past its end.
    if (public_key.size() != kPublicKeyBytes) {
        *error = QStringLiteral("imza anahtarı tanımlı değil");
        return false;
    }
    if (signature.size() != kSignatureBytes) {
        *error = QStringLiteral("imza 64 bayt değil");
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.constData()), kPublicKeyBytes));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        *error = QStringLiteral("imza denetimi hazırlanamadı");
        return false;
    }
    // The call returns 0 for a mismatch and may return a negative value for other errors, so only
    // exactly 1 counts as valid.
    const bool valid = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                        kSignatureBytes, reinterpret_cast<const unsigned char*>(statement.constData()),
                                        static_cast<size_t>(statement.size())) == 1;
    if (!valid) *error = QStringLiteral("imza geçersiz");
    return valid;
}
