// The designer's widget-free logic: sorting elements by y with the moves it
// makes, the text a profile is stored as, the template built from a scanned
// page, and the warnings the printing engines and the label's edges give.
#include <QTest>
#include <memory>

#include "core/labels/design_check.h"
#include "core/labels/design_document.h"
#include "core/labels/design_scan.h"
#include "test_env.h"
#include "utils/config.h"

// Runs Qt Test cases against the design_document, design_scan and design_check functions, with no
// window involved. Most tests come in pairs: a slot ending in _data fills a table, and Qt calls
// the slot of the same name once for each row, where QFETCH reads the columns by name, so names
// and types must agree in both. One configuration object serves the whole run and keeps the values
// set by earlier tests, so a test whose result depends on the printer settings has to set them
// first.
class TestDesignDocument : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    // Declared after env_, so it is destroyed before it: the configuration never outlives the test
    // environment.
    std::unique_ptr<ConfigManager> config_;

    // Wraps one element in a 45 x 25 mm label, the size against which the positions in the warning
    // rows are chosen. Json::array keeps the single element inside a list.
    Json design_with(const Json& element) const {
        Json d = Json::parse(R"({"width_mm": 45, "height_mm": 25})");
        d["elements"] = Json::array({element});
        return d;
    }

private slots:
    // Qt Test runs this once before the first test, so config_ is set by the time a test passes
    // config_.get() on.
    void initTestCase() { config_ = std::make_unique<ConfigManager>(); }

    void sort_reports_where_each_element_went() {
        Json design =
            Json::parse(R"({"elements": [{"y": 9, "v": "a"}, {"v": "b"}, {"y": 3, "v": "c"}, {"y": 3, "v": "d"}]})");
        const std::vector<int> moved = design_document::sort_elements_by_y(design);
        // The result is indexed by old position and holds the new one: a went from 0 to 3, b from
        // 1 to 0, c from 2 to 1 and d from 3 to 2.
        QCOMPARE(moved, std::vector<int>({3, 0, 1, 2}));  // b (no y = 0) first, c before d (stable)
        QCOMPARE(design["elements"][0]["v"].get<std::string>(), std::string("b"));
        QCOMPARE(design["elements"][3]["v"].get<std::string>(), std::string("a"));
        Json bad = Json::parse(R"({"elements": [{"y": "üst"}]})");
        // Only std::runtime_error or a type derived from it passes here. The JSON library's own
        // exceptions do not derive from it, so letting one escape from the sort would fail the
        // test.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, design_document::sort_elements_by_y(bad));
    }

    void stored_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        // The number keeps its written form too: 2.0 must not become 2. Key order means the order
        // of the input, not the alphabet, so height_mm stays ahead of elements and y ahead of
        // value.
        QTest::newRow("json sorted, two spaces, non-ASCII kept, keys in order")
            << QString::fromUtf8(R"({"height_mm": 25, "elements": [{"y": 2.0, "value": "İ"}, {"y": 1}]})")
            << QString::fromUtf8(
                   "{\n  \"height_mm\": 25,\n  \"elements\": [\n    {\n      \"y\": 1\n    },\n    {\n"
                   "      \"y\": 2.0,\n      \"value\": \"İ\"\n    }\n  ]\n}");
        QTest::newRow("legacy text as it is") << "^XA^FDX^FS^XZ"
                                              << "^XA^FDX^FS^XZ";
        QTest::newRow("broken json as it is") << "{ \"elements\": ["
                                              << "{ \"elements\": [";
    }

    void stored_text() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(design_document::normalized_for_save(text), stored);
    }

    void scan_template_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<double>>("ys");
        QTest::addColumn<QString>("summary");
        // The record's key barcode becomes the placeholder {barkod}. The summary has its own
        // order, barcode first, and leaves out lab_adi although the template has an element for
        // it.
        QTest::newRow("every field")
            << R"({"patient_name": "AYŞE", "tarih": "25.03.2026", "barcode": "123", "lab_adi": "Lab.", "dr_adi": "Dr. X"})"
            << QStringList{"{patient_name}", "{tarih}", "{barkod}", "{lab_adi}", "{dr_adi}"}
            << QList<double>{1.0, 4.0, 6.0, 19.5, 21.7}
            << "• Barkod: 123\n• İsim: AYŞE\n• Doktor: Dr. X\n• Tarih: 25.03.2026";
        // Missing fields leave no gap. Without tarih the barcode starts at 4.0 instead of 6.0, and
        // the next line still follows 13.5 mm below it: 6.0 + 13.5 = 19.5 above, 4.0 + 13.5 = 17.5
        // here.
        QTest::newRow("no date: the barcode moves up")
            << R"({"patient_name": "AYŞE", "barcode": "123", "dr_adi": "Dr. X"})"
            << QStringList{"{patient_name}", "{barkod}", "{dr_adi}"} << QList<double>{1.0, 4.0, 17.5}
            << "• Barkod: 123\n• İsim: AYŞE\n• Doktor: Dr. X";
        QTest::newRow("page-limit marker") << R"({"error": "PAGE_LIMIT_EXCEEDED"})" << QStringList{} << QList<double>{}
                                           << "Önemli alan tespit edilemedi.";
    }

    void scan_template() {
        QFETCH(QString, record);
        QFETCH(QStringList, values);
        QFETCH(QList<double>, ys);
        QFETCH(QString, summary);
        const Json r = Json::parse(record.toStdString());
        const Json design = design_scan::build_design(r, 50.0, 30.0);
        // Comparing the dumped text also pins the number type: an integer would be written as 50,
        // without the decimal.
        QCOMPARE(design["width_mm"].dump(), std::string("50.0"));
        QCOMPARE(design["height_mm"].dump(), std::string("30.0"));
        // Has to come before the loop. A failed QCOMPARE leaves the function, so the loop never
        // indexes past the end of the const elements array, which the JSON library does not check.
        QCOMPARE(design["elements"].size(), std::size_t(values.size()));
        for (int i = 0; i < values.size(); ++i) {
            const Json& e = design["elements"][i];
            QCOMPARE(QString::fromStdString(e["value"]), values[i]);
            // QCOMPARE compares doubles with a small relative tolerance, so rounding from adding
            // up line heights does not matter.
            QCOMPARE(e["y"].get<double>(), ys[i]);
            QCOMPARE(e["x"].get<int>(), 0);
            QCOMPARE(e["align"].get<std::string>(), std::string("center"));
            QVERIFY(!e.contains("width_mm"));
        }
        QCOMPARE(design_scan::summary(r), summary);
        QCOMPARE(design_scan::profile_name(QDateTime(QDate(2026, 3, 25), QTime(13, 45, 1))),
                 QString("TARATILAN_20260325_134501"));
    }

    void warnings_data() {
        QTest::addColumn<QString>("technology");
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("fits") << "zpl"
                              << "203"
                              << R"({"type": "text", "x": 1, "y": 1, "value": "{ad_soyad}"})"
                              << "";
        QTest::newRow("left of the label") << "zpl"
                                           << "203"
                                           << R"({"type": "text", "x": -1, "y": 1, "value": "A"})"
                                           << "etiketin dışında";
        QTest::newRow("below the label") << "tspl"
                                         << "203"
                                         << R"({"type": "text", "x": 1, "y": 26, "value": "A"})"
                                         << "etiketin dışında";
        // The label ends at 25 mm, so a barcode at y = 18 has 7 mm left. The row gives no height
        // and so depends on the default being larger than that.
        QTest::newRow("barcode past the bottom") << "normal"
                                                 << "203"
                                                 << R"({"type": "barcode", "x": 0, "y": 18, "value": "1"})"
                                                 << "alt kenarından taşıyor";
        // 16 letters: 16 x 11 + 35 modules = 211; at 3 dots a module that is 633
        // dots plus quiet zones: more than 45 mm at 203 dpi, less at 600 dpi.
        QTest::newRow("barcode too wide at 203 dpi")
            << "zpl"
            << "203"
            << R"({"type": "barcode", "x": 0, "y": 2, "value": "ABCDEFGHIJKLMNOP", "module_width": 3})"
            << "barkod etikete sığmıyor";
        // 45 mm is about 360 dots at 203 dpi but about 1063 at 600 dpi, so the same 633 dots fit
        // only here.
        QTest::newRow("same barcode fits at 600 dpi")
            << "zpl"
            << "600"
            << R"({"type": "barcode", "x": 0, "y": 2, "value": "ABCDEFGHIJKLMNOP", "module_width": 3})"
            << "";
        QTest::newRow("zpl engine refuses a size that is no number")
            << "zpl"
            << "203"
            << R"({"type": "text", "x": 1, "y": 1, "value": "A", "font_size_mm": "iki"})"
            << "Yazıcı motoru (zpl) bu tasarımı basamıyor";
        QTest::newRow("raster engine refuses it too")
            << "normal"
            << "203"
            << R"({"type": "barcode", "x": 1, "y": 1, "value": "1", "height_mm": null})"
            << "Yazıcı motoru (normal) bu tasarımı basamıyor";
        // The same kind of value makes sort_elements_by_y throw in the sorting test; here it has
        // to come back as a warning, not as an exception.
        QTest::newRow("a y that is no number stops the sort before printing")
            << "pplb"
            << "203"
            << R"({"type": "text", "x": 1, "y": "üst", "value": "A"})"
            << "basamıyor";
    }

    void warnings() {
        QFETCH(QString, technology);
        QFETCH(QString, dpi);
        QFETCH(QString, element);
        QFETCH(QString, fragment);
        config_->set("yazici_teknolojisi", technology.toStdString(), false);
        config_->set("yazici_dpi", dpi.toStdString(), false);
        const QStringList found = design_check::check(design_with(Json::parse(element.toStdString())), config_.get());
        // An empty fragment means no warnings at all. It needs its own branch because every string
        // contains the empty one; the other branch accepts further warnings beside the expected
        // one.
        if (fragment.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        else
            QVERIFY2(found.join('\n').contains(fragment), qPrintable(found.join('\n')));
    }

    // A text that is not JSON is reported in Turkish, with the line and the
    // column in characters: never the library's own message.
    void parse_errors_are_turkish_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QString long_design = "{\n";
        for (int i = 1; i <= 50; ++i) long_design += QString("  \"k%1\": %1,\n").arg(i);
        long_design += "  \"son\": 52,\n   }\n";  // a comma before the closing brace: line 53, column 4
        QTest::newRow("trailing comma, line 53") << long_design << "Satır 53, sütun 4: beklenmeyen karakter";
        // The x is the 14th character but the 16th byte, since Ç and ğ take two bytes each in
        // UTF-8.
        QTest::newRow("characters, not bytes") << QString::fromUtf8("{\"ad\": \"Çağ\" x}")
                                               << "Satır 1, sütun 14: beklenmeyen karakter";
        // When the text ends too early, the position is that of its last character, here the 2
        // after the space, not the place after it.
        QTest::newRow("cut short") << "{\"a\": [1,\n 2"
                                   << "Satır 2, sütun 2: metin beklenmeden bitiyor (eksik parantez veya tırnak)";
        QTest::newRow("open quote") << "{\"a\": \"abc}" << "Satır 1, sütun 11: tırnak kapanmamış";
        QTest::newRow("bad number") << "{\"a\": -x}" << "Satır 1, sütun 8: geçersiz sayı";
        QTest::newRow("text after the end")
            << "{} {}" << "Satır 1, sütun 4: tasarımın bittiği yerden sonra fazladan karakter";
        // The object is level 1, so 63 brackets reach level 64 and the 64th bracket, at column 64,
        // is the first one refused.
        QTest::newRow("too deep") << "{\"a\":\n" + QString(70, '[') << "Satır 2, sütun 64: iç içe çok fazla düzey";
        // Valid JSON of the wrong kind has no faulty character, so this message carries no
        // position.
        QTest::newRow("not an object") << "[1, 2]" << "tasarım bir JSON nesnesi değil";
    }

    void parse_errors_are_turkish() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QString error;
        QVERIFY(!design_document::parse(text, &error));
        QCOMPARE(error, expected);
        QVERIFY(!error.contains("json.exception"));
        QVERIFY(!design_check::check_text(text, config_.get()).join('\n').contains("parse error"));
    }

    void shipped_designs_give_no_warnings() {
        // Set again because the last row of warnings leaves pplb as the technology.
        config_->set("yazici_teknolojisi", "zpl", false);
        config_->set("yazici_dpi", "203", false);
        QVERIFY(design_check::check_text(QString::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()), config_.get())
                    .isEmpty());
        QVERIFY(design_check::check(design_document::new_profile_template(), config_.get()).isEmpty());
        // Text in the printer's own language is not held to be a broken design, while text that
        // opens with a brace and cannot be parsed is reported.
        QVERIFY(design_check::check_text("^XA^XZ", config_.get()).isEmpty());
        QVERIFY(design_check::parse_problem("^XA^XZ").isEmpty());
        QVERIFY(!design_check::parse_problem("{ broken").isEmpty());
        QVERIFY(design_check::check_text("{ broken", config_.get()).first().startsWith("Tasarım okunamıyor"));
    }
};

QTEST_MAIN(TestDesignDocument)
#include "test_design_document.moc"
