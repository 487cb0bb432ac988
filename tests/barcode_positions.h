#pragma once
// Where a label's one barcode lies: measured in a picture of the label (its
// bars and the number under them), and read from what each printer language
// engine produces (the program's coordinates, or the raster engine's picture).
// The designer canvas, the virtual printer and the vector renderer are held to
// these by the tests.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/labels/engines/code128.h"
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/language_engines.h"
#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"

// moc reads no further: its scanner does not know raw string literals.
#ifndef Q_MOC_RUN
namespace barcode_positions {

// A barcode found in a picture, in the picture's pixels.
struct Found {
    bool bars = false;
    int bars_left = 0, bars_right = 0, bars_top = 0, bars_bottom = 0;  // inclusive
    bool caption = false;
    QRect caption_box;  // the number's dark pixels
};

// The bars are the first rows with dark pixels that share their outermost dark
// columns; the number is every dark pixel below them.
inline Found find(const QImage& picture, int threshold = 128) {
    const QImage image = picture.convertToFormat(QImage::Format_Grayscale8);
    Found f;
    auto extent = [&](int y, int* left, int* right) {
        const uchar* row = image.constScanLine(y);
        *left = -1;
        *right = -1;
        for (int x = 0; x < image.width(); ++x)
            if (row[x] < threshold) {
                if (*left < 0) *left = x;
                *right = x;
            }
        return *left >= 0;
    };
    int y = 0;
    int left = -1, right = -1;
    while (y < image.height() && !extent(y, &left, &right)) ++y;
    if (y == image.height()) return f;
    f.bars = true;
    f.bars_left = left;
    f.bars_right = right;
    f.bars_top = y;
    f.bars_bottom = y;
    for (++y; y < image.height(); ++y) {
        int l = -1, r = -1;
        if (!extent(y, &l, &r) || l != left || r != right) break;
        f.bars_bottom = y;
    }
    for (; y < image.height(); ++y) {
        int l = -1, r = -1;
        if (!extent(y, &l, &r)) continue;
        const QRect row(l, y, r - l + 1, 1);
        f.caption_box = f.caption ? f.caption_box.united(row) : row;
        f.caption = true;
    }
    return f;
}

// Where a printer language engine puts the barcode, in printer dots.
struct Expected {
    bool bars = false;
    int bars_left = 0, bars_top = 0, bar_height = 0;
    double module = 0;
    bool caption = false;
    bool centred = false;  // caption_x is the number's middle, else its left edge
    double caption_x = 0;
    int caption_top = 0;
    int caption_height = 0;  // height of its text line
};

inline int num(const QRegularExpressionMatch& m, int i) {
    return m.captured(i).toInt();
}

// From the program of "zpl", "tspl", "pplb" or "ezpl" at 203 dpi.
inline Expected from_program(const QString& tech, const QByteArray& program) {
    Expected e;
    const QString text = QString::fromLatin1(program);
    auto match = [&](const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::MultilineOption).match(text);
    };
    if (tech == "zpl") {
        const auto bars = match(R"(\^FO(-?\d+),(-?\d+)\^BY(\d+),2\^BCN,(\d+),)");
        const auto caption = match(R"(\^BCN.*\r\n\^FO(-?\d+),(-?\d+)\^A0N,(\d+),\d+(\^FB(\d+),1,0,C,0)?)");
        if (bars.hasMatch()) e = {true, num(bars, 1), num(bars, 2), num(bars, 4), double(num(bars, 3))};
        if (caption.hasMatch()) {
            e.caption = true;
            e.centred = !caption.captured(4).isEmpty();
            e.caption_x = num(caption, 1) + (e.centred ? num(caption, 5) / 2.0 : 0);
            e.caption_top = num(caption, 2);
            e.caption_height = num(caption, 3);
        }
    } else if (tech == "tspl") {
        const auto bars = match(R"(^BARCODE (-?\d+),(-?\d+),"128",(\d+),0,0,([\d.]+),)");
        const auto caption = match(R"(^TEXT (-?\d+),(-?\d+),"1",0,(\d+),\d+,)");
        if (bars.hasMatch())
            e = {true, num(bars, 1), num(bars, 2), num(bars, 3), std::trunc(bars.captured(4).toDouble())};
        if (caption.hasMatch()) {
            e.caption = true;
            e.caption_x = num(caption, 1);
            e.caption_top = num(caption, 2);
            e.caption_height = 12 * num(caption, 3);  // font "1" is 8 x 12 dots at 203 dpi
        }
    } else if (tech == "pplb") {
        const auto bars = match(R"(^B(\d+),(\d+),0,1,(\d+),\d+,(\d+),N,)");
        const auto caption = match(R"(^A(\d+),(\d+),0,(\d),1,1,N,"\d)");  // the number, not a text element
        if (bars.hasMatch()) e = {true, num(bars, 1), num(bars, 2), num(bars, 4), double(num(bars, 3))};
        if (caption.hasMatch()) {
            static const int heights[] = {12, 16, 20, 24, 48};  // fonts 1 to 5 at 203 dpi
            e.caption = true;
            e.caption_x = num(caption, 1);
            e.caption_top = num(caption, 2);
            e.caption_height = heights[std::clamp(num(caption, 3), 1, 5) - 1];
        }
    } else if (tech == "ezpl") {
        const auto bars = match(R"(^BE,(\d+),(\d+),2,2,(\d+),0,0,)");
        if (bars.hasMatch()) e = {true, num(bars, 1), num(bars, 2), num(bars, 3), 2.0};
    }
    return e;
}

