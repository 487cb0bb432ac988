/*
 * Writes ZPL II formats: the header opens the first one with ^XA and sets up the printer, the body
 * adds a field per element, and write_label_end closes the format with ^XZ. Text and barcode
 * values go through append_field_data, while raw elements are written as they are, because they
 * carry commands. The ^CI28 in the header and the UTF-8 of encode belong together; changing one
 * alone would garble letters outside ASCII.
 */
#include "core/labels/engines/zpl_engine.h"

#include <algorithm>
#include <cmath>

namespace {

// Module width rounded half to even, at least 1.
int module_dots(double module_width) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(module_width);
    if (!(r >= 1)) return 1;
    return r >= 1e9 ? 1000000000 : static_cast<int>(r);
}

}  // namespace

void ZPLEngine::append_field_data(std::string& out, std::string_view value) {
    const bool plain = std::none_of(value.begin(), value.end(), [](char c) { return c == '^' || c == '~'; });
    if (plain) {
        out += "^FD";
        out += value;
        return;
    }
    // ^FH makes _ start a hexadecimal code, so a literal _ must be escaped as well: A^B_1 becomes
    // ^FH^FDA_5EB_5F1. Without ^FH it is an ordinary character, and A_1 stays ^FDA_1.
    out += "^FH^FD";
    // Going byte by byte does not break UTF-8, since the bytes of a multi-byte character are all
    // above the ASCII range.
    for (char c : value) {
        switch (c) {
            case '^': out += "_5E"; break;
            case '~': out += "_7E"; break;
            case '_': out += "_5F"; break;
            default: out += c;
        }
    }
}

void ZPLEngine::write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const {
    const LabelArea area = label_area(design, s, dpi);
    w.line("^XA");
    w.line("^PON");
    w.line("^PW", area.width - 4);
    w.line("^LL", area.height - 4);
    w.line("^LT", mm_to_dots(NATIVE_Y_OFFSET_MM + 1.5, dpi));
    w.line("^PR", value_text(s.speed));
    w.line("^MD", scaled_darkness(s.darkness, 30));
    w.line("^CI28");
}

void ZPLEngine::write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                           const LabelSettings& s) const {
    const LabelArea& area = design.area;
    // A line of text in scalable font 0, h dots high, centred in a field block
    // of `box_mm` when asked.
    auto text_field = [&](long long x, long long y, int h, bool centered, double box_mm, const std::string& value) {
        const int fx = area.clamp_x(x);
        const int fy = area.clamp_y(y);
        const Escaped data{value, append_field_data};
        // The printer itself centres the text inside the ^FB block, so no width estimate is needed
        // and x is the block's left edge. The closing \& is the block's line break.
        if (centered)
            w.line("^FO", fx, ",", fy, "^A0N,", h, ",", h, "^FB", mm_to_dots(box_mm, dpi), ",1,0,C,0", data, "\\&^FS");
        else
            w.line("^FO", fx, ",", fy, "^A0N,", h, ",", h, data, "^FS");
    };
    for_each_element(w, design, record, true, [&](const PlacedElement& p) {
        const ElementFields& e = p.e;
        std::string value = filled_value(p, record);
        if (s.fold_turkish) fold_turkish_in_place(value);
        if (p.kind == ElementFields::Kind::Text) {
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * p.boost;
            text_field(p.x, p.y, mm_to_dots(size, dpi), p.centered, p.box_mm, value);
            return;
        }
        const int h = mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
        const int m = module_dots(ElementFields::number(e.module_width, "module_width", 2));
        const bool centered = p.centered;
        // A centred barcode is centred on the label by its estimated width.
        const int bx = centered ? half_floor(area.width - code128_width_estimate(value, m)) : p.x;
        // The first N after the height turns off the printer's own caption, which is written below
        // as a separate text in the size the design asks for.
        w.line("^FO", area.clamp_x(bx), ",", area.clamp_y(p.y), "^BY", m, ",2^BCN,", h, ",N,N,N,A",
               Escaped{value, append_field_data}, "^FS");
        if (e.show(true)) {
            const int size = mm_to_dots(ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 2.0), dpi);
            text_field(centered ? 0 : p.x, static_cast<long long>(p.y) + h + 2, size, centered, p.box_mm, value);
        }
    });
}

void ZPLEngine::write_label_end(LineWriter& w, bool in_batch, bool last) const {
    // Two labels in a batch give header, body, ^XZ, ^XA, body, ^XZ: the opening ^XA of the first
    // comes from the header.
    w.line("^XZ");
    // Every label after the first opens its own format; the header is not repeated.
    if (in_batch && !last) w.line("^XA");
}
