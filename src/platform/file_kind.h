#pragma once

#include <cstdint>
#include <string>

// What a path in a watched folder names, found out without reading it and
// without waiting: a named pipe with no writer, a device or a link to one must
// never be opened for reading by the intake (a read would block or never end).
namespace platform {

enum class FileKind {
    Regular,  // an ordinary file (also through a link to one)
    Missing,  // nothing there (or a link to nothing)
    Directory,
    Pipe,  // a named pipe (FIFO)
    Socket,
    Device,  // a character or block device, or a link to one
    Other,   // anything else the system may name
};

struct FileInfo {
    FileKind kind = FileKind::Missing;
    std::uint64_t size = 0;  // bytes, for a regular file
};

// Looks at `path` (following links) without opening it. A regular file is
// then opened once without blocking and without being read, to make sure the
// name still leads to that same regular file and that it may be read.
FileInfo inspect_file(const std::string& path);

}  // namespace platform
