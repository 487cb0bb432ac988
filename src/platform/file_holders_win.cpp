#include "platform/file_holders.h"

#include "platform/win_strings.h"

#include <windows.h>
#include <restartmanager.h>

#ifdef _MSC_VER
#pragma comment(lib, "rstrtmgr.lib")
#endif

namespace platform {

namespace {

std::string error_text(const char* what, DWORD code) { return std::string(what) + " failed: " + std::to_string(code); }

}  // namespace

// The Restart Manager tells which processes use a file, the same way the
// system's own "file in use" dialogs do.
bool list_file_holders(const std::string& path, std::vector<FileHolder>* holders, std::string* error) {
    holders->clear();
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    DWORD rc = RmStartSession(&session, 0, key);
    if (rc != ERROR_SUCCESS) {
        if (error) *error = error_text("RmStartSession", rc);
        return false;
    }
    const std::wstring wide = to_wide(path);
    LPCWSTR files[] = {wide.c_str()};
    rc = RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
    std::vector<RM_PROCESS_INFO> infos;
    UINT count = 0;
    if (rc == ERROR_SUCCESS) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0;
            count = static_cast<UINT>(infos.size());
            DWORD reasons = 0;
            rc = RmGetList(session, &needed, &count, infos.empty() ? nullptr : infos.data(), &reasons);
            if (rc != ERROR_MORE_DATA) break;
            infos.resize(needed + 4);  // the list may grow between the two calls
        }
    }
    RmEndSession(session);
    if (rc != ERROR_SUCCESS) {
        if (error) *error = error_text("Restart Manager", rc);
        return false;
    }
    const ProcessId self = current_process_id();
    for (UINT i = 0; i < count && i < infos.size(); ++i) {
        const ProcessId pid = static_cast<ProcessId>(infos[i].Process.dwProcessId);
        if (pid == self) continue;
        FileHolder holder;
        holder.pid = pid;
        holder.writing = true;  // the Restart Manager does not say how the file is open
        const ProcessInfo info = find_process(pid);
        holder.executable_name = info.executable_name.empty() ? to_utf8(infos[i].strAppName) : info.executable_name;
        holders->push_back(holder);
    }
    return true;
}

bool file_is_free(const std::string& path) {
    // Fails with a sharing violation while another handle denies read/write sharing.
    HANDLE h = CreateFileW(to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace platform
