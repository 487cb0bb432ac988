#include "core/upload/net/upload_file.h"

#include <cerrno>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string temp_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".upload-";
    for (int i = 0; i < 12; ++i) name += letters[random() % (sizeof(letters) - 1)];
    return name + ".part";
}

std::string utf8(const fs::path& p) {
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

UploadFile::~UploadFile() { discard(); }

bool UploadFile::open(const std::string& folder_utf8, std::string* error, std::string* detail) {
    if (folder_utf8.find_first_not_of(" \t\r\n") == std::string::npos) {
        *error = "No watched folder configured (izlenen_klasor is empty)";
        *detail = *error;
        return false;
    }
    folder_ = fs::u8path(folder_utf8);
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) {
        fs::create_directories(folder_, ec);
        if (!fs::is_directory(folder_, ec)) {
            *error = "Cannot create the watched folder";
            *detail = "Cannot create folder: " + folder_utf8;
            return false;
        }
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path candidate = folder_ / fs::u8path(temp_name());
        if (fs::exists(candidate, ec)) continue;
        out_.open(candidate, std::ios::binary | std::ios::out | std::ios::trunc);
        if (out_.is_open()) {
            temp_ = candidate;
            return true;
        }
        const int code = errno;
        *error = "Cannot write to the watched folder";
        *detail = "Cannot write to folder " + folder_utf8 + ": " + std::generic_category().message(code);
        return false;
    }
    *error = "Cannot write to the watched folder";
    *detail = "Cannot write to folder " + folder_utf8 + ": no free temporary name";
    return false;
}

bool UploadFile::write(const char* data, std::size_t n) {
    out_.write(data, static_cast<std::streamsize>(n));
    return static_cast<bool>(out_);
}

bool UploadFile::commit(const std::string& name_utf8, std::string* stored_path, std::string* error,
                        std::string* detail) {
    out_.flush();
    const bool written = static_cast<bool>(out_);
    out_.close();
    if (!written || out_.fail()) {
        *error = "Write failed";
        *detail = "Write failed: " + utf8(temp_);
        discard();
        return false;
    }
    fs::path target = folder_ / fs::u8path(name_utf8);
    std::error_code ec;
    fs::rename(temp_, target, ec);
    if (ec) {
        *error = "Cannot store the file: " + ec.message();
        *detail = "Cannot store " + utf8(target) + ": " + ec.message();
        discard();
        return false;
    }
    committed_ = true;
    *stored_path = utf8(target.make_preferred());
    return true;
}

void UploadFile::discard() {
    if (out_.is_open()) out_.close();
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    temp_.clear();
}
