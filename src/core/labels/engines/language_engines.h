#pragma once

#include "core/labels/label_design.h"

#include <memory>
#include <string>

class ConfigManager;
class LanguageEngine;

// The printer-language engines on their own, without the raster engine: a
// text-only caller (a render to ZPL, say) links no drawing code through them.

// The engine of "zpl", "tspl", "pplb" or "ezpl"; nullptr for any other name.
std::unique_ptr<LanguageEngine> make_language_engine(const std::string& technology, ConfigManager* config);

// The fixed five-element design used for a profile text that is not a JSON
// design. Label size from etiket_genislik_mm / etiket_yukseklik_mm (45 / 25
// when missing or without a store).
LabelDesign fallback_design(ConfigManager* config);
