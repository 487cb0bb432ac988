#pragma once

#include "utils/json.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// How large a label design may be. A label holds a few dozen elements at most;
// the work and memory of a render grow with the count, so a design far beyond
// any label is refused when it is read (LabelDesign throws DesignTooLarge),
// before anything is drawn.
constexpr std::size_t MAX_DESIGN_ELEMENTS = 500;

// Thrown when a design has more than MAX_DESIGN_ELEMENTS elements.
class DesignTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Turkish reason a design is refused for its size, or none: of a parsed
// document, or of design text, which is only scanned (the scan stops at the
// first element too many), so a huge text is refused without being built.
std::optional<std::string> design_size_problem(const Json& document);
std::optional<std::string> design_text_size_problem(std::string_view text);
