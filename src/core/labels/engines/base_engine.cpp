/*
 * Text and measurement helpers shared by label engines: UTF-8 handling, Turkish letter folding,
 * placeholder filling, and millimetre to dot conversion with size limits. A raw record passes
 * through enrich_mapping, which turns values into text, shortens the laboratory word and adds
 * canonical keys; apply_mapping or a prepared ValueTemplate then puts those texts into an
 * element's value. fill_source decides whether a record still needs enriching, with the key
 * ad_soyad as the mark that it does not. The helpers keep no state between calls, and those that
 * return views, pointers or references hand out data owned by their arguments.
 */
#include "core/labels/engines/base_engine.h"

#include "core/labels/engines/layout_constants.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }
// Setting bit 0x20 maps A-Z onto a-z, so `lower` must be a lower-case ASCII letter. Bytes of
// multi-byte characters keep their high bit and cannot match.
inline bool ascii_is(unsigned char c, char lower) { return (c | 0x20) == static_cast<unsigned char>(lower); }

// One of ı i ü u, where i, ı, I and İ count alike and case is ignored.
// Returns the bytes consumed, 0 when there is no such letter at p.
std::size_t match_iu(const std::string& s, std::size_t p) {
    // match_lab_word may ask at the very end of the text; that counts as no letter.
    if (p >= s.size()) return 0;
    const unsigned char c = static_cast<unsigned char>(s[p]);
    if (ascii_is(c, 'i') || ascii_is(c, 'u')) return 1;
    if (p + 1 < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[p + 1]);
        if (c == 0xC4 && (d == 0xB1 || d == 0xB0)) return 2;  // ı İ
        if (c == 0xC3 && (d == 0xBC || d == 0x9C)) return 2;  // ü Ü
    }
    return 0;
}

// Length in bytes of the laboratory word at p:
// lab[ao]ratu[v]?ar[ıiüu]?l?a?r?[ıiüu]? without regard to case, or 0.
// Every optional part is greedy and nothing follows it, so no backtracking
// is needed: the greedy path is the match.
std::size_t match_lab_word(const std::string& s, std::size_t p) {
    const std::size_t n = s.size();
    auto at = [&](std::size_t i, char lower) {
        return i < n && ascii_is(static_cast<unsigned char>(s[i]), lower);
    };
    std::size_t i = p;
    if (!at(i, 'l') || !at(i + 1, 'a') || !at(i + 2, 'b')) return 0;
    i += 3;
    if (!at(i, 'a') && !at(i, 'o')) return 0;
    ++i;
    if (!at(i, 'r') || !at(i + 1, 'a') || !at(i + 2, 't') || !at(i + 3, 'u')) return 0;
    i += 4;
    if (at(i, 'v')) ++i;
    if (!at(i, 'a') || !at(i + 1, 'r')) return 0;
    i += 2;
    i += match_iu(s, i);
    if (at(i, 'l')) ++i;
    if (at(i, 'a')) ++i;
    if (at(i, 'r')) ++i;
    i += match_iu(s, i);
    return i - p;
}

// Text of ASCII, Latin-1 and Latin Extended-A letters only (U+0000..U+017F):
// none of them changes under NFC, and none combines with a neighbour.
bool simple_latin(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        // Lead bytes C2 to C5 cover exactly U+0080 to U+017F. The check for a following
        // continuation byte also lets fold_turkish_in_place read the second byte of each pair
        // without a bounds test.
        if (c < 0xC2 || c > 0xC5 || i + 1 >= s.size() || !is_cont(static_cast<unsigned char>(s[i + 1]))) return false;
        ++i;
    }
    return true;
}

// Case is kept, and each letter that changes becomes ASCII; accented letters outside this list,
// such as â, come back as they are.
char16_t fold_char(char16_t c) {
    switch (c) {
        case u'ı': return u'i';
        case u'İ': return u'I';
        case u'ş': return u's';
        case u'Ş': return u'S';
        case u'ğ': return u'g';
        case u'Ğ': return u'G';
        case u'ç': return u'c';
        case u'Ç': return u'C';
        case u'ö': return u'o';
        case u'Ö': return u'O';
        case u'ü': return u'u';
        case u'Ü': return u'U';
        default: return c;
    }
}

