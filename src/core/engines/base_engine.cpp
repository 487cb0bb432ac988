/*
 * Prepares what a label engine prints: record values as text, placeholders filled in, Turkish
 * letters folded, and millimetres turned into printer dots. enrich_mapping makes a text-only
 * record with canonical Turkish keys; _apply_mapping and _append_mapping fill "{key}" from it, and
 * enrich a record themselves when it lacks "ad_soyad". Text is handled as UTF-8 bytes, so the
 * helpers that step through it must keep two- and three-byte characters whole. Sizes pass through
 * _mm_to_dots, which truncates and clamps. The label size comes from the design first and from
 * config_ second.
 */
#include "core/engines/base_engine.h"

#include "utils/config.h"

#include <QString>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }
// Setting bit 0x20 turns an ASCII capital into its small letter (L 0x4C becomes 0x6C). `lower`
// must be a small letter; then exactly its two cases match.
inline bool ascii_is(unsigned char c, char lower) { return (c | 0x20) == static_cast<unsigned char>(lower); }

// One of ı i ü u, where i, ı, I and İ count alike and case is ignored.
// Returns the bytes consumed, 0 when there is no such letter at p.
std::size_t match_iu(const std::string& s, std::size_t p) {
    // Callers may pass a position at or past the end, which counts as no letter.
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
    // `at` is false past the end, so a text cut off inside the word fails here or below without a
    // read out of range.
    if (!at(i, 'l') || !at(i + 1, 'a') || !at(i + 2, 'b')) return 0;
    i += 3;
    if (!at(i, 'a') && !at(i, 'o')) return 0;
    ++i;
    if (!at(i, 'r') || !at(i + 1, 'a') || !at(i + 2, 't') || !at(i + 3, 'u')) return 0;
    i += 4;
    if (at(i, 'v')) ++i;
    if (!at(i, 'a') || !at(i + 1, 'r')) return 0;
    i += 2;
    // "Laboratuvarı" takes 13 bytes: 11 up to "ar" and 2 for ı. In "Laboratuvarları" nothing
    // matches here, then l, a, r and the last ı bring it to 16. Other suffixes stay in the text:
    // "Laboratuvarında" becomes "Lab.nda".
    i += match_iu(s, i);
    if (at(i, 'l')) ++i;
    if (at(i, 'a')) ++i;
    if (at(i, 'r')) ++i;
    i += match_iu(s, i);
    return i - p;
}

// Every byte ASCII, or a two-byte letter of U+0080..U+017F: such text is
// already in NFC (none of these precomposed letters changes, and a combining
// mark would need another lead byte).
bool simple_latin(const std::string& s) {
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        if (c >= 0xC2 && c <= 0xC5 && i + 1 < n && is_cont(static_cast<unsigned char>(s[i + 1]))) {
            ++i;
            continue;
        }
        // Three- and four-byte characters and broken sequences all end here, which sends the
        // caller down the slower QString path.
        return false;
    }
    return true;
}

// Keeps the case (İ gives I, ı gives i) and leaves every other letter alone, so â stays â. Each
// replacement is ASCII; the in-place folding relies on that when it writes one byte.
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

// A linear search that needs no std::string built from `key`. `object` must be a JSON object,
// since key() throws on an array's elements; the pointer returned is valid only while the object
// lives unchanged.
const Json* find_key(const Json& object, std::string_view key) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == key) return &it.value();
    return nullptr;
}

// ASCII letters, digits and underscore only, so "{ad soyad}" is not a placeholder and is printed
// as typed.
inline bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// ---------------------------------------------------------------------------

std::size_t engine_text::code_points(std::string_view text) {
    // Every byte but the continuation bytes (10xxxxxx), eight bytes at a time.
    const std::size_t size = text.size();
    // Starts from the byte count and takes off the continuation bytes: ı is C4 B1, two bytes less
    // one, so 1.
    std::size_t n = size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // The shift brings each byte's bit 6 up to bit 7, so a bit survives the mask only where
        // bit 7 is set and bit 6 clear, the 10xxxxxx pattern. Bits that cross into the next byte
        // land on its bit 0 and are masked away, so byte order does not matter.
        n -= std::bitset<64>(word & ~(word << 1) & 0x8080808080808080ULL).count();
    }
    // The last 0 to 7 bytes, which do not fill a word.
    for (; i < size; ++i)
        if (is_cont(static_cast<unsigned char>(text[i]))) --n;
    return n;
}

