#pragma once

#include "utils/json.h"

#include <QObject>
#include <QRectF>
#include <QString>

class QPainter;

// The printer a drawing stands for: its barcodes are drawn where that printer
// language prints the bars and the number (see barcode_layout.h).
struct PrintTarget {
    QString technology;          // yazici_teknolojisi: "zpl", "tspl", "pplb", "ezpl"; others raster
    double label_width_mm = 45;  // the label width the language centres on
};

// Paints one design element on any Qt painter as vectors: the virtual
// printer's PDF page and the designer canvas use it. Text is drawn in Arial at
// the element's boosted size and alignment; a barcode is drawn as the real
// Code 128 symbol of its value (bars as rectangles), with the value under it:
// given the printer it stands for (PrintTarget), where that printer prints
// them, else placed in the element's box with the value centred in it.
// Unknown placeholders stay visible; an unfilled barcode shows a sample value.
class SmartDesignRenderer : public QObject {
public:
    // Sample value shown for a barcode whose value is not filled in.
    static constexpr const char* SAMPLE_BARCODE = "12345678";

    explicit SmartDesignRenderer(QObject* parent = nullptr, Json config = Json::object());

    const Json& config() const { return config_; }

    // `value` with every {name} (any name without "}") whose name is a key of
    // `data` replaced by that key's text; other placeholders stay as they are.
    // A missing, empty or false value gives ""; on any failure the value's text
    // comes back unchanged.
    static QString resolve_value(const Json& value, const Json& data = Json::object());

    // Draws `element`. One painter unit is one pixel at `dpi`, (0, 0) the
    // label's top-left corner; `base_dpi` is the printer resolution the
    // element's module_width (dots) refers to. Throws std::runtime_error when a
    // position or size key is not a number.
    static void render_element(QPainter* painter, const Json& element, double dpi, const Json& data = Json::object(),
                               double base_dpi = 203);
    // The same for the printer `target`: texts as above; a barcode's bars
    // (the real symbol, without quiet zones) and its number where that
    // printer's language prints them, at base_dpi (the printer's resolution).
    static void render_element(QPainter* painter, const Json& element, double dpi, const Json& data, double base_dpi,
                               const PrintTarget& target);
    // Where render_element with `target` draws a barcode element: its bars and
    // its number, in painter units; an empty rectangle for any other element.
    static QRectF barcode_area(const Json& element, double dpi, const Json& data, double base_dpi,
                               const PrintTarget& target);

    // Boost the renderer applies to a text element, chosen by the raw value.
    static double text_boost(const QString& raw_value);

private:
    Json config_;
};