// The value under `key` in a JSON object, nullptr when absent.
const Json* find_key(const Json& object, std::string_view key) {
    // A linear search that compares views, so no key string is built. The pointer refers into
    // `object` and must not be used after keys are added to it, since that may move the entries.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::string_view(it.key()) == key) return &it.value();
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

std::size_t engine_text::code_points(std::string_view text) {
    // Every byte but the continuation bytes (10xxxxxx) starts a code point.
    std::size_t n = 0;
    for (const char c : text)
        if (!is_cont(static_cast<unsigned char>(c))) ++n;
    return n;
}

// Decodes the character at p and returns its length in bytes, or 0 for malformed input, in which
// case *cp is left untouched. p must be inside s, as the first byte is read unchecked. Example:
// "ş" is C5 9F, so (0x05 << 6) | 0x1F = 0x15F and the result is 2.
std::size_t engine_text::decode_utf8(std::string_view s, std::size_t p, char32_t* cp) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    const std::size_t n = s.size();
    auto cont = [&](std::size_t i) { return i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    auto bits = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(s[i]) & 0x3F); };
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF && cont(p + 1)) {
        *cp = (char32_t(c & 0x1F) << 6) | bits(p + 1);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(p + 1) && cont(p + 2)) {
        const char32_t v = (char32_t(c & 0x0F) << 12) | (bits(p + 1) << 6) | bits(p + 2);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;  // overlong or a lone surrogate
        *cp = v;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(p + 1) && cont(p + 2) && cont(p + 3)) {
        const char32_t v = (char32_t(c & 0x07) << 18) | (bits(p + 1) << 12) | (bits(p + 2) << 6) | bits(p + 3);
        // Below 0x10000 the form is overlong; above 0x10FFFF, possible with lead byte F4, it is
        // outside Unicode.
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

// Strips Unicode white space from both ends without copying; the result points into t's storage
// and lives no longer than it.
std::string_view engine_text::trim(std::string_view t) {
    // Length of a white-space character at the front / back, 0 if none.
    auto space_len_at = [](std::string_view s, std::size_t i) -> std::size_t {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
        if (c == 0xC2 && i + 1 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            return d == 0x85 || d == 0xA0 ? 2 : 0;
        }
        if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && i + 2 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            const unsigned char e = static_cast<unsigned char>(s[i + 2]);
            if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;                           // U+1680
            // U+2000 to U+200A, the line and paragraph separators U+2028 and U+2029, and U+202F.
            // The zero-width space U+200B (last byte 8B) does not count.
            if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
            if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;                           // U+205F
            if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;                           // U+3000
        }
        return 0;
    };
    std::size_t b = 0;
    while (b < t.size()) {
        const std::size_t l = space_len_at(t, b);
        if (!l) break;
        b += l;
    }
    std::size_t e = t.size();
    // Going backwards, the start of the last character is found first by stepping over
    // continuation bytes. The space must then fill exactly the bytes up to e, so a stray
    // continuation byte ends the trimming. For "a" followed by C2 A0, start moves from 2 to 1, the
    // length 2 equals 3 - 1, and e becomes 1.
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && is_cont(static_cast<unsigned char>(t[start]))) --start;
        const std::size_t l = space_len_at(t, start);
        if (l != e - start) break;
        e = start;
    }
    return t.substr(b, e - b);
}

// ---------------------------------------------------------------------------

std::string BaseEngine::normalize_turkish(const std::string& text) {
    std::string out = text;
    fold_turkish_in_place(out);
    return out;
}

// Three routes by content: ASCII text is left alone, text of two-byte Latin letters is folded byte
// by byte, and anything else goes through QString to be composed first.
void BaseEngine::fold_turkish_in_place(std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return;  // nothing to compose or fold
    if (!simple_latin(text)) {
        // Composed first, so that a letter written with a combining mark folds too.
        QString s = QString::fromStdString(text).normalized(QString::NormalizationForm_C);
        // Works on UTF-16 units; the halves of a surrogate pair match no case in fold_char and
        // pass unchanged.
        for (QChar& ch : s) ch = QChar(fold_char(ch.unicode()));
        text = s.toStdString();
        return;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);  // a two-byte letter
        // Rebuilds the code point from its two bytes: "ğ" is C4 9F, giving 0x11F, which folds to
        // g. A result of 0x80 or more means nothing was folded, so the original bytes are copied.
        const char16_t folded = fold_char(static_cast<char16_t>(((c & 0x1F) << 6) | (d & 0x3F)));
        if (folded < 0x80) {
            out += static_cast<char>(folded);
        } else {
            out += static_cast<char>(c);
            out += static_cast<char>(d);
        }
        ++i;
    }
    text = std::move(out);
}

