#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// An upload on its way into the watched folder. It is written under a temporary
// name that does not end in ".pdf" (".upload-XXXXXX.part"), so the folder watcher
// never sees a half-written PDF, and becomes the stored file in one rename when
// the whole request was accepted. Dropped unfinished, it leaves nothing behind.
// It never replaces a file: a taken name makes it the next free one
// ("name_2.pdf", "name_3.pdf", ...), so every upload is kept until printed.
class UploadFile {
public:
    // The largest stored file name, in UTF-8 bytes: what common file systems take.
    static constexpr std::size_t MAX_NAME_BYTES = 255;
    // How many numbered names are tried before the upload is refused.
    static constexpr int MAX_NAME_NUMBER = 100000;

    // `name` with "_{number}" before its extension (number 1: `name` itself),
    // its stem shortened by whole characters to stay within MAX_NAME_BYTES.
    static std::string numbered_name(const std::string& name, int number);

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
    // Puts the file, its data on the disk, under `name` in the folder, or under
    // the next free numbered name when that is taken. `stored_name` gets the
    // name used, `stored_path` the full path in the system's own separators.
    bool commit(const std::string& name_utf8, std::string* stored_name, std::string* stored_path, std::string* error,
                std::string* detail);
    // Closes and removes the temporary file now.
    void discard();

private:
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    std::ofstream out_;
    bool committed_ = false;
};
