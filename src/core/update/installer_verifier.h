#pragma once

#include "core/update/update_environment.h"
#include "utils/background_job.h"

#include <QString>

// Decides, on its own thread, whether a downloaded installer may be used: the
// announced version must be newer than the running one, the signed statement
// (fetched from the installer's address + ".sig") must verify with the build's
// key for exactly that version, this build's platform and the file's SHA-256,
// and on Windows the installer's Authenticode signature must be trusted and
// name the expected publisher. A rejected installer is deleted. Ends with
// exactly one of verified or rejected.
class InstallerVerifier : public BackgroundJob {
    Q_OBJECT
public:
    InstallerVerifier(const QString& installer_path, const QString& download_url, const QString& announced_version,
                      const UpdateEnvironment& environment = UpdateEnvironment::current(), QObject* parent = nullptr);
    ~InstallerVerifier() override { wait(); }

signals:
    void verified(const QString& path);
    void rejected(const QString& reason);

protected:
    void run() override;

private:
    QString check() const;  // "" when the installer may start, else the reason

    QString path_;
    QString url_;
    QString version_;
    UpdateEnvironment environment_;
};
