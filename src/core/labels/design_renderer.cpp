/*
 * Paints text and barcode elements with a QPainter, barcodes either in the design's own geometry
 * or where a chosen printer puts them. The render_element overload without a target converts
 * millimetres to painter units and draws directly. The one with a target passes other elements to
 * the first and gets barcodes from lay_out, which works in printer dots and supplies a scale.
 * barcode_area uses the same lay_out, so the area it returns follows what is drawn. Missing keys
 * take defaults, while a number key of another type throws.
 */
#include "core/labels/design_renderer.h"

#include "core/labels/barcode_layout.h"
#include "core/labels/engines/layout_constants.h"
#include "core/labels/engines/code128.h"
#include "core/labels/label_design.h"
#include "utils/logger.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// White modules left and right of the bars.
constexpr int kQuietModules = 10;

// The pointer leads into `object` and is good only while that stays unchanged. A key holding JSON
// null is found, not treated as missing, so number_or throws on it.
const Json* find_key(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

double number_or(const Json& element, const char* key, double fallback) {
    const Json* v = find_key(element, key);
    if (!v) return fallback;
    // The replace handler keeps dump from throwing on invalid UTF-8, which would hide this message
    // behind another error.
    if (!v->is_number())
        throw std::runtime_error(std::string("design element key '") + key + "' is not a number: " +
                                 v->dump(-1, ' ', false, Json::error_handler_t::replace));
    return v->get<double>();
}

QString text_or(const Json& element, const char* key, const QString& fallback) {
    const Json* v = find_key(element, key);
    if (!v) return fallback;
    return QString::fromStdString(value_text(*v));
}

bool flag_or(const Json& element, const char* key, bool fallback) {
    const Json* v = find_key(element, key);
    return v ? json_truthy(*v) : fallback;
}

QFont arial(int pixels, bool bold) {
    QFont font(QStringLiteral("Arial"));
    // Qt accepts only pixel sizes above zero; for zero or less the font keeps its default size.
    if (pixels > 0) font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Truncation toward zero, kept within int range.
int trunc_int(double v) {
    // NaN passes through clamp unchanged, and converting it to int is undefined.
    if (std::isnan(v)) return 0;
    // The clamp comes before the cast because an out-of-range conversion is undefined too.
    // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<int>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

// The value a barcode shows: its filled value, or the sample when that is
// unfilled or blank.
QString shown_barcode_value(const Json& element, const Json& data) {
    const Json* raw_value = find_key(element, "value");
    static const Json empty_value = "";
    QString v = SmartDesignRenderer::resolve_value(raw_value ? *raw_value : empty_value, data);
    // resolve_value leaves unknown placeholders in braces, so a remaining "{" is the sign of an
    // unfilled value. A value that really contains that character is replaced by the sample as
    // well.
    if (v.contains(QLatin1Char('{')) || v.trimmed().isEmpty())
        v = QString::fromLatin1(SmartDesignRenderer::SAMPLE_BARCODE);
    return v;
}

// The dark modules of `symbol` as black rectangles from `left`, each module
// `m` units wide, `h` high from `top`.
void draw_bars(QPainter* painter, const std::vector<bool>& dark, double left, double top, double m, double h) {
    // save and restore confine the pen, brush and disabled antialiasing to the bars; without
    // antialiasing their edges stay sharp.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
    const std::size_t n = dark.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;  // adjacent modules of one colour make one bar or space
        while (i + run < n && dark[i + run] == dark[i]) ++run;
        // Drawing a run as one rectangle leaves no seams between its modules when `m` is
        // fractional. Dark, dark, light, dark from left 10 with m = 2 gives a bar at 10, 4 wide,
        // and one at 16, 2 wide.
        if (dark[i]) painter->drawRect(QRectF(left + m * static_cast<double>(i), top, m * static_cast<double>(run), h));
        i += run;
    }
    painter->restore();
}

// A barcode laid out for a printer: the layout in printer dots and the scale
// from dots to painter units.
struct PrinterBarcode {
    QString value;
    Code128Modules symbol;
    BarcodeLayout layout;
    double scale = 1;
    QFont caption_font;
    QRectF caption_rect;  // where the number is drawn, in painter units
};

// Prepares what both drawing and barcode_area need, without touching a painter. It also returns a
// layout for a value that cannot be encoded, with a module count of 0, because the error text
// needs a position.
PrinterBarcode lay_out(const Json& element, double dpi, const Json& data, double base_dpi, const PrintTarget& target) {
    PrinterBarcode b;
    b.value = shown_barcode_value(element, data);
    b.symbol = code128_modules(b.value.toStdString());
    // At least 1, since the scale below divides by it.
    const int printer_dpi = std::max(1, trunc_int(std::round(base_dpi)));
    b.layout = barcode_layout(target.technology.toStdString(), element, b.value.toStdString(), target.label_width_mm,
                              printer_dpi, b.symbol.ok ? static_cast<int>(b.symbol.dark.size()) : 0);
    // One printer dot in painter units: painting at 406 for a 203 DPI printer gives 2, so dot 100
    // lands at 200.
    b.scale = dpi / printer_dpi;
    const BarcodeLayout& l = b.layout;
    if (l.caption) {
        // The minimum of one pixel matters because arial ignores a size of zero and would leave
        // the default font size.
        b.caption_font = arial(std::max(1, trunc_int(std::round(l.caption_height * b.scale))), false);
        const QString text = QString::fromStdString(l.caption_text);
        const double width = QFontMetricsF(b.caption_font).horizontalAdvance(text);
        // caption_x is the middle of a centred number, so half the measured width is taken off:
        // dot 100 at scale 2 with a text 60 wide starts at 200 - 30 = 170.
        const double left = l.caption_anchor == BarcodeLayout::Anchor::Center ? l.caption_x * b.scale - width / 2.0
                                                                              : l.caption_x * b.scale;
        b.caption_rect = QRectF(left, l.caption_top * b.scale, width, l.caption_height * b.scale * 1.5);
    }
    return b;
}

}  // namespace

SmartDesignRenderer::SmartDesignRenderer(QObject* parent, Json config) : QObject(parent), config_(std::move(config)) {}

// Fills the placeholders of `value` from `data` without letting an exception out of the
// conversions: a value that cannot be turned into text gives an empty string, and a failure while
// filling gives the unfilled text.
QString SmartDesignRenderer::resolve_value(const Json& value, const Json& data) {
    if (!json_truthy(value)) return QString();
    QString text;
    try {
        text = QString::fromStdString(value_text(value));
    } catch (...) {
        return QString();
    }
    try {
        // Placeholders of the original text, in order: "{", one or more
        // characters other than "}", "}".
        QStringList names;
        qsizetype i = 0;
        while (true) {
            const qsizetype open = text.indexOf(QLatin1Char('{'), i);
            if (open < 0) break;
            const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
            if (close < 0) break;
            // An empty pair of braces is no placeholder; the search goes on just after its "{", so
            // in "a{}{x}" the name x is still found.
            if (close == open + 1) {
                i = open + 1;
                continue;
            }
            names << text.mid(open + 1, close - open - 1);
            i = close + 1;
        }
        QString out = text;
        // The names were gathered from the original text, so a filled-in value adds none to the
        // list. Each replacement covers all occurrences of its placeholder, and a repeated name
        // then finds nothing left to do.
        for (const QString& name : names) {
            const std::string key = name.toStdString();
            if (!data.is_object()) break;
            auto it = data.find(key);
            // An unknown name keeps its braces in the result, which shown_barcode_value depends
            // on.
            if (it == data.end()) continue;
            out.replace(QLatin1Char('{') + name + QLatin1Char('}'), QString::fromStdString(value_text(*it)));
        }
        return out;
    } catch (...) {
        return text;
    }
}

// `raw` must be the unfilled text, because the choice rests on the placeholder names. The name
// group is tested first, so a text with both a name and a date gets the name multiplier.
double SmartDesignRenderer::text_boost(const QString& raw) {
    auto has = [&](const char* tag) { return raw.contains(QLatin1String(tag)); };
    if (has("{ad_soyad}") || has("{isim}") || has("{patient_name}")) return BOOST_NAME_MULTIPLIER;
    if (has("{tarih}") || has("{date}") || has("{zaman}")) return BOOST_DATE_GRAPHIC_MULTIPLIER;
    return BOOST_DEFAULT_MULTIPLIER;
}

void SmartDesignRenderer::render_element(QPainter* painter, const Json& element, double dpi, const Json& data,
                                         double base_dpi) {
    if (!painter) return;
    if (!element.is_object()) throw std::runtime_error("design element is not a JSON object");
    const QString type = text_or(element, "type", QStringLiteral("text"));
    // Other types leave before their keys are read, so a malformed number in them does not throw.
    if (type != QLatin1String("text") && type != QLatin1String("barcode")) return;

    // Painter units per millimetre: at 254 dpi this is 10, so x = 5 mm lies at 50.
    const double k = dpi / 25.4;
    const double x = number_or(element, "x", 0.0) * k;
    const double y = number_or(element, "y", 0.0) * k;
    const double c = number_or(element, "width_mm", 45.0) * k;
    const Json* raw_value = find_key(element, "value");
    static const Json empty_value = "";
    const QString value = resolve_value(raw_value ? *raw_value : empty_value, data);
    const bool bold = flag_or(element, "bold", false);
    const QString align = text_or(element, "align", QStringLiteral("left"));

    if (type == QLatin1String("text")) {
        // The size depends on the unfilled value, so the text is taken from the element again and
        // not from `value`.
        const QString raw = raw_value ? QString::fromStdString(value_text(*raw_value)) : QString();
        const double size = number_or(element, "font_size_mm", 2.5) * text_boost(raw);
        const int p = trunc_int(size * k);
        painter->setFont(arial(p, bold));
        painter->setPen(QColor(0, 0, 0));
        int flags = Qt::AlignTop;
        if (align == QLatin1String("center"))
            flags |= Qt::AlignHCenter;
        else if (align == QLatin1String("right"))
            flags |= Qt::AlignRight;
        else
            flags |= Qt::AlignLeft;
        painter->drawText(QRectF(x, y, c, p * 1.5), flags, value);
        return;
    }

    // Barcode: the real Code 128 symbol of the shown value, one module m pixels
    // wide, with 10 quiet modules on each side.
    const int h = trunc_int(number_or(element, "height_mm", 11.0) * k);
    // module_width counts dots at base_dpi and is converted to whole painter units, at least one,
    // so that all modules come out equally wide. A width of 2 at dpi 300 and base_dpi 203 gives
    // 2.96, cut to 2.
    const int m = trunc_int(std::max(1.0, number_or(element, "module_width", 2.0) * dpi / base_dpi));
    const QString v = shown_barcode_value(element, data);
    const Code128Modules symbol = code128_modules(v.toStdString());
    const int top = trunc_int(y);
    if (!symbol.ok) {
        log_error(QStringLiteral("Barcode Render Error: %1").arg(symbol.error));
        painter->setFont(arial(trunc_int(2.0 * k), false));
        painter->setPen(QColor(0, 0, 0));
        painter->drawText(QRectF(x, y, c, h), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("[BC Error]"));
    } else {
        const double w = static_cast<double>(symbol.dark.size() + 2 * kQuietModules) * m;
        int b = trunc_int(x);
        // Centres the symbol with its quiet zones in the element's box: 79 modules make (79 + 20)
        // * 2 = 198 units, which in a box of 360 at x = 0 start at 81, with the first bar at 101.
        // A symbol wider than the box sticks out equally on both sides.
        if (align == QLatin1String("center")) b = trunc_int(x + (c - w) / 2.0);
        draw_bars(painter, symbol.dark, static_cast<double>(b) + static_cast<double>(kQuietModules) * m, top, m, h);
    }

    // The number is drawn under the error text too. The hint, font and pen set here stay on the
    // painter, since this method does not save its state.
    if (flag_or(element, "show_text", true)) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        const int hp = trunc_int(number_or(element, "hri_font_size_mm", 2.0) * k);
        painter->setFont(arial(hp, bold));
        painter->setPen(QColor(0, 0, 0));
        painter->drawText(QRectF(x, y + h + 2, c, hp * 2.0), Qt::AlignHCenter | Qt::AlignTop, v);
    }
}

