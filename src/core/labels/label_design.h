#pragma once

#include "utils/json.h"

#include <memory>
#include <string>
#include <vector>

// Text of a JSON number as it is written into a printer stream or a caption:
// an integer as decimal digits ("45"); a real as the shortest text that reads
// back to the same double, with at least one fractional digit ("45.0", "2.5"),
// and in exponent form below 1e-4 and from 1e16 on ("1e-05", "1e+16").
std::string number_text(double value);
std::string number_text(const Json& number);  // integer or real kept apart

// Text of any JSON value as the engines write it: strings as they are, numbers
// in number text form, booleans "True"/"False", null as "", arrays and objects
// as compact JSON.
std::string value_text(const Json& value);

// Whether a JSON value counts as set: null, false, 0, 0.0, "", [] and {} do not.
bool json_truthy(const Json& value);

// A JSON number, or a string holding nothing but a decimal number (surrounding
// white space allowed), as a double; false otherwise.
bool json_read_number(const Json& value, double* out);

// A read-only view of one element of a label design. It points into the
// design's document and is valid as long as that design (or a copy) lives.
class DesignElement {
public:
    explicit DesignElement(const Json& object) : j_(&object) {}

    const Json& json() const { return *j_; }
    bool is_object() const { return j_->is_object(); }

    // The value under key, nullptr when absent (or the element is no object).
    const Json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    // "text" when absent; the text of a string value; "" for any other kind.
    std::string type() const;
    // The string under key, `fallback` when absent or not a string.
    std::string text(const char* key, const std::string& fallback = {}) const;
    // The number under key, `fallback` when absent. Throws std::runtime_error
    // when the key holds something that is not a number (including null):
    // a size key that is not a number makes the render fail.
    double number(const char* key, double fallback) const;
    // The truthiness of the value under key, `fallback` when absent.
    bool flag(const char* key, bool fallback) const;
    // True when `align` is the string "center".
    bool centered() const;

private:
    const Json* j_;
};

// A label design: a JSON object with width_mm, height_mm and elements. The
// document is shared and immutable, so copies are cheap; integers and reals
// stay apart and the key order is kept.
class LabelDesign {
public:
    LabelDesign();  // an empty design ({})
    // Throws std::runtime_error when `document` is not a JSON object.
    explicit LabelDesign(Json document);

    // Parses UTF-8 design text; throws std::runtime_error with a readable
    // message when it is not JSON or not an object.
    static LabelDesign parse(const std::string& text);

    const Json& json() const { return *doc_; }

    // width_mm / height_mm of the design, nullptr when absent or null.
    const Json* width_mm() const;
    const Json* height_mm() const;

    // The elements array (an empty array when absent or not an array).
    const Json& elements_json() const;
    std::size_t element_count() const { return elements_json().size(); }
    DesignElement element(std::size_t index) const { return DesignElement(elements_json()[index]); }
    std::vector<DesignElement> elements() const;

    // A copy with the elements stably sorted by ascending y (0 when absent).
    // Throws std::runtime_error when an element's y is present but not a number.
    LabelDesign sorted_by_y() const;

    // Numeric y of an element used by the sort (0 when absent or no object; throws
    // std::runtime_error when present but not a number).
    static double sort_key_y(const Json& element);

private:
    std::shared_ptr<const Json> doc_;
};
