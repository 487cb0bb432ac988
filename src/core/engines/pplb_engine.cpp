#include "core/engines/pplb_engine.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

inline std::string num(int v) { return std::to_string(v); }

const char* text_font(double size) {
    if (size < 2.0) return "1";
    if (size < 3.2) return "2";
    if (size < 5.5) return "3";
    return "5";
}

const char* hri_font(double size) {
    if (size < 1.5) return "1";
    if (size < 2.8) return "2";
    if (size < 4.0) return "3";
    if (size < 5.0) return "4";
    return "5";
}

// trunc(module_width) limited to 1..4.
int module_dots(double module_width) {
    const double t = std::trunc(module_width);
    if (!(t >= 1)) return 1;
    return t >= 4 ? 4 : static_cast<int>(t);
}

}  // namespace

std::string PPLBEngine::quoted(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string PPLBEngine::readable_text(const std::string& value) {
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out;
        out.reserve(value.size());
        for (char c : value) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '_') out += c;
        }
        return out;
    }
    const QString s = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char32_t cp = s.at(i).isHighSurrogate() && i + 1 < s.size()
                                ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1))
                                : s.at(i).unicode();
        const qsizetype len = cp > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(cp) || cp == U'_') out += s.mid(i, len);
        i += len - 1;
    }
    const QByteArray utf8 = out.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

LabelLines PPLBEngine::_get_header(const LabelDesign& design, int dpi) const {
    LabelLines lines;
    lines.reserve(5);
    lines.push_back("D" + num(scaled_darkness(15)));
    lines.push_back("q" + num(_mm_to_dots(label_width(design), dpi)));
    lines.push_back("Q" + num(_mm_to_dots(label_height(design), dpi) - 4) + ",24");
    lines.push_back("S" + speed_text());
    lines.emplace_back("ZB");
    return lines;
}

LabelLines PPLBEngine::_get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    LabelLines lines;
    const Json& elements = design.elements_json();
    lines.reserve(elements.size() + 3);
    lines.emplace_back("N");
    const bool fold = folding_enabled();
    const Json width = label_width(design);
    const int y_offset = _mm_to_dots(NATIVE_Y_OFFSET_MM, dpi);
    static const Json zero = 0;

    for (const Json& ej : elements) {
        const DesignElement e(ej);
        if (!e.is_object()) continue;
        const std::string type = e.type();
        if (type != "text" && type != "barcode") continue;
        const Json* xj = e.find("x");
        const Json* yj = e.find("y");
        const int x = _mm_to_dots(xj ? *xj : zero, dpi);
        const int y = _mm_to_dots(yj ? *yj : zero, dpi) + y_offset;
        const Json* ew = e.find("width_mm");
        double box_mm = 0;
        if (!json_read_number(ew ? *ew : width, &box_mm)) box_mm = 0;

        if (type == "text") {
            std::string value(engine_text::trim(filled_value(e, record)));
            if (value.empty()) continue;
            if (fold) value = normalize_turkish(value);
            const double size = e.number("font_size_mm", 3) * _get_element_boost(e, "pplb");
            const int tx = e.centered() ? _calculate_center_x(value, size, box_mm, dpi, 0.8) : x;
            lines.push_back("A" + num(tx) + "," + num(y) + ",0," + text_font(size) + ",1,1,N," + quoted(value));
        } else {
            const std::string value(engine_text::trim(filled_value(e, record)));
            if (value.empty()) continue;
            const std::string t = readable_text(value);
            const int h = _mm_to_dots(e.number("height_mm", 10), dpi);
            const int m = module_dots(e.number("module_width", 3));
            int bx = x;
            if (e.centered()) {
                const double v =
                    std::floor((_mm_to_dots(ew ? *ew : width, dpi) - code128_width_estimate(value, m)) / 2.0);
                bx = v > 0 ? (v >= 2e9 ? 2000000000 : static_cast<int>(v)) : 0;
            }
            const std::string ms = num(m);
            lines.push_back("B" + num(bx) + "," + num(y) + ",0,1," + ms + "," + ms + "," + num(h) + ",N," +
                            quoted(value));
            if (e.flag("show_text", true)) {
                const int ty = y + h + 2;
                const double s = e.number("hri_font_size_mm", 3.0);
                const int tx = e.centered() ? _calculate_center_x(t, s, box_mm, dpi, 0.8) : bx;
                lines.push_back("A" + num(tx) + "," + num(ty) + ",0," + hri_font(s) + ",1,1,N," + quoted(t));
            }
        }
    }
    lines.emplace_back("P1");
    return lines;
}

QByteArray PPLBEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    std::string out;
    out.reserve(512);
    append_lines(out, _get_header(design, dpi));
    append_lines(out, _get_label_body(design, record, dpi));
    return encode_latin1_replace(out);
}

QByteArray PPLBEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    std::string out;
    out.reserve(labels.size() * 300 + 64);
    append_lines(out, _get_header(labels.front().first, dpi));
    for (const auto& [design, record] : labels) append_lines(out, _get_label_body(design, record, dpi));
    return encode_latin1_replace(out);
}
