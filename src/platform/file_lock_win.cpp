/*
 * Provides a lock between processes by locking one byte of a shared file. lock opens the file and
 * retries without blocking until it succeeds or the deadline passes; only success stores the
 * handle in handle_, and each failure closes it. unlock and the destructor release it.
 * lock_file_in_use tests from outside whether someone holds such a file, without keeping a lock
 * itself.
 */
#include "platform/file_lock.h"

#include "platform/win_strings.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address into
// buffer, hence the cast and the LocalFree. A code without a message becomes "error" and its
// number; line ends are trimmed so the text fits in a longer one.
std::string last_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return to_utf8(text);
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(int timeout_ms, std::string* error) {
    // Repeated calls are not counted: one unlock releases the lock however often lock returned
    // true.
    if (locked()) return true;
    // Every sharing mode is allowed: the byte-range lock below is what excludes.
    HANDLE h = CreateFileW(to_wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = path_ + ": " + last_error_text(GetLastError());
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as 0, which still allows one attempt because the deadline is
    // checked after trying.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        // The zeroed structure means offset 0, and the lock covers 1 byte from there. Windows
        // allows locking past the end of a file, so an empty lock file works.
        OVERLAPPED range{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
            handle_ = reinterpret_cast<std::intptr_t>(h);
            return true;
        }
        const DWORD code = GetLastError();
        // Only these codes mean that someone else has the byte; for other errors waiting would not
        // help.
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            if (error) *error = path_ + ": " + last_error_text(code);
            CloseHandle(h);
            return false;
        }
        if (Clock::now() >= deadline) {
            if (error) *error = path_ + ": held by another process for too long";
            CloseHandle(h);
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 0.5, 1, 2, 4, 8 and 16 ms, then stay at 20 ms, so a wait can overrun its
        // deadline by about one pause.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

void FileLock::unlock() {
    if (!locked()) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED range{};
    // The range must match the one given to LockFileEx exactly, or nothing is unlocked.
    UnlockFileEx(h, 0, 1, 0, &range);
    CloseHandle(h);
    handle_ = kNoHandle;
}

bool lock_file_in_use(const std::string& path) {
    // A QLockFile holder keeps its file open for writing without sharing the
    // right to write; a FileLock holder keeps a byte-range lock on it.
    HANDLE h = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only reading is shared, so this open is refused while another handle has write access, and
    // that refusal counts as in use. Other failures, such as a missing file, give false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    OVERLAPPED range{};
    const bool locked = !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range);
    // The test took the lock itself, so it gives it back at once; a FileLock trying at that moment
    // retries if it has time left.
    if (!locked) UnlockFileEx(h, 0, 1, 0, &range);
    CloseHandle(h);
    return locked;
}

}  // namespace platform