// What `tech`'s engine makes of a one-barcode design at 203 dpi: the program's
// coordinates, or for the raster engine ("normal") its picture.
inline QByteArray program(const QString& tech, const LabelDesign& design, const LabelRecord& record) {
    auto engine = make_language_engine(tech.toStdString());
    return engine ? engine->render(design, BaseEngine::enrich_mapping(record), 203, LabelSettings()) : QByteArray();
}
inline QImage raster(const LabelDesign& design, const LabelRecord& record) {
    return GraphicEngine().render(design, BaseEngine::enrich_mapping(record), 203, LabelSettings());
}

// Compares a picture `drawn` (at `scale` pixels per printer dot) with the
// program's coordinates; "" when they agree, else what differs.
inline QString compare_with_program(const Found& drawn, double scale, const Expected& e, const QString& value) {
    const double d = scale;
    auto off = [&](double measured, double expected, double tolerance) {
        return std::abs(measured / d - expected) > tolerance;
    };
    if (!e.bars) return drawn.bars ? QStringLiteral("bars drawn, none printed") : QString();
    if (!drawn.bars) return QStringLiteral("no bars drawn");
    const Code128Modules symbol = code128_modules(value.toStdString());
    const double width = static_cast<double>(symbol.dark.size()) * e.module;
    QString why;
    if (off(drawn.bars_left, e.bars_left, 1.0))
        why += QStringLiteral("bars start at %1, printed at %2; ").arg(drawn.bars_left / d).arg(e.bars_left);
    if (off(drawn.bars_right + 1, e.bars_left + width, 1.0))
        why +=
            QStringLiteral("bars end at %1, printed at %2; ").arg((drawn.bars_right + 1) / d).arg(e.bars_left + width);
    if (off(drawn.bars_top, e.bars_top, 1.0))
        why += QStringLiteral("bars top %1, printed %2; ").arg(drawn.bars_top / d).arg(e.bars_top);
    if (off(drawn.bars_bottom + 1 - drawn.bars_top, e.bar_height, 1.0))
        why += QStringLiteral("bar height %1, printed %2; ")
                   .arg((drawn.bars_bottom + 1 - drawn.bars_top) / d)
                   .arg(e.bar_height);
    if (drawn.caption != e.caption)
        return why + QStringLiteral("number drawn: %1, printed: %2").arg(drawn.caption).arg(e.caption);
    if (!e.caption) return why;
    const QRect& c = drawn.caption_box;
    const double h = e.caption_height;
    if (e.centred) {
        const double middle = (c.left() + c.right() + 1) / 2.0 / d;
        if (std::abs(middle - e.caption_x) > 3)
            why += QStringLiteral("number's middle at %1, printed at %2; ").arg(middle).arg(e.caption_x);
    } else {
        const double left = c.left() / d;
        if (left < e.caption_x - 1 || left > e.caption_x + std::max(2.0, 0.2 * h))
            why += QStringLiteral("number starts at %1, printed at %2; ").arg(left).arg(e.caption_x);
    }
    const double top = c.top() / d;
    if (top < e.caption_top - 1 || top > e.caption_top + 0.35 * h + 1)
        why += QStringLiteral("number's top at %1, printed at %2; ").arg(top).arg(e.caption_top);
    const double height = (c.height()) / d;
    if (height > h + 1 || height < 0.4 * h) why += QStringLiteral("number %1 high, printed %2; ").arg(height).arg(h);
    return why;
}

