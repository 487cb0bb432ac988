/*
 * Adjusts the console's code pages and input mode, the process's taskbar identity and a window's
 * title bar. The shell32 and dwmapi functions are looked up at run time, so where one is absent
 * the caller gets a failure result.
 */
#include "platform/shell.h"

#include "platform/win_strings.h"

#include <windows.h>

namespace platform {

bool use_utf8_console() {
    const BOOL out = SetConsoleOutputCP(CP_UTF8);
    // Both results are stored before they are combined, so input is switched even when output
    // fails.
    const BOOL in = SetConsoleCP(CP_UTF8);
    return out && in;
}

bool set_app_user_model_id(const std::string& id) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    using Fn = HRESULT(WINAPI*)(PCWSTR);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")));
    // The call has to come before FreeLibrary, as `fn` points into the library.
    const bool ok = fn && SUCCEEDED(fn(to_wide(id).c_str()));
    FreeLibrary(shell);
    return ok;
}

bool disable_console_quick_edit() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode also fails when input is redirected from a file or pipe.
    if (in == INVALID_HANDLE_VALUE || !in || !GetConsoleMode(in, &mode)) return false;  // no console
    return SetConsoleMode(in, mode & ~static_cast<DWORD>(0x0040)) != FALSE;
}

TitleBarResult keep_title_bar_light(std::uintptr_t native_window, std::string* error) {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm) {
        if (error) *error = "dwmapi.dll yüklenemedi";
        return TitleBarResult::NotAvailable;
    }
    using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    if (!fn) {
        if (error) *error = "DwmSetWindowAttribute bulunamadı";
        FreeLibrary(dwm);
        return TitleBarResult::NotAvailable;
    }
    const int off = 0;  // attribute 20: DWMWA_USE_IMMERSIVE_DARK_MODE; its result code is ignored
    // The attribute is passed by address and size.
    fn(reinterpret_cast<HWND>(native_window), 20, &off, sizeof(off));
    FreeLibrary(dwm);
    return TitleBarResult::Done;
}

}  // namespace platform
