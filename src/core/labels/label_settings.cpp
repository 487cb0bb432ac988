#include "core/labels/label_settings.h"

#include "core/labels/label_design.h"
#include "utils/config.h"

#include <stdexcept>

LabelSettings LabelSettings::from_store(const ConfigManager& config) {
    LabelSettings s;
    auto read = [&config](const char* key, Json& into) {
        Json value = config.get(key);
        if (!value.is_null()) into = std::move(value);
    };
    read("etiket_genislik_mm", s.width_mm);
    read("etiket_yukseklik_mm", s.height_mm);
    read("yazici_hizi", s.speed);
    const Json darkness = config.get("yazici_koyuluk");
    if (!darkness.is_null() && !json_read_number(darkness, &s.darkness))
        throw std::runtime_error("yazici_koyuluk is not a number: " + value_text(darkness));
    const Json fold = config.get("turkce_karakter_donusumu");
    if (!fold.is_null()) s.fold_turkish = json_truthy(fold);
    return s;
}