// Returns a view into the same memory as `t`, so the caller's text must outlive it. Text of white
// space alone gives an empty view.
std::string_view engine_text::trim(std::string_view t) {
    // Length of a white-space character at the front / back, 0 if none.
    auto space_len_at = [](std::string_view s, std::size_t i) -> std::size_t {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
        if (c == 0xC2 && i + 1 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            // U+0085 (next line) and U+00A0 (no-break space).
            return d == 0x85 || d == 0xA0 ? 2 : 0;
        }
        if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && i + 2 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            const unsigned char e = static_cast<unsigned char>(s[i + 2]);
            if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;                           // U+1680
            // U+2000 to U+200A, the line and paragraph separators and U+202F. The zero-width space
            // U+200B (E2 80 8B) is not trimmed.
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
    while (e > b) {
        // Steps back from the last byte to the lead byte of the last character, but never before
        // `b`.
        std::size_t start = e - 1;
        while (start > b && is_cont(static_cast<unsigned char>(t[start]))) --start;
        const std::size_t l = space_len_at(t, start);
        // The white space must fill the whole stretch up to `e`. A space followed by a stray
        // continuation byte gives 1 against 2, so trimming stops there.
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

void BaseEngine::fold_turkish_in_place(std::string& text) {
    if (text.empty()) return;
    if (simple_latin(text)) {
        // Folding only ever shortens a two-byte letter to one byte: done in
        // place, from the first non-ASCII byte on.
        const std::size_t n = text.size();
        // `w` is the write position and never passes the read position `i`, so no byte is
        // overwritten before it is read.
        std::size_t w = 0;
        while (w < n && static_cast<unsigned char>(text[w]) < 0x80) ++w;
        if (w == n) return;
        for (std::size_t i = w; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                text[w++] = static_cast<char>(c);
                continue;
            }
            // simple_latin has checked that each lead byte is followed by its second byte, so i +
            // 1 is in range.
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            // Joins the 5 and 6 payload bits: ş is C5 9F, so 5 << 6 is 0x140, and with 0x1F it
            // gives U+015F, which folds to s.
            const char16_t cp = static_cast<char16_t>(((c & 0x1F) << 6) | (d & 0x3F));
            const char16_t f = fold_char(cp);
            if (f != cp) {
                text[w++] = static_cast<char>(f);
            } else {
                text[w++] = static_cast<char>(c);
                text[w++] = static_cast<char>(d);
            }
            ++i;
        }
        text.resize(w);
        return;
    }
    // Composing must come before folding: an s with a separate combining cedilla becomes the
    // single letter ş here, and only that form is known to fold_char. Broken UTF-8 turns into
    // replacement characters.
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                    .normalized(QString::NormalizationForm_C);
    for (QChar& ch : s) ch = QChar(fold_char(ch.unicode()));
    const QByteArray utf8 = s.toUtf8();
    text.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Left edge, in dots, that centres a line of estimated width. At 203 dpi a 45 mm container is 359
// dots and a 3 mm font 23; with ratio 0.5, ten characters take 115 dots, so x is (359 - 115) / 2 =
// 122.
int BaseEngine::_calculate_center_x(std::string_view text, double font_size_mm, double container_width_mm,
                                    int dpi, double char_width_ratio) {
    if (text.empty()) return 0;
    const int container = _mm_to_dots(container_width_mm, dpi);
    const double char_width = _mm_to_dots(font_size_mm, dpi) * char_width_ratio;
    // Counts characters, not bytes; otherwise each Turkish letter would count twice and push the
    // text to the left.
    const double text_width = static_cast<double>(engine_text::code_points(text)) * char_width;
    const double x = std::trunc((container - text_width) / 2.0);
    // Text wider than the container starts at 0. Written as a negated test so that NaN ends here
    // too.
    if (!(x > 0)) return 0;
    return x >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(x);
}

void BaseEngine::abbreviate_lab_word(std::string& text) {
    // Quick exit: the word starts with l or L.
    const std::size_t size = text.size();
    std::size_t first = 0;
    for (;;) {
        // Eight bytes at a time while none of them is l or L.
        if (first + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + first, 8);
            // Makes a byte zero exactly where the text has l or L; the test below is non-zero when
            // the word holds a zero byte.
            const std::uint64_t x = (word | 0x2020202020202020ULL) ^ 0x6C6C6C6C6C6C6C6CULL;
            if (!((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)) {
                first += 8;
                continue;
            }
        }
        if (first == size) return;
        // An l that begins no laboratory word is passed over, and the search goes on from the next
        // byte.
        if ((static_cast<unsigned char>(text[first]) | 0x20) == 'l' && match_lab_word(text, first)) break;
        ++first;
    }
    // "Lab." is shorter than any laboratory word, so the text shrinks in place.
    std::size_t w = first;
    // Continues through the whole text, so each further occurrence is shortened as well: "Merkez
    // Laboratuvarı" becomes "Merkez Lab.". The shortest word that matches has 10 bytes, so `w`
    // stays behind `p`.
    for (std::size_t p = first; p < size;) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if ((c | 0x20) == 'l') {
            if (const std::size_t len = match_lab_word(text, p)) {
                std::memcpy(&text[w], "Lab.", 4);
                w += 4;
                p += len;
                continue;
            }
        }
        text[w++] = text[p++];
    }
    text.resize(w);
}

// Returns a new record: the source keys in their order, each value as text, then the canonical
// keys that were not there yet. {"patient_name": "X", "page": "2"} keeps both keys and gains
// ad_soyad "X", sayfa "2" and the other canonical keys as "". An empty record, or one that is not
// an object, gives an empty object without canonical keys.
LabelRecord BaseEngine::enrich_mapping(const LabelRecord& record) {
    if (!record.is_object() || record.empty()) return Json::object();
    const auto& src = record.get_ref<const Json::object_t&>();

    // Source slots of the canonical keys, and where a canonical key already is.
    enum Slot { AD_SOYAD, PATIENT_NAME, TARIH_SAAT, DATE, TARIH, BARKOD, BARCODE, LAB_ADI, DR_ADI, DOKTOR, PAGE,
                FILENAME, SAYFA, DOSYA_ADI, SLOT_COUNT };
    // Slot of a key: switch on the length first, most keys are then one compare.
    auto slot_of = [](const std::string& key) -> int {
        // The length is known by the switch: one memcmp per candidate.
        struct Key {
            const std::string& s;
            bool operator==(const char* lit) const { return std::memcmp(s.data(), lit, s.size()) == 0; }
        } const k{key};
        // A new key must go under the case of its exact length, because memcmp reads s.size()
        // bytes of the literal and would run past a shorter one.
        switch (key.size()) {
            case 4:
                if (k == "date") return DATE;
                if (k == "page") return PAGE;
                return -1;
            case 5:
                if (k == "tarih") return TARIH;
                if (k == "sayfa") return SAYFA;
                return -1;
            case 6:
                if (k == "barkod") return BARKOD;
                if (k == "dr_adi") return DR_ADI;
                if (k == "doktor") return DOKTOR;
                return -1;
            case 7:
                if (k == "barcode") return BARCODE;
                if (k == "lab_adi") return LAB_ADI;
                return -1;
            case 8:
                if (k == "ad_soyad") return AD_SOYAD;
                if (k == "filename") return FILENAME;
                return -1;
            case 9:
                return k == "dosya_adi" ? DOSYA_ADI : -1;
            case 10:
                return k == "tarih_saat" ? TARIH_SAAT : -1;
            case 12:
                return k == "patient_name" ? PATIENT_NAME : -1;
            default:
                return -1;
        }
    };
    int index[SLOT_COUNT];
    bool present[SLOT_COUNT];
    for (int i = 0; i < SLOT_COUNT; ++i) {
        // -1 means that the record does not have this key.
        index[i] = -1;
        present[i] = false;
    }

    Json out = Json::object();
    auto& dst = out.get_ref<Json::object_t&>();
    // Room for the seven canonical keys, in case the record has none of them.
    dst.reserve(src.size() + 7);
    int i = 0;
    for (auto it = src.begin(); it != src.end(); ++it, ++i) {
        const Json& v = it->second;
        // Every value as text, the laboratory word shortened (also inside lists).
        std::string text;
        if (v.is_string()) {
            text = v.get_ref<const std::string&>();
            abbreviate_lab_word(text);
        } else if (v.is_array()) {
            // Works on a copy: the caller's record is const and keeps its full wording.
            Json copy = v;
            for (Json& item : copy)
                if (item.is_string()) abbreviate_lab_word(item.get_ref<std::string&>());
            text = value_text(copy);
            abbreviate_lab_word(text);
        } else {
            text = value_text(v);
            abbreviate_lab_word(text);
        }
        // One entry for each source entry, in the same order. The positions stored in `index`
        // count on this: they are read off the source and used on `dst` below.
        dst.emplace_back(it->first, Json(std::move(text)));
        const int slot = slot_of(it->first);
        if (slot >= 0) {
            index[slot] = i;
            present[slot] = json_truthy(v);  // emptiness of the value as it was read
        }
    }

    // The first non-empty source, or -1.
    auto pick = [&](std::initializer_list<Slot> sources) -> int {
        for (Slot s : sources)
            if (index[s] >= 0 && present[s]) return index[s];
        return -1;
    };
    struct Canonical {
        Slot slot;
        const char* name;
        int source;
        const char* fallback;
    };
    // Sources stand in order of preference. With ad_soyad "" and patient_name "X", pick passes
    // over the empty one and ad_soyad becomes "X". sayfa is read from page alone and is "1" when
    // that is empty. No row writes a key that another row reads, so the order of the rows does not
    // matter.
    const Canonical canonical[] = {
        {AD_SOYAD, "ad_soyad", pick({AD_SOYAD, PATIENT_NAME}), ""},
        {TARIH_SAAT, "tarih_saat", pick({TARIH_SAAT, DATE, TARIH}), ""},
        {BARKOD, "barkod", pick({BARKOD, BARCODE}), ""},
        {LAB_ADI, "lab_adi", pick({LAB_ADI}), ""},
        {DR_ADI, "dr_adi", pick({DR_ADI, DOKTOR}), ""},
        {SAYFA, "sayfa", pick({PAGE}), "1"},
        {DOSYA_ADI, "dosya_adi", pick({FILENAME}), ""}};
    for (const Canonical& c : canonical) {
        const int target = index[c.slot];
        if (target >= 0 && target == c.source) continue;  // the key already holds its own text
        // A copy, so the source key keeps its text, and adding to `dst` below cannot invalidate
        // what is being added.
        std::string text = c.source >= 0 ? (dst.begin() + c.source)->second.get_ref<const std::string&>()
                                         : std::string(c.fallback);
        if (target >= 0)
            (dst.begin() + target)->second.get_ref<std::string&>() = std::move(text);
        else
            dst.emplace_back(c.name, Json(std::move(text)));
    }
    return out;
}

double BaseEngine::_get_element_boost(const DesignElement& element, std::string_view tech) {
    const Json* raw = element.find("value");
    if (!raw) return BOOST_DEFAULT_MULTIPLIER;
    // Judges the value as written in the design, placeholders included; text already filled in
    // would no longer show which field it came from.
    if (raw->is_string()) return boost_for_value(raw->get_ref<const std::string&>(), tech);
    return boost_for_value(value_text(*raw), tech);
}

// Names are tested before dates, so a value with both placeholders gets the name multiplier. Dates
// have two multipliers, one for the "normal" technology and one for the others. Fixed text without
// a brace keeps the default.
double BaseEngine::boost_for_value(std::string_view value, std::string_view tech) {
    if (value.find('{') == std::string_view::npos) return BOOST_DEFAULT_MULTIPLIER;
    auto has = [&](std::string_view needle) { return value.find(needle) != std::string_view::npos; };
    if (has("{ad_soyad}") || has("{isim}")) return BOOST_NAME_MULTIPLIER;
    if (has("{tarih_saat}") || has("{tarih}") || has("{date}"))
        return tech == "normal" ? BOOST_DATE_GRAPHIC_MULTIPLIER : BOOST_DATE_NATIVE_MULTIPLIER;
    return BOOST_DEFAULT_MULTIPLIER;
}

std::string BaseEngine::_apply_mapping(const Json& value, const LabelRecord& mapping) {
    // A null value prints as nothing; other non-string values are turned into text first and may
    // hold placeholders too.
    if (value.is_null()) return {};
    if (value.is_string()) return _apply_mapping(std::string_view(value.get_ref<const std::string&>()), mapping);
    const std::string text = value_text(value);
    return _apply_mapping(std::string_view(text), mapping);
}

std::string BaseEngine::_apply_mapping(std::string_view text, const LabelRecord& mapping) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 32);
    _append_mapping(out, text, mapping);
    return out;
}

