/*
 * Lets one copy of the program run at a time by holding a lock file, and offers to take over from
 * a holder that seems stuck. acquire tries the lock briefly; if that fails, reset_stale_instance
 * asks the user, lets end_holder deal with the recorded process, removes the file and tries once
 * more. Boxes and splash hooks are callbacks, so they must be set before acquire. take_lock moves
 * the lock out, after which acquire must not be called, because it dereferences lock_.
 */
#include "ui/single_instance.h"

#include "platform/process.h"
#include "utils/logger.h"
#include "ui/ui_helpers.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <exception>

namespace {

QString normalised_name(const std::string& name) {
    QString n = QString::fromStdString(name).toLower();
    // "Orvella.EXE" and "orvella" both become "orvella", so the comparison in end_holder ignores
    // case and suffix.
    if (n.endsWith(QLatin1String(".exe"))) n.chop(4);
    return n;
}

}  // namespace

QString SingleInstance::default_lock_path() { return QDir::tempPath() + QStringLiteral("/orvella.lock"); }

QString SingleInstance::question_title() { return QStringLiteral("Program Zaten Açık"); }

QString SingleInstance::question_text() {
    return QStringLiteral(
        "Program şu an zaten açık görünüyor veya yanıt vermiyor.\n\n"
        "Eğer programın açık olmadığından eminseniz, takılı kalan eski işlemi sonlandırıp programı yeniden "
        "başlatmak ister misiniz?");
}

SingleInstance::SingleInstance(const QString& lock_path)
    : lock_path_(lock_path), lock_(std::make_unique<QLockFile>(lock_path)) {
    question_box_ = [](const QString& title, const QString& text) { return turkish_question(nullptr, title, text); };
    error_box_ = [](const QString& title, const QString& text) { turkish_error(nullptr, title, text); };
}

// Defined here because destroying the unique_ptr needs the complete QLockFile, which the header
// only declares.
SingleInstance::~SingleInstance() = default;

std::unique_ptr<QLockFile> SingleInstance::take_lock() { return std::move(lock_); }

SingleInstance::Result SingleInstance::acquire() {
    if (lock_->tryLock(kFirstWaitMs)) return Result::Acquired;
    return reset_stale_instance();
}

SingleInstance::Result SingleInstance::reset_stale_instance() {
    if (hide_splash_) hide_splash_();

    qint64 pid = 0;
    QString host;
    QString app_name;
    // Read while the lock file still exists, since it is removed further down; without a readable
    // process id nothing is ended.
    const bool info_read = lock_->getLockInfo(&pid, &host, &app_name);

    if (question_box_(question_title(), question_text()) != QMessageBox::Yes) return Result::Declined;

    try {
        if (info_read && pid > 0) end_holder(pid, host);

        if (QFile::exists(lock_path_)) QFile::remove(lock_path_);

        if (!lock_->tryLock(kRetryWaitMs)) {
            error_box_(QStringLiteral("Hata"),
                       QStringLiteral("Program başarıyla sıfırlanamadı. Lütfen bilgisayarınızı yeniden başlatın."));
            return Result::ResetFailed;
        }
        log_info(QStringLiteral("[App] Eski işlem sonlandırıldı ve program başarıyla yeniden başlatıldı."));
        // Only a successful reset brings the splash back; after a refusal or a failure it stays
        // hidden.
        if (show_splash_) show_splash_();
        return Result::Acquired;
    } catch (const std::exception& e) {
        log_info(QStringLiteral("[App] Sıfırlama hatası: %1").arg(QString::fromUtf8(e.what())));
        return Result::Failed;
    } catch (...) {
        log_info(QStringLiteral("[App] Sıfırlama hatası: %1").arg(QStringLiteral("unknown error")));
        return Result::Failed;
    }
}

// Ends the lock's holder only when it is another running copy of this program on
// this machine: a process id in a lock file may have been reused by anything.
void SingleInstance::end_holder(qint64 pid, const QString& host) {
    // A leftover file may hold an id the system has since given to this very process.
    if (pid == platform::current_process_id()) return;
    // A process id means nothing on another machine; an empty host name counts as this one.
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return;

    const QString own_name = normalised_name(platform::find_process(platform::current_process_id()).executable_name);
    const platform::ProcessInfo holder = platform::find_process(pid);
    // When either name cannot be found out, the holder is left running.
    if (own_name.isEmpty() || holder.executable_name.empty() || normalised_name(holder.executable_name) != own_name)
        return;

    if (holder.status == platform::ProcessLookup::Found) {
        platform::request_terminate(pid);
        if (platform::wait_for_exit(pid, kTerminateWaitMs)) return;
    }
    // Access denied, or still running after the wait: end it by force; a failure is ignored.
    platform::kill_process(pid);
}
