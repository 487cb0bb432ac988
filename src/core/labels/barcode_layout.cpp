/*
 * Works out where a barcode and its caption land on a label, in printer dots. barcode_layout reads
 * the shared element values first, then takes the branch of the printer language, each with its
 * own defaults, rounding and centring; a technology that matches none falls through to the raster
 * engine's arithmetic, done in canvas pixels and divided back to dots. The helpers before it
 * convert, clamp and pick resident font heights.
 */
#include "core/labels/barcode_layout.h"

#include "core/labels/engines/base_engine.h"
#include "core/labels/engines/layout_constants.h"
#include "core/labels/engines/pplb_engine.h"
#include "core/labels/label_design.h"

#include <algorithm>
#include <cmath>

namespace {

int dots(double mm, int dpi) {
    return BaseEngine::mm_to_dots(mm, dpi);
}

// A printer-language position below 0 is raised to 0, as the engines write it.
double at_least_zero(double v) {
    return v < 0 ? 0 : v;
}

// Rounds towards minus infinity, not zero: -5 gives -3. The difference shows when a symbol is
// wider than the space it is centred in.
double floor_half(double v) {
    return std::floor(v / 2.0);
}

const char* pplb_caption_font(double size_mm) {
    if (size_mm < 1.5) return "1";
    if (size_mm < 2.8) return "2";
    if (size_mm < 4.0) return "3";
    if (size_mm < 5.0) return "4";
    return "5";
}

}  // namespace

int bitmap_font_height(const std::string& technology, const std::string& font, int dpi) {
    // Cell heights of the resident fonts "1".."5" from the printers' manuals,
    // at 203 dpi and at 300 dpi; other resolutions scale the nearer one.
    static const int tspl_203[] = {12, 20, 24, 32, 48};
    static const int tspl_300[] = {20, 28, 32, 48, 64};
    static const int pplb_203[] = {12, 16, 20, 24, 48};
    static const int pplb_300[] = {20, 28, 36, 44, 80};
    // Only the first character counts, and the index stays within the tables whatever it is: an
    // empty name is read as "1", "0" becomes 1 and a letter 5.
    const int index = std::clamp(font.empty() ? 1 : font[0] - '0', 1, 5) - 1;
    const bool tspl = technology == "tspl";
    if (dpi < 250) {
        const int h = tspl ? tspl_203[index] : pplb_203[index];
        return dpi == 203 ? h : std::max(1, static_cast<int>(std::lround(h * dpi / 203.0)));
    }
    const int h = tspl ? tspl_300[index] : pplb_300[index];
    return dpi == 300 ? h : std::max(1, static_cast<int>(std::lround(h * dpi / 300.0)));
}

