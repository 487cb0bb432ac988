/*
 * Writes an upload to a temporary file and gives it its real name only once its data is synced.
 * The order is open, then write as often as needed, then commit or discard; open sets folder_ and
 * temp_, which the later steps use. Every failure inside commit discards the temporary file, and
 * the destructor does so for an upload that was never committed.
 */
#include "core/upload/net/upload_file.h"

#include "platform/durable_file.h"

#include <cerrno>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string temp_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded once, so no lock is needed.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".upload-";
    // sizeof also counts the closing null, hence the - 1.
    for (int i = 0; i < 12; ++i) name += letters[random() % (sizeof(letters) - 1)];
    return name + ".part";
}

std::string utf8(const fs::path& p) {
    // u8string gives std::string in C++17 and std::u8string in C++20; copying by iterators works
    // with both.
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

UploadFile::~UploadFile() { discard(); }

std::string UploadFile::numbered_name(const std::string& name, int number) {
    if (number <= 1) return name;
    const auto dot = name.find_last_of('.');
    // A dot at the very start opens no extension: ".pdf" with number 2 becomes ".pdf_2".
    const bool has_ext = dot != std::string::npos && dot > 0;
    std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : std::string();
    const std::string suffix = "_" + std::to_string(number);
    // For a 255-byte name ending in ".pdf" and number 2, room is 255 - 4 - 2 = 249, so the
    // 251-byte stem loses at least 2 bytes.
    const std::size_t room =
        MAX_NAME_BYTES > ext.size() + suffix.size() ? MAX_NAME_BYTES - ext.size() - suffix.size() : 0;
    if (stem.size() > room) {
        // stem[cut] is the first byte to go. If it continues a character, the cut moves back to
        // that character's first byte and drops it whole.
        std::size_t cut = room;
        // Never in the middle of a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return stem + suffix + ext;
}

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
        // Looks again instead of using the result of create_directories, which is also false when
        // someone else has just made the folder.
        if (!fs::is_directory(folder_, ec)) {
            *error = "Cannot create the watched folder";
            *detail = "Cannot create folder: " + folder_utf8;
            return false;
        }
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path candidate = folder_ / fs::u8path(temp_name());
        // Only a name already in use leads to another try; a failed open ends the loop at once.
        if (fs::exists(candidate, ec)) continue;
        out_.open(candidate, std::ios::binary | std::ios::out | std::ios::trunc);
        if (out_.is_open()) {
            temp_ = candidate;
            return true;
        }
        // Saved first, before a later call can overwrite errno.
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
    // A stream error stays set, so once a write has failed the later ones fail too, and commit
    // sees it.
    return static_cast<bool>(out_);
}

bool UploadFile::commit(const std::string& name_utf8, std::string* stored_name, std::string* stored_path,
                        std::string* error, std::string* detail) {
    out_.flush();
    // Bytes that write accepted may still sit in the buffer, so a full disk may show only at this
    // flush or at the close.
    const bool written = static_cast<bool>(out_);
    out_.close();
    if (!written || out_.fail()) {
        *error = "Write failed";
        *detail = "Write failed: " + utf8(temp_);
        discard();
        return false;
    }
    // The data reaches the disk before the name does, and before the client
    // hears that the upload was stored.
    std::string sync_error;
    if (!platform::sync_file(utf8(temp_), &sync_error)) {
        *error = "Cannot store the file";
        *detail = "Cannot sync " + sync_error;
        discard();
        return false;
    }
    for (int number = 1; number <= MAX_NAME_NUMBER; ++number) {
        const std::string name = numbered_name(name_utf8, number);
        fs::path target = folder_ / fs::u8path(name);
        std::string why;
        const platform::RenameOutcome outcome = platform::rename_without_replacing(utf8(temp_), utf8(target), &why);
        // The rename itself reports a taken name, so there is no separate check beforehand that
        // could be outdated by the time of the rename.
        if (outcome == platform::RenameOutcome::NameTaken) continue;
        if (outcome == platform::RenameOutcome::Failed) {
            *error = "Cannot store the file";
            *detail = "Cannot store " + why;
            discard();
            return false;
        }
        // From here on discard removes nothing and only clears temp_.
        committed_ = true;
        // On POSIX systems the new name is part of the folder's data, which syncing the file does
        // not cover.
        platform::sync_folder(utf8(folder_));
        *stored_name = name;
        *stored_path = utf8(target.make_preferred());
        return true;
    }
    *error = "Cannot store the file: no free name";
    *detail = "No free name for " + name_utf8 + " in " + utf8(folder_);
    discard();
    return false;
}

void UploadFile::discard() {
    // Closed before the removal, since Windows normally refuses to delete an open file.
    if (out_.is_open()) out_.close();
    if (!committed_ && !temp_.empty()) {
        // With an error code remove does not throw on a file system error, which matters because
        // the destructor runs this.
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    // Makes a second call harmless, such as the destructor's after a failed commit.
    temp_.clear();
}
