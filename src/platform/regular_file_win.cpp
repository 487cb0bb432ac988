/*
 * Loads a whole file into a string on Windows and leaves that string empty for each answer but
 * Read. The path is judged twice, by its attributes before opening and by the handle's type and
 * size afterwards, since it may change in between. Codes for a missing file or folder become
 * Missing; the other codes fetched here go through failed(), which turns them into text.
 */
#include "platform/regular_file.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

namespace {

RegularFileRead failed(std::string* error, DWORD code) {
    if (error) {
        wchar_t* text = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`,
        // hence the cast. `text` stays null when the code has no message, and the number is
        // reported instead.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        *error = text ? to_utf8(text) : "error " + std::to_string(code);
        if (text) LocalFree(text);
    }
    return RegularFileRead::Failed;
}

}  // namespace

RegularFileRead read_regular_file(const std::string& path, std::size_t max_bytes, std::string* out,
                                  std::string* error) {
    out->clear();
    const std::wstring wide = to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Fetched at once, before another call can replace the thread's last error.
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? RegularFileRead::Missing
                                                                            : failed(error, code);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return RegularFileRead::NotRegular;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? RegularFileRead::Missing
                                                                            : failed(error, code);
    }
    RegularFileRead result = RegularFileRead::Read;
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        result = RegularFileRead::NotRegular;
    } else if (!GetFileSizeEx(h, &size)) {
        result = failed(error, GetLastError());
    } else if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        result = RegularFileRead::TooLarge;
    } else {
        char buffer[16384];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
                result = failed(error, GetLastError());
                break;
            }
            if (n == 0) break;
            // The size check above saw one moment only; a file still growing is stopped here,
            // before the append.
            if (out->size() + n > max_bytes) {
                result = RegularFileRead::TooLarge;
                break;
            }
            out->append(buffer, n);
        }
    }
    CloseHandle(h);
    // A failure halfway leaves earlier chunks in `out`; they are dropped.
    if (result != RegularFileRead::Read) out->clear();
    return result;
}

}  // namespace platform
