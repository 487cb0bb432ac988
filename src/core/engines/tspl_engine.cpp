#include "core/engines/tspl_engine.h"

#include <cmath>

namespace {

inline std::string num(int v) { return std::to_string(v); }

int floor_half(double a) {
    const double v = std::floor(a / 2.0);
    if (std::isnan(v)) return 0;
    if (v >= 2e9) return 2000000000;
    if (v <= -2e9) return -2000000000;
    return static_cast<int>(v);
}

// The larger of 1 and trunc(size / divisor).
int factor(double size, double divisor) {
    const double v = std::trunc(size / divisor);
    if (!(v > 1)) return 1;
    return v >= 1e9 ? 1000000000 : static_cast<int>(v);
}

}  // namespace

std::string TSPLEngine::quoted(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += "\\[\"]";
        else
            out += c;
    }
    out += '"';
    return out;
}

LabelLines TSPLEngine::_get_header(const LabelDesign& design, int /*dpi*/) const {
    LabelLines lines;
    lines.reserve(8);
    lines.push_back("SIZE " + value_text(label_width(design)) + " mm," + value_text(label_height(design)) + " mm");
    lines.emplace_back("GAP 3 mm,0");
    lines.push_back("SPEED " + speed_text());
    lines.push_back("OFFSET " + number_text(NATIVE_Y_OFFSET_MM) + " mm,0");
    lines.push_back("DENSITY " + num(scaled_darkness(15)));
    lines.emplace_back("DIRECTION 0");
    lines.emplace_back("CODEPAGE 1254");
    lines.emplace_back("CLS");
    return lines;
}

LabelLines TSPLEngine::_get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    LabelLines lines;
    const Json& elements = design.elements_json();
    lines.reserve(elements.size() + 2);
    const bool fold = folding_enabled();
    const Json width = label_width(design);
    static const Json zero = 0;

    for (const Json& ej : elements) {
        const DesignElement e(ej);
        if (!e.is_object()) continue;
        const std::string type = e.type();
        const Json* xj = e.find("x");
        const Json* yj = e.find("y");
        const int x = _mm_to_dots(xj ? *xj : zero, dpi);
        const int y = _mm_to_dots(yj ? *yj : zero, dpi);
        const Json* ew = e.find("width_mm");
        double box_mm = 0;
        if (!json_read_number(ew ? *ew : width, &box_mm)) box_mm = 0;

        if (type == "text") {
            std::string value = filled_value(e, record);
            if (fold) value = normalize_turkish(value);
            const double size = e.number("font_size_mm", 3) * _get_element_boost(e, "tspl");
            int tx = x;
            if (e.centered()) tx += _calculate_center_x(value, size, box_mm, dpi, DEFAULT_CHAR_WIDTH_RATIO);
            const std::string n = num(factor(size, 1.5));
            lines.push_back("TEXT " + num(tx) + "," + num(y) + ",\"ROMAN.TTF\",0," + n + "," + n + "," + quoted(value));
        } else if (type == "barcode") {
            const std::string value = filled_value(e, record);
            const int h = _mm_to_dots(e.number("height_mm", 10), dpi);
            const Json* mwj = e.find("module_width");
            const double mw = e.number("module_width", 2);
            const std::string mw_text = mwj ? number_text(*mwj) : std::string("2");
            int bx = x;
            if (e.centered()) bx = floor_half(_mm_to_dots(ew ? *ew : width, dpi) - code128_width_estimate(value, mw));
            const std::string data = quoted(value);
            lines.push_back("BARCODE " + num(bx) + "," + num(y) + ",\"128\"," + num(h) + ",0,0," + mw_text + "," +
                            mw_text + "," + data);
            if (e.flag("show_text", true)) {
                const int ty = y + h + 2;
                const double s = e.number("hri_font_size_mm", 2.0);
                const std::string n = num(factor(s, 2.0));
                int tx = x;
                if (e.centered()) tx += _calculate_center_x(value, s, box_mm, dpi, DEFAULT_CHAR_WIDTH_RATIO);
                lines.push_back("TEXT " + num(tx) + "," + num(ty) + ",\"1\",0," + n + "," + n + "," + data);
            }
        } else if (type == "raw") {
            // Raw elements exist to pass commands: written as filled, unchanged.
            const Json* v = e.find("value");
            lines.push_back(v ? _apply_mapping(*v, record) : std::string());
        }
    }
    return lines;
}

QByteArray TSPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    std::string out;
    out.reserve(640);
    append_lines(out, _get_header(design, dpi));
    append_lines(out, _get_label_body(design, record, dpi));
    out += "PRINT 1,1\r\n";
    return encode_latin1_replace(out);
}

QByteArray TSPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    std::string out;
    out.reserve(labels.size() * 400 + 160);
    append_lines(out, _get_header(labels.front().first, dpi));
    for (const auto& [design, record] : labels) {
        append_lines(out, _get_label_body(design, record, dpi));
        out += "PRINT 1,1\r\nCLS\r\n";
    }
    return encode_latin1_replace(out);
}