// Left position in dots that centres the text, from an estimated equal width per character. At 203
// dpi, a 45 mm container is 359 dots and a 2.5 mm font 19; with ratio 0.5, ten characters take 95
// dots and x is (359 - 95) / 2 = 132.
int BaseEngine::calculate_center_x(std::string_view text, double font_size_mm, double container_width_mm,
                                    int dpi, double char_width_ratio) {
    if (text.empty()) return 0;
    const int container = mm_to_dots(container_width_mm, dpi);
    const double char_width = mm_to_dots(font_size_mm, dpi) * char_width_ratio;
    const double text_width = static_cast<double>(engine_text::code_points(text)) * char_width;
    const double x = std::trunc((container - text_width) / 2.0);
    // Text wider than the container starts at 0. The negated test also catches NaN, which must not
    // reach the integer cast.
    if (!(x > 0)) return 0;
    return x >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(x);
}

void BaseEngine::abbreviate_lab_word(std::string& text) {
    // The first laboratory word, if any: every one starts with an l.
    std::size_t first = 0;
    while (first < text.size() && !((text[first] == 'l' || text[first] == 'L') && match_lab_word(text, first))) ++first;
    if (first == text.size()) return;  // no laboratory word: the text stays as it is
    std::string out = text.substr(0, first);
    // Every occurrence is replaced, also inside a longer word, as no word boundary is required:
    // "Laboratuvarda" becomes "Lab.da". Other bytes are copied one at a time, which keeps
    // multi-byte characters whole.
    for (std::size_t p = first; p < text.size();) {
        if (const std::size_t len = match_lab_word(text, p)) {
            out += "Lab.";
            p += len;
        } else {
            out += text[p++];
        }
    }
    text = std::move(out);
}

// Returns a new record with the original keys in their order and the canonical keys it lacked
// behind them. An empty or non-object record gives an empty object without canonical keys, a case
// fill_source handles itself.
LabelRecord BaseEngine::enrich_mapping(const LabelRecord& record) {
    if (!record.is_object() || record.empty()) return Json::object();

    // Every value as text with the laboratory word shortened, also inside lists.
    LabelRecord out = Json::object();
    auto& fields = out.get_ref<Json::object_t&>();
    // Seven is the number of canonical keys that may be appended below.
    fields.reserve(record.size() + 7);
    for (auto it = record.begin(); it != record.end(); ++it) {
        const Json& v = it.value();
        std::string text;
        if (v.is_string()) {
            text = v.get_ref<const std::string&>();
        } else if (v.is_array()) {
            Json copy = v;
            for (Json& item : copy)
                if (item.is_string()) abbreviate_lab_word(item.get_ref<std::string&>());
            text = value_text(copy);
        } else {
            text = value_text(v);
        }
        abbreviate_lab_word(text);
        fields.emplace_back(it.key(), std::move(text));  // the record's keys are unique
    }

    // Each canonical key: the cleaned text of its first source whose value, as
    // read, is not empty (absent, null, "", 0 count as empty).
    struct Canonical {
        const char* name;
        std::initializer_list<const char*> sources;
        const char* fallback;
    };
    static const Canonical canonical[] = {{"ad_soyad", {"ad_soyad", "patient_name"}, ""},
                                          {"tarih_saat", {"tarih_saat", "date", "tarih"}, ""},
                                          {"barkod", {"barkod", "barcode"}, ""},
                                          {"lab_adi", {"lab_adi"}, ""},
                                          {"dr_adi", {"dr_adi", "doktor"}, ""},
                                          {"sayfa", {"page"}, "1"},
                                          {"dosya_adi", {"filename"}, ""}};
    for (const Canonical& c : canonical) {
        const char* chosen = nullptr;
        for (const char* source : c.sources) {
            const Json* raw = find_key(record, source);
            // Emptiness is judged on the raw value, since as text a 0 would no longer look empty.
            // With barkod "" and barcode "123", barcode is chosen and its text replaces the empty
            // barkod in place.
            if (raw && json_truthy(*raw)) {
                chosen = source;
                break;
            }
        }
        if (chosen && std::string_view(chosen) == c.name) continue;  // the key already holds its own text
        // With no usable source the fallback is written, so a page of 0 gives sayfa "1". The name
        // sayfa is not among its own sources, so a value the record already had there is replaced;
        // the same holds for dosya_adi.
        std::string text = chosen ? find_key(out, chosen)->get<std::string>() : std::string(c.fallback);
        // emplace_back does not look for an existing key, so this search is what keeps the keys
        // unique.
        if (Json* existing = const_cast<Json*>(find_key(out, c.name)))
            *existing = std::move(text);
        else
            fields.emplace_back(c.name, std::move(text));
    }
    return out;
}

