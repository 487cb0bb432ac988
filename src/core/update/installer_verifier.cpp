/*
 * Decides whether a downloaded installer may be used and reports it with one signal. The work runs
 * as a chain of checks in which the first failure becomes the reason: key and version are tested
 * locally, then the signature is fetched, the file hashed and the signed statement verified, and
 * the platform's code signature comes last. An empty reason means accepted, so each refusal must
 * return a text that is not empty. The job changes nothing on disk unless it refuses the file.
 */
#include "core/update/installer_verifier.h"

#include "core/update/https_get.h"
#include "core/update/update_signature.h"
#include "core/update/update_checker.h"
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
                                     const QString& announced_version, const UpdateEnvironment& environment,
                                     QObject* parent)
    : BackgroundJob(parent),
      path_(installer_path),
      url_(download_url),
      version_(announced_version),
      environment_(environment) {}

void InstallerVerifier::run() {
    QString reason;
    // An exception counts as a refusal like any other: its text becomes the reason, so the file is
    // deleted and rejected is emitted instead of the thread ending without an answer.
    try {
        reason = check();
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

QString InstallerVerifier::check() const {
    if (!environment_.can_verify_installers())
        return QStringLiteral("Bu sürümde güncelleme imza anahtarı tanımlı değil.");
    const QString bad_version = statement_version_problem(version_);
    if (!bad_version.isEmpty())
        return QStringLiteral("Duyurulan sürüm kullanılamıyor (%1).").arg(bad_version);
    // No way back to an older (perhaps vulnerable) release, however it is signed.
    if (!compare_versions(environment_.running_version, version_))
        return QStringLiteral("Duyurulan sürüm (%1) çalışan sürümden (%2) yeni değil; eski bir sürüme dönülmez.")
            .arg(escape_log_value(version_), environment_.running_version);
    // Fetched only after the local checks have passed, so a missing key or an older version costs
    // no request.
    const QUrl signature_url(url_ + QStringLiteral(".sig"));
    const SmallFetch fetch = fetch_small(signature_url, environment_, {}, environment_.check_timeout_ms,
                                         environment_.check_deadline_ms, kSignatureMaxBytes);
    if (!fetch.ok) return QStringLiteral("İmza dosyası alınamadı (%1).").arg(fetch.error);
    const QByteArray signature = decode_installer_signature(fetch.body);
    if (signature.isEmpty()) return QStringLiteral("İmza dosyası geçerli bir imza içermiyor.");
    QString why;
    const QByteArray hash = file_sha256_hex(path_, &why);
    if (hash.isEmpty()) return QStringLiteral("Yükleyici okunamadı (%1).").arg(why);
    // The statement is rebuilt here from the announced version, this build's platform and the hash
    // just computed. A signature made for another version, platform or file therefore does not
    // match it.
    const QByteArray statement = update_statement(version_, environment_.platform, hash);
    if (!verify_update_statement(statement, signature, environment_.public_key, &why))
        return QStringLiteral("İmza; sürüm %1, platform %2 ve indirilen dosya için geçerli değil (%3).")
            .arg(escape_log_value(version_), environment_.platform, why);
    std::string os_error;
    const platform::CodeSignature code = platform::check_code_signature(
        QDir::toNativeSeparators(path_).toStdString(), environment_.expected_publisher.toStdString(), &os_error);
    // Only Rejected refuses the installer; with any other result the verified statement decides.
    if (code == platform::CodeSignature::Rejected)
        return QStringLiteral("Kod imzası doğrulanamadı (%1).").arg(QString::fromStdString(os_error));
    return QString();
}
