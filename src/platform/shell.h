#pragma once

#include <cstdint>
#include <string>

// Small shell and console integration points. On systems where a call has no
// meaning (Linux has no app user model id, no console quick-edit mode and no
// title-bar colour attribute) the call does nothing and reports success.
namespace platform {

// Switches standard output and error to UTF-8 (Windows console code page).
bool use_utf8_console();

// Sets the explicit application user model id (Windows taskbar grouping).
bool set_app_user_model_id(const std::string& id);

// Clears ENABLE_QUICK_EDIT_MODE on the console input, so a stray click does not pause the program.
bool disable_console_quick_edit();

// Result of asking the desktop window manager to keep a title bar light.
enum class TitleBarResult { Done, NotAvailable };
// Turns the immersive dark mode attribute off for a native window handle.
TitleBarResult keep_title_bar_light(std::uintptr_t native_window, std::string* error);

}  // namespace platform
