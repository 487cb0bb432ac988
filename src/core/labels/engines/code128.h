#pragma once

#include <QImage>
#include <QString>

#include <string>
#include <vector>

// Code 128 symbols from libzint, as 8-bit grey pictures (bars 0, spaces 255).
struct Code128Image {
    bool ok = false;
    QImage image;   // Format_Grayscale8, `height` rows of identical bars
    QString error;  // zint's message when !ok
};

// The modules of a Code 128 symbol from libzint, start to stop without quiet
// zones: true for a dark module.
struct Code128Modules {
    bool ok = false;
    std::vector<bool> dark;
    QString error;  // zint's message when !ok
};

// Encodes `data` (bytes taken as they are; zint picks the code sets).
Code128Modules code128_modules(const std::string& data);

// Encodes `data` (bytes taken as they are; zint picks the code sets) with one
// module `module_px` pixels wide, `quiet_px` white pixels on each side and bars
// `height_px` tall, without the human-readable line.
Code128Image make_code128(const std::string& data, int module_px, int quiet_px, int height_px);
