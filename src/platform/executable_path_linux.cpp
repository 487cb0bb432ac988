/*
 * Reads the /proc/self/exe link; readlink adds no terminator, so the length comes from its result.
 */
#include "platform/executable_path.h"

#include <unistd.h>

namespace platform {

std::string executable_path() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace platform
