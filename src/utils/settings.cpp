/*
 * Expands the settings table into the lookups behind Settings. One expansion builds a static list
 * of keys, ranges and first-start flags, another a switch over the defaults. SettingId comes from
 * the same table, so an id's number is its position in that list; find() goes the other way,
 * through a hash map built from the list on first use.
 */
#include "utils/settings.h"

#include "platform/file_names.h"

#include <vector>
#include <unordered_map>

namespace {

using Range = std::optional<std::pair<double, double>>;
// The table's rows use these names bare, so they must be in scope wherever a row's range or
// first-start flag is expanded.
constexpr Range any_value = std::nullopt;
constexpr Range between(double lowest, double highest) {
    return std::make_pair(lowest, highest);
}

enum class FirstStart : bool { when_set = false, written = true };
constexpr FirstStart written = FirstStart::written;
constexpr FirstStart when_set = FirstStart::when_set;

struct Row {
    std::string key;
    Range range;
    FirstStart first_start;
};

constexpr int SCHEMA_VERSION = Settings::SCHEMA_VERSION;

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
#define ORVELLA_SETTING_ROW(name, key, type, default_value, range, first_start) {key, range, first_start},
        ORVELLA_SETTINGS(ORVELLA_SETTING_ROW)
#undef ORVELLA_SETTING_ROW
    };
    return table;
}

const Row& row(SettingId id) {
    return rows()[static_cast<std::size_t>(id)];
}

}  // namespace

const std::string& Settings::key(SettingId id) {
    return row(id).key;
}

std::optional<SettingId> Settings::find(const std::string& key) {
    static const std::unordered_map<std::string, SettingId> ids = [] {
        std::unordered_map<std::string, SettingId> map;
        for (int i = 0; i < count(); ++i) map.emplace(rows()[std::size_t(i)].key, SettingId(i));
        return map;
    }();
    const auto it = ids.find(key);
    if (it == ids.end()) return std::nullopt;
    return it->second;
}

// The default expressions run at each call instead of being kept in the rows, so a folder default
// is worked out afresh.
Json Settings::default_value(SettingId id) {
    switch (id) {
#define ORVELLA_SETTING_DEFAULT(name, key, type, default_value, ...) \
    case SettingId::name:                                            \
        return Json(default_value);
        ORVELLA_SETTINGS(ORVELLA_SETTING_DEFAULT)
#undef ORVELLA_SETTING_DEFAULT
    }
    // Every row has a case that returns, so only a number outside the table gets here.
    return nullptr;
}

std::optional<std::pair<double, double>> Settings::range(SettingId id) {
    return row(id).range;
}

bool Settings::written_at_first_start(SettingId id) {
    return row(id).first_start == FirstStart::written;
}

int Settings::count() {
    return static_cast<int>(rows().size());
}
