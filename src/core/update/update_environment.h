#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class Clock;

// Where the update workers find the download server, what they trust and where
// they put the installer. The program uses from_build(): the build's server host,
// the system's trust store, the system's temporary folder and the build's
// update signing key. Tests replace it with a loopback server, their own
// certificate authority and a private folder.
struct UpdateEnvironment {
    // "https://host[:port]" of the download server.
    QString server;
    // Path of the manifest on that server (Windows and Linux builds read their own).
    QString manifest_path;
    // The platform a signed update statement must name ("windows-x64", "linux-amd64").
    QString platform;
    // The running program's version: an update must be newer.
    QString running_version;
    // Certificate authorities a server certificate must chain to; empty: the system's.
    QList<QSslCertificate> trusted_authorities;
    // Folder the installer is downloaded to; empty: the system's temporary folder.
    QString download_dir;
    // Raw 32-byte Ed25519 public key update statements are signed with; empty:
    // none, so no update is ever installed.
    QByteArray public_key;
    // Windows: the Authenticode signer an installer must carry.
    QString expected_publisher;
    // Opens a verified Debian package in the desktop's package installer; unset:
    // the desktop's default handler for the file.
    std::function<bool(const QString& path)> open_package;
    // Time of day (postponement, fallback file names); nullptr: the system clock.
    const Clock* clock = nullptr;

    int check_timeout_ms = 10000;     // manifest and signature requests: longest pause
    int check_deadline_ms = 30000;    // manifest and signature requests: the whole request
    int connect_timeout_ms = 10000;   // installer download: until the request is sent
    int read_timeout_ms = 30000;      // installer download: longest pause between data
    // Installer download, the whole transfer: this much time, plus the time the
    // announced (or, without a length, the received) size takes at the floor rate.
    int download_grace_ms = 60000;
    qint64 download_floor_bytes_per_s = 16 * 1024;
    qint64 max_installer_bytes = qint64(1) << 30;

    static UpdateEnvironment from_build();
    // The environment workers and dialogs use: from_build() unless a test replaced it.
    static UpdateEnvironment current();
    // Test hook: replace (or, with nullptr, restore) what current() returns.
    static void set_current_for_tests(const UpdateEnvironment* environment);

    QUrl manifest_url() const { return QUrl(server + manifest_path); }
    // The longest an installer download of `bytes` may take.
    qint64 download_time_limit_ms(qint64 bytes) const;
    QString effective_download_dir() const;
    bool can_verify_installers() const { return public_key.size() == 32; }
};