// Appends to `out` without clearing it. The text is read once from left to right, and inserted
// values are not searched again, so braces inside a record's value are printed as they are.
void BaseEngine::_append_mapping(std::string& out, std::string_view text, const LabelRecord& mapping) {
    if (text.find('{') == std::string_view::npos) {
        out.append(text);
        return;
    }
    // The "ad_soyad" key is the sign of an enriched record. Passing one in spares enriching it
    // again for every text.
    if (!mapping.is_object() || !find_key(mapping, "ad_soyad")) {
        const LabelRecord enriched = enrich_mapping(mapping.is_object() ? mapping : Json::object());
        // enrich_mapping adds the key to any record that is not empty, so this call goes only one
        // level deep. An empty record comes back without it and takes the path below, where the
        // fixed record has the key and ends the recursion.
        if (enriched.contains("ad_soyad")) return _append_mapping(out, text, enriched);
        // Nothing to fill from: every placeholder becomes "".
        static const Json empty = Json{{"ad_soyad", ""}};
        return _append_mapping(out, text, empty);
    }
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) break;
        std::size_t j = open + 1;
        while (j < n && is_name_char(static_cast<unsigned char>(text[j]))) ++j;
        // True for "{}", for a name cut off by the end of the text and for a character that cannot
        // be in a name. In "{{barkod}" the first brace is kept and the second opens the
        // placeholder, so barkod "123" gives "{123".
        if (j == open + 1 || j >= n || text[j] != '}') {
            // Not a placeholder: keep the brace and look again after it.
            out.append(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        out.append(text.substr(i, open - i));
        // A name the record does not have adds nothing, so the placeholder vanishes from the
        // print.
        if (const Json* v = find_key(mapping, text.substr(open + 1, j - open - 1))) {
            if (v->is_string())
                out += v->get_ref<const std::string&>();
            else
                out += value_text(*v);
        }
        i = j + 1;
    }
    if (i < n) out.append(text.substr(i));
}

