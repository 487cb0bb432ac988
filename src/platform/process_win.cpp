/*
 * Looks up, ends and waits for processes by id. Each function opens its own handle with only the
 * rights it needs and closes it before returning.
 */
#include "platform/process.h"

#include "platform/win_strings.h"

#include <windows.h>

#include <string>

namespace platform {

ProcessInfo find_process(ProcessId pid) {
    ProcessInfo info;
    if (pid <= 0) return info;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) {
        info.status = GetLastError() == ERROR_ACCESS_DENIED ? ProcessLookup::AccessDenied : ProcessLookup::NotFound;
        return info;
    }
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides; info is still NotFound here.
    if (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) {
        CloseHandle(h);
        return info;
    }
    wchar_t path[MAX_PATH * 4];
    // Goes in as the buffer size in characters and comes back as the path length without the
    // terminator.
    DWORD size = static_cast<DWORD>(sizeof(path) / sizeof(path[0]));
    if (QueryFullProcessImageNameW(h, 0, path, &size)) {
        std::wstring full(path, size);
        const auto slash = full.find_last_of(L"\\/");
        info.executable_name = to_utf8(slash == std::wstring::npos ? full : full.substr(slash + 1));
        info.status = ProcessLookup::Found;
    } else {
        // The process exists but its image name could not be read, so executable_name stays empty.
        info.status = ProcessLookup::AccessDenied;
    }
    CloseHandle(h);
    return info;
}

bool request_terminate(ProcessId pid) {
    // Windows has no gentle signal for a GUI process we do not own; TerminateProcess is the equivalent.
    return kill_process(pid);
}

bool kill_process(ProcessId pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    // Termination is only started here; use wait_for_exit to learn when the process is gone. Its
    // exit code will be 1.
    const BOOL ok = TerminateProcess(h, 1);
    CloseHandle(h);
    return ok != FALSE;
}

bool wait_for_exit(ProcessId pid, int timeout_ms) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // An id that cannot be opened counts as ended, except when access is denied, because that
    // process may still be running.
    if (!h) return GetLastError() != ERROR_ACCESS_DENIED;
    const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(timeout_ms));
    CloseHandle(h);
    return r == WAIT_OBJECT_0;
}

ProcessId current_process_id() { return static_cast<ProcessId>(GetCurrentProcessId()); }

}  // namespace platform
