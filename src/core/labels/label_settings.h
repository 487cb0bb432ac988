#pragma once

#include "utils/json.h"

class ConfigManager;

// The settings a label render reads, as one value: the caller builds it from
// its store just before a render and hands it to the engine, which reads
// nothing else. A changed setting therefore takes effect with the next value
// built, and one engine serves any thread. The defaults are the settings'
// own defaults.
struct LabelSettings {
    // The label size in mm for a design that gives none (etiket_genislik_mm,
    // etiket_yukseklik_mm), kept in the form the store holds it: TSPL writes
    // it as it is ("45.0", "50"), and an engine that needs a size which is no
    // number refuses the render.
    Json width_mm = 45.0;
    Json height_mm = 25.0;
    // yazici_koyuluk, 0..255 (an engine limits it to its own scale).
    double darkness = 180;
    // yazici_hizi, written into a program as the store holds it ("2", "3.0").
    Json speed = 2;
    // turkce_karakter_donusumu: Turkish letters of texts folded to ASCII.
    bool fold_turkish = true;

    // The five settings of `config`; a missing or null value keeps its
    // default. Throws std::runtime_error ("yazici_koyuluk is not a number:
    // ...") for a darkness that is neither a number nor a text holding one.
    static LabelSettings from_store(const ConfigManager& config);
};