// Truncates toward zero: 25 mm at 203 dpi are 199.8 dots and give 199. NaN gives 0 and values
// beyond int are clamped, because casting them would be undefined behaviour.
int BaseEngine::_mm_to_dots(double mm, int dpi) {
    const double dots = std::trunc(mm * (dpi / 25.4));
    if (std::isnan(dots)) return 0;
    if (dots >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (dots <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(dots);
}

// JSON that cannot be read as a number counts as 0 dots.
int BaseEngine::_mm_to_dots(const Json& mm, int dpi) {
    double v = 0;
    return json_read_number(mm, &v) ? _mm_to_dots(v, dpi) : 0;
}

// Estimated Code 128 width in dots. A pair of digits shares one 11-module symbol, any other
// character is counted as 22, and 35 covers start (11), check (11) and stop (13). "12345" gives 11
// + 11 + 22 + 35 = 79 modules, or 158 dots at 2 dots a module.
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
            modules += 22;
            // Skips the rest of a multi-byte letter, so it is counted once.
            ++i;
            while (i < n && is_cont(static_cast<unsigned char>(value[i]))) ++i;
        }
    }
    return static_cast<double>(modules + 35) * module_width_dots;
}

// Without a configuration object the fallback is the answer.
Json BaseEngine::setting(const std::string& key, const Json& fallback) const {
    if (!config_) return fallback;
    return config_->get(key, fallback);
}

// The design's own width wins. The check for null after the lookup covers a setting that is stored
// but null, so the caller gets 45 instead of a null.
Json BaseEngine::label_width(const LabelDesign& design) const {
    if (const Json* w = design.width_mm()) return *w;
    Json v = setting("etiket_genislik_mm", 45);
    return v.is_null() ? Json(45) : v;
}

// Same order as label_width, with 25 as the last resort.
Json BaseEngine::label_height(const LabelDesign& design) const {
    if (const Json* h = design.height_mm()) return *h;
    Json v = setting("etiket_yukseklik_mm", 25);
    return v.is_null() ? Json(25) : v;
}
