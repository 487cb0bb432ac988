#pragma once

// Embedded images as base64 text (made by resources/make_icons.sh).
// ICON_BASE64 is the 1024x1024 JPEG application icon; the others are 24x24
// SVG line icons (no fill, stroke width 2, round caps and joins).
extern const char* const ICON_BASE64;
extern const char* const ICON_TRASH;           // waste bin, #D73A49
extern const char* const ICON_SETTINGS;        // gear wheel, #475569
extern const char* const ICON_HELP;            // question mark in a circle, #0078D7
extern const char* const ICON_INFO;            // letter i in a circle, #64748B
extern const char* const ICON_DOWNLOAD_WHITE;  // arrow down into an open tray, #FFFFFF
