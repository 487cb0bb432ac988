// The raster engine: label size in dots, real Code 128 symbols that scan at
// every resolution and module width, placement rules, the darkness threshold,
// the "[BC Error]" path, and the Lanczos down-scale against reference pictures.
#include "sample_record.h"
#include "test_env.h"
#include "zbar_decode.h"

#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/lanczos.h"
#include "core/labels/label_settings.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QFile>
#include <QtTest>

namespace {

// Lengths and positions are in millimetres. The string value may hold placeholders such as
// {ad_soyad}, which the render fills from the record.
Json text_element(double x, double y, const std::string& value, double font_mm, const std::string& align = "left",
                  double width_mm = 45) {
    Json e = Json::object();
    e["type"] = "text";
    e["x"] = x;
    e["y"] = y;
    e["value"] = value;
    e["font_size_mm"] = font_mm;
    e["align"] = align;
    e["width_mm"] = width_mm;
    return e;
}

// The bars are 10 mm high, so with y = 5 they cover roughly 4.9 to 14.9 mm. Tests that measure
// bars sample the row at 10 mm, well inside them; changing the height or y can move that row off
// the symbol.
Json barcode_element(double x, double y, const std::string& value, double module_width, const std::string& align = "center",
                     double width_mm = 45, bool show_text = false) {
    Json e = Json::object();
    e["type"] = "barcode";
    e["x"] = x;
    e["y"] = y;
    e["value"] = value;
    e["height_mm"] = 10.0;
    e["module_width"] = module_width;
    e["align"] = align;
    e["width_mm"] = width_mm;
    e["show_text"] = show_text;
    e["hri_font_size_mm"] = 2.0;
    return e;
}

// Elements keep the order of the list. They are copied into the array because the members of an
// initializer_list are const and cannot be moved from.
LabelDesign design_of(std::initializer_list<Json> elements, Json width = 45, Json height = 25) {
    Json d = Json::object();
    d["width_mm"] = std::move(width);
    d["height_mm"] = std::move(height);
    d["elements"] = Json::array();
    for (const Json& e : elements) d["elements"].push_back(e);
    return LabelDesign(std::move(d));
}

LabelRecord record_with_barcode(const std::string& barcode) { return sample_label_record(barcode, 1, "a.pdf"); }

// Compares the palette index, not a colour, so it needs an indexed image whose entry 0 is black.
// labelSizeInDots checks that the engine delivers exactly that.
bool is_black(const QImage& img, int x, int y) { return img.pixelIndex(x, y) == 0; }

// First and last black column of a row; (-1, -1) when the row is white.
QPair<int, int> black_span(const QImage& img, int y, int from = 0, int to = -1) {
    // The range includes its last column, and the default -1 means the right edge of the image.
    // White gaps between bars do not end the span, because b moves on with each black pixel found.
    if (to < 0) to = img.width() - 1;
    int a = -1, b = -1;
    for (int x = from; x <= to; ++x)
        if (is_black(img, x, y)) {
            if (a < 0) a = x;
            b = x;
        }
    return {a, b};
}

// Returns -1 for a blank image, the same marker black_span uses for a blank row.
int first_black_row(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        if (black_span(img, y).first >= 0) return y;
    return -1;
}

int black_count(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += is_black(img, x, y);
    return n;
}

// Reads the complete log, not just the lines of the current test. If the file cannot be opened the
// result is empty, so a contains check fails normally.
QByteArray read_log() {
    QFile f(get_logger().log_file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The conversion gives one byte per pixel, the layout lanczos_resize is handed through raw
// pointers. A picture that fails to load stays null, which the caller must check.
QImage read_pgm(const QString& name) {
    QImage img(TestEnvironment::testDataPath("lanczos/" + name));
    return img.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

// The slots share one store and one engine, so a test that changes a setting has to put it back or
// later tests render differently. QtTest runs each slot with a matching _data slot once per row of
// that table.
class GraphicEngineTest : public QObject {
    Q_OBJECT

    TestEnvironment env_;  // before the store and the log
    // Created in initTestCase, not with the object. Members are destroyed in reverse order, so the
    // engine goes first, then the store, and the environment last.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<GraphicEngine> engine_;

    // A render with the settings the store holds now.
    QImage render(const LabelDesign& design, const LabelRecord& record, int dpi) {
        // Settings are read from the store afresh on each call, so a config_->set made just before
        // a render takes effect without rebuilding the engine.
        return engine_->render(design, BaseEngine::enrich_mapping(record), dpi, LabelSettings::from_store(*config_));
    }

private slots:
    // QtTest calls this slot once before the other tests, which rely on both pointers being set.
    // The font description goes to the output because ink positions and counts depend on the font
    // in use.
    void initTestCase() {
        config_ = std::make_unique<ConfigManager>();
        engine_ = std::make_unique<GraphicEngine>();
        qInfo("raster fonts: %s", qPrintable(GraphicEngine::font_description()));
    }

    void labelSizeInDots_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // Sizes are cut to whole dots, not rounded: 45 mm at 203 dpi is 45 x 203 / 25.4 = 359.6,
        // which gives 359, and 25 mm is 199.8, which gives 199.
        QTest::newRow("45x25@203") << 45.0 << 25.0 << 203 << 359 << 199;
        QTest::newRow("45x25@300") << 45.0 << 25.0 << 300 << 531 << 295;
        QTest::newRow("45x25@600") << 45.0 << 25.0 << 600 << 1062 << 590;
        QTest::newRow("50x30@203") << 50.0 << 30.0 << 203 << 399 << 239;
    }
    void labelSizeInDots() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, dpi);
        QFETCH(int, w);
        QFETCH(int, h);
        const QImage img = render(design_of({text_element(0, 1, "{ad_soyad}", 2.5, "center")}, width, height),
                                  record_with_barcode("70512389"), dpi);
        QCOMPARE(img.size(), QSize(w, h));
        QCOMPARE(img.format(), QImage::Format_Mono);
        // The helpers that count ink rely on this palette order; with the entries swapped they
        // would count the white background.
        QCOMPARE(img.color(0), qRgb(0, 0, 0));
        QCOMPARE(img.color(1), qRgb(255, 255, 255));
        // The image stores whole dots per metre, so the way back needs rounding: 203 dpi is kept
        // as 7992, and 7992 x 0.0254 is 202.997.
        QCOMPARE(qRound(img.dotsPerMeterX() * 0.0254), dpi);
        QVERIFY(black_count(img) > 0);
    }

    void sizeFromConfigurationWhenDesignHasNone() {
        Json d = Json::object();
        d["elements"] = Json::array();
        config_->set("etiket_genislik_mm", 50.0, false);
        config_->set("etiket_yukseklik_mm", 30.0, false);
        const QImage img = render(LabelDesign(d), record_with_barcode("1"), 203);
        // Restored before the checks, since a failing QCOMPARE returns at once and would leave the
        // 50 x 30 size to the tests that follow.
        config_->set("etiket_genislik_mm", 45.0, false);
        config_->set("etiket_yukseklik_mm", 25.0, false);
        QCOMPARE(img.size(), QSize(399, 239));
        QCOMPARE(black_count(img), 0);
    }

    // The symbol scans back to the record's barcode at every resolution and module width.
    void barcodeScans_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("module");
        QTest::addColumn<QString>("value");
        // Three resolutions, four widths and two values give 24 rows. The all-digit value can be
        // packed two digits to a symbol character, while the lower-case letter in the other one
        // needs code set B.
        for (int dpi : {203, 300, 600})
            for (double module : {1.0, 2.0, 3.0, 0.5})
                for (const char* value : {"70512389", "AB-12/34x"})
                    QTest::addRow("%d dpi, module %g, %s", dpi, module, value) << dpi << module << QString(value);
    }
    void barcodeScans() {
        QFETCH(int, dpi);
        QFETCH(double, module);
        QFETCH(QString, value);
        // Wide enough for the widest case (about 140 modules of 0.5 mm).
        const LabelDesign design = design_of({text_element(0, 1, "{ad_soyad}", 2.5, "center", 90),
                                              barcode_element(0, 6, "{barkod}", module, "center", 90, true),
                                              text_element(0, 19, "{lab_adi}", 2.0, "center", 90)},
                                             90, 25);
        const QImage img = render(design, record_with_barcode(value.toStdString()), dpi);
        // Comparing the whole list also demands that exactly one symbol is found, with text lines
        // above and below it and the readable value switched on.
        QCOMPARE(decode_code128(img), QStringList{value});
    }

