/*
 * Looks up, signals and waits for processes by id, using kill and /proc. A lookup tests that the
 * id exists, rules out zombies, then takes the name from the exe link or, failing that, from comm.
 * Waiting is repeated lookup, so what find_process calls NotFound is what counts as ended.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

namespace platform {

namespace {

bool is_zombie(ProcessId pid) {
    // Field 3 of /proc/<pid>/stat is the state; the name before it may hold spaces and parentheses.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // In "42 (my app) Z 1" the last parenthesis is followed by a space, so the state letter sits
    // two places after it.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

ProcessInfo find_process(ProcessId pid) {
    ProcessInfo info;
    if (pid <= 0) return info;
    const std::string base = "/proc/" + std::to_string(pid);
    // Signal 0 delivers nothing and only tests the id. EPERM proves that the process exists, so
    // the lookup still goes on to find its name.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        info.status = errno == EPERM ? ProcessLookup::AccessDenied : ProcessLookup::NotFound;
        if (info.status == ProcessLookup::NotFound) return info;
    }
    // A zombie still answers kill. Without this test wait_for_exit would run into its timeout on a
    // child nobody has reaped.
    if (is_zombie(pid)) {
        info.status = ProcessLookup::NotFound;
        return info;
    }
    char target[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        // Linux adds this suffix once the running file has been unlinked, as an update may do:
        // "/opt/app (deleted)" yields "app".
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        const auto slash = path.rfind('/');
        info.executable_name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (info.status != ProcessLookup::AccessDenied) info.status = ProcessLookup::Found;
        return info;
    }
    if (errno == EACCES) {
        info.status = ProcessLookup::AccessDenied;
        return info;
    }
    // Kernel threads and processes whose exe we cannot read: fall back to comm.
    std::ifstream comm(base + "/comm");
    if (std::getline(comm, info.executable_name)) {
        if (info.status != ProcessLookup::AccessDenied) info.status = ProcessLookup::Found;
    } else {
        info.status = ProcessLookup::NotFound;
    }
    return info;
}

// For kill, zero and negative ids mean process groups or every process, hence the pid > 0 test
// here and in kill_process.
bool request_terminate(ProcessId pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0; }

bool kill_process(ProcessId pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

bool wait_for_exit(ProcessId pid, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The lookup comes before the deadline test, so a timeout of 0 still checks once.
        if (find_process(pid).status == ProcessLookup::NotFound) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

}  // namespace platform
