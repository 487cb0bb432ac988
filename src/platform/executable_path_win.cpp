/*
 * Asks Windows for the running module's path and returns it as UTF-8.
 */
#include "platform/executable_path.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

std::string executable_path() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the path was cut.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return to_utf8(buf);
}

}  // namespace platform
