/*
 * Holds a label design as a JSON document that is not changed after construction, and reads its
 * elements with fallbacks for absent keys. Text is first scanned for too many elements, then
 * parsed, and the constructor checks the finished document again. Accessors return pointers and
 * references into that document, so they must not outlive it. The free functions turn JSON values
 * into text, truth values and numbers under one set of rules.
 */
#include "core/labels/label_design.h"
#include "core/labels/design_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// A static array, so that elements_json can return a reference that stays valid when the document
// has no list of its own.
const Json& empty_array() {
    static const Json a = Json::array();
    return a;
}

}  // namespace

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, e.g. "4.5e+01", then laid
    // out as plain decimals from 1e-4 up to 1e16 and in exponent form outside.
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no closing
    // zero, hence the string is built from the end pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    // The digits without sign and point, "45" for 4.5e+01; with the exponent they are all that the
    // layouts below need.
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exp = std::atoi(sci.c_str() + e + 1);
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        const int a = std::abs(exp);
        // The exponent has at least two digits: 1e-5 is written as 1e-05.
        if (a < 10) out += '0';
        out += std::to_string(a);
        return out;
    }
    if (exp < 0) {
        out += "0.";
        // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the point
        // and the 5.
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
        return out;
    }
    // Digits before the point. 100 has the digit "1" and exponent 2, so two zeros are added and
    // the result is "100.0"; 5.68 has one such digit and is split into 5 and 68. A double always
    // shows a fractional part.
    const std::size_t int_len = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
    }
    return out;
}

std::string number_text(const Json& number) {
    // Must come before the integer test, which is true for unsigned numbers too; a value above the
    // signed 64-bit range would otherwise come out negative.
    if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
    if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
    if (number.is_number_float()) return number_text(number.get<double>());
    // value_text sends only numbers back here, so the two functions cannot call each other
    // endlessly.
    return value_text(number);
}

std::string value_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return value.get_ref<const std::string&>();
        case Json::value_t::null: return {};
        case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return number_text(value);
        // Arrays and objects become compact JSON. The replace handler substitutes invalid UTF-8,
        // where the default one would throw.
        default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        // Any text that is not empty counts as true, "0" and "false" included.
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return false;
    }
}

// Accepts a number or a text that is wholly a number, with white space around it allowed. On
// false, *out is left untouched.
bool json_read_number(const Json& value, double* out) {
    if (value.is_number()) {
        *out = value.get<double>();
        return true;
    }
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b == e) return false;
    std::size_t start = b;
    if (s[start] == '+') ++start;  // from_chars does not take a leading plus
    // A minus is refused only after a plus was skipped: "-5" passes and "+-5" does not.
    if (start == e || (s[start] == '-' && start != b)) return false;
    double v = 0;
    auto res = std::from_chars(s.data() + start, s.data() + e, v);
    // Everything up to the end must be used, so "4,5" and "12mm" fail, as does a number too large
    // for a double.
    if (res.ec != std::errc() || res.ptr != s.data() + e) return false;
    *out = v;
    return true;
}

// ---------------------------------------------------------------------------

const Json* DesignElement::find(const char* key) const {
    // An element that is not an object behaves as one without keys, so the readers below return
    // their fallbacks.
    if (!j_->is_object()) return nullptr;
    auto it = j_->find(key);
    return it == j_->end() ? nullptr : &*it;
}

std::string DesignElement::type() const {
    const Json* v = find("type");
    if (!v) return "text";
    // Only a missing type means "text"; one that is not a string gives an empty name.
    return v->is_string() ? v->get<std::string>() : std::string();
}

