/*
 * Takes an update from download to a started installer, or on Debian to a package the user is
 * asked to install. Two single-shot timers and two background jobs drive it through the shared
 * stage: Waiting, Downloading, Downloaded, Verifying, Closed. Each handler checks the stage before
 * acting, so a timer or signal that arrives late does nothing. The paths that end the dialog set
 * Closed first, show their message if they have one, and then go through close_with, which stops
 * the timers and lets go of the jobs before the dialog finishes.
 */
#include "ui/download_dialog.h"

#include "core/update/installer_verifier.h"
#include "core/update/update_environment.h"
#include "core/update/update_checker.h"
#include "platform/installer_launch.h"
#include "ui/ui_helpers.h"
#include "utils/error_text.h"
#include "utils/logger.h"
#include "utils/maker.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Delays in milliseconds: from construction to the start of the download, from the finished
// download to the signature check, and the limit reject() passes when it waits for a cancelled
// download.
constexpr int kStartDelayMs = 500;
constexpr int kLaunchDelayMs = 1000;
constexpr int kCancelWaitMs = 500;
constexpr double kMegabyte = 1048576.0;

const char* const kStyle = R"(
QDialog { background-color: #f7f7f7; }
QLabel { color: #333333; font-family: "Segoe UI"; }
QProgressBar {
    border: 1px solid #cccccc; border-radius: 4px; text-align: center; background-color: #ffffff;
    min-height: 24px; max-height: 24px;
}
QProgressBar::chunk { background-color: #0078D4; border-radius: 3px; }
QPushButton {
    min-height: 28px; max-height: 28px; background-color: #ffffff; border: 1px solid #cccccc;
    border-radius: 4px; color: #333333; font-size: 9pt; padding: 0 12px;
}
QPushButton:hover { background-color: #efefef; border: 1px solid #999999; }
)";

// The divisor is a double, so fractions survive: 1572864 bytes give "1.5".
QString megabytes(qint64 bytes) { return QString::number(bytes / kMegabyte, 'f', 1); }

// A path as one word a user can paste into a shell.
QString shell_word(const QString& path) {
    // Only paths made wholly of these characters go out unquoted. Others are put in single quotes,
    // and a quote inside closes the string, adds an escaped quote and opens it again:
    // /tmp/it's.deb becomes '/tmp/it'\''s.deb'. An empty path does not match, as the pattern needs
    // one character, and comes out as ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(path).hasMatch()) return path;
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

// A job outlives its dialog until its thread has ended.
void delete_when_done(BackgroundJob* job) {
    // release_workers passes null for a job that was never created or has already been let go.
    if (!job) return;
    // Without a parent the job is no longer deleted along with the dialog, which could happen
    // while its thread still runs.
    job->setParent(nullptr);
    // Drops the job's connections to the dialog, so nothing it emits from here on reaches a dialog
    // that is closing. It must come before the connect below, which it would otherwise remove too.
    QObject::disconnect(job, nullptr, nullptr, nullptr);
    // Connected before the check, so a job ending in between is not missed.
    QObject::connect(job, &BackgroundJob::ended, job, &QObject::deleteLater);
    // Covers a job that had ended before the connect, or was never started, and so will not emit
    // the signal any more. If the job ends between the two lines, deleteLater is called twice,
    // which Qt allows.
    if (!job->is_running()) job->deleteLater();
}

}  // namespace

// Builds the widgets and arms the first timer; the download itself begins in start_download, once
// the event loop runs. The widgets are created without a parent and get the dialog as theirs
// through its layout.
DownloadDialog::DownloadDialog(const QString& download_url, const QString& new_version, QWidget* parent)
    : QDialog(parent), download_url_(download_url), new_version_(new_version) {
    setWindowTitle(QStringLiteral("Güncelleme İndiriliyor - v%1").arg(new_version));
    setWindowIcon(get_app_icon());
    setFixedSize(400, 180);
    setStyleSheet(QString::fromUtf8(kStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    status_ = new QLabel(QStringLiteral("v%1 sürümü hazırlanıyor...").arg(new_version));
    status_->setObjectName(QStringLiteral("downloadStatus"));
    status_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setValue(0);
    info_ = new QLabel(QStringLiteral("Bekleniyor..."));
    info_->setObjectName(QStringLiteral("downloadInfo"));
    info_->setStyleSheet(QStringLiteral("font-size: 11px; color: #666;"));
    cancel_ = new QPushButton(QStringLiteral("İptal"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(info_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &DownloadDialog::reject);

    // winId() makes Qt create the native window now if there is none yet, so the theme call has a
    // handle to work on before the dialog is shown.
    apply_windows_theme_fix(winId());

    start_timer_.setSingleShot(true);
    connect(&start_timer_, &QTimer::timeout, this, &DownloadDialog::start_download);
    start_timer_.start(kStartDelayMs);
    launch_timer_.setSingleShot(true);
    // The path is read when the timer fires, not when this is connected, so on_finished must store
    // it before it starts the timer.
    connect(&launch_timer_, &QTimer::timeout, this, [this] { verify_installer(downloaded_path_); });
}

// Covers a dialog destroyed without passing through close_with. After close_with both pointers are
// already clear and this does nothing.
DownloadDialog::~DownloadDialog() { release_workers(); }

// Looks for fragments of the error text, in this order and with letter case respected; the first
// hit decides, and a text with none of them gets the general connection advice. The fragments have
// to stay in step with the wording of the errors they are meant to catch.
QString DownloadDialog::error_reason(const QString& message) {
    if (message.contains(QStringLiteral("yalnızca HTTPS")))
        return QStringLiteral("Güncelleme adresi güvenli bir bağlantı (HTTPS) değil; indirme yapılmadı.");
    if (message.contains(QStringLiteral("404"))) return QStringLiteral("Güncelleme dosyası sunucuda bulunamadı.");
    if (message.contains(QStringLiteral("403"))) return QStringLiteral("Erişim engellendi.");
    if (message.contains(QStringLiteral("süre sınırı aşıldı")))
        return QStringLiteral("Sunucu çok yavaş yanıt verdiği için indirme süre sınırını aştı. Lütfen daha sonra "
                              "tekrar deneyin.");
    return QStringLiteral("Dosya indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.");
}

void DownloadDialog::start_download() {
    if (stage_ != Stage::Waiting) return;
    const UpdateEnvironment environment = UpdateEnvironment::current();
    // Without the signing key nothing downloaded could ever be started: say so before downloading.
    if (!environment.can_verify_installers()) {
        log_warning(QStringLiteral("Güncelleme imza anahtarı tanımlı değil; güncelleme otomatik kurulamaz."));
        // Closed before the message is shown, so that a cancel or a late signal handled meanwhile
        // finds nothing left to start.
        stage_ = Stage::Closed;
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Bu sürüm indirilen güncellemeyi doğrulayamadığı için otomatik olarak "
                                     "kuramaz.\n\nYeni sürümü %1 adresinden indirip kurabilirsiniz.")
                          .arg(QString::fromUtf8(MAKER_WEB_ADDRESS)));
        close_with(QDialog::Rejected);
        return;
    }
    try {
        // The dialog is the parent only until release_workers detaches the job.
        auto* downloader = new FileDownloader(download_url_, environment, this);
        downloader_ = downloader;
        connect(downloader, &FileDownloader::progress, this, &DownloadDialog::on_progress);
        connect(downloader, &FileDownloader::downloaded, this, &DownloadDialog::on_finished);
        connect(downloader, &FileDownloader::error, this, &DownloadDialog::on_download_error);
        // Set before start(), because on_progress and on_finished ignore signals in any other
        // stage.
        stage_ = Stage::Downloading;
        downloader->start();
    } catch (...) {
        const QString message = current_exception_text();
        log_error(QStringLiteral("İndirme başlatılamadı: %1").arg(message));
        // Takes the same way out as a failed download. If the constructor threw, downloader_ is
        // still null and the release skips it.
        on_download_error(message);
    }
}

void DownloadDialog::on_progress(qint64 downloaded, qint64 total) {
    if (stage_ != Stage::Downloading) return;
    if (total > 0) {
        // Multiplied first and in 64 bits, since dividing first would give 0 until the end: 3 of 7
        // bytes give 300 / 7 = 42.
        const int percent = static_cast<int>(downloaded * 100 / total);
        // Brings the bar back from the busy display if an earlier report had no total.
        bar_->setRange(0, 100);
        bar_->setValue(percent);
        // In "%%3" the first percent sign stays as text and %3 is replaced, so the number follows
        // the sign: 5242880 of 10485760 bytes read "5.0 MB / 10.0 MB indirildi (%50)".
        info_->setText(QStringLiteral("%1 MB / %2 MB indirildi (%%3)")
                           .arg(megabytes(downloaded), megabytes(total))
                           .arg(percent));
        status_->setText(QStringLiteral("v%1 indiriliyor...").arg(new_version_));
    } else {
        bar_->setRange(0, 0);  // busy: the size is unknown
        info_->setText(QStringLiteral("%1 MB indirildi").arg(megabytes(downloaded)));
    }
}

void DownloadDialog::on_finished(const QString& path) {
    if (stage_ != Stage::Downloading) return;
    stage_ = Stage::Downloaded;
    downloaded_path_ = path;
    status_->setText(QStringLiteral("İndirme tamamlandı! Başlatılıyor..."));
    // A download of unknown size leaves the bar in its busy range, where a value of 100 would not
    // show as full.
    bar_->setRange(0, 100);
    bar_->setValue(100);
    log_info(QStringLiteral("Güncelleme dosyası başarıyla indirildi (v%1).").arg(new_version_));
    info_->setText(QStringLiteral("Yükleyici çalıştırılıyor, lütfen bekleyin."));
    // Only the button is disabled. Escape and closing the window still reach reject(), which stops
    // the launch timer during the pause.
    cancel_->setEnabled(false);
    launch_timer_.start(kLaunchDelayMs);
}

void DownloadDialog::on_download_error(const QString& message) {
    // Tests for Closed rather than for Downloading, because start_download also calls this when
    // creating the downloader throws and the stage is still Waiting.
    if (stage_ == Stage::Closed) return;
    stage_ = Stage::Closed;
    turkish_error(this, QStringLiteral("İndirme Hatası"),
                  QStringLiteral("Güncelleme indirilirken bir hata oluştu.\n\n") + error_reason(message));
    close_with(QDialog::Rejected);
}

// Runs when the launch timer fires. The installer goes no further than this until the verifier
// reports back: verified leads to launch_installer, rejected closes the dialog with the reason.
void DownloadDialog::verify_installer(const QString& path) {
    if (stage_ != Stage::Downloaded) return;
    stage_ = Stage::Verifying;
    info_->setText(QStringLiteral("Yükleyicinin imzası doğrulanıyor..."));
    auto* verifier = new InstallerVerifier(QFileInfo(path).absoluteFilePath(), download_url_, new_version_,
                                           UpdateEnvironment::current(), this);
    verifier_ = verifier;
    // Both outcomes are connected before start(), so neither can be missed.
    connect(verifier, &InstallerVerifier::verified, this, &DownloadDialog::launch_installer);
    connect(verifier, &InstallerVerifier::rejected, this, [this](const QString& reason) {
        if (stage_ != Stage::Verifying) return;
        stage_ = Stage::Closed;
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("İndirilen güncelleme doğrulanamadı; güvenliğiniz için başlatılmadı ve "
                                     "silindi.\n\n%1\n\nProgram çalışmaya devam ediyor.")
                          .arg(reason));
        close_with(QDialog::Rejected);
    });
    verifier->start();
}

// Works on the path the verifier hands over, not on downloaded_path_. A name ending in .deb, in
// any letter case, is offered to the user instead of being run.
void DownloadDialog::launch_installer(const QString& path) {
    if (stage_ != Stage::Verifying) return;
    if (path.endsWith(QStringLiteral(".deb"), Qt::CaseInsensitive)) {
        offer_package(path);
        return;
    }
    stage_ = Stage::Closed;
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    std::string error;
    try {
        log_info(QStringLiteral("Yükleyici köprü (Batch Bridge) üzerinden başlatılıyor: %1").arg(native));
        // A false return and an exception end the same way: both leave their text in `error`,
        // which is logged and shown below together with the path for starting the installer by
        // hand.
        if (platform::launch_installer_detached(native.toStdString(), nullptr, &error)) {
            log_info(QStringLiteral("Güncelleme köprüsü tetiklendi, ana uygulama kapatılması için sinyal gönderiliyor."));
            close_with(QDialog::Accepted);
            return;
        }
    } catch (...) {
        error = current_exception_text().toStdString();
    }
    const QString reason = QString::fromStdString(error);
    log_error(QStringLiteral("Yükleyici başlatılamadı: %1").arg(reason));
    // Both values go into one arg() call, so a "%2" inside the reason is not taken for a place to
    // put the path.
    turkish_error(this, QStringLiteral("Hata"),
                  QStringLiteral("Yükleyici başlatılamadı: %1\n\nLütfen manuel olarak çalıştırın: %2").arg(reason, native));
    close_with(QDialog::Rejected);
}

void DownloadDialog::offer_package(const QString& path) {
    stage_ = Stage::Closed;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // apt reads a local package as its own download user, the desktop installer through
    // its service: both need to read it. Nothing secret is in it, and only we can write it.
    QFile::setPermissions(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
    log_info(QStringLiteral("Güncelleme paketi doğrulandı, kuruluma sunuluyor: %1").arg(absolute));
    const UpdateEnvironment environment = UpdateEnvironment::current();
    // An opener set in the environment takes the place of the desktop's own handler for the file.
    const bool opened = environment.open_package ? environment.open_package(absolute)
                                                 : QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
    // Not a failure of the update: the message below then leaves out the sentence about the opened
    // installer and still gives the apt command.
    if (!opened) log_warning(QStringLiteral("Güncelleme paketi paket yükleyicide açılamadı: %1").arg(absolute));
    turkish_info(this, QStringLiteral("Güncelleme Hazır"),
                 QStringLiteral("Orvella v%1 paketi indirildi ve doğrulandı:\n%2\n\n").arg(new_version_, absolute) +
                     (opened ? QStringLiteral("Paket, sisteminizin paket yükleyicisinde açıldı; kurulumu oradan "
                                              "onaylayabilirsiniz.\n\n")
                             : QString()) +
                     QStringLiteral("Uçbirimden kurmak için:\nsudo apt install %1\n\nKurulumdan sonra Orvella'yı "
                                    "yeniden başlatın.")
                         .arg(shell_word(absolute)));
    // The value 2 differs from QDialog's Rejected (0) and Accepted (1), so the caller can tell
    // that the program should keep running.
    close_with(PackageOffered);
}

// Reached from the cancel button, Escape and closing the window. A running download is cancelled
// and given a short, bounded time to stop; if it needs longer, release_workers leaves it to delete
// itself when it ends.
void DownloadDialog::reject() {
    if (stage_ == Stage::Downloading && downloader_ && downloader_->is_running()) {
        log_info(QStringLiteral("Güncelleme indirme işlemi kullanıcı tarafından iptal edildi."));
        downloader_->cancel();
        downloader_->wait(kCancelWaitMs);
    }
    // Closed during the pause before the launch: the program keeps running, so nothing is started.
    stage_ = Stage::Closed;
    close_with(QDialog::Rejected);
}

// The common exit; callers set the stage to Closed first. Timers and jobs are dealt with before
// done(), because done() hands control to whoever waits for the result and nothing may call back
// into the dialog by then.
void DownloadDialog::close_with(int result) {
    start_timer_.stop();
    launch_timer_.stop();
    release_workers();
    QDialog::done(result);
}

// Cancels a running download, while a running verifier is only disconnected and left to finish
// with its result ignored. Clearing the pointers makes a second call harmless, as when the
// destructor follows close_with.
void DownloadDialog::release_workers() {
    if (downloader_ && downloader_->is_running()) downloader_->cancel();
    delete_when_done(downloader_.data());
    delete_when_done(verifier_.data());
    downloader_.clear();
    verifier_.clear();
}
