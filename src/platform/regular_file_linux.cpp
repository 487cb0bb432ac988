#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

RegularFileRead failed(std::string* error, int err) {
    if (error) *error = std::strerror(err);
    return RegularFileRead::Failed;
}

}  // namespace

RegularFileRead read_regular_file(const std::string& path, std::size_t max_bytes, std::string* out,
                                  std::string* error) {
    out->clear();
    struct stat st {};
    // Looked at before it is opened: opening a device can already do something.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? RegularFileRead::Missing : failed(error, errno);
    if (!S_ISREG(st.st_mode)) return RegularFileRead::NotRegular;
    // Non-blocking, should it have become a pipe since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? RegularFileRead::Missing : failed(error, errno);
    RegularFileRead result = RegularFileRead::Read;
    if (::fstat(fd, &st) != 0) {
        result = failed(error, errno);
    } else if (!S_ISREG(st.st_mode)) {
        result = RegularFileRead::NotRegular;
    } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        result = RegularFileRead::TooLarge;
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = failed(error, errno);
                break;
            }
            if (n == 0) break;
            // A file that grows while it is read is held to the cap too.
            if (out->size() + static_cast<std::size_t>(n) > max_bytes) {
                result = RegularFileRead::TooLarge;
                break;
            }
            out->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (result != RegularFileRead::Read) out->clear();
    return result;
}

}  // namespace platform
