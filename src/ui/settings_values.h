#pragma once

#include "utils/json.h"

#include <QString>
#include <QStringList>

// How the settings dialog turns stored values into list positions and typed
// texts back into stored values. No widgets here, so each rule is testable alone.
namespace settings_values {

// Printer languages in list order: stored value and caption.
QStringList technology_values();    // "normal", "zpl", "tspl", "pplb", "ezpl"
QStringList technology_captions();
// Position of a stored language; the value is lower-cased first, unknown -> 0 (raster).
int technology_index(const Json& stored);

// Resolutions in list order.
QStringList dpi_values();    // "152", "203", "300", "600"
QStringList dpi_captions();
// The first resolution whose digits occur in the stored value (text or number);
// the 203 entry when none does.
int dpi_index(const Json& stored);
// The first resolution found in an entry's caption, "203" when none is.
QString dpi_from_caption(const QString& caption);

QStringList orientation_values();    // "auto", "portrait", "landscape"
QStringList orientation_captions();
// "portrait" -> 1, "landscape" -> 2, anything else -> 0.
int orientation_index(const Json& stored);

QStringList page_mode_values();    // "first", "all", "range"
// "all" -> 1, "range" -> 2, anything else -> 0.
int page_mode_index(const Json& stored);

// A whole number as typed: surrounding blanks and one sign allowed.
bool parse_whole_number(const QString& text, long long* value);
// Minutes of the timed deletion: the whole number, 0 when the text is none.
long long minutes_from_text(const QString& text);
// The upload server's port: the whole number when it lies in 1000..65535, else 8080.
int port_from_text(const QString& text);

inline constexpr int DEFAULT_PORT = 8080;
inline constexpr int MIN_PORT = 1000;
inline constexpr int MAX_PORT = 65535;

}  // namespace settings_values
