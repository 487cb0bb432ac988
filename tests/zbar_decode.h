#pragma once
// Decodes Code 128 symbols in a picture with libzbar (tests only).

#include <QImage>
#include <QStringList>

#include <zbar.h>

// Every Code 128 text zbar finds in `image` (any format; drawn on a white
// margin so symbols at the picture's edge keep a quiet zone).
inline QStringList decode_code128(const QImage& image, int margin = 16) {
    using namespace zbar;
    QImage grey(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_Grayscale8);
    grey.fill(255);
    const QImage src = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y)
        std::copy_n(src.constScanLine(y), src.width(), grey.scanLine(y + margin) + margin);
    // zbar wants tightly packed rows.
    QByteArray packed;
    packed.reserve(grey.width() * grey.height());
    for (int y = 0; y < grey.height(); ++y)
        packed.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_CODE128, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
    zbar_image_set_data(zimage, packed.constData(), static_cast<unsigned long>(packed.size()), nullptr);
    zbar_scan_image(scanner, zimage);
    QStringList found;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s))
        found << QString::fromUtf8(zbar_symbol_get_data(s), static_cast<int>(zbar_symbol_get_data_length(s)));
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return found;
}
