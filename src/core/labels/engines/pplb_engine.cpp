/*
 * Turns a prepared design and a record into PPLB commands: the header sets up the printer, then
 * the body writes one block of text and barcode lines. A value is filled and trimmed first, then
 * measured for centring, and quoted only when its line is written, so escape characters never
 * count in the estimate. The body writes its own closing P1, where TSPL and ZPL close a label in
 * write_label_end.
 */
#include "core/labels/engines/pplb_engine.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace {

// Takes the boosted size in millimetres: 1.8 mm with a boost of 1.2 is 2.16, which gives font "2".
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
    // Written as a negated test so that NaN also ends at 1; 2.9 gives 2.
    if (!(t >= 1)) return 1;
    return t >= 4 ? 4 : static_cast<int>(t);
}

}  // namespace

void PPLBEngine::append_quoted(std::string& out, std::string_view value) {
    out += '"';
    // Runs without a double quote or a backslash are copied whole.
    for (std::size_t from = 0; from <= value.size();) {
        const auto is_special = [](char c) { return c == '"' || c == '\\'; };
        const std::size_t special =
            static_cast<std::size_t>(std::find_if(value.begin() + from, value.end(), is_special) - value.begin());
        out.append(value.substr(from, special - from));
        if (special < value.size()) {
            out += '\\';
            out += value[special];
        }
        // Steps over the escaped character. With a"b the first round copies a and writes \", the
        // second copies b, and from becomes 4, past the size of 3, which ends the loop.
        from = special + 1;
    }
    out += '"';
}

std::string PPLBEngine::readable_text(const std::string& value) {
    std::string out;
    for (std::size_t p = 0; p < value.size();) {
        char32_t cp = 0;
        const std::size_t len = engine_text::decode_utf8(value, p, &cp);
        if (!len) {  // not UTF-8: no letter
            // Moves one byte on, so reading picks up again at the next valid sequence.
            ++p;
            continue;
        }
        // The caption can be shorter than the encoded value: "A-12_b" is shown as "A12_b", while
        // the bars keep the hyphen.
        if (QChar::isLetterOrNumber(cp) || cp == U'_') out.append(value, p, len);
        p += len;
    }
    return out;
}

void PPLBEngine::write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const {
    const LabelArea area = label_area(design, s, dpi);
    w.line("D", scaled_darkness(s.darkness, 15));
    w.line("q", area.width);
    w.line("Q", area.height - 4, ",24");
    w.line("S", value_text(s.speed));
    w.line("ZB");
}

void PPLBEngine::write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                            const LabelSettings& s) const {
    const LabelArea& area = design.area;
    const int y_offset = mm_to_dots(NATIVE_Y_OFFSET_MM, dpi);
    // A{x},{y},0,{font},1,1,N,"{text}": texts and barcode captions alike.
    auto text_line = [&](long long x, long long y, const char* font, const std::string& text) {
        w.line("A", area.clamp_x(x), ",", area.clamp_y(y), ",0,", font, ",1,1,N,", Escaped{text, append_quoted});
    };
    w.line("N");
    for_each_element(w, design, record, false, [&](const PlacedElement& p) {
        const ElementFields& e = p.e;
        std::string value = trimmed_value(p, record);
        // A value of nothing but white space leaves no line at all, neither bars nor caption.
        if (value.empty()) return;
        const long long y = static_cast<long long>(p.y) + y_offset;
        if (p.kind == ElementFields::Kind::Text) {
            // Only texts are folded; a barcode encodes its value as filled.
            if (s.fold_turkish) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * p.boost;
            // A centred text is placed by the estimate alone, without the element's x.
            const long long tx = p.centered ? calculate_center_x(value, size, p.box_mm, dpi, 0.8) : p.x;
            text_line(tx, y, text_font(size), value);
            return;
        }
        const int h = mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
        const int m = module_dots(ElementFields::number(e.module_width, "module_width", 3));
        const bool centered = p.centered;
        // Bars estimated wider than their box give a negative x, which the clamp raises to 0. The
        // limited value is kept because a caption that is not centred starts at the same x.
        const int bx = area.clamp_x(
            centered ? half_floor(mm_to_dots(p.box_mm, dpi) - code128_width_estimate(value, m)) : p.x);
        w.line("B", bx, ",", area.clamp_y(y), ",0,1,", m, ",", m, ",", h, ",N,", Escaped{value, append_quoted});
        if (e.show(true)) {
            const std::string t = readable_text(value);
            const double hri = ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 3.0);
            // Centred anew from its own text and size, since the caption's width differs from that
            // of the bars.
            const long long tx = centered ? calculate_center_x(t, hri, p.box_mm, dpi, 0.8) : bx;
            text_line(tx, y + h + 2, hri_font(hri), t);
        }
    });
    w.line("P1");
}
