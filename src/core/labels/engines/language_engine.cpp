/*
 * Turns designs and their records into one printer program, returned as bytes. write_program
 * writes the header from the first design, then a body and an ending for each label into a single
 * LineWriter, and encodes the finished text as a whole. prepare converts a design to dots and
 * value templates beforehand, so labels in a row that share it only need their records filled in.
 * get_header and get_label_body run the same writers but collect separate, unencoded lines. The
 * helpers at the end fill values, drop control characters and map text to UTF-8 or ISO-8859-1
 * bytes.
 */
#include "core/labels/engines/language_engine.h"

#include "utils/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// ISO-8859-1 bytes of UTF-8 text; `strict` throws on a character outside it,
// otherwise such a character becomes "?".
QByteArray encode_latin1(const std::string& text, bool strict) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t ascii_from = 0;  // start of the run of ASCII bytes not yet copied
    for (std::size_t p = 0; p < text.size();) {
        if (static_cast<unsigned char>(text[p]) < 0x80) {
            ++p;
            continue;
        }
        // Copies the pending ASCII run before the character that ends it, to keep the order. For
        // "Aé" this appends "A", then the two bytes C3 A9 become the single byte E9, and the next
        // run starts at offset 3.
        out.append(text.data() + ascii_from, static_cast<qsizetype>(p - ascii_from));
        char32_t cp = 0;
        const std::size_t len = engine_text::decode_utf8(text, p, &cp);
        if (!len) {
            if (strict) throw std::runtime_error("encoding error: the text is not valid UTF-8");
            out += '?';
            // Only one byte is skipped, so decoding resumes at the very next one and each
            // undecodable byte gives its own "?".
            ascii_from = ++p;
            continue;
        }
        if (cp >= 0x100) {
            if (strict) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
                throw std::runtime_error(std::string("encoding error: character ") + hex + " ('" +
                                         text.substr(p, len) + "') cannot be encoded in ISO-8859-1");
            }
            out += '?';
        } else {
            out += static_cast<char>(cp);
        }
        p += len;
        ascii_from = p;
    }
    out.append(text.data() + ascii_from, static_cast<qsizetype>(text.size() - ascii_from));
    return out;
}

// A position never below zero: an element centred wider than the label starts
// at its edge. A position past the right or bottom edge stays as designed; the
// printer clips it, and pulling it back would draw it over what lies there.
int not_negative(long long v) {
    return static_cast<int>(std::clamp<long long>(v, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// --- the flow ------------------------------------------------------------------

QByteArray LanguageEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi,
                                  const LabelSettings& settings) const {
    return write_program({LabelRef{&design, &record}}, false, dpi, settings);
}

QByteArray LanguageEngine::render_batch(const std::vector<LabelPair>& labels, int dpi,
                                        const LabelSettings& settings) const {
    // write_program reads labels.front(), so an empty batch must not reach it.
    if (labels.empty()) return QByteArray();
    std::vector<LabelRef> refs;
    refs.reserve(labels.size());
    for (const auto& [design, record] : labels) refs.push_back(LabelRef{&design, &record});
    return write_program(refs, true, dpi, settings);
}

QByteArray LanguageEngine::write_program(const std::vector<LabelRef>& labels, bool in_batch, int dpi,
                                         const LabelSettings& s) const {
    LineWriter w;
    w.reserve(512 * (labels.size() + 1));  // a label's program is a few hundred bytes
    // Written once, before any body: in a batch of mixed designs the first one decides the header
    // for all labels.
    write_header(w, *labels.front().design, dpi, s);
    // The labels of a batch mostly share one design: it is read again only
    // when a label's design differs from the one before.
    PreparedDesign design;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!design.is_of(*labels[i].design)) design = prepare(*labels[i].design, s, dpi);
        // Scratch space for fill_source, declared outside the call so that it lives until
        // write_body has returned.
        LabelRecord enriched;
        write_body(w, design, fill_source(*labels[i].record, enriched), dpi, s);
        write_label_end(w, in_batch, i + 1 == labels.size());
    }
    std::string program = w.take();
    // Relies on the text ending with the two bytes "\r\n" that end_line adds. The size check keeps
    // the subtraction from wrapping on a shorter program.
    if (!ends_with_line_break() && program.size() >= 2) program.resize(program.size() - 2);
    return encode(program);
}

// Adds nothing here. write_program calls it after each label; of three labels, only the one at i =
// 2 is passed as last.
void LanguageEngine::write_label_end(LineWriter& /*w*/, bool /*in_batch*/, bool /*last*/) const {}

LabelLines LanguageEngine::get_header(const LabelDesign& design, int dpi, const LabelSettings& settings) const {
    LabelLines lines;
    LineWriter w(&lines);
    write_header(w, design, dpi, settings);
    return lines;
}