// Compares a picture `drawn` (at `scale` pixels per dot) with the raster
// engine's picture `printed` (one pixel per dot). The raster engine draws the
// whole label 2 % higher; the bars' top is not compared, the number is placed
// relative to the bars.
inline QString compare_with_raster(const Found& drawn, double scale, const Found& printed) {
    const double d = scale;
    if (!printed.bars) return QStringLiteral("the raster engine drew no bars");
    if (!drawn.bars) return QStringLiteral("no bars drawn");
    QString why;
    if (std::abs(drawn.bars_left / d - printed.bars_left) > 1)
        why += QStringLiteral("bars start at %1, printed at %2; ").arg(drawn.bars_left / d).arg(printed.bars_left);
    if (std::abs((drawn.bars_right + 1) / d - (printed.bars_right + 1)) > 1)
        why += QStringLiteral("bars end at %1, printed at %2; ")
                   .arg((drawn.bars_right + 1) / d)
                   .arg(printed.bars_right + 1);
    if (std::abs((drawn.bars_bottom + 1 - drawn.bars_top) / d - (printed.bars_bottom + 1 - printed.bars_top)) > 2)
        why += QStringLiteral("bar height %1, printed %2; ")
                   .arg((drawn.bars_bottom + 1 - drawn.bars_top) / d)
                   .arg(printed.bars_bottom + 1 - printed.bars_top);
    if (drawn.caption != printed.caption)
        return why + QStringLiteral("number drawn: %1, printed: %2").arg(drawn.caption).arg(printed.caption);
    if (!printed.caption) return why;
    const QRect& c = drawn.caption_box;
    const QRect& p = printed.caption_box;
    const double middle = (c.left() + c.right() + 1) / 2.0 / d;
    const double printed_middle = (p.left() + p.right() + 1) / 2.0;
    if (std::abs(middle - printed_middle) > 2)
        why += QStringLiteral("number's middle at %1, printed at %2; ").arg(middle).arg(printed_middle);
    const double below = (c.top() - drawn.bars_bottom) / d;
    const double printed_below = p.top() - printed.bars_bottom;
    if (std::abs(below - printed_below) > 2)
        why += QStringLiteral("number %1 below the bars, printed %2; ").arg(below).arg(printed_below);
    if (std::abs(c.width() / d - p.width()) > 4)
        why += QStringLiteral("number %1 wide, printed %2; ").arg(c.width() / d).arg(p.width());
    return why;
}

// The designs the tests lay out: one barcode, with and without `align` and `width_mm`.
struct Case {
    const char* name;
    const char* element;
};
inline const Case kCases[] = {
    {"left, no align, no width_mm",
     R"({"type":"barcode","x":2,"y":5,"value":"{barkod}","height_mm":8,"module_width":2})"},
    {"centred on the page",
     R"({"type":"barcode","x":0,"y":5,"value":"{barkod}","height_mm":8,"module_width":2,"align":"center","width_mm":45,"hri_font_size_mm":2.5})"},
    {"centred, no width_mm",
     R"({"type":"barcode","x":3,"y":6,"value":"{barkod}","height_mm":10,"module_width":2,"align":"center"})"},
    {"centred in a narrower box",
     R"({"type":"barcode","x":4,"y":5,"value":"{barkod}","height_mm":8,"module_width":2,"align":"center","width_mm":30,"hri_font_size_mm":3})"},
    {"left with width_mm, no number",
     R"({"type":"barcode","x":5,"y":4,"value":"{barkod}","height_mm":9,"module_width":3,"width_mm":30,"show_text":false})"},
};
inline const char* const kTechnologies[] = {"zpl", "tspl", "pplb", "ezpl", "normal"};
inline const char* const kBarcode = "70512389";

inline LabelDesign design_of(const char* element) {
    Json design = Json::object();
    design["width_mm"] = 45;
    design["height_mm"] = 25;
    design["elements"] = Json::array({Json::parse(element)});
    return LabelDesign(std::move(design));
}

// Compares `drawn` (a picture of the label at `scale` pixels per dot at 203
// dpi) with what `tech` prints for `element`; "" when they agree.
inline QString compare(const QString& tech, const char* element, const QImage& drawn, double scale) {
    const LabelDesign design = design_of(element);
    const LabelRecord record = Json{{"barkod", kBarcode}};
    const Found found = find(drawn);
    if (tech == "normal") return compare_with_raster(found, scale, find(raster(design, record)));
    return compare_with_program(found, scale, from_program(tech, program(tech, design, record)), kBarcode);
}

// The rows every comparison with the engines runs: each language with each design.
inline void add_rows() {
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QByteArray>("element");
    for (const char* tech : kTechnologies)
        for (const Case& c : kCases) QTest::addRow("%s, %s", tech, c.name) << QString(tech) << QByteArray(c.element);
}

}  // namespace barcode_positions
#endif
