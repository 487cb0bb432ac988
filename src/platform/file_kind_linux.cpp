#include "platform/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Pipe;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

}  // namespace

FileInfo inspect_file(const std::string& path) {
    FileInfo info;
    struct stat st {};
    // stat follows links: a link to /dev/zero is a device here.
    if (::stat(path.c_str(), &st) != 0) return info;
    info.kind = kind_of(st.st_mode);
    if (info.kind != FileKind::Regular) return info;
    // The name may have been given to something else since: open without
    // blocking (a pipe put there now does not hold this thread) and look at
    // what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        info.kind = FileKind::Regular;  // unreadable: the reader says why
        info.size = static_cast<std::uint64_t>(st.st_size);
        return info;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0) {
        info.kind = kind_of(opened.st_mode);
        info.size = static_cast<std::uint64_t>(opened.st_size);
    }
    ::close(fd);
    return info;
}

}  // namespace platform
