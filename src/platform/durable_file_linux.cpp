/*
 * Implements durable writes and non-replacing renames with POSIX and Linux calls. An AppendFile
 * goes through open, any number of appends and close, with handle_ holding the descriptor in
 * between. Opening also syncs the parent folder, because syncing a file's data does not by itself
 * make its name durable. Failures pass through fail, which turns errno into text.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/durable_file.h"

namespace platform {

namespace {

// Reads errno, so it must run before any cleanup call, such as close, that could overwrite it. The
// false it returns lets callers fail in one statement.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// "logs/a.txt" gives "logs", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can
// always be opened as a folder.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go through, the next round offers the
        // remaining 6 from offset 4. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool sync_file(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, path);
    const bool ok = ::fsync(fd) == 0;
    if (!ok) fail(error, path);
    ::close(fd);
    return ok;
}

bool sync_folder(const std::string& folder, std::string* error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error, folder);
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    if (!ok) fail(error, folder);
    ::close(fd);
    return ok;
}

// The folder is not synced here, so a caller that needs the new name to survive a power cut must
// call sync_folder afterwards.
RenameOutcome rename_without_replacing(const std::string& from, const std::string& to, std::string* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameOutcome::Done;
    if (errno == EEXIST) return RenameOutcome::NameTaken;
    if (errno != EINVAL && errno != ENOSYS) {
        fail(error, to);
        return RenameOutcome::Failed;
    }
    // A file system without that kind of rename: a second link fails on a
    // taken name just as well, then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return RenameOutcome::NameTaken;
        fail(error, to);
        return RenameOutcome::Failed;
    }
    ::unlink(from.c_str());
    return RenameOutcome::Done;
}

AppendFile::AppendFile(std::string path) : path_(std::move(path)) {}

AppendFile::~AppendFile() {
    close();
}

bool AppendFile::open(std::string* error) {
    if (is_open()) return true;
    // O_APPEND places each write at the current end of the file, even if another process has
    // extended it. Mode 0600 applies only when the file is created.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, path_);
    handle_ = fd;
    // A file made just now must keep its name after a power cut too.
    return sync_folder(folder_of(path_), error);
}

bool AppendFile::append(const std::string& bytes, std::string* error) {
    if (!is_open()) {
        if (error) *error = path_ + ": not open";
        return false;
    }
    const int fd = static_cast<int>(handle_);
    if (!write_all(fd, bytes)) return fail(error, path_);
    // fdatasync also writes the new file size, which is needed to read the data back, but may
    // leave out timestamps. When an append fails, part of the bytes may already be in the file.
    if (::fdatasync(fd) != 0) return fail(error, path_);
    return true;
}

void AppendFile::close() {
    if (!is_open()) return;
    ::close(static_cast<int>(handle_));
    // Resetting the handle makes a second close, such as the destructor's, do nothing.
    handle_ = kNoHandle;
}

}  // namespace platform
