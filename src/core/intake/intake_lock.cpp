#include "core/intake/intake_lock.h"

#include "platform/file_lock.h"
#include "platform/process.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <QThread>

namespace {

// What the holder is, by its program file: the tool's `serve` or the window.
QString holder_text(qint64 pid) {
    const platform::ProcessInfo info = platform::find_process(pid);
    const QString exe = QString::fromStdString(info.executable_name);
    if (exe.isEmpty()) return QStringLiteral("süreç %1").arg(pid);
    if (exe.contains(QStringLiteral("cli"), Qt::CaseInsensitive))
        return QStringLiteral("süreç %1, 'orvella-cli serve'").arg(pid);
    return QStringLiteral("süreç %1, Orvella penceresi (%2)").arg(pid).arg(exe);
}

// Whether `pid` is a living process of this tool (the window or orvella-cli).
bool ours_and_alive(qint64 pid) {
    if (pid <= 0) return false;
    const platform::ProcessInfo info = platform::find_process(pid);
    if (info.status == platform::ProcessLookup::AccessDenied) return true;  // alive; cannot tell whose: not taken
    if (info.status != platform::ProcessLookup::Found) return false;
    return QString::fromStdString(info.executable_name).contains(QStringLiteral("orvella"), Qt::CaseInsensitive);
}

// The system's reason why nothing can be created in `folder` ("" when a file can be).
QString write_failure(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return QStringLiteral("klasör yok ve oluşturulamadı");
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("yazma_denemesi_XXXXXX")));
    if (probe.open()) return QString();
    return probe.errorString();
}

}  // namespace

IntakeLock::IntakeLock(const QString& data_dir)
    : data_dir_(data_dir), lock_(std::make_unique<QLockFile>(QDir(data_dir).filePath(file_name()))) {
    lock_->setStaleLockTime(0);  // a lock whose process is gone is taken over, however old
}

IntakeLock::~IntakeLock() = default;

QString IntakeLock::file_name() { return QStringLiteral("intake.lock"); }

IntakeLock::Result IntakeLock::acquire(int timeout_ms) {
    refusal_.clear();
    holder_pid_ = 0;
    QDir().mkpath(data_dir_);  // a first start finds no folder yet
    if (lock_->isLocked() || lock_->tryLock(timeout_ms)) return Result::Taken;
    if (lock_->error() == QLockFile::LockFailedError && take_over_stale_lock(timeout_ms)) return Result::Taken;
    const QString folder = QDir::toNativeSeparators(data_dir_);
    const QString why = write_failure(data_dir_);
    if (lock_->error() == QLockFile::LockFailedError) {
        QString host, app;
        lock_->getLockInfo(&holder_pid_, &host, &app);
        if (holder_pid_ > 0 || why.isEmpty()) {
            refusal_ = QStringLiteral(
                           "Orvella bu veri klasöründe zaten çalışıyor (%1, %2); aynı klasörü iki program "
                           "birden izlerse her dosya iki kez yazdırılır.")
                           .arg(folder, holder_pid_ > 0 ? holder_text(holder_pid_)
                                                        : QStringLiteral("kilidi tutan süreç adını yazmamış"));
            return Result::HeldElsewhere;
        }
    }
    refusal_ = QStringLiteral("Veri klasörüne yazılamıyor (%1): %2")
                   .arg(folder, why.isEmpty() ? QStringLiteral("kilit dosyası %1 oluşturulamadı").arg(file_name()) : why);
    return Result::NotWritable;
}

QString IntakeLock::stale_reason() const {
    const QString path = lock_path();
    const std::string native = QFile::encodeName(path).toStdString();
    if (platform::lock_file_in_use(native)) return QString();
    qint64 pid = 0;
    QString host, app;
    if (!lock_->getLockInfo(&pid, &host, &app) || pid <= 0)
        return QStringLiteral("boş ya da bozuk, hiçbir süreç tutmuyor");
    if (ours_and_alive(pid)) return QString();
    return QStringLiteral("adını yazdığı süreç %1 artık çalışmıyor").arg(pid);
}

bool IntakeLock::take_over_stale_lock(int timeout_ms) {
    QString why = stale_reason();
    if (why.isEmpty()) return false;
    // A holder that has just made its file may not have written it yet: a
    // file that still says nothing a moment later was left by a holder that
    // ended (a power cut mid-write).
    QThread::msleep(STALE_RECHECK_MS);
    why = stale_reason();
    if (why.isEmpty()) return false;
    const QString path = lock_path();
    if (!QFile::remove(path) && QFileInfo::exists(path)) return false;
    if (!lock_->tryLock(timeout_ms)) return false;
    log_warning(
        QStringLiteral("[App] Eskimiş çalışma kilidi devralındı (%1): %2").arg(QDir::toNativeSeparators(path), why));
    return true;
}

QString IntakeLock::lock_path() const {
    return QDir(data_dir_).filePath(file_name());
}
