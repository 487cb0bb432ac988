#pragma once

#include "utils/json.h"

#include <optional>
#include <string>

class ConfigManager;

// The printer resolution of the setting `yazici_dpi`, read one way by printing,
// the label preview, the designer and the command line, so that a value one of
// them accepts is never refused by another.
namespace printer_resolution {

// Highest resolution accepted: twice that of the finest label printers. A raster
// label is drawn at twice its resolution, so a larger value costs memory for
// nothing a printer can show.
constexpr int MAX_DPI = 2400;

// The resolution held by `value`: a whole JSON number, a real one (truncated) or
// decimal digits as text (white space around allowed); `fallback` when the value
// is null (the key absent). No value when it is anything else or outside
// 1..MAX_DPI; `error` then says why.
std::optional<int> parse(const Json& value, int fallback, std::string* error = nullptr);

// parse() of the configured `yazici_dpi`; `fallback` without a store. Throws
// std::runtime_error with the reason when the setting cannot be used.
int configured(const ConfigManager* config, int fallback);

}  // namespace printer_resolution
