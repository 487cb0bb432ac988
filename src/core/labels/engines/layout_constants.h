#pragma once

// Layout constants shared by the label engines and the design renderer.

// Vertical offset added by the EZPL and PPLB engines; base of the ZPL label top
// (plus 1.5 mm) and the TSPL OFFSET command.
inline constexpr double NATIVE_Y_OFFSET_MM = 0.0;
// Vertical offset of the raster engine.
inline constexpr double GRAPHIC_Y_OFFSET_MM = 0.0;

// Font-size multipliers: names, dates (raster/renderer and printer languages), the rest.
inline constexpr double BOOST_NAME_MULTIPLIER = 1.05;
inline constexpr double BOOST_DATE_GRAPHIC_MULTIPLIER = 1.3;
inline constexpr double BOOST_DATE_NATIVE_MULTIPLIER = 1.3;
inline constexpr double BOOST_DEFAULT_MULTIPLIER = 1.2;

// Average character width as a fraction of the text height (centring estimate).
inline constexpr double DEFAULT_CHAR_WIDTH_RATIO = 0.6;

// Supersampling factor of the raster engine.
inline constexpr int GRAPHIC_SCALE = 2;
// Largest canvas the raster engine draws (pixels at GRAPHIC_SCALE times the
// resolution), a side and in all: a 100 x 150 mm label at 600 dpi needs about
// 34 million. Every engine refuses a label the raster engine cannot draw.
inline constexpr long long MAX_CANVAS_SIDE = 32767;
inline constexpr long long MAX_CANVAS_PIXELS = 96LL * 1000 * 1000;
// Factor the raster engine applies to y.
inline constexpr double GRAPHIC_Y_OFFSET_CORRECTION = 0.98;
// Font file of the raster engine.
inline constexpr const char* DEFAULT_FONT_PATH = "arial.ttf";
