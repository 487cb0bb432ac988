#pragma once

#include "core/labels/engines/base_engine.h"

#include <QFont>
#include <QImage>
#include <QString>

class QPainter;

// The raster engine ("normal"): draws a design filled from a record on a grey
// canvas at twice the printer resolution (TrueType Arial text, real Code 128
// symbols), scales it down with a Lanczos filter and thresholds it by the
// settings' darkness into a one-bit picture of the label at the printer's
// resolution. The OS printer driver prints that picture (LabelPrinter).
class GraphicEngine : public BaseEngine {
public:
    const char* technology() const override { return "normal"; }

    // One-bit image (QImage::Format_Mono; colour 0 black, colour 1 white) of
    // dots(label width) x dots(label height) pixels at `dpi`, its dots-per-metre
    // set to that resolution, drawn with `settings`. Throws
    // (std::runtime_error) when a size key is not a number or the label size is
    // not drawable; a barcode the generator refuses is drawn as "[BC Error]"
    // and logged instead.
    QImage render(const LabelDesign& design, const LabelRecord& record, int dpi, const LabelSettings& settings) const;

    // The TrueType faces the engine found, for diagnostics: "family (file or
    // source)" of the regular and the bold face, or the fallback in use.
    static QString font_description();

    // Darkness threshold: grey values below it become black.
    static int threshold_for_darkness(int darkness);

private:
    // One element on the canvas (twice the printer resolution): its left edge
    // and top in canvas pixels, and the width of its box in mm.
    struct Placement {
        long long x0 = 0;
        long long y0 = 0;
        const Json* box_mm = nullptr;
    };
    void draw_text_element(QImage& canvas, const DesignElement& element, const LabelRecord& record, int dpi,
                           const Placement& at, bool fold) const;
    // A barcode the generator refuses, or one of an impossible size, is drawn
    // as "[BC Error]" and logged.
    void draw_barcode_element(QImage& canvas, QPainter& painter, const DesignElement& element,
                              const LabelRecord& record, int dpi, const Placement& at) const;
};