std::string DesignElement::text(const char* key, const std::string& fallback) const {
    const Json* v = find(key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

double DesignElement::number(const char* key, double fallback) const {
    const Json* v = find(key);
    if (!v) return fallback;
    // The fallback is for an absent key alone. A stored null or a text such as "4.5" throws,
    // although json_read_number would accept that text.
    if (!v->is_number())
        throw std::runtime_error(std::string("design element key '") + key + "' is not a number: " +
                                 v->dump(-1, ' ', false, Json::error_handler_t::replace));
    return v->get<double>();
}

bool DesignElement::flag(const char* key, bool fallback) const {
    const Json* v = find(key);
    return v ? json_truthy(*v) : fallback;
}

bool DesignElement::centered() const {
    const Json* v = find("align");
    return v && v->is_string() && v->get_ref<const std::string&>() == "center";
}

// ---------------------------------------------------------------------------

LabelDesign::LabelDesign() : doc_(std::make_shared<const Json>(Json::object())) {}

namespace {

std::string too_many_elements_text() {
    // Taken from the constant, so the message and the check cannot disagree. The Turkish ending
    // 'den depends on how the number is spoken, so another limit may need another ending.
    const std::string max = std::to_string(MAX_DESIGN_ELEMENTS);
    return "Tasarım çok büyük: " + max + "'den fazla öğe var; bir etiket tasarımında en fazla " + max +
           " öğe olabilir.";
}

// Counts the items of the top-level "elements" array while the text is read,
// building nothing, and stops reading at the first item too many.
class ElementCounter : public nlohmann::json_sax<Json> {
public:
    bool too_many = false;

    bool null() override { return item(); }
    bool boolean(bool) override { return item(); }
    bool number_integer(number_integer_t) override { return item(); }
    bool number_unsigned(number_unsigned_t) override { return item(); }
    bool number_float(number_float_t, const string_t&) override { return item(); }
    bool string(string_t&) override { return item(); }
    bool binary(binary_t&) override { return item(); }
    bool start_object(std::size_t) override {
        if (!item()) return false;
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Only a key of the outermost object counts; an "elements" key inside an element lies
        // deeper and is ignored.
        elements_next_ = depth_ == 1 && name == "elements";
        return true;
    }
    bool start_array(std::size_t) override {
        // Copied before item() clears the flag.
        const bool elements = elements_next_;
        if (!item()) return false;
        ++depth_;
        if (elements) {
            // Items are counted at the depth just inside this array. In {"elements":[1,{"x":2}]}
            // that is depth 2: the 1 and the object count, the 2 at depth 3 does not.
            items_depth_ = depth_;
            count_ = 0;
        }
        return true;
    }
    bool end_array() override {
        // Leaving the elements array stops the counting, so later arrays at the same depth are not
        // added.
        if (depth_ == items_depth_) items_depth_ = -1;
        --depth_;
        return true;
    }
    // Stops the scan on broken text without setting too_many; LabelDesign::parse gets the syntax
    // error from the real parser afterwards.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value starts: one more item when it starts right inside the elements array.
    bool item() {
        // Whatever value follows the key uses up the flag. If it stayed set, an array nested in
        // the elements array would take over the count.
        elements_next_ = false;
        // Exactly MAX_DESIGN_ELEMENTS items pass; returning false on the next one makes the parser
        // stop reading.
        if (depth_ == items_depth_ && ++count_ > MAX_DESIGN_ELEMENTS) {
            too_many = true;
            return false;
        }
        return true;
    }

    int depth_ = 0;
    // No array is being counted while this is -1, a depth that is never reached in well-formed
    // nesting.
    int items_depth_ = -1;
    bool elements_next_ = false;
    std::size_t count_ = 0;
};

}  // namespace

std::optional<std::string> design_size_problem(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    const auto it = document.find("elements");
    // A document without an elements array has no size problem, which agrees with elements_json
    // treating it as empty.
    if (it == document.end() || !it->is_array() || it->size() <= MAX_DESIGN_ELEMENTS) return std::nullopt;
    return too_many_elements_text();
}

std::optional<std::string> design_text_size_problem(std::string_view text) {
    ElementCounter counter;
    Json::sax_parse(text.begin(), text.end(), &counter, nlohmann::detail::input_format_t::json, false);
    if (counter.too_many) return too_many_elements_text();
    return std::nullopt;
}

LabelDesign::LabelDesign(Json document) {
    if (!document.is_object()) throw std::runtime_error("label design is not a JSON object");
    // Checked here as well because documents also arrive ready-made, from fallback_design and
    // sorted_by_y, without passing through parse.
    if (auto problem = design_size_problem(document)) throw DesignTooLarge(*problem);
    doc_ = std::make_shared<const Json>(std::move(document));
}

LabelDesign LabelDesign::parse(const std::string& text) {
    // Comes before parsing, so an oversized design is refused before its tree is built in memory.
    if (auto problem = design_text_size_problem(text)) throw DesignTooLarge(*problem);
    Json doc;
    std::string error;
    if (!json_io::parse(text, &doc, &error)) throw std::runtime_error("label design is not valid JSON: " + error);
    return LabelDesign(std::move(doc));
}

const Json* LabelDesign::width_mm() const {
    auto it = doc_->find("width_mm");
    // A null size counts as absent, unlike a null number in an element. The type is not checked
    // here, so the caller may get a text.
    return it == doc_->end() || it->is_null() ? nullptr : &*it;
}

const Json* LabelDesign::height_mm() const {
    auto it = doc_->find("height_mm");
    return it == doc_->end() || it->is_null() ? nullptr : &*it;
}

const Json& LabelDesign::elements_json() const {
    auto it = doc_->find("elements");
    return it != doc_->end() && it->is_array() ? *it : empty_array();
}

std::vector<DesignElement> LabelDesign::elements() const {
    const Json& arr = elements_json();
    std::vector<DesignElement> out;
    out.reserve(arr.size());
    for (const Json& e : arr) out.emplace_back(e);
    return out;
}

double LabelDesign::sort_key_y(const Json& element) {
    // Elements without a y, or that are not objects, sort as if at 0; a y that is present but not
    // a number throws.
    if (!element.is_object()) return 0.0;
    auto it = element.find("y");
    if (it == element.end()) return 0.0;
    if (!it->is_number())
        throw std::runtime_error("design element y is not a number: " +
                                 it->dump(-1, ' ', false, Json::error_handler_t::replace));
    return it->get<double>();
}

LabelDesign LabelDesign::sorted_by_y() const {
    const Json& arr = elements_json();
    std::vector<std::pair<double, const Json*>> keyed;
    keyed.reserve(arr.size());
    // The pointers refer to this design's own document, which stays unchanged while the copy below
    // is rearranged.
    for (const Json& e : arr) keyed.emplace_back(sort_key_y(e), &e);
    // Stable, so elements with the same y keep their order: y values 5, 1, 5 become 1, then the
    // first 5, then the second.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json doc = *doc_;
    // A document without an elements array is passed on as it is, without gaining an empty one.
    if (doc.contains("elements") && doc["elements"].is_array()) {
        Json sorted = Json::array();
        for (const auto& k : keyed) sorted.push_back(*k.second);
        doc["elements"] = std::move(sorted);
    }
    return LabelDesign(std::move(doc));
}
