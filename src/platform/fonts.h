#pragma once

#include <string>

// The system's installed font files. Plain C++17: no Qt in this layer.
namespace platform {

// Full path (UTF-8) of the font file named `file_name` among the system's
// installed fonts, "" when there is no such file.
// Windows: the Fonts folder of the Windows directory (%WINDIR%, "C:\Windows"
// when that is not set). Linux: the folders fontconfig reads by default
// ($XDG_DATA_HOME/fonts, ~/.fonts, /usr/local/share/fonts, /usr/share/fonts)
// with their subfolders, the name matched without regard to case.
std::string installed_font_file(const std::string& file_name);

}  // namespace platform
