#include "core/intake/intake_lock.h"

#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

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
    const QString folder = QDir::toNativeSeparators(data_dir_);
    const QString why = write_failure(data_dir_);
    if (lock_->error() == QLockFile::LockFailedError) {
        QString host, app;
        lock_->getLockInfo(&holder_pid_, &host, &app);
        if (holder_pid_ > 0 || why.isEmpty()) {
            refusal_ = QStringLiteral("Orvella bu veri klasöründe zaten çalışıyor (%1, %2); aynı klasörü iki program "
                                      "birden izlerse her dosya iki kez yazdırılır.")
                           .arg(folder, holder_pid_ > 0 ? holder_text(holder_pid_) : QStringLiteral("başka bir süreç"));
            return Result::HeldElsewhere;
        }
    }
    refusal_ = QStringLiteral("Veri klasörüne yazılamıyor (%1): %2")
                   .arg(folder, why.isEmpty() ? QStringLiteral("kilit dosyası %1 oluşturulamadı").arg(file_name()) : why);
    return Result::NotWritable;
}
