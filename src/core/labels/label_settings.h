#pragma once

#include "utils/json.h"
#include "utils/settings.h"

class ConfigManager;

// The settings a label render reads, as one value: the caller builds it from
// its store just before a render and hands it to the engine, which reads
// nothing else. A changed setting therefore takes effect with the next value
// built, and one engine serves any thread. The defaults are those of the
// settings' table.
struct LabelSettings {
    // The label size in mm for a design that gives none (etiket_genislik_mm,
    // etiket_yukseklik_mm), kept in the form the store holds it: TSPL writes
    // it as it is ("45.0", "50"), and an engine that needs a size which is no
    // number refuses the render.
    Json width_mm = Settings::default_value(SettingId::label_width_mm);
    Json height_mm = Settings::default_value(SettingId::label_height_mm);
    // yazici_koyuluk, 0..255 (an engine limits it to its own scale).
    double darkness = Settings::default_value(SettingId::printer_darkness).get<double>();
    // yazici_hizi, written into a program as the store holds it ("2", "3.0").
    Json speed = Settings::default_value(SettingId::printer_speed);
    // turkce_karakter_donusumu: Turkish letters of texts folded to ASCII.
    bool fold_turkish = Settings::default_value(SettingId::fold_turkish).get<bool>();

    // The five settings of `config`; a missing or null value keeps its
    // default. Throws std::runtime_error ("yazici_koyuluk is not a number:
    // ...") for a darkness that is neither a number nor a text holding one.
    static LabelSettings from_store(const ConfigManager& config);

    // One label size setting as a number, for the readers that need it in mm
    // (the virtual printer's page, the vector preview): a JSON number or a text
    // holding one; the table's default without a store or a value. Throws
    // std::runtime_error ("etiket_genislik_mm is not a number: ...") otherwise.
    static double configured_size_mm(const ConfigManager* config, SettingKey<double> key);
};
