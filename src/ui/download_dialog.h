#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

class FileDownloader;
class InstallerVerifier;
class QLabel;
class QProgressBar;
class QPushButton;

// Downloads the installer with a progress bar, verifies it, and starts it
// through the bridge. Accepted: the installer has been started and the caller
// must exit now. Rejected: download failed, cancelled, verification or launch failed.
// A Debian package is never run: once verified it is opened in the desktop's
// package installer and the apt command is shown (PackageOffered: the program
// keeps running; the package replaces it when the user installs it).
class DownloadDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int PackageOffered = 2;

    DownloadDialog(const QString& download_url, const QString& new_version, QWidget* parent = nullptr);
    ~DownloadDialog() override;

    // The reason shown for a download error text.
    static QString error_reason(const QString& message);

    void reject() override;

private:
    enum class Stage { Waiting, Downloading, Downloaded, Verifying, Closed };

    void start_download();
    void on_progress(qint64 downloaded, qint64 total);
    void on_finished(const QString& path);
    void on_download_error(const QString& message);
    void verify_installer(const QString& path);
    void launch_installer(const QString& path);
    void offer_package(const QString& path);
    void close_with(int result);
    void release_workers();

    QString download_url_;
    QString new_version_;
    Stage stage_ = Stage::Waiting;
    QLabel* status_ = nullptr;
    QLabel* info_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer start_timer_;
    QTimer launch_timer_;
    QString downloaded_path_;
    QPointer<FileDownloader> downloader_;
    QPointer<InstallerVerifier> verifier_;
};
