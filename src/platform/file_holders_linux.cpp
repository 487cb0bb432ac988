/*
 * Finds the holders of a file by walking the descriptors of each process under /proc and comparing
 * what they lead to with the target. A process found this way is then named through find_process.
 * file_is_free builds on that list: it first tries to open the file itself, then looks for a
 * writer among the holders.
 */
#include "platform/file_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

// Picks out process and descriptor numbers; other entries in /proc, and "." and "..", fail the
// test.
bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The access mode of an open descriptor, from the octal "flags:" line of fdinfo.
bool opened_for_writing(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags:", 0) != 0) continue;
        // strtol skips the tab after "flags:". A value of 0100001 in octal leaves 1 (O_WRONLY)
        // under O_ACCMODE, so the result is true; 0100000 leaves 0 (O_RDONLY), so it is false.
        const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
        return (flags & O_ACCMODE) != O_RDONLY;
    }
    return true;  // unknown: assume the worst
}

}  // namespace

bool list_file_holders(const std::string& path, std::vector<FileHolder>* holders, std::string* error) {
    // Cleared first, so a failed call leaves an empty list and not an earlier result.
    holders->clear();
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        if (error) *error = std::string("stat: ") + std::strerror(errno);
        return false;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        if (error) *error = std::string("/proc: ") + std::strerror(errno);
        return false;
    }
    const ProcessId self = current_process_id();
    while (dirent* p = ::readdir(proc)) {
        if (!all_digits(p->d_name)) continue;
        const ProcessId pid = std::strtoll(p->d_name, nullptr, 10);
        if (pid == self) continue;
        const std::string base = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds) continue;  // gone, or not ours to inspect
        FileHolder holder;
        bool holds = false;
        while (dirent* f = ::readdir(fds)) {
            if (!all_digits(f->d_name)) continue;
            struct stat st {};
            // stat follows the descriptor's link to the open file. It fails if the descriptor was
            // closed meanwhile, and that one is skipped.
            if (::stat((base + "/fd/" + f->d_name).c_str(), &st) != 0) continue;
            // Device and inode together identify a file, so a holder that opened it through
            // another name or a hard link is found too.
            if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
            holds = true;
            // The scan goes on after a match, because a process may hold the file several times;
            // one writing descriptor is enough to mark it, and it is listed once.
            if (opened_for_writing(base + "/fdinfo/" + f->d_name)) holder.writing = true;
        }
        ::closedir(fds);
        if (!holds) continue;
        const ProcessInfo info = find_process(pid);
        // The process ended after its descriptors were read, so it no longer holds anything.
        if (info.status == ProcessLookup::NotFound) continue;
        holder.pid = pid;
        holder.executable_name = info.executable_name;
        holders->push_back(holder);
    }
    ::closedir(proc);
    return true;
}

bool file_is_free(const std::string& path) {
    // Without O_CREAT a missing file fails here, as does one this process may not write.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    std::vector<FileHolder> holders;
    if (!list_file_holders(path, &holders)) return true;  // cannot tell: the open succeeded
    for (const auto& h : holders)
        if (h.writing) return false;
    return true;
}

}  // namespace platform
