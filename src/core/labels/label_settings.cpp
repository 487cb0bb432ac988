/*
 * Turns stored settings into the values a label render uses, with the settings table's default
 * wherever the store holds null.
 */
#include "core/labels/label_settings.h"

#include "core/labels/label_design.h"
#include "utils/config.h"

#include <stdexcept>

double LabelSettings::configured_size_mm(const ConfigManager* config, SettingKey<double> key) {
    const Json fallback = Settings::default_value(key.id);
    const Json value = config ? config->get(key, fallback) : fallback;
    // A stored null counts as not set. A text such as "45" goes on to json_read_number and comes
    // out as 45.0.
    if (value.is_null()) return fallback.get<double>();
    double mm = 0;
    if (!json_read_number(value, &mm)) throw std::runtime_error(key.name() + " is not a number: " + value_text(value));
    return mm;
}

LabelSettings LabelSettings::from_store(const ConfigManager& config) {
    LabelSettings s;
    auto read = [&config](auto key, Json& into) {
        Json value = config.get(key);
        if (!value.is_null()) into = std::move(value);
    };
    read(Settings::label_width_mm, s.width_mm);
    read(Settings::label_height_mm, s.height_mm);
    read(Settings::printer_speed, s.speed);
    const Json darkness = config.get(Settings::printer_darkness);
    if (!darkness.is_null() && !json_read_number(darkness, &s.darkness))
        throw std::runtime_error(Settings::printer_darkness.name() + " is not a number: " + value_text(darkness));
    const Json fold = config.get(Settings::fold_turkish);
    // Null is ruled out first because json_truthy counts it as unset, which would replace the
    // default with false.
    if (!fold.is_null()) s.fold_turkish = json_truthy(fold);
    return s;
}
