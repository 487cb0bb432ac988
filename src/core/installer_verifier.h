#pragma once

#include "core/update_environment.h"

#include <QString>
#include <QThread>

// Decides, on its own thread, whether a downloaded installer may be started:
// its Ed25519 signature (fetched from the installer's address + ".sig") must
// verify with the build's key, and on Windows its Authenticode signature must
// be trusted and name the expected publisher. A rejected installer is deleted.
// Ends with exactly one of verified or rejected.
class InstallerVerifier : public QThread {
    Q_OBJECT
public:
    InstallerVerifier(const QString& installer_path, const QString& download_url,
                      const UpdateEnvironment& environment = UpdateEnvironment::current(), QObject* parent = nullptr);

signals:
    void verified(const QString& path);
    void rejected(const QString& reason);

protected:
    void run() override;

private:
    QString _check() const;  // "" when the installer may start, else the reason

    QString path_;
    QString url_;
    UpdateEnvironment environment_;
};
