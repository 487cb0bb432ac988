#pragma once

#include <string>

// Starting the program when the user logs on. Plain C++17: no Qt in this layer.
//   Windows: the value "Orvella" (REG_SZ, the executable's full path, no quotes,
//            no arguments) under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
//   Linux:   the XDG autostart entry $XDG_CONFIG_HOME/autostart/orvella.desktop
//            ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
namespace platform {

// With `enable`, writes the entry so that `executable` starts at log-on; without,
// removes it (an entry that is not there counts as removed). False with `error`
// on failure; a failed write leaves any earlier entry as it was.
bool set_autostart(bool enable, const std::string& executable, std::string* error);

// Where the entry lives: the registry value's path, or the desktop file's path.
std::string autostart_location();

// The name of the system whose start the entry follows, for the user's eyes:
// "Windows"; on Linux the distribution's NAME from os-release ("Debian GNU/Linux"),
// else the kernel's name ("Linux").
std::string system_name();

}  // namespace platform
