#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "utils/json.h"

class ConfigManager;

// Widget-free editing of a design profile's text: what the designer reads,
// changes and writes back. Designs are written with two-space indentation and
// non-ASCII characters unescaped, keys kept in the order read.
namespace design_document {

// The sample barcode value: the digits one to eight.
inline constexpr const char* SAMPLE_BARCODE = "12345678";

// A profile text beginning with "{" after trimming is a JSON design; any other
// text is a legacy design.
bool is_json_design(const QString& text);

// The design object of a text, or nullopt with `error` when the text is not
// JSON or not an object. The error is for the user's eyes: where and what, in
// Turkish ("Satır 53, sütun 4: beklenmeyen karakter").
std::optional<Json> parse(const QString& text, QString* error = nullptr);

// The JSON library's message about `text` in the form above: the line and the
// column (in characters, counted from 1) and what was wrong there.
QString readable_parse_error(const QByteArray& text, const QString& library_error);

// The text the designer writes for a design.
QString dump(const Json& design);

// Stably sorts `design`'s elements by ascending y (0 when absent) and returns,
// for every former index, the index the element has now. Throws
// std::runtime_error when a y is present but not a number.
std::vector<int> sort_elements_by_y(Json& design);

// A profile text as it is stored: a JSON design with its elements sorted by y;
// any other text (legacy, unreadable) unchanged.
QString normalized_for_save(const QString& text);

// The design of a new profile: a 45 x 25 mm label with one centred barcode.
Json new_profile_template();

// An empty 45 x 25 mm design.
Json empty_design();

// The element "+ Yazı" and "+ Barkod" add.
Json new_text_element();
Json new_barcode_element();

// The configured label size (etiket_genislik_mm / etiket_yukseklik_mm, 45 / 25
// when missing) and printer resolution (yazici_dpi read as an integer, 203).
double configured_label_width(const ConfigManager* config);
double configured_label_height(const ConfigManager* config);
int configured_dpi(const ConfigManager* config);

// The sample values the designer fills placeholders from.
Json generic_samples();

}  // namespace design_document