double BaseEngine::get_element_boost(const DesignElement& element, std::string_view tech) {
    const Json* raw = element.find("value");
    if (!raw) return BOOST_DEFAULT_MULTIPLIER;
    if (raw->is_string()) return boost_for_value(raw->get_ref<const std::string&>(), tech);
    return boost_for_value(value_text(*raw), tech);
}

// Picks the font multiplier from the unfilled value. The name is tested before the date, so
// "{tarih} {ad_soyad}" gets the name multiplier. Both braces are part of the search, so only these
// exact placeholder names count; `tech` matters for dates alone.
double BaseEngine::boost_for_value(std::string_view value, std::string_view tech) {
    if (value.find('{') == std::string_view::npos) return BOOST_DEFAULT_MULTIPLIER;
    auto has = [&](std::string_view needle) { return value.find(needle) != std::string_view::npos; };
    if (has("{ad_soyad}") || has("{isim}")) return BOOST_NAME_MULTIPLIER;
    if (has("{tarih_saat}") || has("{tarih}") || has("{date}"))
        return tech == "normal" ? BOOST_DATE_GRAPHIC_MULTIPLIER : BOOST_DATE_NATIVE_MULTIPLIER;
    return BOOST_DEFAULT_MULTIPLIER;
}

std::string BaseEngine::apply_mapping(const Json& value, const LabelRecord& mapping) {
    if (value.is_null()) return {};
    if (value.is_string()) return apply_mapping(std::string_view(value.get_ref<const std::string&>()), mapping);
    // Held in a local so that the view passed on stays valid during the call.
    const std::string text = value_text(value);
    return apply_mapping(std::string_view(text), mapping);
}

std::string BaseEngine::apply_mapping(std::string_view text, const LabelRecord& mapping) {
    // Text without a placeholder returns before the record is looked at, which spares the cost of
    // enriching it.
    if (text.find('{') == std::string_view::npos) return std::string(text);
    LabelRecord enriched;
    const LabelRecord& source = fill_source(mapping, enriched);
    std::string out;
    ValueTemplate::split(
        text, [&](std::string_view literal) { out += literal; },
        [&](std::string_view name) {
            // A placeholder without a key in the source adds nothing. "No: {barkod}" with a record
            // holding only barcode "123" becomes "No: 123", because fill_source has added barkod.
            if (const Json* v = find_key(source, name))
                out += v->is_string() ? v->get_ref<const std::string&>() : value_text(*v);
        });
    return out;
}

// Returns either `record` itself or `enriched`, so both must outlive the use of the result. A
// record that has ad_soyad, even empty, is taken as it stands, with no shortening and no added
// keys.
const LabelRecord& BaseEngine::fill_source(const LabelRecord& record, LabelRecord& enriched) {
    if (record.is_object() && find_key(record, "ad_soyad")) return record;
    enriched = enrich_mapping(record.is_object() ? record : Json::object());
    if (!find_key(enriched, "ad_soyad")) enriched = Json{{"ad_soyad", ""}};  // nothing to fill from
    return enriched;
}

const Json* BaseEngine::mapping_value(const LabelRecord& mapping, std::string_view key) {
    return mapping.is_object() ? find_key(mapping, key) : nullptr;
}

