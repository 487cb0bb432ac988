#pragma once

#include <cstdint>
#include <string>

// Files that must survive a power cut: data forced to the disk before a call
// returns, and names that never replace another file. Paths are UTF-8. Plain
// C++17: no Qt in this layer.
namespace platform {

// Forces what was written to `path` onto the disk.
bool sync_file(const std::string& path, std::string* error = nullptr);
// Forces a folder's entries (a new or renamed name in it) onto the disk; a
// no-op where the system keeps names durable itself (Windows).
bool sync_folder(const std::string& folder, std::string* error = nullptr);

enum class RenameOutcome { Done, NameTaken, Failed };
// Gives `from` the name `to` only while no file has that name: an existing
// file is never replaced, also when another process makes it at the same moment.
RenameOutcome rename_without_replacing(const std::string& from, const std::string& to, std::string* error = nullptr);

// A file that records are only ever appended to; each append is on the disk
// before it returns.
class AppendFile {
public:
    explicit AppendFile(std::string path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file for appending, creating it when missing.
    bool open(std::string* error = nullptr);
    bool is_open() const { return handle_ != kNoHandle; }
    // Writes all of `bytes` at the end of the file and syncs it.
    bool append(const std::string& bytes, std::string* error = nullptr);
    void close();

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::string path_;
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace platform
