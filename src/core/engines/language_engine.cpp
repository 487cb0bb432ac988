/*
 * Holds what the label language engines share: reading settings, looking up element fields,
 * filling values from a record and encoding the result. An element is first indexed into pointers
 * by ElementFields, and its value is then mapped and cleaned of control characters, unless the raw
 * variants are used. An engine writes through a LineWriter, which keeps the indexed elements
 * between labels, and passes the text to one of the encoders at the end.
 */
#include "core/engines/language_engine.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <stdexcept>

namespace {

inline bool eq(const std::string& a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size()) == 0;
}

// Decodes one UTF-8 code point at p; returns its length, or 0 for an invalid sequence.
std::size_t decode_utf8(const std::string& s, std::size_t p, char32_t* cp) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    const std::size_t n = s.size();
    // The bounds check comes first, so a sequence cut off at the end of the string counts as
    // invalid instead of being read past the end.
    auto cont = [&](std::size_t i) { return i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // Lead bytes C0 and C1 are left out because they could only encode ASCII in two bytes. As an
    // example, C4 B0 gives (4 << 6) | 0x30 = U+0130.
    if (c >= 0xC2 && c <= 0xDF && cont(p + 1)) {
        *cp = (char32_t(c & 0x1F) << 6) | (static_cast<unsigned char>(s[p + 1]) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(p + 1) && cont(p + 2)) {
        const char32_t v = (char32_t(c & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(s[p + 1]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(s[p + 2]) & 0x3F);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;  // overlong or a lone surrogate
        *cp = v;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(p + 1) && cont(p + 2) && cont(p + 3)) {
        const char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(static_cast<unsigned char>(s[p + 1]) & 0x3F) << 12) |
                           (char32_t(static_cast<unsigned char>(s[p + 2]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(s[p + 3]) & 0x3F);
        // Rejects overlong forms such as F0 80 80 80, and F4 followed by 90 or more, which lies
        // beyond the last Unicode code point.
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        *cp = v;
        return 4;
    }
    return 0;
}

}  // namespace

std::string LanguageEngine::drop_controls(std::string text) {
    drop_controls_in_place(text, 0);
    return text;
}

// Removes control characters from position from onwards and leaves earlier bytes alone, so a
// caller can clean just what it appended. The position must not exceed the text size, because the
// final resize would then lengthen the string.
void LanguageEngine::drop_controls_in_place(std::string& text, std::size_t from) {
    const std::size_t n = text.size();
    // Usual case: printable ASCII throughout, nothing to move.
    std::size_t w = from;
    while (w < n) {
        const unsigned char c = static_cast<unsigned char>(text[w]);
        if (c < 0x20 || c >= 0x7F) break;
        ++w;
    }
    if (w == n) return;
    // Compacts in place: w never passes r, so no byte is overwritten before it is read. Bytes of
    // 0x80 and above end the quick scan but are kept here, apart from the C1 pairs.
    for (std::size_t r = w; r < n; ++r) {
        const unsigned char c = static_cast<unsigned char>(text[r]);
        if (c < 0x20 || c == 0x7F) continue;
        // C1 controls are two bytes in UTF-8, C2 80 to C2 9F, and both must go, or a broken
        // sequence would remain. C2 A0, the no-break space, stays.
        if (c == 0xC2 && r + 1 < n) {
            const unsigned char d = static_cast<unsigned char>(text[r + 1]);
            if (d >= 0x80 && d <= 0x9F) {  // C1 control
                ++r;
                continue;
            }
        }
        text[w++] = static_cast<char>(c);
    }
    text.resize(w);
}

// Indexes the element in one pass over its keys. The fields point into the JSON, so the element
// must outlive this object and stay unchanged. Anything but a JSON object returns before the
// object flag is set, which lets engines skip it.
LanguageEngine::ElementFields::ElementFields(const Json& element) {
    if (!element.is_object()) return;
    object = true;
    for (auto it = element.begin(); it != element.end(); ++it) {
        const std::string& k = it.key();
        const Json* v = &it.value();
        // Switching on the key length first leaves at most two string comparisons per key; unknown
        // keys are ignored.
        switch (k.size()) {
            case 1:
                if (k[0] == 'x') x = v;
                else if (k[0] == 'y') y = v;
                break;
            case 4:
                if (eq(k, "type")) type = v;
                break;
            case 5:
                if (eq(k, "value")) value = v;
                else if (eq(k, "align")) align = v;
                break;
            case 8:
                if (eq(k, "width_mm")) width_mm = v;
                break;
            case 9:
                if (eq(k, "height_mm")) height_mm = v;
                else if (eq(k, "show_text")) show_text = v;
                break;
            case 12:
                if (eq(k, "font_size_mm")) font_size_mm = v;
                else if (eq(k, "module_width")) module_width = v;
                break;
            case 16:
                if (eq(k, "hri_font_size_mm")) hri_font_size_mm = v;
                break;
            default: break;
        }
    }
}

const std::vector<LanguageEngine::ElementFields>& LanguageEngine::LineWriter::elements(const LabelDesign& design) {
    // The document is immutable and outlives the render, so its address identifies it.
    const Json* doc = &design.json();
    // Consecutive labels with the same design reuse the indexed elements; a different document
    // refills the vector, which also invalidates references into the earlier contents.
    if (doc != elements_doc_) {
        elements_.clear();
        for (const Json& element : design.elements_json()) elements_.emplace_back(element);
        elements_doc_ = doc;
    }
    return elements_;
}

// A missing type means text, while a type that is not a string or not recognised gives Other, so
// it is not printed as text by mistake.
LanguageEngine::ElementFields::Kind LanguageEngine::ElementFields::kind() const {
    if (!type) return Kind::Text;
    if (!type->is_string()) return Kind::Other;
    const std::string& t = type->get_ref<const std::string&>();
    if (eq(t, "text")) return Kind::Text;
    if (eq(t, "barcode")) return Kind::Barcode;
    if (eq(t, "raw")) return Kind::Raw;
    return Kind::Other;
}

bool LanguageEngine::ElementFields::centered() const {
    return align && align->is_string() && eq(align->get_ref<const std::string&>(), "center");
}

bool LanguageEngine::ElementFields::show(bool fallback) const { return show_text ? json_truthy(*show_text) : fallback; }

// The fallback covers only an absent key. A key that is present with null, a boolean or a quoted
// number throws, and the message names the key and its content. Dumping with the replace handler
// keeps invalid UTF-8 in that content from raising a different error.
double LanguageEngine::ElementFields::number(const Json* v, const char* key, double fallback) {
    if (!v) return fallback;
    if (!v->is_number())
        throw std::runtime_error(std::string("design element key '") + key + "' is not a number: " +
                                 v->dump(-1, ' ', false, Json::error_handler_t::replace));
    return v->get<double>();
}

// The multiplier is chosen from the value as written in the design, before any record data is
// mapped into it.
double LanguageEngine::ElementFields::boost(std::string_view tech) const {
    if (!value) return BOOST_DEFAULT_MULTIPLIER;
    if (value->is_string()) return boost_for_value(value->get_ref<const std::string&>(), tech);
    return boost_for_value(value_text(*value), tech);
}

std::string LanguageEngine::filled_value(const ElementFields& element, const LabelRecord& record) {
    if (!element.value) return {};
    return drop_controls(_apply_mapping(*element.value, record));
}

// Does the work of filled_value in a buffer the caller owns, so its capacity can be reused from
// element to element. Whatever the buffer held is cleared first, and a missing or null value
// leaves it empty.
void LanguageEngine::fill_value(const ElementFields& element, const LabelRecord& record, std::string& out) {
    out.clear();
    if (!element.value) return;
    const Json& v = *element.value;
    if (v.is_null()) return;
    if (v.is_string())
        _append_mapping(out, v.get_ref<const std::string&>(), record);
    else
        _append_mapping(out, value_text(v), record);
    drop_controls_in_place(out, 0);
}

// Unlike filled_value, this keeps control characters, so line breaks in the value survive.
std::string LanguageEngine::raw_value(const ElementFields& element, const LabelRecord& record) {
    return element.value ? _apply_mapping(*element.value, record) : std::string();
}

// Adds to the end of out without clearing it, and keeps control characters. A missing or null
// value adds nothing.
void LanguageEngine::append_raw_value(std::string& out, const ElementFields& element, const LabelRecord& record) {
    if (!element.value || element.value->is_null()) return;
    if (element.value->is_string())
        _append_mapping(out, element.value->get_ref<const std::string&>(), record);
    else
        _append_mapping(out, value_text(*element.value), record);
}

void LanguageEngine::fill_trimmed_value(const ElementFields& element, const LabelRecord& record, std::string& out) {
    fill_value(element, record, out);
    const std::string_view t = engine_text::trim(out);
    if (t.size() == out.size()) return;
    // The trimmed view points into out, so offset and length are taken before erase moves the
    // bytes. For two spaces, AB and one space, begin is 2 and length is 2: erase leaves AB and a
    // space, and resize cuts the space.
    const std::size_t begin = static_cast<std::size_t>(t.data() - out.data());
    const std::size_t length = t.size();
    out.erase(0, begin);
    out.resize(length);
}

// Collects the settings once so that a render works with the same values throughout. The defaults
// passed to setting are backed up by the checks below, which also replace a null size or a
// darkness that cannot be read as a number.
LanguageEngine::RenderSettings LanguageEngine::read_settings() const {
    RenderSettings s;
    s.label_width = setting("etiket_genislik_mm", 45);
    if (s.label_width.is_null()) s.label_width = 45;
    s.label_height = setting("etiket_yukseklik_mm", 25);
    if (s.label_height.is_null()) s.label_height = 25;
    s.speed = value_text(setting("yazici_hizi", 2));
    if (!json_read_number(setting("yazici_koyuluk", 150), &s.darkness)) s.darkness = 150;
    s.fold = json_truthy(setting("turkce_karakter_donusumu", false));
    return s;
}

// The design's own width wins over the configured one. The result is a reference into either
// argument, so both must outlive its use.
const Json& LanguageEngine::width_of(const LabelDesign& design, const RenderSettings& s) {
    const Json* w = design.width_mm();
    return w ? *w : s.label_width;
}

const Json& LanguageEngine::height_of(const LabelDesign& design, const RenderSettings& s) {
    const Json* h = design.height_mm();
    return h ? *h : s.label_height;
}

// Maps 0 to 255 onto 0 to max_level, rounding down: 150 with a maximum of 15 gives 8.82, so 8. The
// negated test also sends NaN to 0, and the upper limit is applied before the cast so that a huge
// setting cannot overflow int.
int LanguageEngine::scaled_darkness(double darkness, int max_level) {
    const double v = std::trunc(darkness / 255.0 * max_level);
    if (!(v > 0)) return 0;
    return v >= max_level ? max_level : static_cast<int>(v);
}

void LanguageEngine::append_int(std::string& out, long long v) {
    char buf[24];
    // The longest 64-bit value takes 20 characters with its sign, so 24 are enough. to_chars
    // writes no terminator, hence the length from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Gives the header as separate lines, reading the settings afresh and without passing through an
// encoder.
LabelLines LanguageEngine::_get_header(const LabelDesign& design, int dpi) const {
    LabelLines lines;
    LineWriter w(&lines);
    write_header(w, design, dpi, read_settings());
    return lines;
}

LabelLines LanguageEngine::_get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    LabelLines lines;
    LineWriter w(&lines);
    write_body(w, design, record, dpi, read_settings());
    return lines;
}

// Checks the whole text first and copies it unchanged when valid. Otherwise the valid start is
// kept and the rest is rebuilt with a question mark for each byte that does not decode.
QByteArray LanguageEngine::encode_utf8(const std::string& text) {
    const std::size_t n = text.size();
    // Usual case: valid UTF-8, copied in one go.
    std::size_t p = 0;
    const char* data = text.data();
    while (p < n) {
        // Eight ASCII bytes at a time.
        if (p + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + p, 8);
            // The mask picks the top bit of each of the eight bytes; all clear means pure ASCII,
            // whatever the byte order of the machine. Loading through memcpy avoids an unaligned
            // read.
            if (!(word & 0x8080808080808080ULL)) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[p]) < 0x80) {
            ++p;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) break;
        p += len;
    }
    if (p == n) return QByteArray(text.data(), static_cast<qsizetype>(n));
    std::string out(text, 0, p);
    out.reserve(n);
    while (p < n) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) {
            out += '?';
            // Only one byte is skipped, so decoding can resume at the next valid character. A
            // three-byte character cut to E2 82 therefore yields two question marks.
            ++p;
            continue;
        }
        out.append(text, p, len);
        p += len;
    }
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// ISO-8859-1 bytes of UTF-8 text; `strict` throws on a character outside it.
static QByteArray encode_latin1(const std::string& text, bool strict) {
    const std::size_t n = text.size();
    // Each step writes one byte and consumes at least one, so n bytes always suffice. The unused,
    // uninitialized tail is cut off by truncate at the end.
    QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
    char* w = out.data();
    const char* data = text.data();
    for (std::size_t p = 0; p < n;) {
        // Eight ASCII bytes copied at a time.
        if (p + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + p, 8);
            if (!(word & 0x8080808080808080ULL)) {
                std::memcpy(w, &word, 8);
                w += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            ++p;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, p, &cp);
        if (!len) {
            if (strict) throw std::runtime_error("encoding error: the text is not valid UTF-8");
            *w++ = '?';
            ++p;
            continue;
        }
        // The first 256 code points equal their Latin-1 bytes, so C3 A9 decodes to U+00E9 and is
        // written as the single byte E9. U+011F is outside: it throws in strict mode and otherwise
        // becomes one question mark for the whole character.
        if (cp >= 0x100) {
            if (strict) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
                throw std::runtime_error(std::string("encoding error: character ") + hex + " ('" +
                                         text.substr(p, len) + "') cannot be encoded in ISO-8859-1");
            }
            *w++ = '?';
        } else {
            *w++ = static_cast<char>(cp);
        }
        p += len;
    }
    out.truncate(w - out.data());
    return out;
}

QByteArray LanguageEngine::encode_latin1_replace(const std::string& text) { return encode_latin1(text, false); }

QByteArray LanguageEngine::encode_latin1_strict(const std::string& text) { return encode_latin1(text, true); }
