#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

namespace {

void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The thread that forks every child. A child asks the kernel to end it when
// its parent ends (PR_SET_PDEATHSIG), and the kernel ties that to the thread
// that forked it, not to the process: a child forked by a job thread would die
// when that thread ends. This thread lives as long as the process.
class Forker {
public:
    static Forker& instance() {
        static Forker* forker = new Forker;  // never destroyed: children may be started until the end
        return *forker;
    }
    // Runs `task` on the forking thread and waits for it.
    void run(const std::function<void()>& task) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool done = false;
        tasks_.push_back([&] {
            task();
            std::lock_guard<std::mutex> finished(mutex_);
            done = true;
        });
        wake_.notify_all();
        done_.wait(lock, [&] { return done; });
    }

private:
    Forker() { std::thread([this] { loop(); }).detach(); }
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            done_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
};

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void run_child(int channel, int null_fd, int error_fd, const char* program, char* const* argv,
                            const ChildLimits& limits, pid_t parent) {
    // The child ends with the program that started it, even in the middle of
    // a read (a killed program closes no pipe a busy reader would notice);
    // a parent that ended before this took hold is noticed here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    if (::dup2(channel, STDIN_FILENO) < 0 || ::dup2(channel, STDOUT_FILENO) < 0 || ::dup2(null_fd, STDERR_FILENO) < 0)
        ::_exit(127);
    // Nothing else of this process reaches the child: every other descriptor closes
    // (the error report closes itself at exec).
    const bool closed = (error_fd == 3 || ::syscall(SYS_close_range, 3u, unsigned(error_fd - 1), 0u) == 0) &&
                        ::syscall(SYS_close_range, unsigned(error_fd + 1), ~0u, 0u) == 0;
    if (!closed)
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != error_fd) ::close(fd);
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    if (limits.memory_bytes > 0) {
        struct rlimit memory = {rlim_t(limits.memory_bytes), rlim_t(limits.memory_bytes)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    if (limits.cpu_seconds > 0) {
        // SIGXCPU at the soft limit, SIGKILL a second later.
        struct rlimit cpu = {rlim_t(limits.cpu_seconds), rlim_t(limits.cpu_seconds + 1)};
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program, argv);
    const int code = errno;
    ssize_t ignored = ::write(error_fd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        case SIGXCPU: return "SIGXCPU";
        default: return "";
    }
}

}  // namespace

std::string ChildStatus::describe() const {
    switch (end) {
        case ChildEnd::Running: return "still running";
        case ChildEnd::Exited: return "exit code " + std::to_string(code);
        case ChildEnd::Crashed: {
            std::string text = "signal " + std::to_string(code);
            const char* name = signal_name(int(code));
            if (*name) text += std::string(" (") + name + ")";
            return text;
        }
        case ChildEnd::MemoryLimit: return "memory limit";
        case ChildEnd::CpuLimit: return "CPU time limit";
        case ChildEnd::Killed: return "killed";
    }
    return "unknown";
}

bool ChildStatus::ended_from_outside() const { return end == ChildEnd::Crashed && code == SIGKILL; }

struct ChildProcess::Impl {
    pid_t pid = -1;
    int channel = -1;  // our end of the child's standard input and output
    bool killed = false;
    ChildStatus status;

    bool reap(int options) {
        if (pid <= 0) return true;
        int raw = 0;
        pid_t r;
        do r = ::waitpid(pid, &raw, options);
        while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        pid = -1;
        close_quietly(channel);
        if (r < 0) {
            status = {ChildEnd::Exited, -1};
        } else if (killed) {
            status = {ChildEnd::Killed, SIGKILL};
        } else if (WIFEXITED(raw)) {
            const int code = WEXITSTATUS(raw);
            status = {code == CHILD_OUT_OF_MEMORY_EXIT ? ChildEnd::MemoryLimit : ChildEnd::Exited, code};
        } else if (WIFSIGNALED(raw)) {
            const int sig = WTERMSIG(raw);
            status = {sig == SIGXCPU ? ChildEnd::CpuLimit : ChildEnd::Crashed, sig};
        }
        return true;
    }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
                         std::string* error) {
    kill();
    impl_->killed = false;
    impl_->status = ChildStatus();
    auto fail = [&](const std::string& what, int code) {
        if (error) *error = what + ": " + std::strerror(code);
        return false;
    };
    if (::access(program.c_str(), X_OK) != 0) return fail(program, errno);

    // One socket serves as the child's standard input and output: writing to
    // a child that died then fails with an error instead of SIGPIPE.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail("socketpair", errno);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        return fail("pipe", code);
    }
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_t pid = -1;
    int fork_error = 0;
    Forker::instance().run([&] {
        pid = ::fork();
        if (pid == 0) run_child(pair[1], null_fd, report[1], program.c_str(), argv.data(), limits, parent);
        fork_error = errno;
    });
    ::close(pair[1]);
    ::close(report[1]);
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) {
        ::close(pair[0]);
        ::close(report[0]);
        return fail("fork", fork_error);
    }
    impl_->pid = pid;
    impl_->channel = pair[0];
    // The report pipe closes at exec; an errno arrives when exec failed.
    int exec_error = 0;
    ssize_t n;
    do n = ::read(report[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == ssize_t(sizeof exec_error)) {
        impl_->reap(0);
        return fail(program, exec_error);
    }
    return true;
}

bool ChildProcess::running() const { return impl_->pid > 0; }

bool ChildProcess::write_all(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (impl_->channel < 0) return false;
        const ssize_t n = ::send(impl_->channel, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

ChildRead ChildProcess::read_some(void* buffer, std::size_t size, int timeout_ms, std::size_t* got) {
    *got = 0;
    if (impl_->channel < 0) return ChildRead::Closed;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        struct pollfd p = {impl_->channel, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<long long>(0, left.count())));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ChildRead::Failed;
        }
        if (ready == 0) return ChildRead::TimedOut;
        const ssize_t n = ::recv(impl_->channel, buffer, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ChildRead::Failed;
        }
        if (n == 0) return ChildRead::Closed;
        *got = std::size_t(n);
        return ChildRead::Data;
    }
}

void ChildProcess::interrupt() {
    if (impl_->pid <= 0) return;
    impl_->killed = true;
    ::kill(impl_->pid, SIGKILL);
}

void ChildProcess::kill() {
    if (impl_->pid <= 0) return;
    // A child that already ended keeps the way it ended.
    if (impl_->reap(WNOHANG)) return;
    impl_->killed = true;
    ::kill(impl_->pid, SIGKILL);
    impl_->reap(0);
}

ChildStatus ChildProcess::wait(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!impl_->reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() >= end) return ChildStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return impl_->status;
}

void use_binary_standard_streams() {}

void exit_when_input_closes() {
    std::thread([] {
        for (;;) {
            // POLLRDHUP: the other end closed; a request being read keeps only POLLIN.
            struct pollfd p = {STDIN_FILENO, POLLRDHUP, 0};
            const int ready = ::poll(&p, 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) ::_exit(0);
        }
    }).detach();
}

}  // namespace platform
