#include "core/labels/engines/graphic_engine.h"

#include "core/labels/engines/code128.h"
#include "core/labels/engines/lanczos.h"
#include "platform/fonts.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <stdexcept>
#include <vector>

namespace {

// Pixel size of the fallback font (the size of a classic default bitmap font).
constexpr int kDefaultFontPixels = 11;
// Text taller than this cannot show on any label the engine draws.
constexpr int kMaxFontPixels = 16384;

struct RasterFonts {
    QString regular_family;   // empty: no TrueType face, the default font is used
    QString bold_family;      // empty: no bold face, the regular one serves
    QString bold_style;
    QString description;
};

QString first_family(int font_id) {
    if (font_id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
    return families.isEmpty() ? QString() : families.first();
}

// Arial: the file among the system's installed fonts where there is one;
// otherwise the name is looked up by the system's font configuration
// (fontconfig resolves "Arial" to a metric-compatible face such as Liberation
// Sans). The bold face is the file of the same name with "bd" ("arialbd.ttf"),
// used only when it exists.
RasterFonts resolve_fonts() {
    RasterFonts fonts;
    QString regular_source;
    QString bold_source;
    const std::string regular_file = DEFAULT_FONT_PATH;
    const QString path = QString::fromStdString(platform::installed_font_file(regular_file));
    if (!path.isEmpty()) {
        fonts.regular_family = first_family(QFontDatabase::addApplicationFont(path));
        regular_source = path;
        const QString bold_name = QString::fromStdString(regular_file).toLower().replace(
            QStringLiteral("arial.ttf"), QStringLiteral("arialbd.ttf"));
        const QString bold_path = QString::fromStdString(platform::installed_font_file(bold_name.toStdString()));
        if (!fonts.regular_family.isEmpty() && !bold_path.isEmpty()) {
            fonts.bold_family = first_family(QFontDatabase::addApplicationFont(bold_path));
            fonts.bold_style = QStringLiteral("Bold");
            bold_source = bold_path;
        }
    }
    if (fonts.regular_family.isEmpty()) {
        QFont probe(QStringLiteral("Arial"));
        const QFontInfo info(probe);
        fonts.regular_family = info.family();
        regular_source = QStringLiteral("font lookup of \"Arial\"");
        if (!fonts.regular_family.isEmpty() &&
            QFontDatabase::styles(fonts.regular_family).contains(QStringLiteral("Bold"))) {
            fonts.bold_family = fonts.regular_family;
            fonts.bold_style = QStringLiteral("Bold");
            bold_source = regular_source;
        }
    }
    if (fonts.regular_family.isEmpty()) {
        fonts.description = QStringLiteral("no TrueType face: default font");
    } else {
        fonts.description = fonts.regular_family + " (" + regular_source + ")";
        fonts.description += fonts.bold_family.isEmpty()
                                 ? QStringLiteral("; bold: none, regular used")
                                 : "; bold: " + fonts.bold_family + " " + fonts.bold_style + " (" + bold_source + ")";
    }
    return fonts;
}

const RasterFonts& raster_fonts() {
    static const RasterFonts fonts = resolve_fonts();
    return fonts;
}

QFont default_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kDefaultFontPixels);
    font.setBold(false);
    return font;
}