// Splits the value once so that it can be filled for many records. The parts own their text, so
// the view passed in need not outlive the constructor.
ValueTemplate::ValueTemplate(std::string_view text) {
    split(
        text, [&](std::string_view literal) { parts_.push_back(Part{std::string(literal), false}); },
        [&](std::string_view name) { parts_.push_back(Part{std::string(name), true}); });
}

// Appends to `out` without clearing it. Unlike apply_mapping it does not enrich: the caller passes
// a source whose keys are ready, such as fill_source's result.
void ValueTemplate::fill(const LabelRecord& source, std::string& out) const {
    for (const Part& part : parts_) {
        if (!part.placeholder) {
            out += part.text;
        } else if (const Json* v = BaseEngine::mapping_value(source, part.text)) {
            out += v->is_string() ? v->get_ref<const std::string&>() : value_text(*v);
        }
    }
}

// Rounds toward zero: 45 mm at 203 dpi is 359.6 and gives 359. NaN becomes 0 and values beyond int
// are clamped before the cast, which would be undefined for them.
int BaseEngine::mm_to_dots(double mm, int dpi) {
    const double dots = std::trunc(mm * (dpi / 25.4));
    if (std::isnan(dots)) return 0;
    if (dots >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (dots <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(dots);
}

// Throws std::runtime_error unless the label, enlarged by GRAPHIC_SCALE, fits the canvas limits.
// The sizes in millimetres serve the message only; the test uses the dots.
void BaseEngine::check_label_size(const Json& width_mm, const Json& height_mm, int width, int height, int dpi) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("label size is not drawable: " + value_text(width_mm) + " x " + value_text(height_mm) +
                                 " mm at " + std::to_string(dpi) + " dpi");
    const long long canvas_width = static_cast<long long>(width) * GRAPHIC_SCALE;
    const long long canvas_height = static_cast<long long>(height) * GRAPHIC_SCALE;
    // The sides are tested first, so the area is multiplied only when both are within
    // MAX_CANVAS_SIDE.
    if (canvas_width > MAX_CANVAS_SIDE || canvas_height > MAX_CANVAS_SIDE ||
        canvas_width * canvas_height > MAX_CANVAS_PIXELS)
        throw std::runtime_error("label too large to draw: " + std::to_string(width) + " x " + std::to_string(height) +
                                 " dots");
}

// A value that cannot be read as a number gives 0 dots, which check_label_size refuses as a width
// or height.
int BaseEngine::mm_to_dots(const Json& mm, int dpi) {
    double v = 0;
    return json_read_number(mm, &v) ? mm_to_dots(v, dpi) : 0;
}

// Estimates the symbol's width in dots without encoding it. A pair of digits counts as one
// 11-module symbol, any other character as 22, and the 35 added are start (11), check (11) and
// stop (13). "12345678" gives 4 * 11 + 35 = 79 modules, or 158 dots at module width 2; "123" gives
// 11 + 22 + 35 = 68.
double BaseEngine::code128_width_estimate(std::string_view value, double module_width_dots) {
    long long modules = 0;
    const std::size_t n = value.size();
    auto digit = [&](std::size_t i) { return i < n && value[i] >= '0' && value[i] <= '9'; };
    std::size_t i = 0;
    while (i < n) {
        if (digit(i) && digit(i + 1)) {
            modules += 11;
            i += 2;
        } else {
            // The continuation bytes are skipped below, so a multi-byte character is counted once.
            modules += 22;
            ++i;
            while (i < n && is_cont(static_cast<unsigned char>(value[i]))) ++i;
        }
    }
    return static_cast<double>(modules + 35) * module_width_dots;
}

// The design's own width wins over the settings. The reference points into whichever argument
// supplied it, so that object must stay alive.
const Json& BaseEngine::label_width(const LabelDesign& design, const LabelSettings& settings) {
    const Json* w = design.width_mm();
    return w ? *w : settings.width_mm;
}

// Falls back independently of the width: a design may give one dimension and take the other from
// the settings.
const Json& BaseEngine::label_height(const LabelDesign& design, const LabelSettings& settings) {
    const Json* h = design.height_mm();
    return h ? *h : settings.height_mm;
}
