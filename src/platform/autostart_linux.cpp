/*
 * Turns log-on start on or off by writing or deleting one desktop entry, and names the running
 * system. The entry's path is worked out from the environment on each call, so enabling and
 * disabling meet at the same file only while those variables stay the same. To enable, the
 * directories are made, the text goes to a temporary file and a rename puts it in place.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.config";
}

// Makes one level only, so the caller makes the parent first. A path that already exists counts as
// success.
bool make_dir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
}

// The Exec value of a desktop entry: the program as one quoted argument
// (", `, $ and \ escaped inside the quotes, % doubled), then the string-level
// escaping of backslashes.
std::string exec_value(const std::string& executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Second pass: the file format itself reads backslashes as escapes, so each one left by the
    // first pass is doubled. A $ in the path ends up as \\$, and a single backslash as four.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::string autostart_location() { return config_home() + "/autostart/orvella.desktop"; }

std::string system_name() {
    // os-release: NAME="Debian GNU/Linux" (quotes optional); /etc first, then the vendor's copy.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // The match must sit at the start of the line, so PRETTY_NAME= is passed over.
            if (line.rfind("NAME=", 0) != 0) continue;
            std::string value = line.substr(5);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    struct utsname names {};
    if (uname(&names) == 0 && names.sysname[0]) return names.sysname;
    return "Linux";
}

bool set_autostart(bool enable, const std::string& executable, std::string* error) {
    const std::string path = autostart_location();
    if (!enable) {
        if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A line feed would end the Exec line early and turn the rest of the path into a line of its
    // own.
    if (executable.empty() || executable.find('\n') != std::string::npos) {
        if (error) *error = "program path unknown";
        return false;
    }
    const std::string dir = config_home();
    if (!make_dir(dir, error) || !make_dir(dir + "/autostart", error)) return false;

    // Written beside the entry and renamed over it: a failed write leaves the old one.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Orvella\n"
               "Exec="
            << exec_value(executable)
            << "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        // Pushes the buffered text out so that the test below sees a failed write as well as a
        // failed open.
        out.flush();
        if (!out) {
            if (error) *error = temp + ": write failed";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
