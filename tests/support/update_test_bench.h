#pragma once

#include "core/update/update_environment.h"
#include "tls_test_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Everything an update test needs, made fresh under one folder: a certificate
// authority the test trusts, an HTTPS server on loopback with a certificate
// from it, an Ed25519 key pair for installer signatures, and the environment
// that points the update workers at all of this.
class UpdateTestBench {
public:
    explicit UpdateTestBench(const QString& folder);
    ~UpdateTestBench();

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    TlsTestServer& server() { return *server_; }
    TestCertificateAuthority& authority() { return *authority_; }
    // The build's own manifest path and platform; trusts the bench's authority,
    // downloads to `folder`/downloads, verifies with the bench's key, runs as 2.6.3.
    UpdateEnvironment environment() const;
    std::string manifest_path() const { return environment().manifest_path.toStdString(); }
    QString download_dir() const { return folder_ + "/downloads"; }
    QString url(const std::string& path) const { return server_->base_url() + QString::fromStdString(path); }

    QByteArray public_key() const { return public_key_; }
    // Raw 64-byte Ed25519 signature of `data` by the bench's private key.
    QByteArray sign(const QByteArray& data) const;

    // The raw signature of the update statement for `version`, `platform` (empty:
    // the build's own) and `content`.
    QByteArray sign_statement(const QString& version, const QByteArray& content, const QString& platform = {}) const;

    // Publishes an installer at `path` and, unless `signature` is null, its ".sig".
    void publish_installer(const std::string& path, const QByteArray& content, const QByteArray& signature);

private:
    QString folder_;
    QString error_;
    std::unique_ptr<TestCertificateAuthority> authority_;
    std::unique_ptr<TlsTestServer> server_;
    void* private_key_ = nullptr;  // EVP_PKEY*
    QByteArray public_key_;
};
