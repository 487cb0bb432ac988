#pragma once

#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"

#include <memory>
#include <string>

class LanguageEngine;

// The printer-language engines on their own, without the raster engine: a
// text-only caller (a render to ZPL, say) links no drawing code through them.

// The engine of "zpl", "tspl", "pplb" or "ezpl"; nullptr for any other name.
std::unique_ptr<LanguageEngine> make_language_engine(const std::string& technology);

// The fixed five-element design used for a profile text that is not a JSON
// design, on the settings' label size.
LabelDesign fallback_design(const LabelSettings& settings);
