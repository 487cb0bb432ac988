#include "core/engines/zpl_engine.h"

#include <cmath>

namespace {

// Module width rounded half to even, at least 1.
int module_dots(double module_width) {
    const double r = std::nearbyint(module_width);
    if (!(r >= 1)) return 1;
    return r >= 1e9 ? 1000000000 : static_cast<int>(r);
}

// floor(a / 2) for the centred barcode x (may be negative).
int half_floor(double a) {
    const double v = std::floor(a / 2.0);
    if (std::isnan(v)) return 0;
    if (v >= 2e9) return 2000000000;
    if (v <= -2e9) return -2000000000;
    return static_cast<int>(v);
}

inline std::string num(int v) { return std::to_string(v); }

}  // namespace

std::string ZPLEngine::field_data(const std::string& value) {
    if (value.find_first_of("^~") == std::string::npos) return "^FD" + value;
    std::string out = "^FH^FD";
    out.reserve(value.size() + 16);
    for (char c : value) {
        switch (c) {
            case '^': out += "_5E"; break;
            case '~': out += "_7E"; break;
            case '_': out += "_5F"; break;
            default: out += c;
        }
    }
    return out;
}

LabelLines ZPLEngine::_get_header(const LabelDesign& design, int dpi) const {
    LabelLines lines;
    lines.reserve(8);
    lines.emplace_back("^XA");
    lines.emplace_back("^PON");
    lines.push_back("^PW" + num(_mm_to_dots(label_width(design), dpi) - 4));
    lines.push_back("^LL" + num(_mm_to_dots(label_height(design), dpi) - 4));
    lines.push_back("^LT" + num(_mm_to_dots(NATIVE_Y_OFFSET_MM + 1.5, dpi)));
    lines.push_back("^PR" + speed_text());
    lines.push_back("^MD" + num(scaled_darkness(30)));
    lines.emplace_back("^CI28");
    return lines;
}

LabelLines ZPLEngine::_get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const {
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
        const Json& box = ew ? *ew : width;

        if (type == "text") {
            std::string value = filled_value(e, record);
            if (fold) value = normalize_turkish(value);
            const double size = e.number("font_size_mm", 3) * _get_element_boost(e, "zpl");
            const std::string h = num(_mm_to_dots(size, dpi));
            std::string line = "^FO" + num(x) + "," + num(y) + "^A0N," + h + "," + h;
            if (e.centered()) {
                line += "^FB" + num(_mm_to_dots(box, dpi)) + ",1,0,C,0" + field_data(value) + "\\&^FS";
            } else {
                line += field_data(value) + "^FS";
            }
            lines.push_back(std::move(line));
        } else if (type == "barcode") {
            std::string value = filled_value(e, record);
            if (fold) value = normalize_turkish(value);
            const int h = _mm_to_dots(e.number("height_mm", 10), dpi);
            const int m = module_dots(e.number("module_width", 2));
            int bx = x;
            if (e.centered())
                bx = half_floor(_mm_to_dots(width, dpi) - code128_width_estimate(value, m));
            const std::string data = field_data(value);
            lines.push_back("^FO" + num(bx) + "," + num(y) + "^BY" + num(m) + ",2^BCN," + num(h) + ",N,N,N,A" + data +
                            "^FS");
            if (e.flag("show_text", true)) {
                const int ty = y + h + 2;
                const std::string sz = num(_mm_to_dots(e.number("hri_font_size_mm", 2.0), dpi));
                if (e.centered()) {
                    lines.push_back("^FO0," + num(ty) + "^A0N," + sz + "," + sz + "^FB" + num(_mm_to_dots(box, dpi)) +
                                    ",1,0,C,0" + data + "\\&^FS");
                } else {
                    lines.push_back("^FO" + num(x) + "," + num(ty) + "^A0N," + sz + "," + sz + data + "^FS");
                }
            }
        } else if (type == "raw") {
            // Raw elements exist to pass commands: written as filled, unchanged.
            const Json* v = e.find("value");
            lines.push_back(v ? _apply_mapping(*v, record) : std::string());
        }
    }
    return lines;
}

QByteArray ZPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    LabelLines lines = _get_header(design, dpi);
    LabelLines body = _get_label_body(design, record, dpi);
    lines.insert(lines.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    lines.emplace_back("^XZ");
    return encode_utf8(join_lines(lines, false));
}

QByteArray ZPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    std::string out;
    out.reserve(labels.size() * 600 + 128);
    append_lines(out, _get_header(labels.front().first, dpi));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        append_lines(out, _get_label_body(labels[i].first, labels[i].second, dpi));
        out += "^XZ";
        if (i + 1 < labels.size()) out += "\r\n^XA\r\n";
    }
    return encode_utf8(out);
}
