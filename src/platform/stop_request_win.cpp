#include "platform/stop_request.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<bool> g_handled{false};
bool g_installed = false;
int g_users = 0;  // installs not yet matched by an uninstall

// Runs on a thread the system creates. For close, log-off and shut-down the
// process ends as soon as this returns, so it waits (within the few seconds
// the system grants) until the program reports its exit done.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_requested.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_requested.store(true);
            for (int i = 0; i < 90 && !g_handled.load(); ++i) Sleep(50);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int install_stop_request_handler() {
    ++g_users;
    if (!g_installed) g_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    return -1;
}

void uninstall_stop_request_handler() {
    if (g_users > 0) --g_users;
    if (g_users > 0) return;
    if (g_installed) SetConsoleCtrlHandler(on_console_event, FALSE);
    g_installed = false;
}

bool take_stop_request() { return g_requested.exchange(false); }

void stop_request_handled() { g_handled.store(true); }

}  // namespace platform
