/*
 * Finds the program's folders from environment variables and the shell's known folders, converting
 * each result to UTF-8 with to_utf8. The helpers turn failure into "", and that is what makes the
 * public functions move on to their fallbacks.
 */
#include "platform/data_dir.h"

#include "platform/win_strings.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace platform {

namespace {

std::string env(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(sizeof(buf) / sizeof(buf[0])));
    // On success n excludes the terminator; for a value that does not fit it is the size needed,
    // so n at or above the buffer size means buf holds no usable text.
    if (n == 0 || n >= sizeof(buf) / sizeof(buf[0])) return {};
    return to_utf8(std::wstring(buf, n));
}

std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = to_utf8(path);
    // The shell allocates path, and it must be freed whether or not the call succeeded; null is
    // accepted.
    CoTaskMemFree(path);
    return result;
}

}  // namespace

std::string data_directory() {
    std::string overridden = env(L"ORVELLA_DATA_DIR");
    if (!overridden.empty()) return overridden;
    std::string base = env(L"PROGRAMDATA");
    if (base.empty()) base = "C:\\ProgramData";
    return base + "\\Orvella";
}

std::string home_directory() {
    std::string home = env(L"USERPROFILE");
    return home.empty() ? known_folder(FOLDERID_Profile) : home;
}

std::string documents_directory() {
    std::string docs = known_folder(FOLDERID_Documents);
    return docs.empty() ? home_directory() + "\\Documents" : docs;
}

std::string legacy_local_app_data() {
    std::string local = env(L"LOCALAPPDATA");
    // The empty case is kept apart so that a missing variable does not yield "\Orvella".
    return local.empty() ? std::string() : local + "\\Orvella";
}

}  // namespace platform
