#pragma once

#include "core/labels/engines/layout_constants.h"
#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"
#include "core/pdf/label_record.h"

#include <string>
#include <string_view>
#include <vector>

// Common base of every label engine: the helpers all engines share. An engine
// has no state: every render is given the settings it reads (LabelSettings),
// so one instance may serve any thread.
class BaseEngine {
public:
    BaseEngine() = default;
    virtual ~BaseEngine() = default;
    BaseEngine(const BaseEngine&) = delete;
    BaseEngine& operator=(const BaseEngine&) = delete;

    // The PrinterTechnology this engine serves ("zpl", ..., "normal").
    virtual const char* technology() const = 0;
    // True for the printer-language engines (their render gives bytes).
    virtual bool is_language_engine() const { return false; }

    // Unicode NFC first, then ı->i İ->I ş->s Ş->S ğ->g Ğ->G ç->c Ç->C ö->o Ö->O ü->u Ü->U.
    static std::string normalize_turkish(const std::string& text);
    static void fold_turkish_in_place(std::string& text);

    // x in dots that centres `text` (code points x font dots x ratio) in a
    // container; 0 for an empty text or a text wider than the container.
    static int calculate_center_x(std::string_view text, double font_size_mm, double container_width_mm,
                                   int dpi, double char_width_ratio = DEFAULT_CHAR_WIDTH_RATIO);

    // The enriched record: every value text, the seven canonical keys set
    // (ad_soyad, tarih_saat, barkod, lab_adi, dr_adi, sayfa, dosya_adi) and the
    // laboratory word shortened. An empty or non-object record gives {}.
    static LabelRecord enrich_mapping(const LabelRecord& record);

    // Font-size multiplier of a text element by the placeholders in its raw value.
    static double get_element_boost(const DesignElement& element, std::string_view tech = "normal");
    // The same multiplier from an element's raw value text.
    static double boost_for_value(std::string_view raw_value, std::string_view tech = "normal");

    // `value` (any JSON; null gives "") with its {name} placeholders filled
    // from `mapping` ([A-Za-z0-9_]+ names; "" for a missing key). A mapping
    // without ad_soyad is enriched first. Filled values are not scanned again.
    static std::string apply_mapping(const Json& value, const LabelRecord& mapping);
    static std::string apply_mapping(std::string_view text, const LabelRecord& mapping);
    // The record placeholders are filled from: `record` itself when it holds
    // ad_soyad, else its enriched form (kept in `enriched`), else a record
    // without values, so that every placeholder becomes "".
    static const LabelRecord& fill_source(const LabelRecord& record, LabelRecord& enriched);
    // The value under `key` in a record, nullptr when absent.
    static const Json* mapping_value(const LabelRecord& mapping, std::string_view key);

    // Truncation of mm x (dpi / 25.4); a value that is not a number gives 0.
    static int mm_to_dots(double mm, int dpi);
    static int mm_to_dots(const Json& mm, int dpi);

    // Throws (std::runtime_error) for a label of `width` x `height` dots (from
    // `width_mm` x `height_mm` at `dpi`) that the raster engine cannot draw: not
    // at least a dot each way, or past its canvas (MAX_CANVAS_SIDE,
    // MAX_CANVAS_PIXELS). Every engine refuses the same sizes, so no printer
    // language is sent a label of a kilometre.
    static void check_label_size(const Json& width_mm, const Json& height_mm, int width, int height, int dpi);

    // Width in dots of a Code 128 symbol estimated for centring:
    // (11 modules per digit pair, 22 per other character, + 35) x module width.
    static double code128_width_estimate(std::string_view value, double module_width_dots);

    // Replaces every laboratory word ("Laboratuvarı", "LABORATUAR", ...) with "Lab." in place.
    static void abbreviate_lab_word(std::string& text);

protected:
    // Label width/height of a render: the design's width_mm/height_mm, else
    // the settings' label size.
    static const Json& label_width(const LabelDesign& design, const LabelSettings& settings);
    static const Json& label_height(const LabelDesign& design, const LabelSettings& settings);
};

// A value text split once at its {name} placeholders ([A-Za-z0-9_]+ names),
// to be filled for many records; a brace that opens no placeholder is text.
class ValueTemplate {
public:
    ValueTemplate() = default;
    explicit ValueTemplate(std::string_view text);

    // Appends the text with every placeholder filled from `source` (a record
    // as BaseEngine::fill_source gives it; "" for a missing key).
    void fill(const LabelRecord& source, std::string& out) const;

    // Calls literal(text) and placeholder(name) for the pieces of `text` in order.
    template <class Literal, class Placeholder>
    static void split(std::string_view text, Literal&& literal, Placeholder&& placeholder);

private:
    struct Part {
        std::string text;  // literal text, or the name of the key that fills it
        bool placeholder = false;
    };
    std::vector<Part> parts_;
};

template <class Literal, class Placeholder>
void ValueTemplate::split(std::string_view text, Literal&& literal, Placeholder&& placeholder) {
    auto is_name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) break;
        std::size_t j = open + 1;
        while (j < n && is_name_char(text[j])) ++j;
        if (j == open + 1 || j >= n || text[j] != '}') {
            // Not a placeholder: keep the brace and look again after it.
            literal(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        if (open > i) literal(text.substr(i, open - i));
        placeholder(text.substr(open + 1, j - open - 1));
        i = j + 1;
    }
    if (i < n) literal(text.substr(i));
}

// Helpers on UTF-8 text shared by the engines.
namespace engine_text {
// Number of Unicode code points.
std::size_t code_points(std::string_view text);
// Decodes the code point at byte p (p < size) into *cp; returns its length
// in bytes, or 0 for an invalid sequence (overlong, a surrogate, truncated).
std::size_t decode_utf8(std::string_view text, std::size_t p, char32_t* cp);
// The text without white space (any Unicode space character) at both ends.
std::string_view trim(std::string_view text);
}  // namespace engine_text
