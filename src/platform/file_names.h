#pragma once

#include <string>

// How this system names files. Plain C++17: no Qt in this layer.
namespace platform {

// True where the file system ignores letter case in names (Windows), so that
// "A.JSON" and "a.json" are one file.
bool file_names_ignore_case();

// The watched folder a fresh installation uses, UTF-8 with forward slashes:
// "C:/ProgramData/Orvella/PAYLASIM" on Windows, PAYLASIM in the data directory elsewhere.
std::string default_watched_folder();

// The standalone source folder a fresh installation proposes: the temporary
// folder the information system writes on Windows ("C:/ZADUVO/Source/Temp");
// empty elsewhere, where no such system runs and the user chooses the folder.
std::string default_standalone_source_folder();

}  // namespace platform