// Gives one label's lines without header, ending or encoding, and prepares the design anew on each
// call.
LabelLines LanguageEngine::get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi,
                                          const LabelSettings& s) const {
    LabelLines lines;
    LineWriter w(&lines);
    LabelRecord enriched;
    write_body(w, prepare(design, s, dpi), fill_source(record, enriched), dpi, s);
    return lines;
}

void LanguageEngine::LineWriter::append(long long number) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters. to_chars writes no
    // terminator, so the length comes from its end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buf_.append(digits, static_cast<std::size_t>(end - digits));
}

void LanguageEngine::LineWriter::end_line() {
    // With a target list each line becomes an entry of its own without a line break; otherwise the
    // lines gather in buf_, separated by "\r\n".
    if (lines_) {
        lines_->push_back(buf_);
        buf_.clear();
    } else {
        buf_ += "\r\n";
    }
}

// --- the label ------------------------------------------------------------------

LanguageEngine::LabelArea LanguageEngine::label_area(const LabelDesign& design, const LabelSettings& s, int dpi) {
    const Json* design_width = design.width_mm();
    const Json* design_height = design.height_mm();
    LabelArea area;
    area.width_mm = &label_width(design, s);
    area.height_mm = &label_height(design, s);
    // A refusal names where the size came from: the design or the setting.
    const char* width_name = design_width ? "width_mm" : Settings::label_width_mm.name().c_str();
    const char* height_name = design_height ? "height_mm" : Settings::label_height_mm.name().c_str();
    // Refuses a value that is not a finite number before it is converted, so check_label_size only
    // sees real numbers.
    area.width = mm_to_dots(ElementFields::number(area.width_mm, width_name, 0), dpi);
    area.height = mm_to_dots(ElementFields::number(area.height_mm, height_name, 0), dpi);
    check_label_size(*area.width_mm, *area.height_mm, area.width, area.height, dpi);
    return area;
}

LanguageEngine::PreparedDesign LanguageEngine::prepare(const LabelDesign& design, const LabelSettings& s,
                                                       int dpi) const {
    PreparedDesign out;
    // The prepared design points into the design's JSON, here and through its elements' fields, so
    // the design must outlive it.
    out.document = &design.json();
    out.area = label_area(design, s, dpi);
    double label_width_mm = 0;
    json_read_number(*out.area.width_mm, &label_width_mm);
    const Json& elements = design.elements_json();
    out.elements.reserve(elements.size());
    try {
        for (const Json& element : elements) {
            PlacedElement p(element);
            if (!p.e.object) continue;
            // Checked before the kind, so a bad position counts as a failure even on an element of
            // unknown type that would be skipped.
            p.x = mm_to_dots(ElementFields::number(p.e.x, "x", 0), dpi);
            p.y = mm_to_dots(ElementFields::number(p.e.y, "y", 0), dpi);
            p.kind = p.e.kind();
            if (p.kind == ElementFields::Kind::Other) continue;
            if (p.kind != ElementFields::Kind::Raw) {
                // An element without a width gets the whole label width as its box.
                p.box_mm = ElementFields::number(p.e.width_mm, "width_mm", label_width_mm);
                p.centered = p.e.centered();
                if (p.kind == ElementFields::Kind::Text) p.boost = p.e.boost(technology());
            }
            if (p.e.value)
                p.value = ValueTemplate(p.e.value->is_string() ? p.e.value->get_ref<const std::string&>()
                                                               : value_text(*p.e.value));
            out.elements.push_back(std::move(p));
        }
    } catch (const std::runtime_error&) {
        // An error in an element is kept with the elements read before it instead of being thrown
        // here. A bad label size is thrown at once, because label_area runs outside the try.
        out.failure = std::current_exception();
    }
    return out;
}

int LanguageEngine::LabelArea::clamp_x(long long x) const { return not_negative(x); }

int LanguageEngine::LabelArea::clamp_y(long long y) const { return not_negative(y); }

// Maps 0..255 onto 0..max_level, rounding down: 128 with max_level 30 gives 15.06, so 15. Values
// above 255 end at max_level; negative ones and NaN fail the v > 0 test and give 0.
int LanguageEngine::scaled_darkness(double darkness, int max_level) {
    const double v = std::trunc(darkness / 255.0 * max_level);
    if (!(v > 0)) return 0;
    return v >= max_level ? max_level : static_cast<int>(v);
}

// Rounds towards minus infinity, unlike integer division: 7 gives 3 and -7 gives -4. The clamp
// keeps the cast within int, where a larger double would be undefined behaviour.
int LanguageEngine::half_floor(double a) {
    const double v = std::floor(a / 2.0);
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -2e9, 2e9));
}

// --- elements ------------------------------------------------------------------

