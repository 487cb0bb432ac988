/*
 * Implements durable writes and non-replacing renames with Win32 calls. AppendFile keeps its
 * HANDLE as an integer in handle_ from open until close, and each append writes all the bytes and
 * then flushes. Paths are converted from UTF-8 just before each system call, and failures are
 * reported with the numeric system error.
 */
#include <windows.h>

#include <algorithm>

#include "platform/durable_file.h"
#include "platform/win_strings.h"

namespace platform {

namespace {

// Reads the thread's last error, so it must run before CloseHandle or another call that may change
// it.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": error " + std::to_string(GetLastError());
    return false;
}

bool write_all(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit length, so large data goes out in pieces of at most 1 GiB; 2.5
        // GiB takes two full pieces and one half.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

}  // namespace

bool sync_file(const std::string& path, std::string* error) {
    // FlushFileBuffers needs a handle with write access, although nothing is written here.
    // OPEN_EXISTING keeps a mistyped path from creating an empty file.
    HANDLE h = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(error, path);
    const bool ok = FlushFileBuffers(h) != 0;
    if (!ok) fail(error, path);
    CloseHandle(h);
    return ok;
}

bool sync_folder(const std::string&, std::string*) {
    return true;  // NTFS journals its names; MOVEFILE_WRITE_THROUGH covers renames
}

RenameOutcome rename_without_replacing(const std::string& from, const std::string& to, std::string* error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name.
    if (MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return RenameOutcome::Done;
    const DWORD code = GetLastError();
    // A taken name is an expected outcome for the caller to handle, so error is left untouched.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return RenameOutcome::NameTaken;
    fail(error, to);
    return RenameOutcome::Failed;
}

AppendFile::AppendFile(std::string path) : path_(std::move(path)) {}

AppendFile::~AppendFile() {
    close();
}

bool AppendFile::open(std::string* error) {
    if (is_open()) return true;
    // Asking for FILE_APPEND_DATA without general write access makes each write land at the end of
    // the file. Write sharing is left out, so while this handle is open a second AppendFile on the
    // same path cannot open; readers can.
    HANDLE h = CreateFileW(to_wide(path_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(error, path_);
    // INVALID_HANDLE_VALUE has the same value as kNoHandle, -1, so it is ruled out before the
    // handle is stored.
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool AppendFile::append(const std::string& bytes, std::string* error) {
    if (!is_open()) {
        if (error) *error = path_ + ": not open";
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Success needs both steps: after WriteFile alone the data may still sit in the system's
    // cache.
    if (!write_all(h, bytes) || !FlushFileBuffers(h)) return fail(error, path_);
    return true;
}

void AppendFile::close() {
    if (!is_open()) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
}

}  // namespace platform
