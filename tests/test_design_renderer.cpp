// The vector design renderer: placeholder filling, boosts, the Code 128 bars
// and their placement, text alignment, recorded from a paint engine; the
// painted symbols scan as their values.
#include "barcode_positions.h"
#include "test_env.h"
#include "zbar_decode.h"

#include "core/labels/engines/code128.h"
#include "core/labels/design_renderer.h"

#include <QImage>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QtTest>

namespace {

// One piece of text as the paint engine received it. Position and width together give its left and
// right ends, which the alignment check compares with the element's box.
struct DrawnText {
    QPointF pos;  // baseline start
    QString text;
    QFont font;
    qreal width;
};

// A paint engine that records what the renderer draws.
class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating missing ones, so the calls arrive as
    // text items and rectangles instead of being broken up into something else.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // QPainter refuses to start on an engine whose begin returns false, and nothing would then be
    // recorded.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // State changes leave no trace in the lists, so a transform or clip set on the painter would
    // not show in the recorded coordinates. The font is still known because it comes with each
    // text item.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.append({p, item.text(), item.font(), item.width()});
    }
    // Integer and floating-point rectangles end up in one list in drawing order, so the checks
    // need not know which overload QPainter chose.
    void drawRects(const QRect* r, int n) override {
        for (int i = 0; i < n; ++i) rects.append(QRectF(r[i]));
    }
    void drawRects(const QRectF* r, int n) override {
        for (int i = 0; i < n; ++i) rects.append(r[i]);
    }
    Type type() const override { return QPaintEngine::User; }

    QList<DrawnText> texts;
    QList<QRectF> rects;
};

// The smallest device a QPainter accepts: it hands out the recording engine and answers questions
// about its size. No pixels exist behind it.
class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            // The metrics agree with each other: 4000 pixels at 96 dpi are 4000 x 25.4 / 96, or
            // 1058 mm. The dpi given to the renderer is a separate argument and need not match the
            // 96 here.
            case PdmWidth: return 4000;
            case PdmHeight: return 4000;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmWidthMM: return 1058;
            case PdmHeightMM: return 1058;
            case PdmNumColors: return 1 << 24;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
            default: return 0;
        }
    }
    // Mutable because paintEngine() is const in QPaintDevice and yet has to return a pointer
    // through which the painter changes the engine.
    mutable RecordingEngine engine;
};

struct Recording {
    QList<DrawnText> texts;
    QList<QRectF> rects;
};

// Draws one element and returns what reached the engine. The inner block ends the painter before
// the lists are copied and before the device goes away. An exception from the renderer passes
// through to the caller, which badNumbersThrow relies on.
Recording paint(const Json& element, double dpi, const Json& data = Json::object(), double base_dpi = 203) {
    RecordingDevice device;
    {
        QPainter painter(&device);
        SmartDesignRenderer::render_element(&painter, element, dpi, data, base_dpi);
    }
    return {device.engine.texts, device.engine.rects};
}

Json parse(const char* text) { return Json::parse(text); }

}  // namespace

