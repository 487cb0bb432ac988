// The processing history (history.json): which files were handled, with their details.
#include "utils/config.h"
#include "utils/config_files.h"

#include "utils/logger.h"

#include <QFile>

#include <algorithm>

using namespace config_files;

// Returns the list and leaves history_ alone. A missing file quietly gives an empty array, while
// an unreadable one or one whose top level is not an array gives the same with a warning.
Json ConfigManager::load_history() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Json list = Json::array();
    if (!QFile::exists(history_path_)) return list;
    Json data;
    if (!json_io::read_file(history_path_, &data) || !data.is_array()) {
        log_warning(QStringLiteral("history.json is damaged; starting with an empty history"));
        return list;
    }
    // A bare string "a.txt" becomes {"filename": "a.txt"}. Items of other kinds and objects
    // without "filename" are dropped, so each returned entry is an object with that key.
    for (const Json& item : data) {
        if (item.is_string())
            list.push_back(Json{{"filename", item}});
        else if (item.is_object() && item.contains("filename"))
            list.push_back(item);
    }
    return list;
}

// Callers already hold mutex_, so locking it again here relies on the mutex being recursive. A
// failed write is logged and the change stays in memory.
void ConfigManager::save_history() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QString error;
    if (!json_io::write_json_atomic(history_path_, history_, 4, &error))
        log_warning(QStringLiteral("Error saving history: %1").arg(error));
}

// Merges into the first entry of this name or appends a new one. Keys missing from fields keep
// their old values: {n: 1, m: 2} updated with {n: 3} becomes {n: 3, m: 2}.
void ConfigManager::add_processed_file(const QString& filename, const Json& fields) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    Json* target = nullptr;
    for (Json& entry : history_) {
        if (entry.is_object() && entry.value("filename", Json()) == name) {
            target = &entry;
            break;
        }
    }
    if (!target) {
        history_.push_back(Json{{"filename", name}});
        // Taken after push_back(), since growing the array may move its entries.
        target = &history_.back();
    }
    if (fields.is_object()) {
        for (auto& [key, value] : fields.items())
            if (key != "filename") (*target)[key] = value;  // the entry stays the one of this file
    }
    save_history();
}

// Removes every entry of the name, and writes the file only if the size shows that something went.
bool ConfigManager::remove_processed_file(const QString& filename) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    const auto before = history_.size();
    history_.erase(std::remove_if(history_.begin(), history_.end(),
                                  [&](const Json& entry) {
                                      return entry.is_object() && entry.value("filename", Json()) == name;
                                  }),
                   history_.end());
    if (history_.size() == before) return false;
    save_history();
    return true;
}

bool ConfigManager::is_processed(const QString& filename) const {
    return get_processed_metadata(filename).has_value();
}

// Returns a copy, which stays usable after the lock is released and the history changes.
std::optional<Json> ConfigManager::get_processed_metadata(const QString& filename) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    for (const Json& entry : history_)
        if (entry.is_object() && entry.value("filename", Json()) == name) return entry;
    return std::nullopt;
}

void ConfigManager::clear_processed_files() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    history_ = Json::array();
    save_history();
}