LanguageEngine::ElementFields::ElementFields(const Json& element) {
    if (!element.is_object()) return;
    object = true;
    using Slot = const Json* ElementFields::*;
    static const std::pair<std::string_view, Slot> keys[] = {
        {"type", &ElementFields::type},
        {"x", &ElementFields::x},
        {"y", &ElementFields::y},
        {"value", &ElementFields::value},
        {"font_size_mm", &ElementFields::font_size_mm},
        {"align", &ElementFields::align},
        {"width_mm", &ElementFields::width_mm},
        {"height_mm", &ElementFields::height_mm},
        {"module_width", &ElementFields::module_width},
        {"show_text", &ElementFields::show_text},
        {"hri_font_size_mm", &ElementFields::hri_font_size_mm}};
    // The object's members in order, straight from its storage.
    for (const auto& [member, member_value] : element.get_ref<const Json::object_t&>()) {
        const std::string_view key = member;
        for (const auto& [name, slot] : keys)
            if (key == name) {
                // Stores the member's address, not a copy. Keys absent from the table are ignored.
                this->*slot = &member_value;
                break;
            }
    }
}

// A missing type means text, but a type that is no string or not an exact match, such as "Text",
// is Other, which prepare leaves out.
LanguageEngine::ElementFields::Kind LanguageEngine::ElementFields::kind() const {
    if (!type) return Kind::Text;
    if (!type->is_string()) return Kind::Other;
    const std::string_view t = type->get_ref<const std::string&>();
    if (t == "text") return Kind::Text;
    if (t == "barcode") return Kind::Barcode;
    if (t == "raw") return Kind::Raw;
    return Kind::Other;
}

bool LanguageEngine::ElementFields::centered() const {
    return align && align->is_string() && std::string_view(align->get_ref<const std::string&>()) == "center";
}

bool LanguageEngine::ElementFields::show(bool fallback) const { return show_text ? json_truthy(*show_text) : fallback; }

double LanguageEngine::ElementFields::number(const Json* v, const char* key, double fallback) {
    if (!v) return fallback;
    // A key present with JSON null is refused too; only an absent key takes the fallback. The
    // replace handler matters for the message: with the default one, dump throws its own exception
    // type on invalid UTF-8, which the runtime_error handler in prepare would not catch.
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        throw std::runtime_error(std::string("design key '") + key + "' is not a number: " +
                                 v->dump(-1, ' ', false, Json::error_handler_t::replace));
    return v->get<double>();
}

double LanguageEngine::ElementFields::boost(std::string_view tech) const {
    if (!value) return BOOST_DEFAULT_MULTIPLIER;
    if (value->is_string()) return boost_for_value(value->get_ref<const std::string&>(), tech);
    return boost_for_value(value_text(*value), tech);
}

// --- values --------------------------------------------------------------------

std::string LanguageEngine::drop_controls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // C2 leads both C1 controls and ordinary characters, so the next byte decides: C2 85 is
        // dropped whole, while C2 B0 (the degree sign) is kept. Dropping CR and LF above also
        // stops a value from breaking a program line in two.
        if (c == 0xC2 && i + 1 < text.size()) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {  // C1 control, two bytes in UTF-8
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string LanguageEngine::filled_value(const PlacedElement& element, const LabelRecord& record) {
    std::string value = raw_value(element, record);
    // Most values need no second copy, so drop_controls runs only on a suspicious byte. A mere C2
    // letter passes through it unchanged.
    const bool controls = std::any_of(value.begin(), value.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || u == 0xC2;  // 0xC2 leads a C1 control, among other letters
    });
    if (controls) return drop_controls(value);
    return value;
}

std::string LanguageEngine::trimmed_value(const PlacedElement& element, const LabelRecord& record) {
    // Trimming comes after the controls are gone, so blanks that stood behind a leading control
    // character are removed as well.
    return std::string(engine_text::trim(filled_value(element, record)));
}

std::string LanguageEngine::raw_value(const PlacedElement& element, const LabelRecord& record) {
    std::string value;
    element.value.fill(record, value);
    return value;
}

// --- encodings -----------------------------------------------------------------

QByteArray LanguageEngine::encode_utf8(const std::string& text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t valid_from = 0;  // start of the run of valid sequences not yet copied
    for (std::size_t p = 0; p < text.size();) {
        if (static_cast<unsigned char>(text[p]) < 0x80) {
            ++p;
            continue;
        }
        char32_t cp = 0;
        // Valid sequences just extend the current run, which is copied in one piece. An
        // undecodable byte ends the run and becomes "?", so the bytes 41 FF 42 come out as "A?B".
        const std::size_t len = engine_text::decode_utf8(text, p, &cp);
        if (len) {
            p += len;
            continue;
        }
        out.append(text.data() + valid_from, static_cast<qsizetype>(p - valid_from));
        out += '?';
        valid_from = ++p;
    }
    out.append(text.data() + valid_from, static_cast<qsizetype>(text.size() - valid_from));
    return out;
}

QByteArray LanguageEngine::encode_latin1_replace(const std::string& text) { return encode_latin1(text, false); }

// Throws std::runtime_error where the variant above writes "?", for example on the euro sign,
// U+20AC.
QByteArray LanguageEngine::encode_latin1_strict(const std::string& text) { return encode_latin1(text, true); }
