/*
 * Turns bytes into a Code 128 picture in two stages. code128_modules has zint encode the data and
 * reads its bitmap back as one dark or light flag per module; make_code128 checks the geometry,
 * widens each flag to a run of pixels between the quiet zones and repeats that row down the image.
 * Zint failures are not thrown: ok stays false and error carries the reason, so callers test ok
 * first.
 */
#include "core/labels/engines/code128.h"

#include <zint.h>

#include <cstring>
#include <memory>

namespace {
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
}  // namespace

Code128Modules code128_modules(const std::string& data) {
    Code128Modules result;
    // The deleter frees the symbol on every return below, so its errtxt and bitmap are copied into
    // the result before that.
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        result.error = QStringLiteral("zint: out of memory");
        return result;
    }
    zint_symbol* s = symbol.get();
    s->symbology = BARCODE_CODE128;
    s->input_mode = DATA_MODE;  // the bytes as they are; UNICODE_MODE would refuse non-Latin-1 text
    s->show_hrt = 0;
    s->scale = 0.5f;            // one module = one pixel
    s->whitespace_width = 0;
    s->height = 1.0f;           // one row is enough: every row of a linear symbol is the same
    s->output_options |= BARCODE_NO_QUIET_ZONES;
    const int rc = ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(data.data()),
                                              static_cast<int>(data.size()), 0);
    // Codes below ZINT_ERROR are warnings that still leave a usable symbol, so they pass.
    if (rc >= ZINT_ERROR) {
        result.error = QString::fromUtf8(s->errtxt);
        if (result.error.isEmpty()) result.error = QStringLiteral("zint error %1").arg(rc);
        return result;
    }
    if (!s->bitmap || s->bitmap_width <= 0 || s->bitmap_height <= 0) {
        result.error = QStringLiteral("zint produced no bitmap");
        return result;
    }
    // The middle row of zint's bitmap holds the module pattern (RGB, 3 bytes a pixel).
    const int modules = s->bitmap_width;
    const unsigned char* rgb = s->bitmap + static_cast<std::size_t>(s->bitmap_height / 2) * modules * 3;
    result.dark.reserve(static_cast<std::size_t>(modules));
    for (int m = 0; m < modules; ++m) result.dark.push_back(rgb[m * 3] < 128);
    result.ok = true;
    return result;
}

Code128Image make_code128(const std::string& data, int module_px, int quiet_px, int height_px) {
    Code128Image result;
    if (module_px < 1 || height_px < 1 || quiet_px < 0) {
        result.error = QStringLiteral("invalid barcode geometry (module %1 px, height %2 px)").arg(module_px).arg(height_px);
        return result;
    }
    const Code128Modules symbol = code128_modules(data);
    if (!symbol.ok) {
        result.error = symbol.error;
        return result;
    }
    const long long modules = static_cast<long long>(symbol.dark.size());
    // Worked in 64 bits so that the limit is tested before narrowing to int. Two letters give 57
    // modules (start, two characters and check at 11 each, stop 13); at 4 px a module with 24 px
    // quiet zones the width is 57 x 4 + 48 = 276 px.
    const long long width = modules * module_px + 2LL * quiet_px;
    if (width > 32767 || height_px > 32767) {
        result.error = QStringLiteral("barcode image too large (%1 x %2 px)").arg(width).arg(height_px);
        return result;
    }
    QImage image(static_cast<int>(width), height_px, QImage::Format_Grayscale8);
    if (image.isNull()) {
        result.error = QStringLiteral("out of memory for the barcode image");
        return result;
    }
    uchar* row0 = image.scanLine(0);
    std::memset(row0, 255, static_cast<std::size_t>(width));
    for (long long m = 0; m < modules; ++m)
        if (symbol.dark[static_cast<std::size_t>(m)])
            std::memset(row0 + quiet_px + m * module_px, 0, static_cast<std::size_t>(module_px));
    for (int y = 1; y < height_px; ++y) std::memcpy(image.scanLine(y), row0, static_cast<std::size_t>(width));
    result.ok = true;
    result.image = std::move(image);
    return result;
}