// The TrueType face at `pixels`, bold when asked and available; the default
// font when there is no face or the size cannot be drawn.
QFont text_font(int pixels, bool bold) {
    const RasterFonts& fonts = raster_fonts();
    if (fonts.regular_family.isEmpty() || pixels <= 0) return default_font();
    pixels = std::min(pixels, kMaxFontPixels);
    QFont font;
    if (bold && !fonts.bold_family.isEmpty()) {
        font.setFamily(fonts.bold_family);
        font.setStyleName(fonts.bold_style);
        font.setBold(true);
    } else {
        font.setFamily(fonts.regular_family);
    }
    font.setPixelSize(pixels);
    font.setKerning(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

int text_width(const QFont& font, const QString& text) {
    if (text.isEmpty()) return 0;
    return QFontMetrics(font).boundingRect(text).width();
}

// Coverage images of single glyphs, drawn once by Qt and reused. Label text is
// large on the canvas (60 to 130 pixels at 600 dpi); Qt's raster engine fills
// such glyphs from their outlines at every call (several milliseconds a line)
// and composes even its cached small glyphs slowly on grey images.
class GlyphTiles {
public:
    struct Tile {
        QImage coverage;  // Format_Grayscale8, 255 = fully inked
        int dx = 0;       // top-left of the tile relative to the glyph origin
        int dy = 0;
    };

    Tile get(const QRawFont& font, quint32 glyph) {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(font.familyName(), font.styleName())
                                .arg(font.pixelSize())
                                .arg(int(font.weight()))
                                .arg(glyph);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = tiles_.find(key);
            if (it != tiles_.end()) return it->second;
        }
        Tile tile = draw(font, glyph);
        std::lock_guard<std::mutex> lock(mutex_);
        if (tiles_.size() > 4096) tiles_.clear();  // many sizes and scripts: start over
        tiles_.emplace(key, tile);
        return tile;
    }

private:
    static Tile draw(const QRawFont& font, quint32 glyph) {
        Tile tile;
        const QRectF box = font.boundingRect(glyph);
        const int margin = 2 + static_cast<int>(font.pixelSize() / 16);
        tile.dx = static_cast<int>(std::floor(box.left())) - margin;
        tile.dy = static_cast<int>(std::floor(box.top())) - margin;
        const int w = static_cast<int>(std::ceil(box.right())) + margin - tile.dx;
        const int h = static_cast<int>(std::ceil(box.bottom())) + margin - tile.dy;
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return tile;
        QImage ink(w, h, QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        {
            QPainter p(&ink);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::black);
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(-tile.dx, -tile.dy)});
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        tile.coverage = QImage(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
            uchar* out = tile.coverage.scanLine(y);
            for (int x = 0; x < w; ++x) out[x] = static_cast<uchar>(qAlpha(in[x]));
        }
        return tile;
    }

    std::mutex mutex_;
    std::unordered_map<QString, Tile> tiles_;
};

GlyphTiles& glyph_tiles() {
    static GlyphTiles tiles;
    return tiles;
}

// Darkens the canvas by a glyph's coverage: black ink over what is there.
void blend_tile(QImage& canvas, const GlyphTiles::Tile& tile, int left, int top) {
    const QImage& cov = tile.coverage;
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(canvas.width(), left + cov.width());
    const int y1 = std::min(canvas.height(), top + cov.height());
    for (int y = y0; y < y1; ++y) {
        const uchar* c = cov.constScanLine(y - top) + (x0 - left);
        uchar* d = canvas.scanLine(y) + x0;
        for (int x = 0; x < x1 - x0; ++x)
            if (c[x]) d[x] = static_cast<uchar>((d[x] * (255 - c[x]) + 127) / 255);
    }
}

// Draws text in black with its left edge at x and the font's ascender line at
// y, glyph by glyph at the positions Qt's text layout gives (kerning, fallback
// fonts for missing letters).
void draw_text(QImage& canvas, const QFont& font, int x, int y, const QString& text) {
    if (text.isEmpty()) return;
    QTextLayout layout(text, font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(1e7);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const qreal baseline_shift = QFontMetricsF(font).ascent() - line.ascent();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const GlyphTiles::Tile tile = glyph_tiles().get(raw, glyphs[i]);
            if (tile.coverage.isNull()) continue;
            const int ox = x + qRound(positions[i].x());
            const int oy = y + qRound(positions[i].y() + baseline_shift);
            blend_tile(canvas, tile, ox + tile.dx, oy + tile.dy);
        }
    }
}

long long floor_div2(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

int to_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, -(1LL << 30), 1LL << 30));
}

const Json& key_or(const DesignElement& element, const char* key, const Json& fallback) {
    const Json* v = element.find(key);
    return v ? *v : fallback;
}

