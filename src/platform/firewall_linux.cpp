/*
 * Finds the firewall tool and runs its script through /bin/sh, either directly or under pkexec.
 * Both run functions hand an argument list to run_capture(), which spawns the child, collects its
 * error output through a pipe and turns its wait status into an exit code. The elevated variant
 * then maps that code to an outcome. Both block until the child has ended.
 */
#include "platform/firewall.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// An executable of that name in PATH or in the administrator folders, which the
// PATH of an ordinary user often lacks; "" when there is none.
std::string find_program(const std::string& name) {
    std::string dirs;
    if (const char* path = std::getenv("PATH")) dirs = path;
    // The fixed folders come last, so a match in PATH wins. With PATH unset the string starts with
    // ":", and the empty piece before it is skipped below.
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            // Directories can carry the execute bit too, hence the check for a regular file.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

// Runs argv (no shell of ours in between), standard output discarded, and
// returns its exit code and error output.
FirewallCommandResult run_capture(const std::vector<std::string>& args) {
    FirewallCommandResult result;
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the copy that dup2 makes as its standard
    // error does not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.error_output = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn is
    // done.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path, and it returns the error number
    // instead of setting errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        result.error_output = args[0] + ": " + std::strerror(rc);
        return result;
    }
    char buf[4096];
    // Reading ends at n == 0, which comes only when no write end is open any more; that is why
    // this process closed its own copy above.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof(buf));
        if (n > 0) {
            // Output beyond the limit is still read but dropped, so the child cannot block on a
            // full pipe. The size is checked before appending, so at most 65535 + 4096 bytes are
            // kept.
            if (result.error_output.size() < 65536) result.error_output.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell convention: exit code 3 stays 3, and death by signal 9 gives 128 + 9 =
    // 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

}  // namespace

FirewallTool detect_firewall_tool() {
    if (!find_program("firewall-cmd").empty()) return FirewallTool::Firewalld;
    if (!find_program("ufw").empty()) return FirewallTool::Ufw;
    return FirewallTool::None;
}

bool has_admin_rights() { return ::geteuid() == 0; }

FirewallCommandResult run_firewall_script(FirewallTool tool, int port) {
    const std::string script = firewall_rule_script(tool, port);
    if (script.empty()) return {-1, "no firewall tool found"};
    return run_capture({"/bin/sh", "-c", script});
}

ElevatedFirewallRun run_firewall_script_elevated(FirewallTool tool, int port) {
    ElevatedFirewallRun run;
    const std::string script = firewall_rule_script(tool, port);
    const std::string pkexec = find_program("pkexec");
    if (script.empty() || pkexec.empty()) {
        run.outcome = ElevationOutcome::Refused;
        run.error_output = script.empty() ? "no firewall tool found" : "pkexec not found";
        return run;
    }
    const FirewallCommandResult r = run_capture({pkexec, "/bin/sh", "-c", script});
    // A negative code is the initial -1 left by run_capture() when nothing could be started; it
    // counts as refused.
    if (r.exit_code == 0) {
        run.outcome = ElevationOutcome::Succeeded;
    } else if (r.exit_code == 126 || r.exit_code == 127 || r.exit_code < 0) {
        // pkexec: 126 = the prompt was dismissed, 127 = not authorised.
        run.outcome = ElevationOutcome::Refused;
    } else {
        run.outcome = ElevationOutcome::Failed;
    }
    run.error_output = r.error_output;
    return run;
}

void remove_firewall_script(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace platform
