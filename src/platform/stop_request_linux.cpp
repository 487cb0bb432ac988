/*
 * Turns SIGTERM and SIGINT into a flag and a byte in a pipe, so that the event loop can react
 * outside the signal handler. Installs are counted: the first sets the handlers and keeps the
 * previous ones, and the last uninstall puts those back. The pipe stays open in between and serves
 * the next install with the same descriptor.
 */
#include "platform/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// The self-pipe: the handler writes one byte (async-signal-safe); the event
// loop watches the read end.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;
bool g_installed = false;
int g_users = 0;  // installs not yet matched by an uninstall
struct sigaction g_old_term;
struct sigaction g_old_int;

extern "C" void on_stop_signal(int) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    g_requested = 1;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);  // a full pipe already wakes the reader
    }
    errno = saved;
}

}  // namespace

int install_stop_request_handler() {
    ++g_users;
    if (g_installed) return g_pipe[0];
    if (g_pipe[0] < 0) {
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_pipe[0] = g_pipe[1] = -1;
            return -1;
        }
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &g_old_term);
    sigaction(SIGINT, &action, &g_old_int);
    g_installed = true;
    return g_pipe[0];
}

void uninstall_stop_request_handler() {
    if (g_users > 0) --g_users;
    if (!g_installed || g_users > 0) return;
    sigaction(SIGTERM, &g_old_term, nullptr);
    sigaction(SIGINT, &g_old_int, nullptr);
    g_installed = false;
    take_stop_request();
}

bool take_stop_request() {
    if (g_pipe[0] >= 0) {
        // The read end is non-blocking, so the loop ends once the pipe is empty.
        char buffer[64];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
    }
    const bool requested = g_requested != 0;
    g_requested = 0;
    return requested;
}

void stop_request_handled() {}

}  // namespace platform
