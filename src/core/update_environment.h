#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class Clock;

// Where the update workers find the download server, what they trust and where
// they put the installer. The program uses from_build(): the build's server host,
// the system's trust store, the system's temporary folder and the build's
// installer signing key. Tests replace it with a loopback server, their own
// certificate authority and a private folder.
struct UpdateEnvironment {
    // "https://host[:port]" of the download server; the manifest's path is fixed.
    QString server;
    // Certificate authorities a server certificate must chain to; empty: the system's.
    QList<QSslCertificate> trusted_authorities;
    // Folder the installer is downloaded to; empty: the system's temporary folder.
    QString download_dir;
    // Raw 32-byte Ed25519 public key installers are signed with; empty: none,
    // so no installer is ever started.
    QByteArray public_key;
    // Windows: the Authenticode signer an installer must carry.
    QString expected_publisher;
    // Time of day (postponement, fallback file names); nullptr: the system clock.
    const Clock* clock = nullptr;

    int check_timeout_ms = 10000;     // manifest and signature requests
    int connect_timeout_ms = 10000;   // installer download: until the request is sent
    int read_timeout_ms = 30000;      // installer download: longest pause between data

    static constexpr const char* MANIFEST_PATH = "/project/Orvella/Orvella/update.json";

    static UpdateEnvironment from_build();
    // The environment workers and dialogs use: from_build() unless a test replaced it.
    static UpdateEnvironment current();
    // Test hook: replace (or, with nullptr, restore) what current() returns.
    static void set_current_for_tests(const UpdateEnvironment* environment);

    QUrl manifest_url() const { return QUrl(server + MANIFEST_PATH); }
    QString effective_download_dir() const;
    bool can_verify_installers() const { return public_key.size() == 32; }
};
