#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(int timeout_ms, std::string* error) {
    if (locked()) return true;
    // flock() locks the open file description, so two descriptors of one
    // process exclude each other just as two processes do.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            if (error) *error = path_ + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (Clock::now() >= deadline) {
            if (error) *error = path_ + ": held by another process for too long";
            ::close(fd);
            return false;
        }
        // Short, growing pauses: holders keep the lock for milliseconds.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

void FileLock::unlock() {
    if (!locked()) return;
    const int fd = static_cast<int>(handle_);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    handle_ = kNoHandle;
}

bool lock_file_in_use(const std::string& path) {
    // Holders keep an flock() on the file as long as they live (QLockFile too).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    if (result == 0) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

}  // namespace platform
