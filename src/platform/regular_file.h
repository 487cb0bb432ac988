#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class RegularFileRead { Read, Missing, NotRegular, TooLarge, Failed };

// Reads a whole small file that must be a regular file, without ever waiting on
// it: a named pipe, a device, a socket or a folder at `path` (UTF-8), or a link
// to one, is refused before a byte is read (opening a pipe for reading would
// wait for a writer), and so is a file over `max_bytes`. `error` gets the
// system's reason for Failed.
RegularFileRead read_regular_file(const std::string& path, std::size_t max_bytes, std::string* out,
                                  std::string* error = nullptr);

}  // namespace platform
