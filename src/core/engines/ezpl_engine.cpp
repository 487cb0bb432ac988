#include "core/engines/ezpl_engine.h"

#include <cmath>

namespace {

inline std::string num(int v) { return std::to_string(v); }

const char* text_font(double size) {
    if (size < 2.5) return "AA";
    if (size < 3.5) return "AB";
    if (size < 5.0) return "AD";
    return "AC";
}

}  // namespace

LabelLines EZPLEngine::_get_header(const LabelDesign& /*design*/, int /*dpi*/) const {
    LabelLines lines;
    lines.reserve(2);
    lines.push_back("S" + speed_text());
    lines.push_back("H" + num(scaled_darkness(19)));
    return lines;
}

LabelLines EZPLEngine::_get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    LabelLines lines;
    const Json& elements = design.elements_json();
    lines.reserve(elements.size() + 2);
    lines.emplace_back("^L");
    const bool fold = folding_enabled();
    const Json width = label_width(design);

    for (const Json& ej : elements) {
        const DesignElement e(ej);
        if (!e.is_object()) continue;
        // x and y must be numbers here: this language has no fallback for them.
        const int x = _mm_to_dots(e.number("x", 0), dpi);
        const int y = _mm_to_dots(e.number("y", 0) + NATIVE_Y_OFFSET_MM, dpi);
        const std::string type = e.type();

        if (type == "text") {
            std::string value(engine_text::trim(filled_value(e, record)));
            if (value.empty()) continue;
            if (fold) value = normalize_turkish(value);
            const double size = e.number("font_size_mm", 3) * _get_element_boost(e, "ezpl");
            lines.push_back(std::string(text_font(size)) + "," + num(x) + "," + num(y) + ",1,1,0,0," + value);
        } else if (type == "barcode") {
            const std::string value(engine_text::trim(filled_value(e, record)));
            if (value.empty()) continue;
            const int h = _mm_to_dots(e.number("height_mm", 5), dpi);
            int bx = x;
            if (e.centered()) {
                const double v = std::floor((_mm_to_dots(width, dpi) - code128_width_estimate(value, 2)) / 2.0);
                bx = v > 0 ? (v >= 2e9 ? 2000000000 : static_cast<int>(v)) : 0;
            }
            lines.push_back("BE," + num(bx) + "," + num(y) + ",2,2," + num(h) + ",0,0," + value);
        }
    }
    lines.emplace_back("E");
    return lines;
}

QByteArray EZPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    std::string out;
    out.reserve(320);
    append_lines(out, _get_header(design, dpi));
    append_lines(out, _get_label_body(design, record, dpi));
    return encode_latin1_strict(out);
}

QByteArray EZPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    std::string out;
    out.reserve(labels.size() * 200 + 32);
    append_lines(out, _get_header(labels.front().first, dpi));
    for (const auto& [design, record] : labels) append_lines(out, _get_label_body(design, record, dpi));
    return encode_latin1_strict(out);
}
