/*
 * Answers each folder question by trying sources in turn, environment first, and returning the
 * first usable one. data_directory and documents_directory both build their fallbacks on
 * home_directory, which ends at /tmp, so their results are not empty. Nothing here creates or
 * checks a folder.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {

// An unset variable and an empty one both give "", so callers need a single test.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Reads XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs, the file xdg-user-dirs writes.
std::string user_dirs_documents(const std::string& home) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // The key must start the line, which also skips commented-out entries.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const std::string home_ref = "$HOME";
        // With home /home/u, the value "$HOME/Papers" loses its quotes and becomes /home/u/Papers.
        // A result that is still not absolute is passed over and the search goes on.
        if (value.compare(0, home_ref.size(), home_ref) == 0) value = home + value.substr(home_ref.size());
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

}  // namespace

std::string home_directory() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string data_directory() {
    std::string overridden = env("ORVELLA_DATA_DIR");
    if (!overridden.empty()) return overridden;
    std::string base = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset; otherwise the data would move with the working
    // directory.
    if (base.empty() || base.front() != '/') base = home_directory() + "/.local/share";
    return base + "/Orvella";
}

std::string documents_directory() {
    const std::string home = home_directory();
    std::string docs = env("XDG_DOCUMENTS_DIR");
    if (!docs.empty() && docs.front() == '/') return docs;
    docs = user_dirs_documents(home);
    if (!docs.empty()) return docs;
    return home + "/Documents";
}

std::string legacy_local_app_data() { return {}; }

}  // namespace platform
