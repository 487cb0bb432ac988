#include "platform/shell.h"

namespace platform {

// Linux terminals are UTF-8 already and there is no taskbar id, quick-edit mode
// or title-bar attribute to set: these are deliberate no-ops.
bool use_utf8_console() { return true; }
bool set_app_user_model_id(const std::string&) { return true; }
bool disable_console_quick_edit() { return true; }
TitleBarResult keep_title_bar_light(std::uintptr_t, std::string*) { return TitleBarResult::Done; }

}  // namespace platform
