/*
 * Checks an installer file against a detached Ed25519 signature made over its whole content. A
 * downloaded signature body first goes through decode_installer_signature(), then
 * verify_installer_signature() checks the lengths, maps the file and hands the mapping to OpenSSL
 * in one call. No state is kept between calls.
 */
#include "core/update_signature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kSignatureBytes = 64;
constexpr int kPublicKeyBytes = 32;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

QByteArray decode_installer_signature(const QByteArray& body) {
    if (body.size() == kSignatureBytes) return body;
    // Strict decoding makes a stray character fail the whole text instead of being skipped;
    // trimming first allows a trailing line break.
    const QByteArray decoded =
        QByteArray::fromBase64(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.size() == kSignatureBytes ? decoded : QByteArray();
}

bool verify_installer_signature(const QString& path, const QByteArray& signature, const QByteArray& public_key,
                                QString* error) {
    QString ignored;
    if (!error) error = &ignored;
    // Both lengths are checked before the file is opened, since OpenSSL is given them as constants
    // and would read past a shorter array.
    if (public_key.size() != kPublicKeyBytes) {
        *error = QStringLiteral("imza anahtarı tanımlı değil");
        return false;
    }
    if (signature.size() != kSignatureBytes) {
        *error = QStringLiteral("imza 64 bayt değil");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("yükleyici açılamadı: %1").arg(file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // An empty file cannot be mapped; its content is the empty message.
    static const uchar kEmpty = 0;
    // Ed25519 verification takes the message in one piece, not in chunks, so the content must be
    // contiguous in memory; mapping gives that without a buffer of the file's size.
    const uchar* data = size > 0 ? file.map(0, size) : &kEmpty;
    if (!data) {
        *error = QStringLiteral("yükleyici okunamadı: %1").arg(file.errorString());
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.constData()), kPublicKeyBytes));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    bool valid = false;
    // Failures from here on set `valid` or leave it false instead of returning, so that the
    // unmapping at the end is reached.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        *error = QStringLiteral("imza denetimi hazırlanamadı");
    } else {
        // Only 1 means a match; 0 and negative results both count as invalid.
        valid = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                 kSignatureBytes, data, static_cast<size_t>(size)) == 1;
        if (!valid) *error = QStringLiteral("imza yükleyiciyle eşleşmiyor");
    }
    // Must follow the verification, which reads through `data`. For an empty file `data` points to
    // the static byte, which was never mapped.
    if (size > 0) file.unmap(const_cast<uchar*>(data));
    return valid;
}
