/*
 * Puts the rule in place through PowerShell, in one of two ways. With the rights at hand, the
 * script goes on the command line of a hidden child, whose error output is read through a pipe and
 * whose exit code is awaited. For elevation, the script is written to a temporary .ps1 and an
 * elevated PowerShell is started on it without waiting, so the file has to outlive the call. The
 * Windows version selects the tool.
 */
#include "platform/firewall.h"

#include "platform/win_strings.h"

#include <shlobj.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace platform {

namespace {

// The real version: GetVersionEx reports 6.2 to programs without a manifest.
int windows_major_version() {
    using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    // Each failure here answers 10, which selects the PowerShell cmdlets.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 10;
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn) return 10;
    RTL_OSVERSIONINFOW info{};
    // RtlGetVersion expects the caller to fill in the size first.
    info.dwOSVersionInfoSize = sizeof(info);
    if (fn(&info) != 0) return 10;
    return static_cast<int>(info.dwMajorVersion);
}

std::string last_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast of &buffer and the LocalFree below.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = n ? to_utf8(std::wstring(buffer, n)) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    return text;
}

}  // namespace

FirewallTool detect_firewall_tool() {
    return windows_major_version() < 10 ? FirewallTool::WindowsNetsh : FirewallTool::WindowsPowerShell;
}

bool has_admin_rights() { return IsUserAnAdmin() != FALSE; }

FirewallCommandResult run_firewall_script(FirewallTool tool, int port) {
    FirewallCommandResult result;
    const std::wstring script = to_wide(firewall_rule_script(tool, port));
    std::wstring cmd = L"powershell -WindowStyle Hidden -ExecutionPolicy Bypass -Command " + quote_argument(script);

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    // The child can only use the write end if it is inheritable, but this setting covers both
    // ends, so the read end is taken out again below.
    sa.bInheritHandle = TRUE;
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
        result.error_output = last_error_text(GetLastError());
        return result;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = nullptr;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command line in place, so it gets the string's own writable
    // buffer.
    const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
    // While this process held a write end, the read loop below would never see the pipe close.
    CloseHandle(write_end);
    if (!started) {
        result.error_output = last_error_text(GetLastError());
        CloseHandle(read_end);
        return result;
    }
    char buf[4096];
    DWORD n = 0;
    // The pipe is emptied before waiting for the process: a child blocked on a full pipe would
    // never end.
    while (ReadFile(read_end, buf, sizeof(buf), &n, nullptr) && n > 0) {
        if (result.error_output.size() < 65536) result.error_output.append(buf, n);
    }
    CloseHandle(read_end);
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts as a failure, so an unreadable exit code does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    result.exit_code = static_cast<int>(code);
    return result;
}

ElevatedFirewallRun run_firewall_script_elevated(FirewallTool tool, int port) {
    ElevatedFirewallRun run;
    wchar_t dir[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, dir)) {
        run.error_output = last_error_text(GetLastError());
        return run;
    }
    // A new file of our own with the .ps1 suffix (CREATE_NEW: never an existing one).
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Process id, tick count and attempt make up the name: process 1234 at tick 5000 first tries
    // orvella_firewall_1234_5000_0.ps1.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        path = std::wstring(dir) + L"orvella_firewall_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(attempt) + L".ps1";
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        run.error_output = last_error_text(GetLastError());
        return run;
    }
    const std::string script = firewall_rule_script(tool, port);
    DWORD written = 0;
    // The script is plain ASCII, so PowerShell reads it correctly without a byte order mark.
    const BOOL ok = WriteFile(file, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
    // The file was opened without sharing, so PowerShell could not read it until this handle is
    // closed.
    CloseHandle(file);
    // Set before the write is checked, so the caller can delete the file after a failed write as
    // well.
    run.script_path = to_utf8(path);
    if (!ok || written != script.size()) {
        run.error_output = last_error_text(GetLastError());
        return run;
    }
    const std::wstring params = L"-WindowStyle Hidden -ExecutionPolicy Bypass -File \"" + path + L"\"";
    // The result is not a real handle: a value above 32 means the start succeeded. It tells
    // nothing about whether the script then made the rule.
    const HINSTANCE rc = ShellExecuteW(nullptr, L"runas", L"powershell.exe", params.c_str(), nullptr, SW_HIDE);
    run.outcome = reinterpret_cast<INT_PTR>(rc) > 32 ? ElevationOutcome::Started : ElevationOutcome::Refused;
    return run;
}

void remove_firewall_script(const std::string& path) {
    if (!path.empty()) DeleteFileW(to_wide(path).c_str());
}

}  // namespace platform
