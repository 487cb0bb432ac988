/*
 * Builds the path of the file inside the Windows Fonts folder and returns it if a file exists
 * there.
 */
#include "platform/fonts.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

std::string installed_font_file(const std::string& file_name) {
    std::wstring windir = L"C:\\Windows";
    // The size query counts the terminator, the second call does not: for "C:\Windows" n is 11 and
    // got is 10.
    const DWORD n = GetEnvironmentVariableW(L"WINDIR", nullptr, 0);
    if (n > 0) {
        std::wstring value(n, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"WINDIR", value.data(), n);
        if (got > 0 && got < n) windir = value.substr(0, got);
    }
    const std::wstring path = windir + L"\\Fonts\\" + to_wide(file_name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    return to_utf8(path);
}

}  // namespace platform
