/*
 * Writes a label as EZPL lines: speed and darkness in the header, then one line per printable
 * element inside the label block. Positions arrive in dots, and are shifted and clamped to the
 * label area just before they are written.
 */
#include "core/labels/engines/ezpl_engine.h"

namespace {

// Picks by size in mm after the boost, each limit belonging to the larger font: 3 mm boosted by
// 1.2 is 3.6, which gives "AD".
const char* text_font(double size) {
    if (size < 2.5) return "AA";
    if (size < 3.5) return "AB";
    if (size < 5.0) return "AD";
    return "AC";
}

}  // namespace

void EZPLEngine::write_header(LineWriter& w, const LabelDesign& /*design*/, int /*dpi*/, const LabelSettings& s) const {
    w.line("S", value_text(s.speed));
    w.line("H", scaled_darkness(s.darkness, 19));
}

void EZPLEngine::write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                            const LabelSettings& s) const {
    const LabelArea& area = design.area;
    const int y_offset = mm_to_dots(NATIVE_Y_OFFSET_MM, dpi);
    w.line("^L");
    for_each_element(w, design, record, false, [&](const PlacedElement& p) {
        const ElementFields& e = p.e;
        std::string value = trimmed_value(p, record);
        // Leaves only this element's callback; the remaining elements are still written.
        if (value.empty()) return;
        const int y = area.clamp_y(static_cast<long long>(p.y) + y_offset);
        if (p.kind == ElementFields::Kind::Text) {
            // Texts are printed from their own x: this language does not centre them.
            if (s.fold_turkish) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * p.boost;
            w.line(text_font(size), ",", area.clamp_x(p.x), ",", y, ",1,1,0,0,", value);
            return;
        }
        const int h = mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 5), dpi);
        // The module is always 2 dots; a centred barcode is centred on the label.
        const int bx = p.centered ? half_floor(area.width - code128_width_estimate(value, 2)) : p.x;
        w.line("BE,", area.clamp_x(bx), ",", y, ",2,2,", h, ",0,0,", value);
    });
    w.line("E");
}
