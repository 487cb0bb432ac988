#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One intake per data folder: the window and `serve` each hold this lock for
// as long as they run, so two programs never admit and print the same files.
// The lock is a file in the data folder. A lock file that no living process of
// this tool holds (its holder ended by a crash or a power cut, leaving it
// empty, garbled or naming a process that is gone) is stale: it is taken over
// and the take-over logged.
class IntakeLock {
public:
    enum class Result {
        Taken,        // the lock is ours until this object goes
        HeldElsewhere,  // another process runs an intake on this folder
        NotWritable,  // the data folder does not take the lock file
    };

    explicit IntakeLock(const QString& data_dir);
    ~IntakeLock();
    IntakeLock(const IntakeLock&) = delete;
    IntakeLock& operator=(const IntakeLock&) = delete;

    Result acquire(int timeout_ms = 100);
    // Why the lock was not taken, in Turkish, naming the folder and, when it is
    // held, the process that holds it ("" after Taken).
    QString refusal() const { return refusal_; }
    // The holder's process id (0 when unknown or when the lock is ours).
    qint64 holder_pid() const { return holder_pid_; }

    static QString file_name();  // "intake.lock"

private:
    static constexpr int STALE_RECHECK_MS = 100;
    // Why the lock file present is stale, in Turkish ("" when a holder lives).
    QString stale_reason() const;
    bool take_over_stale_lock(int timeout_ms);
    QString lock_path() const;

    QString data_dir_;
    std::unique_ptr<QLockFile> lock_;
    QString refusal_;
    qint64 holder_pid_ = 0;
};