    // module_width below 1 is millimetres: 0.5 mm at 203 dpi is 3 dots a module.
    void moduleWidthRule_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("module");
        QTest::addColumn<int>("dotsPerModule");
        // The millimetre width is cut to whole dots: 0.5 mm at 203 dpi is 3.996, so 3, and 0.25 mm
        // at 300 dpi is 2.95, so 2. For 0.1 mm the result is 0, and the column's 0 marks the case
        // where one canvas pixel is used instead.
        QTest::newRow("0.5 mm @203 = 3 dots") << 203 << 0.5 << 3;
        QTest::newRow("0.25 mm @300 = 2 dots") << 300 << 0.25 << 2;  // dots(0.25) = 2
        QTest::newRow("0.1 mm @203: one canvas pixel, half a dot") << 203 << 0.1 << 0;
        QTest::newRow("2 dots") << 203 << 2.0 << 2;
        QTest::newRow("3 dots") << 300 << 3.0 << 3;
        QTest::newRow("1 dot") << 203 << 1.0 << 1;
    }
    void moduleWidthRule() {
        QFETCH(int, dpi);
        QFETCH(double, module);
        QFETCH(int, dotsPerModule);
        // "12345678" is 79 modules from the first bar to the last.
        const QImage img = render(design_of({barcode_element(0, 5, "12345678", module)}), record_with_barcode("x"), dpi);
        const int row = BaseEngine::mm_to_dots(10.0, dpi);
        const auto span = black_span(img, row);
        // Needed before the width is computed: a white row gives (-1, -1), which would otherwise
        // count as a width of 1.
        QVERIFY(span.first >= 0);
        const int width = span.second - span.first + 1;
        // The canvas has two pixels per dot, so 79 one-pixel modules cover 39.5 dots. That is
        // taken as 40, and the tolerance of one dot below covers an edge that falls on half a dot.
        const int expected = dotsPerModule ? 79 * dotsPerModule : 40;  // 79 canvas pixels = 39.5 dots
        QVERIFY2(qAbs(width - expected) <= 1, qPrintable(QString("bars %1 dots wide, expected %2").arg(width).arg(expected)));
    }

    // The bar height is forced to dots(height_mm); the top follows y x 0.98.
    void barPlacementVertical() {
        const int dpi = 203;
        // The low position makes the 0.98 factor measurable: 19.6 mm is dot 156 at 203 dpi and 20
        // mm is dot 159, a gap larger than the tolerance of 1. Closer to the top both would give
        // nearly the same dot.
        Json bc = barcode_element(0, 20, "12345678", 2.0);
        bc["height_mm"] = 4.0;
        const QImage img = render(design_of({bc}, 45, 30), record_with_barcode("x"), dpi);
        const int top = first_black_row(img);
        const int expected_top = BaseEngine::mm_to_dots(20 * 0.98, dpi);  // 19.6 mm, not 20
        QVERIFY2(qAbs(top - expected_top) <= 1, qPrintable(QString("top %1, expected %2").arg(top).arg(expected_top)));
        // Walks down while rows contain ink, so it measures the bars only because show_text is off
        // and nothing is printed below them. The 30 mm label leaves room for the symbol to end
        // before the edge.
        int bottom = top;
        while (bottom + 1 < img.height() && black_span(img, bottom + 1).first >= 0) ++bottom;
        const int height = bottom - top + 1;
        QVERIFY2(qAbs(height - BaseEngine::mm_to_dots(4.0, dpi)) <= 1, qPrintable(QString("height %1").arg(height)));
    }

    // A right-aligned barcode ends (with its 1 mm quiet zone) at the right edge of its box.
    void rightAlignedBarcode() {
        const int dpi = 203;
        const QImage img = render(design_of({barcode_element(5, 5, "12345678", 2.0, "right", 30)}), record_with_barcode("x"), dpi);
        const auto span = black_span(img, BaseEngine::mm_to_dots(10.0, dpi));
        // Position and width are converted separately and then added: 39 + 239 = 278. Converting
        // 35 mm in one go would give 279.
        const int box_right = BaseEngine::mm_to_dots(5.0, dpi) + BaseEngine::mm_to_dots(30.0, dpi);
        const int quiet = 4;  // 1 mm at 203 dpi on the generator's picture: 8 canvas pixels
        // box_right is the first column past the box, hence the extra 1: the last bar is expected
        // at 278 - 4 - 1 = 273.
        QVERIFY2(qAbs(span.second - (box_right - quiet - 1)) <= 1,
                 qPrintable(QString("last bar at %1, box ends at %2").arg(span.second).arg(box_right)));
    }

    void centredBarcode() {
        const int dpi = 300;
        const QImage img = render(design_of({barcode_element(0, 5, "12345678", 2.0)}), record_with_barcode("x"), dpi);
        const auto span = black_span(img, BaseEngine::mm_to_dots(10.0, dpi));
        const int left_gap = span.first;
        const int right_gap = img.width() - 1 - span.second;
        // The gaps cannot be equal here: the label is 531 dots wide and the bars 158, which leaves
        // an odd 373 to share.
        QVERIFY2(qAbs(left_gap - right_gap) <= 2, qPrintable(QString("gaps %1 / %2").arg(left_gap).arg(right_gap)));
    }

    // A centred text wider than its box starts left of the element's x; an
    // unknown alignment ("right") draws from x.
    void textAlignment() {
        const int dpi = 203;
        // The box is only 5 mm, 39 dots at 203 dpi, so centring this long name gives a negative
        // offset from x.
        const std::string wide = "ÇOK UZUN BİR HASTA ADI SOYADI";
        const QImage centred = render(design_of({text_element(20, 5, wide, 2.5, "center", 5)}), record_with_barcode("x"), dpi);
        const int x = BaseEngine::mm_to_dots(20.0, dpi);
        // Starting at the image width makes a blank picture fail the check below, because no
        // column is then found to the left of x.
        int first = centred.width();
        for (int y = 0; y < centred.height(); ++y) {
            const auto s = black_span(centred, y);
            if (s.first >= 0) first = std::min(first, s.first);
        }
        QVERIFY2(first < x, qPrintable(QString("text starts at %1, element x %2").arg(first).arg(x)));

        const QImage right = render(design_of({text_element(10, 5, "HELLO", 2.5, "right", 30)}), record_with_barcode("x"), dpi);
        int first_r = right.width();
        for (int y = 0; y < right.height(); ++y) {
            const auto s = black_span(right, y);
            if (s.first >= 0) first_r = std::min(first_r, s.first);
        }
        const int xr = BaseEngine::mm_to_dots(10.0, dpi);
        // Really right-aligned text would end near 40 mm instead. The allowed range, 78 to 83 for
        // x = 79, leaves room for the blank margin a font puts before the H.
        QVERIFY2(first_r >= xr - 1 && first_r <= xr + 4, qPrintable(QString("right-aligned text starts at %1, x %2").arg(first_r).arg(xr)));
    }

    void thresholdFromDarkness_data() {
        QTest::addColumn<int>("darkness");
        QTest::addColumn<int>("threshold");
        // The threshold is the darkness less 25, but not below 30: 180 gives 155 and 255 gives
        // 230, while 40 would give 15 and is raised to 30.
        QTest::newRow("180") << 180 << 155;
        QTest::newRow("128") << 128 << 103;
        QTest::newRow("40") << 40 << 30;
        QTest::newRow("0") << 0 << 30;
        QTest::newRow("255") << 255 << 230;
    }
    void thresholdFromDarkness() {
        QFETCH(int, darkness);
        QFETCH(int, threshold);
        QCOMPARE(GraphicEngine::threshold_for_darkness(darkness), threshold);
    }

    // A higher darkness turns more of the grey edge pixels black.
    void darknessDarkensText() {
        const LabelDesign design = design_of({text_element(0, 2, "{ad_soyad}", 2.5, "center"), text_element(0, 8, "{lab_adi}", 2.0, "center")});
        QList<int> counts;
        // These values become thresholds 30, 103, 155 and 230. The counts must rise strictly, so
        // the text needs grey edge pixels in each of the bands between them.
        for (int darkness : {40, 128, 180, 255}) {
            config_->set("yazici_koyuluk", darkness, false);
            counts << black_count(render(design, record_with_barcode("x"), 203));
        }
        // Put back before the check, so that a failure here cannot change the darkness used by the
        // following tests.
        config_->set("yazici_koyuluk", 180, false);
        QVERIFY2(counts[0] < counts[1] && counts[1] < counts[2] && counts[2] < counts[3],
                 qPrintable(QString("black pixels %1 %2 %3 %4").arg(counts[0]).arg(counts[1]).arg(counts[2]).arg(counts[3])));
    }

    // Folding applies to text, never to the barcode's value.
    void foldingOnTextOnly() {
        const LabelDesign barcode = design_of({barcode_element(0, 5, "ŞİŞLİ-1", 2.0)});
        const LabelDesign text = design_of({text_element(0, 5, "{ad_soyad}", 3, "center")});
        LabelRecord folded_name = record_with_barcode("x");
        // This record already spells the name in plain letters. Rendered with folding off, it
        // gives the picture that folding must produce from the original name.
        folded_name["ad_soyad"] = "AYSE YILMAZ";
        config_->set("turkce_karakter_donusumu", false, false);
        const QImage barcode_plain = render(barcode, record_with_barcode("x"), 300);
        const QImage text_plain = render(text, record_with_barcode("x"), 300);
        const QImage text_ascii = render(text, folded_name, 300);
        config_->set("turkce_karakter_donusumu", true, false);
        const QImage barcode_folding = render(barcode, record_with_barcode("x"), 300);
        const QImage text_folding = render(text, record_with_barcode("x"), 300);
        config_->set("turkce_karakter_donusumu", false, false);
        QCOMPARE(barcode_folding, barcode_plain);
        // Shows that the sample name really contains letters to fold. Without this, the next
        // comparison could pass even if the setting did nothing.
        QVERIFY(text_plain != text_ascii);
        QCOMPARE(text_folding, text_ascii);
        // Only the number of symbols is checked, which proves that the value was drawn as a
        // barcode and not replaced by the error text.
        QCOMPARE(decode_code128(barcode_plain).size(), 1);
    }

    // A value the generator refuses: "[BC Error]" at the element's position,
    // the error in the log, and the other elements drawn as usual.
    void barcodeErrorIsDrawnAndLogged() {
        const int dpi = 203;
        // The barcode takes its value from the record, which is given an empty string below, so
        // the failure arises while drawing and not from a malformed design.
        const LabelDesign design = design_of({barcode_element(10, 2, "{barkod}", 2.0, "center", 25, true),
                                              text_element(0, 19, "{lab_adi}", 2.0, "center")});
        const QImage img = render(design, record_with_barcode(""), dpi);  // empty: "No input data"
        QVERIFY(read_log().contains("Barcode Render Error: Error 778: No input data"));
        QVERIFY(decode_code128(img).isEmpty());
        // Something is drawn near (x, y) of the element...
        const int x = BaseEngine::mm_to_dots(10.0, dpi);
        const int y = BaseEngine::mm_to_dots(2 * 0.98, dpi);
        bool ink_near = false;
        // Searches 12 rows from the element's scaled top, dot 15, and only columns x to x + 60, so
        // ink elsewhere on the label does not count.
        for (int yy = y; yy < y + 12 && !ink_near; ++yy) ink_near = black_span(img, yy, x, x + 60).first >= 0;
        QVERIFY(ink_near);
        // ... and the laboratory line below it still prints.
        bool lab = false;
        // Starts at 18.5 mm because the laboratory line, placed at 19 mm, is drawn from 19 x 0.98
        // = 18.62 mm. Starting at the nominal 19 mm would skip its first rows.
        for (int yy = BaseEngine::mm_to_dots(18.5, dpi); yy < img.height() && !lab; ++yy) lab = black_span(img, yy).first >= 0;
        QVERIFY(lab);
    }

    // A bad human-readable size fails only that barcode, like any drawing error of the symbol.
    void badHriSizeIsBarcodeError() {
        Json bc = barcode_element(0, 5, "12345678", 2.0, "center", 45, true);
        // Unlike height_mm or module_width, which make the whole render throw in badSizesFail,
        // this key leads only to a log entry and a label without a readable symbol.
        bc["hri_font_size_mm"] = "big";
        const QImage img = render(design_of({bc}), record_with_barcode("x"), 203);
        QVERIFY(read_log().contains("Barcode Render Error: design element key 'hri_font_size_mm' is not a number"));
        QVERIFY(decode_code128(img).isEmpty());
    }

    void rawAndUnknownTypesAreNotDrawn() {
        Json raw = text_element(0, 5, "^XA^FDX^FS^XZ", 3);
        raw["type"] = "raw";
        Json other = text_element(0, 10, "OTHER", 3);
        other["type"] = "shape";
        const QImage img = render(design_of({raw, other}), record_with_barcode("x"), 203);
        // Both elements are complete text elements apart from their type, so a blank label means
        // that the type alone kept them out, with no error text in their place.
        QCOMPARE(black_count(img), 0);
    }

    // Size keys that are not numbers, and labels that cannot be drawn, fail the render.
    void badSizesFail_data() {
        QTest::addColumn<QByteArray>("designJson");
        QTest::newRow("font size text") << QByteArray(R"({"elements":[{"type":"text","value":"A","font_size_mm":"big"}]})");
        QTest::newRow("bar height text") << QByteArray(R"({"elements":[{"type":"barcode","value":"1","height_mm":"x"}]})");
        // A key that is present but null is not treated as missing: it fails instead of falling
        // back to a default.
        QTest::newRow("module width null") << QByteArray(R"({"elements":[{"type":"barcode","value":"1","module_width":null}]})");
        QTest::newRow("y text") << QByteArray(R"({"elements":[{"type":"text","value":"A","y":"top"}]})");
        QTest::newRow("width not a number") << QByteArray(R"({"width_mm":"wide","elements":[]})");
        QTest::newRow("zero height") << QByteArray(R"({"width_mm":45,"height_mm":0,"elements":[]})");
        QTest::newRow("negative width") << QByteArray(R"({"width_mm":-45,"height_mm":25,"elements":[]})");
        // At 203 dpi each side would be about 799,000 dots, some 6 x 10^11 pixels, so the render
        // has to refuse the size with an exception.
        QTest::newRow("huge") << QByteArray(R"({"width_mm":100000,"height_mm":100000,"elements":[]})");
        QTest::newRow("element not an object") << QByteArray(R"({"elements":[42]})");
    }
    void badSizesFail() {
        QFETCH(QByteArray, designJson);
        // Parsing stays outside the exception check: these designs must parse, and the error has
        // to come from render as a std::runtime_error or a type derived from it.
        const LabelDesign design = LabelDesign::parse(designJson.toStdString());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, render(design, record_with_barcode("1"), 203));
    }

    // x that is not a number lands at the left edge (0 dots).
    void nonNumericXIsZero() {
        Json e = text_element(0, 5, "IIII", 3);
        // Only x is this lenient; the "y text" row of badSizesFail expects the same kind of value
        // in y to throw.
        e["x"] = "left";
        const QImage img = render(design_of({e}), record_with_barcode("x"), 203);
        int first = img.width();
        for (int y = 0; y < img.height(); ++y) {
            const auto s = black_span(img, y);
            if (s.first >= 0) first = std::min(first, s.first);
        }
        QVERIFY(first <= 3);
    }

    // The down-scale gives exactly the grey levels of the reference pictures.
    void lanczosMatchesReference_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        // The part before the underscore names the source picture, so "noise_32x20" scales
        // noise.pgm and is compared with noise_32x20.pgm.
        for (const char* name : {"noise_32x20", "noise_23x17", "noise_100x61", "noise_64x13", "ink_45x26", "ink_30x17", "ink_90x25"})
            QTest::newRow(name) << QString(name).section('_', 0, 0) + ".pgm" << QString(name) + ".pgm";
    }
    void lanczosMatchesReference() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const QImage src = read_pgm(source);
        const QImage ref = read_pgm(expected);
        QVERIFY(!src.isNull() && !ref.isNull());
        // The reference picture sets the target size, so a new case needs no size in the code,
        // only its file and a name in the list.
        QImage out(ref.size(), QImage::Format_Grayscale8);
        // Row strides are passed apart from the widths because QImage pads rows to a multiple of
        // four bytes: a row of 45 grey pixels takes 48 bytes.
        raster::lanczos_resize(src.constBits(), src.width(), src.height(), src.bytesPerLine(), out.bits(), out.width(),
                               out.height(), out.bytesPerLine());
        // Compares pixel by pixel instead of whole buffers, since the padding bytes at the end of
        // a row carry no picture data. The first difference ends the test with its position.
        for (int y = 0; y < ref.height(); ++y)
            for (int x = 0; x < ref.width(); ++x)
                if (out.constScanLine(y)[x] != ref.constScanLine(y)[x])
                    QFAIL(qPrintable(QString("pixel (%1,%2): %3, reference %4").arg(x).arg(y).arg(out.constScanLine(y)[x]).arg(ref.constScanLine(y)[x])));
    }

    // White stays white, a flat grey stays that grey, and the weights are cached per size pair.
    void lanczosFlatAreasAndCache() {
        QImage src(200, 100, QImage::Format_Grayscale8);
        src.fill(137);
        QImage out(100, 50, QImage::Format_Grayscale8);
        raster::lanczos_resize(src.constBits(), 200, 100, src.bytesPerLine(), out.bits(), 100, 50, out.bytesPerLine());
        // The loop includes the border, where part of the filter window lies outside the source.
        // The level holds there only if the weights in use still add up to one.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) QCOMPARE(int(out.constScanLine(y)[x]), 137);
        // Both returned pointers live until the end of the expression, so equal addresses mean one
        // shared table and not memory that was freed and used again.
        QVERIFY(raster::lanczos_axis(718, 359).get() == raster::lanczos_axis(718, 359).get());
        // Index 100 lies far from the ends, where the window would be cut short. Its centre is
        // 100.5 x 2 = 201, and 6 source pixels on each side make 12.
        QCOMPARE(raster::lanczos_axis(718, 359)->count[100], 12);  // 2:1 with support 3 x 2
        QCOMPARE(raster::lanczos3(0.0), 1.0);
        QCOMPARE(raster::lanczos3(3.0), 0.0);
        // Needs a tolerance because sin(pi) is not exactly zero in floating point, whereas at 3.0
        // the function must return a true zero.
        QVERIFY(qAbs(raster::lanczos3(1.0)) < 1e-12);
    }

    // Renders may run on several threads at once (one engine serves every job).
    void concurrentRenders() {
        const LabelDesign design = design_of({text_element(0, 1, "{ad_soyad}", 2.5, "center"), barcode_element(0, 6, "{barkod}", 2.0, "center", 45, true)});
        const QImage reference = render(design, record_with_barcode("70512389"), 300);
        const LabelSettings settings = LabelSettings::from_store(*config_);  // one value shared by every thread
        // Given its full size before the threads start, so each one writes only its own slot and
        // the list never grows while they run.
        QList<QImage> results(4);
        QList<QThread*> threads;
        for (int i = 0; i < 4; ++i)
            threads << QThread::create([&, i] {
                // i is captured by value because the loop changes it. The rest is captured by
                // reference, so the function must not return before the threads have finished.
                results[i] = engine_->render(design, BaseEngine::enrich_mapping(record_with_barcode("70512389")), 300, settings);
            });
        // The threads are all started before the first wait; starting and waiting in one loop
        // would run the renders one after another and test nothing about sharing.
        for (QThread* t : threads) t->start();
        for (QThread* t : threads) {
            // Must come before the delete, since destroying a QThread that is still running aborts
            // the program. It also makes the results complete before they are compared.
            t->wait();
            delete t;
        }
        for (const QImage& r : results) QCOMPARE(r, reference);
    }
};

// QTEST_MAIN sets up an application object with GUI support, which drawing text with fonts needs.
// The moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(GraphicEngineTest)
#include "test_graphic_engine.moc"