// The label at the printer's resolution from its grey picture: colour 0 black
// (grey below `threshold`), colour 1 white, its dots per metre set to `dpi`.
QImage one_bit_image(const std::vector<std::uint8_t>& grey, int W, int H, int threshold, int dpi) {
    QImage mono(W, H, QImage::Format_Mono);
    if (mono.isNull()) throw std::runtime_error("out of memory for the label image");
    mono.setColorCount(2);
    mono.setColor(0, qRgb(0, 0, 0));
    mono.setColor(1, qRgb(255, 255, 255));
    const int dots_per_metre = static_cast<int>(std::lround(dpi / 0.0254));
    mono.setDotsPerMeterX(dots_per_metre);
    mono.setDotsPerMeterY(dots_per_metre);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* in = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
        uchar* out = mono.scanLine(y);
        std::memset(out, 0, static_cast<std::size_t>(mono.bytesPerLine()));
        for (int x = 0; x < W; ++x)
            if (in[x] >= threshold) out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    }
    return mono;
}

}  // namespace

QString GraphicEngine::font_description() { return raster_fonts().description; }

int GraphicEngine::threshold_for_darkness(int darkness) { return std::max(30, darkness - 25); }

QImage GraphicEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi,
                             const LabelSettings& settings) const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("raster rendering needs a QGuiApplication (fonts)");
    if (dpi <= 0) throw std::runtime_error("invalid resolution: " + std::to_string(dpi));

    const Json& width_mm = label_width(design, settings);
    const Json& height_mm = label_height(design, settings);
    const int W = mm_to_dots(width_mm, dpi);
    const int H = mm_to_dots(height_mm, dpi);
    check_label_size(width_mm, height_mm, W, H, dpi);
    const long long CW = static_cast<long long>(W) * GRAPHIC_SCALE;
    const long long CH = static_cast<long long>(H) * GRAPHIC_SCALE;

    QImage canvas(static_cast<int>(CW), static_cast<int>(CH), QImage::Format_Grayscale8);
    if (canvas.isNull()) throw std::runtime_error("out of memory for the label canvas");
    canvas.fill(Qt::white);

    {
        QPainter painter(&canvas);
        painter.setPen(Qt::black);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const Json zero = 0;
        const std::vector<DesignElement> elements = design.elements();
        for (const DesignElement& element : elements) {
            if (!element.is_object()) throw std::runtime_error("design element is not a JSON object");
            const std::string type = element.type();
            if (type != "text" && type != "barcode") continue;

            Placement at;
            at.x0 = static_cast<long long>(mm_to_dots(key_or(element, "x", zero), dpi)) * GRAPHIC_SCALE;
            const double y_mm = element.number("y", 0);
            at.y0 = static_cast<long long>(mm_to_dots((y_mm + GRAPHIC_Y_OFFSET_MM) * GRAPHIC_Y_OFFSET_CORRECTION, dpi)) *
                    GRAPHIC_SCALE;
            at.box_mm = &key_or(element, "width_mm", width_mm);
            if (type == "text")
                draw_text_element(canvas, element, record, dpi, at, settings.fold_turkish);
            else
                draw_barcode_element(canvas, painter, element, record, dpi, at);
        }
    }

    // Down-scale to the printer's resolution, then threshold to one bit.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    raster::lanczos_resize(canvas.constBits(), canvas.width(), canvas.height(), canvas.bytesPerLine(), grey.data(), W,
                           H, W);
    canvas = QImage();
    const int threshold = threshold_for_darkness(static_cast<int>(std::clamp(settings.darkness, -1e9, 1e9)));
    return one_bit_image(grey, W, H, threshold, dpi);
}

