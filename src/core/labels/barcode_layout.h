#pragma once

#include "utils/json.h"

#include <string>

// Where a printer language puts a barcode element on the label: the bars and
// the human-readable number under them, in printer dots from the label's
// top-left corner, by the same rules its engine writes into the program. The
// designer canvas and the virtual printer draw barcodes by it, so that what
// they show is where the chosen printer prints.
//
// Each language places them its own way: ZPL centres the bars on the label
// and the number in a field block from the label's left edge (or both from the
// element's x); TSPL and PPLB centre the bars in the element's box and start
// the number at a width estimate; EZPL prints no number; the raster engine
// centres the number under the bars and keeps a small quiet zone in its image.
// The vertical shift a language applies to the whole label (ZPL's label top,
// the raster engine's 2 %) is not part of this: bars start at the element's y.
struct BarcodeLayout {
    enum class Anchor { Left, Center };

    bool drawn = true;     // false: the language prints nothing for this element
    double bars_left = 0;  // the first bar's left edge
    double bars_top = 0;
    double module = 2;  // width of one module
    double bar_height = 0;

    bool caption = false;  // a number is printed under the bars
    std::string caption_text;
    Anchor caption_anchor = Anchor::Left;
    double caption_x = 0;       // its left edge (Left) or its middle (Center)
    double caption_top = 0;     // top of its text line
    double caption_height = 0;  // height of its text line
};

// The layout of a barcode `element` showing `value` (its filled value) for
// `technology` ("zpl", "tspl", "pplb", "ezpl"; any other name is the raster
// engine, as the engine choice has it) at `dpi`, on a label `label_width_mm`
// wide. `symbol_modules` is the module count of the value's Code 128 symbol
// from start to stop (the raster engine places its image by it). Throws
// std::runtime_error when a position or size key is not a number.
BarcodeLayout barcode_layout(const std::string& technology, const Json& element, const std::string& value,
                             double label_width_mm, int dpi, int symbol_modules);

// Height in dots of a bitmap font of TSPL ("1".."5") or PPLB ("1".."5") at `dpi`.
int bitmap_font_height(const std::string& technology, const std::string& font, int dpi);
