#pragma once

#include <cstdint>
#include <string>

// An exclusive lock shared between processes, held on a small lock file. The
// system releases it when its holder ends, even by a crash, so a lock is never
// left behind. Plain C++17: no Qt in this layer.
namespace platform {

class FileLock {
public:
    // `path` (UTF-8) names the lock file; it is created when missing and never
    // deleted, because deleting it would let two holders lock two different files.
    explicit FileLock(std::string path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `timeout_ms` for the lock. Every holder is a separate lock,
    // also within one process: a second FileLock on the same path waits. False
    // (with `error`) on a time-out or when the lock file cannot be opened.
    bool lock(int timeout_ms, std::string* error = nullptr);
    void unlock();
    bool locked() const { return handle_ != kNoHandle; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::string path_;
    std::intptr_t handle_ = kNoHandle;
};

// Whether a living process holds the lock file `path` open as its lock (a
// FileLock or a QLockFile of any program): false for a file whose holder has
// ended, whatever it holds.
bool lock_file_in_use(const std::string& path);

}  // namespace platform
