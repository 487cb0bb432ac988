#include "platform/installer_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Single-quoted for sh: every ' becomes '\''.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Creates the bridge exclusively (a name left behind, or planted, is removed
// first and never followed), owner-only.
bool write_exclusive(const std::string& path, const std::string& text, std::string* error) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = errno_text("eski köprü dosyası silinemedi");
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        *error = errno_text("köprü dosyası oluşturulamadı");
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = errno_text("köprü dosyası yazılamadı");
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        *error = errno_text("köprü dosyası kapatılamadı");
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

CodeSignature check_code_signature(const std::string&, const std::string&, std::string*) {
    // Plain files carry no system code signature on Linux; the program's own
    // Ed25519 check is the whole verification here.
    return CodeSignature::NotApplicable;
}

std::string installer_bridge_name() { return "run_updater.sh"; }

std::string installer_bridge_text(const std::string& installer_path, std::string*) {
    // Wait for the program to exit, start the installer in the background and
    // remove this script.
    return "#!/bin/sh\n"
           "sleep 1\n" +
           shell_quoted(installer_path) + " </dev/null >/dev/null 2>&1 &\n" +
           "rm -f -- \"$0\"\n";
}

bool launch_installer_detached(const std::string& installer_path, std::string* bridge_path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (installer_path.empty() || installer_path[0] != '/') {
        *error = "yükleyici yolu mutlak değil: " + installer_path;
        return false;
    }
    if (::chmod(installer_path.c_str(), 0700) != 0) {
        *error = errno_text("yükleyici çalıştırılabilir yapılamadı");
        return false;
    }
    const std::string bridge = folder_of(installer_path) + "/" + installer_bridge_name();
    const std::string text = installer_bridge_text(installer_path, error);
    if (text.empty() || !write_exclusive(bridge, text, error)) return false;

    // Everything the children need is prepared before fork: after it, only
    // async-signal-safe calls.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        *error = errno_text("/dev/null açılamadı");
        ::unlink(bridge.c_str());
        return false;
    }
    const char* argv[] = {"/bin/sh", bridge.c_str(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        *error = errno_text("süreç başlatılamadı");
        ::close(null_fd);
        ::unlink(bridge.c_str());
        return false;
    }
    if (child == 0) {
        // Double fork: the bridge belongs to init, in a session of its own, so
        // it outlives this program and never becomes our zombie.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(null_fd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "köprü süreci başlatılamadı";
        ::unlink(bridge.c_str());
        return false;
    }
    if (bridge_path) *bridge_path = bridge;
    return true;
}

}  // namespace platform
