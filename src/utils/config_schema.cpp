// The settings' defaults and checks as the store applies them (the table
// itself is in settings.h), and the default label design.
#include "utils/config.h"
#include "utils/config_files.h"

#include <QDir>

#include <cmath>
#include <map>
#include <mutex>

using namespace config_files;

// Holds just the settings marked as written at first start; value_fits() therefore accepts
// whatever value is given for a key outside this table.
const Json& ConfigManager::DEFAULT_CONFIG() {
    // The watched folder's default lies in the data directory, which tests move
    // around; one table per data directory keeps returned references valid.
    static std::mutex m;
    static std::map<QString, std::unique_ptr<Json>> tables;
    std::lock_guard<std::mutex> lock(m);
    // The first call for a directory creates an empty slot here. Should building the table throw,
    // the slot stays empty and the next call tries again.
    auto& slot = tables[base_data_dir()];
    if (slot) return *slot;
    Json defaults = Json::object();
    for (int i = 0; i < Settings::count(); ++i) {
        const auto id = static_cast<SettingId>(i);
        if (Settings::written_at_first_start(id)) defaults[Settings::key(id)] = Settings::default_value(id);
    }
    slot = std::make_unique<Json>(std::move(defaults));
    return *slot;
}

// The raw string keeps marks such as {ad_soyad} as plain text; nothing is filled in here.
const std::string& ConfigManager::DEFAULT_DESIGN_CONTENT() {
    // Written out literally: this exact text (2-space indent, 0.0 reals, integer
    // widths) is what earlier versions put into VARSAYILAN.json.
    static const std::string content = R"({
  "width_mm": 45,
  "height_mm": 25,
  "elements": [
    {
      "type": "text",
      "x": 0.0,
      "y": 0.8,
      "value": "{ad_soyad}",
      "font_size_mm": 2.5,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 3.8,
      "value": "{tarih}",
      "font_size_mm": 1.8,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "barcode",
      "x": 0.0,
      "y": 6.1,
      "value": "{barkod}",
      "height_mm": 10.0,
      "module_width": 2.0,
      "align": "center",
      "width_mm": 45,
      "show_text": true,
      "hri_font_size_mm": 2.5
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 18.8,
      "value": "{lab_adi}",
      "font_size_mm": 2.0,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 21.5,
      "value": "{dr_adi}",
      "font_size_mm": 2.0,
      "align": "center",
      "width_mm": 45
    }
  ]
})";
    return content;
}

// An unknown key and a setting without limits both give nullopt, which value_fits() takes as no
// limit.
std::optional<std::pair<double, double>> ConfigManager::numeric_range(const std::string& key) {
    const auto id = Settings::find(key);
    return id ? Settings::range(*id) : std::nullopt;
}

// Checks the type first, then the range with both bounds included. For an integer default with the
// range 0 to 5, true counts as 1 and fits, 6 fails the range, and 2.5 already fails the type.
bool ConfigManager::value_fits(const std::string& key, const Json& value) {
    const Json& defaults = DEFAULT_CONFIG();
    const auto it = defaults.find(key);
    if (it == defaults.end()) return true;
    if (!type_matches(value, *it)) return false;
    const auto range = numeric_range(key);
    if (!range) return true;
    double number = 0;
    // Unsigned must be tested before integer, because is_number_integer() is true for both and a
    // value above the long long maximum would not survive the signed read. The last branch expects
    // a float, so a range belongs only on settings with a numeric or boolean default.
    if (value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (value.is_number_unsigned())
        number = static_cast<double>(value.get<unsigned long long>());
    else if (value.is_number_integer())
        number = static_cast<double>(value.get<long long>());
    else
        number = value.get<double>();
    return std::isfinite(number) && number >= range->first && number <= range->second;
}

// The match is not symmetric: true passes for an integer default, but 1 fails for a boolean one,
// and the integer 2 fails for a default of 2.5. Signed and unsigned integers count as the same
// type.
bool ConfigManager::type_matches(const Json& value, const Json& default_value) {
    if (value.is_null()) return false;
    if (default_value.is_string()) return value.is_string();
    if (default_value.is_boolean()) return value.is_boolean();
    if (default_value.is_number_integer()) return value.is_number_integer() || value.is_boolean();
    if (default_value.is_number_float()) return value.is_number_float();
    // Arrays and objects are compared by kind alone; their contents are not looked at.
    return value.type() == default_value.type();
}
