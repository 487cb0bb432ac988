#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// An upload on its way into the watched folder. It is written under a temporary
// name that does not end in ".pdf" (".upload-XXXXXX.part"), so the folder watcher
// never sees a half-written PDF, and becomes the stored file in one rename when
// the whole request was accepted. Dropped unfinished, it leaves nothing behind.
class UploadFile {
public:
    UploadFile() = default;
    ~UploadFile();  // removes the temporary file unless it was committed
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Creates the folder (with its parents) when missing and opens a new temporary
    // file in it. On failure `error` gets the client's text (no server path) and
    // `detail` the log's.
    bool open(const std::string& folder_utf8, std::string* error, std::string* detail);
    bool is_open() const { return out_.is_open(); }
    bool write(const char* data, std::size_t n);
    // Renames the temporary file to `name` in the folder, replacing a file of that
    // name. `stored_path` gets the full path in the system's own separators.
    bool commit(const std::string& name_utf8, std::string* stored_path, std::string* error, std::string* detail);
    // Closes and removes the temporary file now.
    void discard();

private:
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    std::ofstream out_;
    bool committed_ = false;
};