// symbol_modules matters only to the raster branch; the others estimate the symbol's width from
// the value.
BarcodeLayout barcode_layout(const std::string& technology, const Json& element, const std::string& value,
                             double label_width_mm, int dpi, int symbol_modules) {
    const DesignElement e(element);
    BarcodeLayout out;
    const bool centered = e.centered();
    const double x_mm = e.number("x", 0);
    const double y_mm = e.number("y", 0);
    const double box_mm = e.number("width_mm", label_width_mm);
    const bool show_text = e.flag("show_text", true);
    const int x = dots(x_mm, dpi);
    const int y = dots(y_mm, dpi);

    if (technology == "zpl") {
        // Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5
        // gives 4. A width below 1 becomes 1, and the cap at 1e6 keeps the cast to int in range.
        const double r = std::nearbyint(e.number("module_width", 2));
        const int m = r >= 1 ? static_cast<int>(std::min(r, 1e6)) : 1;
        out.module = m;
        out.bar_height = dots(e.number("height_mm", 10), dpi);
        // Centred on the label by the estimated width, not in the element's box.
        out.bars_left = at_least_zero(
            centered ? floor_half(dots(label_width_mm, dpi) - BaseEngine::code128_width_estimate(value, m)) : x);
        out.bars_top = at_least_zero(y);
        if (show_text) {
            out.caption = true;
            out.caption_text = value;
            out.caption_height = dots(e.number("hri_font_size_mm", 2.0), dpi);
            out.caption_top = out.bars_top + out.bar_height + 2;
            // A centred number is centred in a field block from the label's left edge.
            out.caption_anchor = centered ? BarcodeLayout::Anchor::Center : BarcodeLayout::Anchor::Left;
            out.caption_x = centered ? dots(box_mm, dpi) / 2.0 : at_least_zero(x);
        }
        return out;
    }

    if (technology == "tspl") {
        const double mw = e.number("module_width", 2);
        out.module = std::max(1.0, std::trunc(std::min(mw, 1e6)));
        out.bar_height = dots(e.number("height_mm", 10), dpi);
        out.bars_left =
            at_least_zero(centered ? floor_half(dots(box_mm, dpi) - BaseEngine::code128_width_estimate(value, mw)) : x);
        out.bars_top = at_least_zero(y);
        if (show_text) {
            const double size = e.number("hri_font_size_mm", 2.0);
            // The caption is font "1" enlarged in whole steps: 3.9 mm still gives factor 1, 4.0 mm
            // gives 2 and so 24 dots at 203 dpi.
            const int factor = std::max(1, static_cast<int>(std::min(std::trunc(size / 2.0), 1e6)));
            out.caption = true;
            out.caption_text = value;
            out.caption_height = bitmap_font_height(technology, "1", dpi) * factor;
            out.caption_top = out.bars_top + out.bar_height + 2;
            out.caption_x =
                at_least_zero(x + (centered ? BaseEngine::calculate_center_x(value, size, box_mm, dpi, 0.6) : 0));
        }
        return out;
    }

    if (technology == "pplb" || technology == "ezpl") {
        // Both print the trimmed value, and nothing for an empty one.
        const std::string data(engine_text::trim(value));
        if (data.empty()) {
            out.drawn = false;
            return out;
        }
        const int top = y + dots(NATIVE_Y_OFFSET_MM, dpi);
        out.bars_top = at_least_zero(top);
        if (technology == "ezpl") {
            // Always 2-dot modules, centred on the label; no number is printed.
            out.module = 2;
            out.bar_height = dots(e.number("height_mm", 5), dpi);
            out.bars_left = at_least_zero(
                centered ? floor_half(dots(label_width_mm, dpi) - BaseEngine::code128_width_estimate(data, 2)) : x);
            return out;
        }
        const double t = std::trunc(e.number("module_width", 3));
        // Kept within 1 to 4 after truncation: 0.5 gives 1, 3.9 gives 3 and 7 gives 4.
        const int m = t >= 1 ? (t >= 4 ? 4 : static_cast<int>(t)) : 1;
        out.module = m;
        out.bar_height = dots(e.number("height_mm", 10), dpi);
        out.bars_left =
            at_least_zero(centered ? floor_half(dots(box_mm, dpi) - BaseEngine::code128_width_estimate(data, m)) : x);
        if (show_text) {
            const double size = e.number("hri_font_size_mm", 3.0);
            out.caption = true;
            // Set before caption_x, which centres this readable form and not the raw data.
            out.caption_text = PPLBEngine::readable_text(data);
            out.caption_height = bitmap_font_height(technology, pplb_caption_font(size), dpi);
            out.caption_top = out.bars_top + out.bar_height + 2;
            out.caption_x = at_least_zero(
                centered ? BaseEngine::calculate_center_x(out.caption_text, size, box_mm, dpi, 0.8) : out.bars_left);
        }
        return out;
    }

    // The raster engine, on its canvas of twice the resolution: the symbol's
    // image (with a quiet zone on each side) placed in the element's box, its
    // left edge on an even column; the number centred on the image, its text
    // line overlapping the bars' last 3 dots.
    const double module_width = e.number("module_width", 2);
    // module_width has two units here: from 1.0 up it counts dots, so 1.5 becomes 3 canvas pixels;
    // below 1.0 it is millimetres, converted to whole dots first. A width that comes to 0 dots
    // still gets one pixel, half a dot.
    double module_px = 0;
    if (module_width >= 1.0)
        module_px = std::trunc(std::min(module_width * GRAPHIC_SCALE, 1e6));
    else
        module_px = std::max(1, dots(module_width, dpi) * GRAPHIC_SCALE);
    // About half a millimetre in whole dots, doubled for the canvas: 4 dots at 203 dpi, so 8
    // pixels.
    const double quiet_px = 2.0 * std::lround(dpi / 25.4 / 2.0);
    // With 90 modules of 4 pixels at 203 dpi the image is 360 + 16 = 376 pixels. Centred in a box
    // of 800 pixels at x 0 it starts at 212, which puts the bars at (212 + 8) / 2 = 110 dots and
    // the caption's centre at 200.
    const double image_px = symbol_modules * module_px + 2 * quiet_px;
    const double x0 = static_cast<double>(x) * GRAPHIC_SCALE;
    const double box_px = static_cast<double>(dots(box_mm, dpi)) * GRAPHIC_SCALE;
    const std::string align = e.text("align");
    double left = x0;
    if (align == "center")
        left = x0 + floor_half(box_px - image_px);
    else if (align == "right")
        left = x0 + box_px - image_px;
    // Snaps down to an even pixel: 213 becomes 212 and -3 becomes -4. Nothing is raised to 0 in
    // this branch, so a centred image wider than its box may start left of the label.
    left = floor_half(left) * GRAPHIC_SCALE;
    out.module = module_px / GRAPHIC_SCALE;
    out.bars_left = (left + quiet_px) / GRAPHIC_SCALE;
    out.bars_top = y;
    out.bar_height = dots(e.number("height_mm", 10.0), dpi);
    if (show_text) {
        out.caption = true;
        out.caption_text = value;
        out.caption_anchor = BarcodeLayout::Anchor::Center;
        out.caption_x = (left + image_px / 2.0) / GRAPHIC_SCALE;
        out.caption_height = dots(e.number("hri_font_size_mm", 2.0) * 1.1, dpi);
        out.caption_top = out.bars_top + out.bar_height - 3;
    }
    return out;
}
