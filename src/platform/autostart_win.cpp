/*
 * Switches log-on start by setting or deleting one string value under the current user's Run key.
 * Both directions share one open key and one status; the key is closed before a failure is turned
 * into text. The registry calls return their error code directly, so GetLastError plays no part.
 */
#include "platform/autostart.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const VALUE_NAME = L"Orvella";

// The system allocates the message buffer, and LocalFree must release it. Without a message for
// the code, the text is built from the number, as in "error 5".
std::string error_text(LONG code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring(L"error ") + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return to_utf8(text);
}

}  // namespace

std::string system_name() { return "Windows"; }

// Spelled out apart from RUN_KEY and VALUE_NAME: a change to either must be made here too.
std::string autostart_location() { return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Orvella"; }

bool set_autostart(bool enable, const std::string& executable, std::string* error) {
    if (enable && executable.empty()) {
        if (error) *error = "program path unknown";
        return false;
    }
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        if (error) *error = error_text(status);
        return false;
    }
    if (enable) {
        const std::wstring data = to_wide(executable);
        // The size is in bytes and includes the terminating null: 10 characters give 22 bytes.
        status = RegSetValueExW(key, VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, VALUE_NAME);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        if (error) *error = error_text(status);
        return false;
    }
    return true;
}

}  // namespace platform
