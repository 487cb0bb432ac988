#pragma once

#include <string>

// Where the program keeps its state. Plain C++17: no Qt in this layer.
namespace platform {

// The program's data directory, UTF-8. ORVELLA_DATA_DIR overrides it on every
// system; otherwise %PROGRAMDATA%\Orvella on Windows and the XDG data location
// ($XDG_DATA_HOME/Orvella, else ~/.local/share/Orvella) on Linux.
std::string data_directory();

// The user's documents folder (for the printed-labels folder), UTF-8.
std::string documents_directory();

// The user's home folder, UTF-8.
std::string home_directory();

// Per-user local application data (%LOCALAPPDATA% on Windows), or "" where the
// system has no such folder. Older versions kept their files there.
std::string legacy_local_app_data();

}  // namespace platform
