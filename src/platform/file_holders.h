#pragma once

#include "platform/process.h"

#include <string>
#include <vector>

// Which other processes hold a file open, and whether the file is free for
// this program to take. Plain C++17: no Qt in this layer.
namespace platform {

struct FileHolder {
    ProcessId pid = 0;
    std::string executable_name;  // e.g. "SumatraPDF.exe" or "evince"
    bool writing = false;         // opened for writing (always true where the system cannot tell)
};

// Other processes (never this one) that have the file open. False (with
// `error`) when the system could not be asked; processes we may not inspect
// are left out.
bool list_file_holders(const std::string& path, std::vector<FileHolder>* holders, std::string* error = nullptr);

// The file exists and can be opened for reading and writing, and no other
// program keeps it locked: on Windows no open handle denies sharing; on Linux,
// which has no such locks, no other process has it open for writing (a writer
// that has not finished).
bool file_is_free(const std::string& path);

}  // namespace platform
