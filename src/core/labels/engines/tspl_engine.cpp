/*
 * Writes TSPL programs: a header with the label size and printer settings, then one TEXT or
 * BARCODE command per element, and PRINT to close a label. Positions are in dots while the label
 * size goes out in millimetres. Raw elements are passed through as lines of their own. The
 * header's final CLS clears the image for the first label, and write_label_end does so for later
 * labels of a batch.
 */
#include "core/labels/engines/tspl_engine.h"

#include <algorithm>
#include <cmath>

namespace {

// The larger of 1 and trunc(size / divisor).
int factor(double size, double divisor) {
    // Whole steps only: a size of 3.6 with divisor 1.5 is 2.4 and gives 2. NaN and anything below
    // 2 give 1, and the upper limit keeps the conversion to int defined.
    const double v = std::trunc(size / divisor);
    if (!(v > 1)) return 1;
    return v >= 1e9 ? 1000000000 : static_cast<int>(v);
}

}  // namespace

void TSPLEngine::append_quoted(std::string& out, std::string_view value) {
    out += '"';
    // Runs without a double quote are copied whole.
    for (std::size_t from = 0; from <= value.size();) {
        // find returns npos when no quote is left. Limiting it to the size makes the next from
        // size + 1, which ends the loop; npos + 1 would wrap to 0 and start over.
        const std::size_t quote = std::min(value.find('"', from), value.size());
        out.append(value.substr(from, quote - from));
        if (quote < value.size()) out += "\\[\"]";
        from = quote + 1;
    }
    out += '"';
}

void TSPLEngine::write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const {
    const LabelArea area = label_area(design, s, dpi);
    // The size as the design (or the settings) hold it, always a number.
    w.line("SIZE ", number_text(*area.width_mm), " mm,", number_text(*area.height_mm), " mm");
    w.line("GAP 3 mm,0");
    w.line("SPEED ", value_text(s.speed));
    w.line("OFFSET ", number_text(NATIVE_Y_OFFSET_MM), " mm,0");
    w.line("DENSITY ", scaled_darkness(s.darkness, 15));
    w.line("DIRECTION 0");
    w.line("CODEPAGE 1254");
    w.line("CLS");
}

void TSPLEngine::write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                            const LabelSettings& s) const {
    const LabelArea& area = design.area;
    auto text_line = [&](long long x, long long y, const char* font, int n, const std::string& value) {
        w.line("TEXT ", area.clamp_x(x), ",", area.clamp_y(y), ",\"", font, "\",0,", n, ",", n, ",",
               Escaped{value, append_quoted});
    };
    for_each_element(w, design, record, true, [&](const PlacedElement& p) {
        const ElementFields& e = p.e;
        std::string value = filled_value(p, record);
        if (p.kind == ElementFields::Kind::Text) {
            if (s.fold_turkish) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * p.boost;
            long long tx = p.x;
            // The centring offset is added to the element's x: x 10 with an offset of 40 starts at
            // 50. PPLB leaves x out here.
            if (p.centered) tx += calculate_center_x(value, size, p.box_mm, dpi, DEFAULT_CHAR_WIDTH_RATIO);
            text_line(tx, p.y, "ROMAN.TTF", factor(size, 1.5), value);
            return;
        }
        const int h = mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
        // Read as a number first, so that a width that is not one throws before its text is taken
        // from the design below.
        const double mw = ElementFields::number(e.module_width, "module_width", 2);
        // The module width as the design holds it ("2.0" or "2").
        const std::string mw_text = e.module_width ? number_text(*e.module_width) : std::string("2");
        const bool centered = p.centered;
        const int bx = centered ? half_floor(mm_to_dots(p.box_mm, dpi) - code128_width_estimate(value, mw)) : p.x;
        w.line("BARCODE ", area.clamp_x(bx), ",", area.clamp_y(p.y), ",\"128\",", h, ",0,0,", mw_text, ",", mw_text, ",",
               Escaped{value, append_quoted});
        if (e.show(true)) {
            const double hri = ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 2.0);
            long long tx = p.x;
            if (centered) tx += calculate_center_x(value, hri, p.box_mm, dpi, DEFAULT_CHAR_WIDTH_RATIO);
            // The caption starts two dots below the bars. The sum is made in 64 bits, so a large y
            // cannot overflow before clamp_y limits it.
            text_line(tx, static_cast<long long>(p.y) + h + 2, "1", factor(hri, 2.0), value);
        }
    });
}

// The final label of a batch is followed by CLS too, as `last` plays no part here.
void TSPLEngine::write_label_end(LineWriter& w, bool in_batch, bool /*last*/) const {
    w.line("PRINT 1,1");
    // In a batch every label leaves the image buffer clear for the next.
    if (in_batch) w.line("CLS");
}
