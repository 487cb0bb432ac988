/*
 * Sets up an update test in a fixed order: authority, server certificate, HTTPS server, Ed25519
 * key pair. The first step that fails sets error_ and leaves the rest undone, so ok() must hold
 * before the server or the signing methods are used. environment() passes on the address,
 * authority and public key, while sign() and publish_installer() make and serve the files that go
 * with them.
 */
#include "update_test_bench.h"

#include "core/update/update_signature.h"

#include <QCryptographicHash>
#include <QDir>

#include <openssl/evp.h>

#include <memory>

UpdateTestBench::UpdateTestBench(const QString& folder) : folder_(folder) {
    QDir().mkpath(download_dir());
    authority_ = std::make_unique<TestCertificateAuthority>(folder, "trusted");
    QString certificate, key;
    if (!authority_->issue_server_certificate("server", &certificate, &key)) {
        error_ = authority_->error();
        return;
    }
    server_ = std::make_unique<TlsTestServer>(certificate, key);
    if (!server_->start()) {
        error_ = "the HTTPS test server could not listen";
        return;
    }
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    size_t length = 32;
    public_key_.resize(32);
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(public_key_.data()), &length) != 1) {
        error_ = "no Ed25519 key";
        return;
    }
    private_key_ = pkey;
}

UpdateTestBench::~UpdateTestBench() {
    // Stops the server and joins its threads first. The key may still be null after a failed
    // setup, which EVP_PKEY_free() ignores.
    server_.reset();
    EVP_PKEY_free(static_cast<EVP_PKEY*>(private_key_));
}

UpdateEnvironment UpdateTestBench::environment() const {
    UpdateEnvironment environment = UpdateEnvironment::from_build();
    environment.server = server_->base_url();
    environment.running_version = "2.6.3";
    environment.trusted_authorities = authority_->certificates();
    environment.download_dir = download_dir();
    environment.public_key = public_key_;
    environment.expected_publisher = "Orvella Test";
    return environment;
}

QByteArray UpdateTestBench::sign(const QByteArray& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t length = 64;
    // Ed25519 does its own hashing, so no digest is named and the data is signed in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(private_key_)) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size())) != 1)
        return {};
    return signature;
}

QByteArray UpdateTestBench::sign_statement(const QString& version, const QByteArray& content,
                                          const QString& platform) const {
    // The statement carries the hash as lower-case hex text, not as raw bytes.
    const QByteArray hash = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    return sign(update_statement(version, platform.isEmpty() ? environment().platform : platform, hash));
}

void UpdateTestBench::publish_installer(const std::string& path, const QByteArray& content,
                                        const QByteArray& signature) {
    TlsTestServer::Reply installer;
    installer.body = content.toStdString();
    server_->set_reply(path, installer);
    // Null and empty differ: an empty but non-null signature is published as an empty ".sig". With
    // null, a ".sig" published earlier at this path stays.
    if (signature.isNull()) return;
    TlsTestServer::Reply sig;
    sig.body = signature.toStdString();
    server_->set_reply(path + ".sig", sig);
}
