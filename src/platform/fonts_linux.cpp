/*
 * Looks for a font by file name in the user's font folders first, then in the system-wide ones.
 * The first regular file whose lowercased name matches wins.
 */
#include "platform/fonts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
// char can hold in UTF-8 text.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::filesystem::path> font_folders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. With only HOME=/home/u the search starts with
    // /home/u/.local/share/fonts, then /home/u/.fonts.
    if (data_home && *data_home)
        folders.emplace_back(std::filesystem::path(data_home) / "fonts");
    else if (home && *home)
        folders.emplace_back(std::filesystem::path(home) / ".local/share/fonts");
    if (home && *home) folders.emplace_back(std::filesystem::path(home) / ".fonts");
    folders.emplace_back("/usr/local/share/fonts");
    folders.emplace_back("/usr/share/fonts");
    return folders;
}

}  // namespace

std::string installed_font_file(const std::string& file_name) {
    const std::string wanted = lower(file_name);
    namespace fs = std::filesystem;
    for (const fs::path& folder : font_folders()) {
        std::error_code ec;
        // A folder that does not exist sets ec, which skips the loop and moves on to the next
        // folder.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            if (lower(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path().string();
        }
    }
    return std::string();
}

}  // namespace platform