void SmartDesignRenderer::render_element(QPainter* painter, const Json& element, double dpi, const Json& data,
                                         double base_dpi, const PrintTarget& target) {
    if (!painter) return;
    if (!element.is_object()) throw std::runtime_error("design element is not a JSON object");
    // A missing type counts as text. Unknown types also go to the other overload, which draws
    // nothing for them.
    if (text_or(element, "type", QStringLiteral("text")) != QLatin1String("barcode")) {
        render_element(painter, element, dpi, data, base_dpi);
        return;
    }
    const PrinterBarcode b = lay_out(element, dpi, data, base_dpi, target);
    const BarcodeLayout& l = b.layout;
    // Comes before the symbol test, so an element the printer language leaves out shows no error
    // text either.
    if (!l.drawn) return;
    if (!b.symbol.ok) {
        log_error(QStringLiteral("Barcode Render Error: %1").arg(b.symbol.error));
        painter->setFont(arial(trunc_int(2.0 * dpi / 25.4), false));
        painter->setPen(QColor(0, 0, 0));
        // The box for the error text is `dpi` units wide, which is one inch; barcode_area uses the
        // same width as its minimum.
        painter->drawText(QRectF(l.bars_left * b.scale, l.bars_top * b.scale, dpi, l.bar_height * b.scale),
                          Qt::AlignLeft | Qt::AlignTop, QStringLiteral("[BC Error]"));
    } else {
        // Positions and module width are scaled without rounding, unlike in the other overload, so
        // the bars keep the printer's proportions at any zoom.
        draw_bars(painter, b.symbol.dark, l.bars_left * b.scale, l.bars_top * b.scale, l.module * b.scale,
                  l.bar_height * b.scale);
    }
    if (l.caption) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setFont(b.caption_font);
        painter->setPen(QColor(0, 0, 0));
        // Drawn from its left edge: a number centred by the printer is centred here by its measured width.
        painter->drawText(b.caption_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                          QString::fromStdString(l.caption_text));
    }
}

QRectF SmartDesignRenderer::barcode_area(const Json& element, double dpi, const Json& data, double base_dpi,
                                         const PrintTarget& target) {
    // Other elements give an empty rectangle instead of an exception, but a barcode with a
    // malformed number still throws from lay_out.
    if (!element.is_object() || text_or(element, "type", QStringLiteral("text")) != QLatin1String("barcode"))
        return QRectF();
    const PrinterBarcode b = lay_out(element, dpi, data, base_dpi, target);
    const BarcodeLayout& l = b.layout;
    if (!l.drawn) return QRectF();
    const double modules = b.symbol.ok ? static_cast<double>(b.symbol.dark.size()) : 0;
    // The minimum of one inch keeps a usable area when the symbol failed and has no modules. It
    // also widens short symbols: 79 modules of 2 units are 158, which becomes 203 at dpi 203.
    QRectF area(l.bars_left * b.scale, l.bars_top * b.scale, std::max(modules * l.module * b.scale, dpi),
                l.bar_height * b.scale);
    // The number can reach beyond the bars on either side, so its rectangle is joined to theirs.
    if (l.caption) area = area.united(b.caption_rect);
    return area;
}