void GraphicEngine::draw_text_element(QImage& canvas, const DesignElement& element, const LabelRecord& record, int dpi,
                                      const Placement& at, bool fold) const {
    static const Json empty_text = "";
    std::string value = apply_mapping(key_or(element, "value", empty_text), record);
    if (fold) value = normalize_turkish(value);
    const double size = element.number("font_size_mm", 3) * get_element_boost(element, "normal");
    const long long pixels = static_cast<long long>(mm_to_dots(size, dpi)) * GRAPHIC_SCALE;
    const QFont font = text_font(to_int(pixels), element.flag("bold", false));
    const QString text = QString::fromStdString(value);
    long long x = at.x0;
    if (element.centered()) {
        const long long box = static_cast<long long>(mm_to_dots(*at.box_mm, dpi)) * GRAPHIC_SCALE;
        x += floor_div2(box - text_width(font, text));
    }
    draw_text(canvas, font, to_int(x), to_int(at.y0), text);
}

void GraphicEngine::draw_barcode_element(QImage& canvas, QPainter& painter, const DesignElement& element,
                                         const LabelRecord& record, int dpi, const Placement& at) const {
    static const Json empty_text = "";
    const std::string value = apply_mapping(key_or(element, "value", empty_text), record);
    const double bar_mm = element.number("height_mm", 10.0);
    const long long bar_px = static_cast<long long>(mm_to_dots(bar_mm, dpi)) * GRAPHIC_SCALE;
    const double module_width = element.number("module_width", 2);
    long long module_px = 0;
    if (module_width >= 1.0)
        module_px = static_cast<long long>(std::trunc(std::min(module_width * GRAPHIC_SCALE, 1e9)));
    else
        module_px = std::max<long long>(1, static_cast<long long>(mm_to_dots(module_width, dpi)) * GRAPHIC_SCALE);
    try {
        // 1 mm of quiet zone, rounded to an even count so that modules stay
        // on whole printer dots after the 2:1 down-scale.
        const int quiet_px = 2 * static_cast<int>(std::lround(dpi / 25.4 / 2.0));
        if (bar_px <= 0 || bar_px > static_cast<long long>(canvas.height()) * 4 || module_px > canvas.width())
            throw std::runtime_error("barcode size out of range (bar " + std::to_string(bar_px) + " px, module " +
                                     std::to_string(module_px) + " px)");
        const Code128Image symbol = make_code128(value, static_cast<int>(module_px), quiet_px, static_cast<int>(bar_px));
        if (!symbol.ok) throw std::runtime_error(symbol.error.toStdString());
        const long long iw = symbol.image.width();
        const long long box = static_cast<long long>(mm_to_dots(*at.box_mm, dpi)) * GRAPHIC_SCALE;
        const std::string align = element.text("align");
        long long left = at.x0;
        if (align == "center")
            left = at.x0 + floor_div2(box - iw);
        else if (align == "right")
            left = at.x0 + box - iw;
        // Even canvas columns are whole printer dots after the 2:1 down-scale:
        // a symbol half a dot off would smear every module into grey.
        left = floor_div2(left) * GRAPHIC_SCALE;
        // The HRI size is read before anything is drawn, so a bad one leaves only "[BC Error]".
        const bool show_text = element.flag("show_text", true);
        const double hri_mm = show_text ? element.number("hri_font_size_mm", 2.0) : 2.0;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(to_int(left), to_int(at.y0)), symbol.image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (show_text) {
            const long long pixels = static_cast<long long>(mm_to_dots(hri_mm * 1.1, dpi)) * GRAPHIC_SCALE;
            const QFont font = text_font(to_int(pixels), false);
            const QString text = QString::fromStdString(value);
            const long long tx = left + floor_div2(iw - text_width(font, text));
            draw_text(canvas, font, to_int(tx), to_int(at.y0 + bar_px - 3 * GRAPHIC_SCALE), text);
        }
    } catch (const std::exception& e) {
        log_error(QStringLiteral("Barcode Render Error: %1").arg(QString::fromUtf8(e.what())));
        draw_text(canvas, default_font(), to_int(at.x0), to_int(at.y0), QStringLiteral("[BC Error]"));
    }
}
