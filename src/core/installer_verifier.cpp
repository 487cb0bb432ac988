/*
 * Turns a downloaded installer into one of two signals. run() calls _check() on the thread, which
 * goes through its tests in order and returns at the first failure with a reason text; an empty
 * text stands for a pass. Path, address and environment are copied in at construction, and the
 * checks only read them.
 */
#include "core/installer_verifier.h"

#include "core/https_get.h"
#include "core/update_signature.h"
#include "platform/installer_launch.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// A signature file holds 64 bytes, or their Base64 text.
constexpr qint64 kSignatureMaxBytes = 4096;

}  // namespace

InstallerVerifier::InstallerVerifier(const QString& installer_path, const QString& download_url,
                                     const UpdateEnvironment& environment, QObject* parent)
    : QThread(parent), path_(installer_path), url_(download_url), environment_(environment) {}

void InstallerVerifier::run() {
    QString reason;
    // An exception becomes a reason and so ends in the rejection below; one that left run() would
    // end the program.
    try {
        reason = _check();
    } catch (...) {
        reason = current_exception_text();
    }
    if (reason.isEmpty()) {
        log_info(QStringLiteral("Yükleyici imzası doğrulandı: %1").arg(path_));
        emit verified(path_);
        return;
    }
    log_error(QStringLiteral("Yükleyici doğrulanamadı, dosya siliniyor: %1 (%2)").arg(path_, reason));
    QFile::remove(path_);
    emit rejected(reason);
}

QString InstallerVerifier::_check() const {
    if (!environment_.can_verify_installers())
        return QStringLiteral("Bu sürümde güncelleme imza anahtarı tanımlı değil.");
    // The same timeout serves for connecting and for each silence between data, and an answer
    // above 4096 bytes fails the fetch. No stop function is passed, so the wait cannot be called
    // off.
    const SmallFetch fetch = fetch_small(QUrl(url_ + QStringLiteral(".sig")), environment_, {},
                                         environment_.check_timeout_ms, kSignatureMaxBytes);
    if (!fetch.ok) return QStringLiteral("İmza dosyası alınamadı (%1).").arg(fetch.error);
    const QByteArray signature = decode_installer_signature(fetch.body);
    if (signature.isEmpty()) return QStringLiteral("İmza dosyası geçerli bir imza içermiyor.");
    QString why;
    if (!verify_installer_signature(path_, signature, environment_.public_key, &why))
        return QStringLiteral("İmza doğrulanamadı (%1).").arg(why);
    std::string os_error;
    // Only Rejected ends the check here; every other result lets the installer pass, with its key
    // signature already verified.
    const platform::CodeSignature code = platform::check_code_signature(
        QDir::toNativeSeparators(path_).toStdString(), environment_.expected_publisher.toStdString(), &os_error);
    if (code == platform::CodeSignature::Rejected)
        return QStringLiteral("Kod imzası doğrulanamadı (%1).").arg(QString::fromStdString(os_error));
    return QString();
}