// Looks at the renderer in three ways: exact coordinates through the recording device, painted
// images read back by a barcode decoder, and images compared with the positions the printer
// engines produce. The first finds a shift of one pixel, the second shows that the symbol encodes
// the right value.
class DesignRendererTest : public QObject {
    Q_OBJECT
    TestEnvironment env_;

private slots:
    void resolveValue_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("mapping");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known key") << QByteArray(R"("{ad_soyad}")") << QByteArray(R"({"ad_soyad":"AYŞE"})") << "AYŞE";
        // Unlike apply_mapping in the engines, which prints nothing for an unknown name, the
        // renderer leaves the placeholder visible, so someone looking at the drawn label can see
        // that it is unfilled.
        QTest::newRow("unknown key stays") << QByteArray(R"("{unknown}")") << QByteArray("{}") << "{unknown}";
        QTest::newRow("mixed") << QByteArray(R"("{ad_soyad} - {yok}")") << QByteArray(R"({"ad_soyad":"X"})") << "X - {yok}";
        QTest::newRow("every occurrence") << QByteArray(R"("{a}/{a}")") << QByteArray(R"({"a":"1"})") << "1/1";
        QTest::newRow("name with a space") << QByteArray(R"("{ad soyad}")") << QByteArray(R"({"ad soyad":"Y"})") << "Y";
        QTest::newRow("empty braces stay") << QByteArray(R"("{}")") << QByteArray(R"({"":"Z"})") << "{}";
        // A name runs from the first opening brace to the next closing one and may hold anything
        // in between, here "{a". The engines would take the inner brace as the start. Empty braces
        // stay even though the mapping has an empty key.
        QTest::newRow("brace inside a name") << QByteArray("\"{{a}\"") << QByteArray("{\"{a\":\"Q\"}") << "Q";
        QTest::newRow("number value") << QByteArray(R"("{page}")") << QByteArray(R"({"page":3})") << "3";
        QTest::newRow("empty text") << QByteArray(R"("")") << QByteArray(R"({"a":"1"})") << "";
        QTest::newRow("null") << QByteArray("null") << QByteArray("{}") << "";
        QTest::newRow("integer value") << QByteArray("45") << QByteArray("{}") << "45";
        QTest::newRow("real value") << QByteArray("45.0") << QByteArray("{}") << "45.0";
        // A null mapping is accepted and simply fills nothing.
        QTest::newRow("no mapping") << QByteArray(R"("{a}")") << QByteArray("null") << "{a}";
        QTest::newRow("unclosed") << QByteArray("\"{a\"") << QByteArray(R"({"a":"1"})") << "{a";
    }
    void resolveValue() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, mapping);
        QFETCH(QString, expected);
        QCOMPARE(SmartDesignRenderer::resolve_value(Json::parse(value.toStdString()), Json::parse(mapping.toStdString())), expected);
    }

    void textBoost_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<double>("boost");
        QTest::newRow("name") << "{ad_soyad}" << 1.05;
        QTest::newRow("isim") << "{isim}" << 1.05;
        // The renderer's factors differ from get_element_boost: patient_name gets the name factor
        // 1.05 here and 1.2 there, while tarih_saat gets the default 1.2 here and 1.3 there.
        // Aligning one side with the other would break its rows.
        QTest::newRow("patient_name is a name here") << "{patient_name}" << 1.05;
        QTest::newRow("tarih") << "{tarih}" << 1.3;
        QTest::newRow("date") << "{date}" << 1.3;
        QTest::newRow("zaman") << "{zaman}" << 1.3;
        QTest::newRow("tarih_saat is not a date here") << "{tarih_saat}" << 1.2;
        QTest::newRow("name before date") << "{tarih} {ad_soyad}" << 1.05;
        QTest::newRow("plain") << "Merkez" << 1.2;
    }
    void textBoost() {
        QFETCH(QString, raw);
        QFETCH(double, boost);
        QCOMPARE(SmartDesignRenderer::text_boost(raw), boost);
    }

    // Painted as the designer canvas paints (3 x 203 dpi) and as the virtual
    // printer does (203 dpi), each value's bars scan as that value.
    void barcodeScansAsItsValue_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("scanned");
        // The resolution is part of the row title, because each value appears once for each of the
        // two.
        for (double dpi : {609.0, 203.0}) {
            QTest::addRow("8 digits @%g", dpi) << "70512389" << dpi << "70512389";
            QTest::addRow("other 8 digits @%g", dpi) << "11223344" << dpi << "11223344";
            QTest::addRow("odd digits @%g", dpi) << "1234567890123" << dpi << "1234567890123";
            QTest::addRow("letters @%g", dpi) << "K7-2039/A" << dpi << "K7-2039/A";
            // The value is drawn without data, so the placeholder stays unfilled and the bars must
            // encode the sample number, not the text in braces.
            QTest::addRow("unfilled shows the sample @%g", dpi) << "{barcode}" << dpi << "12345678";
        }
    }
    void barcodeScansAsItsValue() {
        QFETCH(QString, value);
        QFETCH(double, dpi);
        QFETCH(QString, scanned);
        const double k = dpi / 25.4;
        // The image is one 45 x 25 mm label: 1078 x 599 pixels at 609 dpi and 359 x 199 at 203. It
        // is filled with white first because a new QImage has undefined contents and the quiet
        // zones must be light.
        QImage image(int(45 * k), int(25 * k), QImage::Format_Grayscale8);
        image.fill(255);
        {
            QPainter painter(&image);
            Json e = parse(R"({"type":"barcode","x":0,"y":2,"width_mm":45,"align":"center","show_text":false})");
            e["value"] = value.toStdString();
            SmartDesignRenderer::render_element(&painter, e, dpi, Json::object(), 203);
        }
        // The painter has ended by now, so the image is complete. The list must hold exactly one
        // entry, so a second symbol read by the decoder would fail as well.
        QCOMPARE(decode_code128(image), QStringList{scanned});
    }

    // Text: Arial at trunc(font_size_mm x boost x k) pixels, the filled value.
    void textElement_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        // With k = 203 / 25.4 = 7.992, the size is 2.5 x 1.05 x 7.992 = 20.98, cut to 20 pixels.
        // The next row has no known name in it and takes 1.2: 2 x 1.2 x 7.992 = 19.18, cut to 19.
        QTest::newRow("default size 2.5 mm x name boost") << QByteArray(R"({"type":"text","value":"{ad_soyad}"})")
                                                        << QByteArray(R"({"ad_soyad":"AYŞE"})") << 203.0 << "AYŞE" << 20 << false;
        QTest::newRow("unknown placeholder visible") << QByteArray(R"({"type":"text","value":"{unknown}","font_size_mm":2})")
                                                     << QByteArray("{}") << 203.0 << "{unknown}" << 19 << false;
        QTest::newRow("tarih_saat boosted 1.2") << QByteArray(R"({"type":"text","value":"{tarih_saat}","font_size_mm":2})")
                                                << QByteArray(R"({"tarih_saat":"1"})") << 300.0 << "1" << 28 << false;
        // At 609 dpi k is 23.976, so 3 x 1.2 x 23.976 = 86.3 gives 86 pixels.
        QTest::newRow("bold") << QByteArray(R"({"type":"text","value":"B","font_size_mm":3,"bold":true})") << QByteArray("{}")
                              << 609.0 << "B" << 86 << true;
    }
    void textElement() {
        QFETCH(QByteArray, element);
        QFETCH(QByteArray, data);
        QFETCH(double, dpi);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        const Recording r = paint(Json::parse(element.toStdString()), dpi, Json::parse(data.toStdString()));
        // Exactly one text item must arrive, which also makes the index 0 below valid, since
        // QCOMPARE returns on failure.
        QCOMPARE(r.texts.size(), 1);
        QCOMPARE(r.texts[0].text, text);
        QCOMPARE(r.texts[0].font.pixelSize(), pixelSize);
        QCOMPARE(r.texts[0].font.bold(), bold);
        QVERIFY(r.rects.isEmpty());
    }

    // Alignment within x .. x + c: right ends at x + c, centre is centred, left starts at x.
    void textAlignment_data() {
        QTest::addColumn<QString>("align");
        QTest::newRow("left") << "left";
        QTest::newRow("center") << "center";
        QTest::newRow("right") << "right";
        QTest::newRow("other means left") << "justify";
    }
    void textAlignment() {
        QFETCH(QString, align);
        Json e = parse(R"({"type":"text","value":"HELLO","x":5,"y":2,"width_mm":30,"font_size_mm":3})");
        e["align"] = align.toStdString();
        const double k = 203 / 25.4;
        const Recording r = paint(e, 203);
        QCOMPARE(r.texts.size(), 1);
        const double left = r.texts[0].pos.x();
        const double right = left + r.texts[0].width;
        // At 203 dpi the box runs from about 40 to 279.7 pixels with its centre at 159.8. The
        // comparisons allow 1.5 pixels, as font metrics and rounding move the text slightly.
        const double x = 5 * k, c = 30 * k;
        if (align == "right")
            QVERIFY2(qAbs(right - (x + c)) < 1.5, qPrintable(QString("ends at %1, box ends at %2").arg(right).arg(x + c)));
        else if (align == "center")
            QVERIFY(qAbs((left + right) / 2 - (x + c / 2)) < 1.5);
        else
            QVERIFY(qAbs(left - x) < 1.5);
        // Top-aligned in a box at y.
        QVERIFY(r.texts[0].pos.y() > 2 * k && r.texts[0].pos.y() < 2 * k + 36 * 1.5);
    }

    // The symbol's dark runs as rectangles, each module m pixels wide, from 10
    // quiet modules right of trunc(x).
    void barcodeBars_data() {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("baseDpi");
        QTest::addColumn<double>("moduleWidth");
        QTest::addColumn<int>("m");
        QTest::newRow("canvas 609/203: 6-pixel modules") << 609.0 << 203.0 << 2.0 << 6;
        QTest::newRow("printer 203/203: 2-pixel modules") << 203.0 << 203.0 << 2.0 << 2;
        // A module of 0.3 pixels would vanish, so the width is held at one whole pixel. Modules
        // must be whole pixels for the bars to keep their proportions.
        QTest::newRow("at least one pixel") << 203.0 << 203.0 << 0.3 << 1;
        QTest::newRow("300/300 module 3") << 300.0 << 300.0 << 3.0 << 3;
    }
    void barcodeBars() {
        QFETCH(double, dpi);
        QFETCH(double, baseDpi);
        QFETCH(double, moduleWidth);
        QFETCH(int, m);
        Json e = parse(R"({"type":"barcode","value":"12345678","x":2,"y":5,"height_mm":8,"show_text":false})");
        e["module_width"] = moduleWidth;
        const Recording r = paint(e, dpi, Json::object(), baseDpi);
        QVERIFY(r.texts.isEmpty());
        const double k = dpi / 25.4;
        // The expected bars come from the same encoder the renderer can use, so this check is
        // about where and how wide they are drawn; barcodeScansAsItsValue covers whether the
        // encoding is right.
        const Code128Modules symbol = code128_modules("12345678");
        QVERIFY(symbol.ok);
        QCOMPARE(symbol.dark.size(), std::size_t(79));  // start C, 4 pairs, check, stop
        QList<QRectF> expected;
        // Position and quiet zone are cut to whole pixels separately: at 609 dpi int(47.95) is 47,
        // plus 10 x 6 gives 107 for the first bar; at 203 dpi with 2-pixel modules it is 15 + 20 =
        // 35.
        int cur = int(2 * k) + 10 * m;
        // Neighbouring modules of one colour are joined into a run, and each dark run becomes one
        // rectangle. A run has at least one module, because the first comparison is of a module
        // with itself, so the loop always moves on.
        for (std::size_t i = 0; i < symbol.dark.size();) {
            std::size_t run = 0;
            while (i + run < symbol.dark.size() && symbol.dark[i + run] == symbol.dark[i]) ++run;
            if (symbol.dark[i]) expected << QRectF(cur, int(5 * k), m * int(run), int(8 * k));
            // Light runs draw nothing but still move the position; without this the following bars
            // would close up.
            cur += m * int(run);
            i += run;
        }
        QCOMPARE(r.rects, expected);
    }

    // Placement by the symbol's width with 10 quiet modules on each side; the
    // sample value for unfilled values.
    void barcodePlacementAndText_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("firstBarX");
        // 203/203: k = 7.992, m = 2; centred in c = 45 mm (359.6 px).
        // "{barcode}" without the key: sample 12345678, 79 + 20 modules, w = 198: b = trunc((359.6-198)/2) = 80; bars at 100.
        QTest::newRow("unfilled -> sample, centred") << QByteArray(R"({"type":"barcode","value":"{barcode}","align":"center"})")
                                                     << QByteArray("{}") << "12345678" << 100;
        // A placeholder that is filled with nothing but spaces counts as unfilled and shows the
        // sample too.
        QTest::newRow("blank -> sample") << QByteArray(R"({"type":"barcode","value":"{b}","align":"center"})")
                                         << QByteArray(R"({"b":"  "})") << "12345678" << 100;
        // 13 digits: 6 pairs in code set C, one digit after a code change,
        // check and stop: 123 + 20 modules, w = 286: b = trunc((359.6-286)/2) = 36; bars at 56.
        QTest::newRow("13 digits centred") << QByteArray(R"({"type":"barcode","value":"{barkod}","align":"center"})")
                                           << QByteArray(R"({"barkod":"1234567890123"})") << "1234567890123" << 56;
        // right alignment draws from the left edge: trunc(x) + 10 m.
        QTest::newRow("right draws from x") << QByteArray(R"({"type":"barcode","value":"AB","x":3,"align":"right"})")
                                            << QByteArray("{}") << "AB" << 23 + 20;
    }
    void barcodePlacementAndText() {
        QFETCH(QByteArray, element);
        QFETCH(QByteArray, data);
        QFETCH(QString, shown);
        QFETCH(int, firstBarX);
        const Recording r = paint(Json::parse(element.toStdString()), 203, Json::parse(data.toStdString()), 203);
        QVERIFY(!r.rects.isEmpty());
        QCOMPARE(int(r.rects.first().x()), firstBarX);
        // The height is cut to whole pixels like the positions: 11 x 203 / 25.4 is 87.9 and gives
        // 87.
        QCOMPARE(r.rects.first().height(), double(int(11.0 * 203 / 25.4)));  // height_mm 11 by default
        QCOMPARE(r.texts.size(), 1);
        QCOMPARE(r.texts[0].text, shown);
        // The number under the bars gets no boost: 2.0 x 203 / 25.4 is 15.98, cut to 15 pixels.
        QCOMPARE(r.texts[0].font.pixelSize(), int(2.0 * 203 / 25.4));  // hri_font_size_mm 2 by default
        // Below the bars, centred in the element's box whatever its align.
        QVERIFY(r.texts[0].pos.y() > int(11.0 * 203 / 25.4) + 2);
    }

    // Given the printer it stands for, a barcode's bars and number are drawn
    // where that printer language prints them: compared with each engine's
    // output, for designs with and without align and width_mm.
    void barcodeWhereThePrinterPutsIt_data() {
        barcode_positions::add_rows();
    }
    void barcodeWhereThePrinterPutsIt() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, element);
        // 359 x 199 is the label size in dots after cutting, the same rule as mm_to_dots, so one
        // image pixel stands for one printer dot and the comparison below uses a scale of 1.
        QImage image(359, 199, QImage::Format_RGB32);  // 45 x 25 mm at 203 dpi
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            // With a target the renderer follows the placement rules of that printer language. The
            // checks further up pass none and get the renderer's own placement.
            PrintTarget target;
            target.technology = tech;
            target.label_width_mm = 45;
            SmartDesignRenderer::render_element(&painter, Json::parse(element.constData()), 203,
                                                Json{{"barkod", barcode_positions::kBarcode}}, 203, target);
        }
        // The result is a description of the difference, empty when bars and number agree; it
        // becomes the failure message.
        const QString why = barcode_positions::compare(tech, element.constData(), image, 1.0);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // Drawn for a printer at three times its resolution (the canvas), the
    // positions are the same, scaled; the bars still scan as their value.
    void barcodeForAPrinterScalesAndScans_data() {
        QTest::addColumn<QString>("tech");
        for (const char* tech : barcode_positions::kTechnologies) QTest::newRow(tech) << QString(tech);
    }
    void barcodeForAPrinterScalesAndScans() {
        QFETCH(QString, tech);
        const char* element = barcode_positions::kCases[0].element;
        // The 203-dot size is multiplied by 3 instead of being worked out anew from 609 dpi, which
        // would give 1078 and not 1077 pixels. This keeps the factor 3.0 passed to compare exact.
        QImage image(359 * 3, 199 * 3, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PrintTarget target;
            target.technology = tech;
            SmartDesignRenderer::render_element(&painter, Json::parse(element), 609,
                                                Json{{"barkod", barcode_positions::kBarcode}}, 203, target);
        }
        const QString why = barcode_positions::compare(tech, element, image, 3.0);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(decode_code128(image), QStringList{barcode_positions::kBarcode});
        // barcode_area tells where the symbol lies without painting it, so it has to be given the
        // same element, data and resolutions as the drawing above.
        const QRectF area = SmartDesignRenderer::barcode_area(
            Json::parse(element), 609, Json{{"barkod", barcode_positions::kBarcode}}, 203, PrintTarget{tech, 45});
        const barcode_positions::Found found = barcode_positions::find(image);
        QVERIFY(area.contains(QRectF(found.bars_left, found.bars_top, found.bars_right - found.bars_left,
                                     found.bars_bottom - found.bars_top)));
        // The bars must lie fully inside the area, while the number may stick out by up to 2
        // pixels on a side. The check is left out when no number was found in the image.
        if (found.caption) QVERIFY(area.adjusted(-2, -2, 2, 2).contains(QRectF(found.caption_box)));
    }

    void skippedTypes_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("raw") << QByteArray(R"({"type":"raw","value":"^XA"})");
        QTest::newRow("shape") << QByteArray(R"({"type":"shape","value":"X"})");
    }
    // Both elements carry a value, so an empty recording shows that their type is skipped and that
    // the value is not drawn as ordinary text by default.
    void skippedTypes() {
        QFETCH(QByteArray, element);
        const Recording r = paint(Json::parse(element.toStdString()), 203);
        QVERIFY(r.texts.isEmpty());
        QVERIFY(r.rects.isEmpty());
    }

    void badNumbersThrow_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("x text") << QByteArray(R"({"type":"text","value":"A","x":"left"})");
        QTest::newRow("font size text") << QByteArray(R"({"type":"text","value":"A","font_size_mm":"big"})");
        // A null height is an error and does not fall back to the default of 11 mm, which applies
        // when the key is absent.
        QTest::newRow("bar height null") << QByteArray(R"({"type":"barcode","value":"1","height_mm":null})");
        QTest::newRow("not an object") << QByteArray("[1,2]");
    }
    void badNumbersThrow() {
        QFETCH(QByteArray, element);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, paint(Json::parse(element.toStdString()), 203));
    }

    void constructorKeepsConfiguration() {
        QObject parent;
        // The renderer must be declared after its parent. Locals are destroyed in reverse order,
        // so it leaves the parent's child list first; the other way round the parent would delete
        // an object that lives on the stack.
        SmartDesignRenderer renderer(&parent, Json{{"a", 1}});
        QCOMPARE(renderer.parent(), &parent);
        QCOMPARE(renderer.config()["a"].get<int>(), 1);
        SmartDesignRenderer plain;
        // Without a configuration config() is an empty object and not null, so keys can be looked
        // up in it directly.
        QVERIFY(plain.config().is_object() && plain.config().empty());
    }
};

// Unlike QTEST_GUILESS_MAIN this creates a GUI application, which Qt needs before fonts can be
// used and text painted.
QTEST_MAIN(DesignRendererTest)
#include "test_design_renderer.moc"
