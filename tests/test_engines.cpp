/*
 * Checks the printer programs that the ZPL, TSPL, PPLB and EZPL engines write against literal
 * expected lines. Most cases follow one path: a design and a page record are enriched by the
 * engine, rendered with a LabelSettings snapshot taken from the shared ConfigManager, and the
 * bytes or lines compared. The store and engines live for the whole run, so init() puts the
 * settings back to known values before each test row. The last group runs orvella-cli as its own
 * process and expects the same bytes, which is why it passes settings on the command line rather
 * than through the store.
 */
#include "cli_runner.h"
#include "test_env.h"

#include "core/labels/engines/ezpl_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "core/labels/engines/pplb_engine.h"
#include "core/labels/engines/tspl_engine.h"
#include "core/labels/engines/zpl_engine.h"
#include "core/labels/label_settings.h"
#include "utils/config.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Engine lookups, Json and LabelDesign take std::string, while the QFETCH columns are QString. The
// conversion goes through UTF-8, so Turkish letters keep their bytes.
std::string s(const QString& t) { return t.toStdString(); }

// A raw page record as the PDF parser gives it (with its aliases).
Json example_record() {
    // The name, date, barcode, laboratory and doctor appear under Turkish keys, and several again
    // under an alias. A test that changes the name must change each key its design reads:
    // injection() sets both ad_soyad and patient_name. The capital Ş and the dotless ı are outside
    // Latin-1, which is what the folding and encoding tests depend on.
    return Json::parse(R"({"filename":"ornek.pdf","page":1,"ad_soyad":"AYŞE TEST","tarih_saat":"25.03.2026 13:45",
        "barkod":"70512389","lab_adi":"Merkez Laboratuvarı","dr_adi":"Dr. Test","barcode":"70512389",
        "patient_name":"AYŞE TEST","date":"25.03.2026 13:45","tarih":"25.03.2026 13:45","isim":"AYŞE TEST"})");
}

// Joins with CRLF between the lines; final_crlf decides whether the last line is terminated too.
// The ZPL program ends right at ^XZ with no line break, while the other three end with one, so the
// flag is part of the byte-for-byte expectation.
QByteArray lines_crlf(const QStringList& lines, bool final_crlf) {
    QByteArray out = lines.join("\r\n").toUtf8();
    if (final_crlf) out += "\r\n";
    return out;
}

// At 203 dpi there are 203 / 25.4 = 7.99 dots per mm, so 45 x 25 mm gives 359 x 199 whole dots.
// ^PW355 and ^LL195 are each 4 less, while the ^FB text blocks use the full 359. The eight digits,
// packed in pairs, take 79 Code 128 modules, or 158 dots at width 2, and (359 - 158) / 2 puts the
// bars at x = 100.
const QStringList ZPL_EXAMPLE = {
    "^XA", "^PON", "^PW355", "^LL195", "^LT11", "^PR2", "^MD21", "^CI28",
    "^FO0,6^A0N,20,20^FB359,1,0,C,0^FDAYSE TEST\\&^FS",
    "^FO0,30^A0N,18,18^FB359,1,0,C,0^FD25.03.2026 13:45\\&^FS",
    "^FO100,48^BY2,2^BCN,79,N,N,N,A^FD70512389^FS",
    "^FO0,129^A0N,19,19^FB359,1,0,C,0^FD70512389\\&^FS",
    "^FO0,150^A0N,19,19^FB359,1,0,C,0^FDMerkez Lab.\\&^FS",
    "^FO0,171^A0N,19,19^FB359,1,0,C,0^FDDr. Test\\&^FS",
    "^XZ"};
// TEXT has no centring block as in the ZPL example, so each centred line carries an x worked out
// from its text: the shorter "Dr. Test" starts further right, at 133, than "Merkez Lab." at 116.
// The whole-number size 45 prints without decimals, and the module width 2.0 keeps its decimal.
const QStringList TSPL_EXAMPLE = {
    "SIZE 45 mm,25 mm", "GAP 3 mm,0", "SPEED 2", "OFFSET 0.0 mm,0", "DENSITY 10", "DIRECTION 0",
    "CODEPAGE 1254", "CLS",
    "TEXT 125,6,\"ROMAN.TTF\",0,1,1,\"AYSE TEST\"",
    "TEXT 93,30,\"ROMAN.TTF\",0,1,1,\"25.03.2026 13:45\"",
    "BARCODE 100,48,\"128\",79,0,0,2.0,2.0,\"70512389\"",
    "TEXT 133,129,\"1\",0,1,1,\"70512389\"",
    "TEXT 116,150,\"ROMAN.TTF\",0,1,1,\"Merkez Lab.\"",
    "TEXT 133,171,\"ROMAN.TTF\",0,1,1,\"Dr. Test\"",
    "PRINT 1,1"};
// N opens the label block and P1 closes it, so both belong to the body here. The number under the
// bars is a text line of its own at y = 129: the bars start at 48, are 79 dots high, and a gap of
// 2 follows.
const QStringList PPLB_EXAMPLE = {
    "D10", "q359", "Q195,24", "S2", "ZB", "N",
    "A107,6,0,2,1,1,N,\"AYSE TEST\"",
    "A64,30,0,2,1,1,N,\"25.03.2026 13:45\"",
    "B100,48,0,1,2,2,79,N,\"70512389\"",
    "A118,129,0,2,1,1,N,\"70512389\"",
    "A95,150,0,2,1,1,N,\"Merkez Lab.\"",
    "A118,171,0,2,1,1,N,\"Dr. Test\"",
    "P1"};
// There is no line for the human-readable number here, unlike the other three examples, which
// write one at y = 129. The header is just S2 and H13; ^L and E frame the body.
const QStringList EZPL_EXAMPLE = {
    "S2", "H13", "^L",
    "AB,0,6,1,1,0,0,AYSE TEST",
    "AA,0,30,1,1,0,0,25.03.2026 13:45",
    "BE,100,48,2,2,79,0,0,70512389",
    "AA,0,150,1,1,0,0,Merkez Lab.",
    "AA,0,171,1,1,0,0,Dr. Test",
    "E"};

}  // namespace

// The four printer-language engines: worked examples byte for byte, the rules
// of each language, record values that try to inject commands, batches and
// the render command of orvella-cli.
class EnginesTest : public QObject {
    Q_OBJECT
private:
    // Declared first, so it is also destroyed last if cleanupTestCase() does not run: members go
    // in reverse order, and the store must not outlive the private data directory it was opened
    // in.
    std::unique_ptr<TestEnvironment> env_;
    // One store shared by every test. Tests change it in memory through set(), and init() restores
    // the five settings they touch; a test that changes another key must also restore it, or later
    // rows will see the changed value.
    std::unique_ptr<ConfigManager> config_;
    // Owns the engines; engine() hands out plain pointers that stay usable until cleanupTestCase()
    // resets this.
    std::unique_ptr<EngineManager> engines_;

    // Returns a borrowed pointer, looked up by the lower-case language name ("zpl", "tspl",
    // "pplb", "ezpl"). workedExample() checks that it is not null for each of the four; the other
    // tests use it directly.
    LanguageEngine* engine(const QString& tech) const { return engines_->language_engine(s(tech)); }
    // The settings of a render as the store holds them now.
    LabelSettings settings() const { return LabelSettings::from_store(*config_); }

    // A design of one element on a 45 x 25 label.
    static LabelDesign one(const char* element_json, const char* extra = "") {
        // The pieces are pasted together as JSON text. `extra` lands between the height and the
        // elements key, so when it is not empty it must be whole members ending in a comma, or the
        // design does not parse.
        return LabelDesign::parse(std::string(R"({"width_mm":45,"height_mm":25,)") + extra + R"("elements":[)" +
                                  element_json + "]}");
    }
    // The lines of one label's output, without the separators.
    QStringList render_lines(const QString& tech, const LabelDesign& design, const Json& record = example_record(),
                             int dpi = 203) const {
        // Goes through the full render(), header and closing line included, with the record
        // enriched first. The bytes are read as Latin-1, one character per byte, so a UTF-8 letter
        // in ZPL output would show up as two characters; callers here compare ASCII lines.
        LanguageEngine* e = engine(tech);
        const QByteArray bytes = e->render(design, e->enrich_mapping(record), dpi, settings());
        QStringList lines = QString::fromLatin1(bytes).split("\r\n");
        // Three of the languages end with a line break, which split() turns into one empty last
        // entry. ZPL has none, so the entry is dropped only when it is there.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    // The body lines of one element (the lines the element itself produced).
    QStringList element_lines(const QString& tech, const char* element_json, const Json& record = example_record(),
                              const char* extra = "") const {
        // Calls get_label_body() rather than render(), so the lines are seen before they are
        // encoded for the printer: "Ç1" in a TSPL barcode can be compared as text.
        LanguageEngine* e = engine(tech);
        const LabelDesign d = one(element_json, extra);
        QStringList out;
        for (const std::string& l : e->get_label_body(d, e->enrich_mapping(record), 203, settings()))
            out << QString::fromStdString(l);
        // ZPL and TSPL bodies hold nothing but element lines, so they are returned as they are. An
        // element that prints nothing gives an empty list in each language once the two framing
        // lines are gone.
        if (tech == "pplb" || tech == "ezpl") {  // framing lines "N"/"P1", "^L"/"E"
            out.removeFirst();
            out.removeLast();
        }
        return out;
    }
    // The last argument keeps the change in memory without saving it. The command line tool, a
    // separate process, therefore does not see values set here and gets its own through --set.
    void set(const char* key, const Json& value) { config_->set(key, value, false); }

    // Parsed afresh on each call, so a test gets its own copy and cannot change the design for the
    // next one.
    static LabelDesign default_design() { return LabelDesign::parse(ConfigManager::DEFAULT_DESIGN_CONTENT()); }

private slots:
    void initTestCase() {
        // The environment has to come first: it sets up the private data directory that
        // ConfigManager reads when it is constructed. In the other order the store would open the
        // real configuration.
        env_ = std::make_unique<TestEnvironment>();
        config_ = std::make_unique<ConfigManager>();
        engines_ = std::make_unique<EngineManager>();
    }
    // Runs before each test function and each data row. These values are the ones the worked
    // examples are written for: darkness 180 gives ^MD21, speed 2 gives ^PR2, and folding turns
    // AYŞE into AYSE. Without the reset, a row that stores darkness 255 would change the header of
    // whatever runs next.
    void init() {
        set("yazici_koyuluk", 180);
        set("yazici_hizi", 2);
        set("turkce_karakter_donusumu", true);
        set("etiket_genislik_mm", 45.0);
        set("etiket_yukseklik_mm", 25.0);
    }
    void cleanupTestCase() {
        // The reverse of initTestCase(): engines and store go first, and the environment, which
        // owns the temporary folder they worked in, goes last.
        engines_.reset();
        config_.reset();
        env_.reset();
    }

    // --- worked examples ----------------------------------------------------
    void workedExample_data() {
        // These rows also serve cliRender_data(), so a language added here is checked both in this
        // process and through orvella-cli.
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("zpl") << "zpl" << lines_crlf(ZPL_EXAMPLE, false);
        QTest::newRow("tspl") << "tspl" << lines_crlf(TSPL_EXAMPLE, true);
        QTest::newRow("pplb") << "pplb" << lines_crlf(PPLB_EXAMPLE, true);
        QTest::newRow("ezpl") << "ezpl" << lines_crlf(EZPL_EXAMPLE, true);
    }
    void workedExample() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, expected);
        LanguageEngine* e = engine(tech);
        QVERIFY(e);
        // The design is put in y order before rendering, since the expected lines run from top to
        // bottom. headerAndBodyLists() passes the same design unsorted and expects the same order.
        const LabelDesign design = default_design().sorted_by_y();
        QCOMPARE(e->render(design, e->enrich_mapping(example_record()), 203, settings()), expected);
    }
    void headerAndBodyLists_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QStringList>("example");
        // How many leading lines of the example form the header. Everything after them is body,
        // apart from the closing line of ZPL and TSPL, so this number must change together with
        // the example lists.
        QTest::addColumn<int>("header_count");
        QTest::newRow("zpl") << "zpl" << ZPL_EXAMPLE << 8;
        QTest::newRow("tspl") << "tspl" << TSPL_EXAMPLE << 8;
        QTest::newRow("pplb") << "pplb" << PPLB_EXAMPLE << 5;
        QTest::newRow("ezpl") << "ezpl" << EZPL_EXAMPLE << 2;
    }
    void headerAndBodyLists() {
        QFETCH(QString, tech);
        QFETCH(QStringList, example);
        QFETCH(int, header_count);
        LanguageEngine* e = engine(tech);
        QStringList header, body;
        for (const std::string& l : e->get_header(default_design(), 203, settings())) header << QString::fromStdString(l);
        for (const std::string& l : e->get_label_body(default_design(), e->enrich_mapping(example_record()), 203, settings()))
            body << QString::fromStdString(l);
        // For ZPL the example has 15 lines: the first 8 are the header, the body is mid(8, 15 - 8
        // - 1) = 6 lines, and ^XZ is left over. For PPLB it is mid(5, 13 - 5 - 0) = 8 lines, from
        // N to P1.
        QCOMPARE(header, example.mid(0, header_count));
        // The body ends before the language's closing line ("^XZ", "PRINT 1,1"); PPLB and EZPL bodies are whole blocks.
        const int tail = (tech == "zpl" || tech == "tspl") ? 1 : 0;
        QCOMPARE(body, example.mid(header_count, example.size() - header_count - tail));
    }
    // Each settings() call takes a new snapshot, so one engine object must follow changes made
    // between renders and keep no values from an earlier one. Here darkness moves from 21 to 30,
    // then folding is switched off and the name comes out with its Ş as UTF-8.
    void settingsReadAtEveryRender() {
        LanguageEngine* e = engine("zpl");
        const LabelDesign d = default_design();
        QVERIFY(e->render(d, example_record(), 203, settings()).contains("^MD21"));
        set("yazici_koyuluk", 255);
        QVERIFY(e->render(d, example_record(), 203, settings()).contains("^MD30"));
        set("turkce_karakter_donusumu", false);
        QVERIFY(e->render(d, example_record(), 203, settings()).contains("AYŞE TEST"));
    }

    // --- darkness and header values ------------------------------------------
    void darkness_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("darkness");
        QTest::addColumn<QString>("line");
        // Darkness is stored on a scale of 0 to 255 and cut down to each language's own: up to 30
        // for ZPL, 15 for TSPL and PPLB, 19 for EZPL. So 150 in ZPL is 150 * 30 / 255 = 17.6,
        // written as 17, and 180 in EZPL is 13.4, written as 13. Values outside the range are held
        // at its ends: 300 gives 30 and -5 gives 0. Numeric text counts as a number, and null
        // falls back to 180.
        const QList<std::tuple<const char*, const char*, const char*>> rows = {
            {"zpl", "180", "^MD21"},    {"zpl", "150", "^MD17"},      {"zpl", "255", "^MD30"},
            {"zpl", "0", "^MD0"},       {"zpl", "300", "^MD30"},      {"zpl", "-5", "^MD0"},
            {"zpl", "\"180\"", "^MD21"}, {"zpl", "null", "^MD21"},    {"tspl", "180", "DENSITY 10"},
            {"tspl", "255", "DENSITY 15"}, {"tspl", "0", "DENSITY 0"}, {"pplb", "180", "D10"},
            {"pplb", "255", "D15"},     {"ezpl", "180", "H13"},       {"ezpl", "150", "H11"},
            {"ezpl", "255", "H19"},     {"ezpl", "0", "H0"}};
        for (const auto& [tech, d, line] : rows) QTest::addRow("%s %s", tech, d) << tech << d << line;
    }
    void darkness() {
        QFETCH(QString, tech);
        QFETCH(QString, darkness);
        QFETCH(QString, line);
        set("yazici_koyuluk", Json::parse(s(darkness)));
        QVERIFY2(render_lines(tech, default_design()).contains(line), qPrintable(line));
    }
    void zplLabelTop_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("line");
        // The offset grows with the resolution and is cut to whole dots. The rows fit 1.5 mm: at
        // 203 dpi that is 11.99 dots, written as 11, and at 600 dpi 35.4, written as 35. Rounding
        // to the nearest dot would give 12 in the first case.
        QTest::newRow("152") << 152 << "^LT8";
        QTest::newRow("203") << 203 << "^LT11";
        QTest::newRow("300") << 300 << "^LT17";
        QTest::newRow("600") << 600 << "^LT35";
    }
    void zplLabelTop() {
        QFETCH(int, dpi);
        QFETCH(QString, line);
        // ^LT is the fifth header line, after ^XA, ^PON, ^PW and ^LL. A header line added before
        // it shifts this index.
        QCOMPARE(render_lines("zpl", default_design(), example_record(), dpi).at(4), line);
    }
    void labelSizeFromConfigWhenDesignHasNone_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("line");
        // A width of 50 mm is 399 dots and a height of 30 mm is 239. ZPL takes 4 off both (395 and
        // 235), while PPLB takes 4 off the length but not the width (399 and 235). TSPL writes
        // millimetres, and a value stored as 50.0 keeps its decimal.
        QTest::newRow("zpl width") << "zpl" << "^PW395";
        QTest::newRow("zpl length") << "zpl" << "^LL235";
        QTest::newRow("tspl size keeps real form") << "tspl" << "SIZE 50.0 mm,30.0 mm";
        QTest::newRow("pplb width") << "pplb" << "q399";
        QTest::newRow("pplb length") << "pplb" << "Q235,24";
    }
    void labelSizeFromConfigWhenDesignHasNone() {
        QFETCH(QString, tech);
        QFETCH(QString, line);
        set("etiket_genislik_mm", 50.0);
        set("etiket_yukseklik_mm", 30.0);
        QVERIFY(render_lines(tech, LabelDesign::parse(R"({"elements":[]})")).contains(line));
    }
    // The speed goes into the command in the form it was stored: the integer 4 gives ^PR4, the
    // real 3.0 gives "SPEED 3.0". Turning it into a plain double or int on the way would lose that
    // difference.
    void speedAsStored() {
        set("yazici_hizi", 4);
        QVERIFY(render_lines("zpl", default_design()).contains("^PR4"));
        set("yazici_hizi", 3.0);
        QVERIFY(render_lines("tspl", default_design()).contains("SPEED 3.0"));
        QVERIFY(render_lines("pplb", default_design()).contains("S3.0"));
        QVERIFY(render_lines("ezpl", default_design()).contains("S3.0"));
    }

    // --- the settings a render is given ------------------------------------------
    // A render follows the LabelSettings it is handed, whatever the store holds.
    void renderFollowsGivenSettings_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("darkness");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("fold");
        QTest::addColumn<QString>("line");
        auto row = [](const char* name, const char* tech, double width, double height, double darkness, int speed,
                      bool fold, const char* line) {
            QTest::newRow(name) << tech << width << height << darkness << speed << fold << QString::fromUtf8(line);
        };
        // Each row moves one or two values away from what init() put in the store and looks for
        // the line that must follow. If an engine read the store instead, the first row would show
        // ^MD21 rather than ^MD30.
        row("zpl darkness", "zpl", 45.0, 25.0, 255, 2, true, "^MD30");
        row("zpl speed", "zpl", 45.0, 25.0, 180, 5, true, "^PR5");
        row("zpl width", "zpl", 50.0, 25.0, 180, 2, true, "^PW395");
        row("zpl length", "zpl", 45.0, 30.0, 180, 2, true, "^LL235");
        row("zpl folded", "zpl", 45.0, 25.0, 180, 2, true, "^FO0,0^A0N,28,28^FDSIK^FS");
        row("zpl not folded", "zpl", 45.0, 25.0, 180, 2, false, "^FO0,0^A0N,28,28^FDŞIK^FS");
        row("tspl size", "tspl", 50.0, 30.0, 180, 2, true, "SIZE 50.0 mm,30.0 mm");
        row("tspl darkness", "tspl", 45.0, 25.0, 0, 2, true, "DENSITY 0");
        row("tspl speed", "tspl", 45.0, 25.0, 180, 4, true, "SPEED 4");
        row("pplb darkness", "pplb", 45.0, 25.0, 255, 2, true, "D15");
        row("pplb width", "pplb", 50.0, 25.0, 180, 2, true, "q399");
        row("ezpl darkness", "ezpl", 45.0, 25.0, 150, 2, true, "H11");
        row("ezpl speed", "ezpl", 45.0, 25.0, 180, 3, true, "S3");
    }
    void renderFollowsGivenSettings() {
        QFETCH(QString, tech);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, darkness);
        QFETCH(int, speed);
        QFETCH(bool, fold);
        QFETCH(QString, line);
        LabelSettings given;
        given.width_mm = width;
        given.height_mm = height;
        given.darkness = darkness;
        given.speed = speed;
        given.fold_turkish = fold;
        // The design gives no label size, so the settings' size is used.
        const LabelDesign d = LabelDesign::parse(R"({"elements":[{"type":"text","value":"ŞIK"}]})");
        // Decoded as UTF-8, unlike render_lines(), because the row without folding expects a real
        // Ş in the ZPL output. The rows for the other languages look for plain ASCII lines, which
        // read the same either way.
        const QStringList lines = QString::fromUtf8(engine(tech)->render(d, example_record(), 203, given)).split("\r\n");
        QVERIFY2(lines.contains(line), qPrintable(lines.join(" | ")));
    }
    // from_store reads the values a store holds now; a fresh store gives the
    // struct's defaults, and those are the settings' defaults.
    void labelSettingsFromStore() {
        set("etiket_genislik_mm", 50.0);
        set("etiket_yukseklik_mm", 30);
        set("yazici_koyuluk", 200);
        set("yazici_hizi", 4);
        set("turkce_karakter_donusumu", false);
        const LabelSettings changed = settings();
        // The width was stored as a real and the height as an integer, and both must keep that
        // form, since TSPL writes the size as it stands. Comparing numbers alone would not tell 30
        // from 30.0, so the text is compared.
        QCOMPARE(QString::fromStdString(number_text(changed.width_mm)), QString("50.0"));
        QCOMPARE(QString::fromStdString(number_text(changed.height_mm)), QString("30"));
        QCOMPARE(changed.darkness, 200.0);
        QCOMPARE(QString::fromStdString(value_text(changed.speed)), QString("4"));
        QCOMPARE(changed.fold_turkish, false);

        QTemporaryDir fresh_dir;
        QVERIFY(fresh_dir.isValid());
        const QByteArray data_dir = qgetenv("ORVELLA_DATA_DIR");
        // ConfigManager finds its folder through this variable while it is being constructed, so
        // the variable points at the empty folder just for that one line. It is put back before
        // any check that could leave the function early; otherwise later tests and the orvella-cli
        // runs would inherit the wrong folder.
        qputenv("ORVELLA_DATA_DIR", fresh_dir.path().toUtf8());
        const ConfigManager fresh(ConfigManager::Access::ReadOnly);
        qputenv("ORVELLA_DATA_DIR", data_dir);
        const LabelSettings from_fresh = LabelSettings::from_store(fresh);
        const LabelSettings plain;
        const Json& defaults = ConfigManager::DEFAULT_CONFIG();
        // Three sources must agree: a snapshot of a store without saved settings, the struct's own
        // initial values, and DEFAULT_CONFIG(). A default changed in just one of them fails here.
        for (const LabelSettings* v : {&from_fresh, &plain}) {
            QCOMPARE(QString::fromStdString(number_text(v->width_mm)), QString("45.0"));
            QCOMPARE(QString::fromStdString(number_text(v->height_mm)), QString("25.0"));
            QCOMPARE(v->darkness, 180.0);
            QCOMPARE(QString::fromStdString(value_text(v->speed)), QString("2"));
            QCOMPARE(v->fold_turkish, true);
            QCOMPARE(v->width_mm, defaults["etiket_genislik_mm"]);
            QCOMPARE(v->height_mm, defaults["etiket_yukseklik_mm"]);
            QCOMPARE(v->darkness, defaults["yazici_koyuluk"].get<double>());
            QCOMPARE(v->speed, defaults["yazici_hizi"]);
            QCOMPARE(v->fold_turkish, defaults["turkce_karakter_donusumu"].get<bool>());
        }
    }
    // A darkness no engine can use is refused when the settings are read.
    void labelSettingsRefuseNonNumberDarkness_data() {
        QTest::addColumn<QString>("darkness");
        QTest::addColumn<QString>("message");
        QTest::newRow("text") << "\"koyu\"" << "yazici_koyuluk is not a number: koyu";
        // A boolean is refused instead of being counted as 0 or 1, and the message spells it
        // "True" with a capital.
        QTest::newRow("boolean") << "true" << "yazici_koyuluk is not a number: True";
    }
    void labelSettingsRefuseNonNumberDarkness() {
        QFETCH(QString, darkness);
        QFETCH(QString, message);
        set("yazici_koyuluk", Json::parse(s(darkness)));
        QString what;
        // settings() alone must throw; no engine is involved. If it does not, `what` stays empty
        // and the comparison below fails, so the missing exception is noticed too.
        try {
            settings();
        } catch (const std::runtime_error& e) {
            what = QString::fromUtf8(e.what());
        }
        QCOMPARE(what, message);
    }

    // The label size in mm as the virtual printer's page and the vector preview read it.
    void configuredSizeMm_data() {
        QTest::addColumn<QString>("stored");  // JSON; "" leaves the fresh store's value
        QTest::addColumn<double>("mm");
        QTest::addColumn<QString>("message");
        QTest::newRow("fresh store") << "" << 45.0 << "";
        QTest::newRow("real") << "58.5" << 58.5 << "";
        QTest::newRow("whole") << "50" << 50.0 << "";
        // Numeric text is accepted from the settings, while a design that holds a quoted number
        // for a position or size is refused (see nonNumberFails_data). The two sources follow
        // different rules on purpose of this table, so they must not be merged into one check.
        QTest::newRow("numeric text") << "\"60\"" << 60.0 << "";
        QTest::newRow("null") << "null" << 45.0 << "";
        QTest::newRow("other text") << "\"geniş\"" << 0.0 << "etiket_genislik_mm is not a number: geniş";
    }
    void configuredSizeMm() {
        QFETCH(QString, stored);
        QFETCH(double, mm);
        QFETCH(QString, message);
        if (!stored.isEmpty()) set("etiket_genislik_mm", Json::parse(s(stored)));
        // Without a store the built-in default applies, whatever the row has just stored.
        QCOMPARE(LabelSettings::configured_size_mm(nullptr, Settings::label_width_mm), 45.0);
        try {
            QCOMPARE(LabelSettings::configured_size_mm(config_.get(), Settings::label_width_mm), mm);
            // Reached when nothing was thrown, which is right only for rows with no message. The
            // row with other text must land in the catch block, so its 0.0 is a filler that is
            // never compared.
            QVERIFY2(message.isEmpty(), "no refusal");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    // --- element rules, as tables ----------------------------------------------
    void elementLines_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QStringList>("expected");
        auto row = [](const char* name, const char* tech, const char* el, QStringList lines) {
            QTest::newRow(name) << tech << el << lines;
        };
        // ZPL
        row("zpl empty text still a field", "zpl", R"({"type":"text","x":1,"y":2,"value":"{nothing}"})",
            {"^FO7,15^A0N,28,28^FD^FS"});
        row("zpl empty centred text", "zpl", R"({"type":"text","value":"","align":"center","width_mm":20})",
            {"^FO0,0^A0N,28,28^FB159,1,0,C,0^FD\\&^FS"});
        row("zpl centred text without width uses label", "zpl", R"({"type":"text","value":"A","align":"center"})",
            {"^FO0,0^A0N,28,28^FB359,1,0,C,0^FDA\\&^FS"});
        // A field with the date gets a larger font: 2 mm * 1.3 = 2.6 mm, which is 20.8 dots,
        // written as 20. Without the factor it would be 15.
        row("zpl date boost 1.3", "zpl", R"({"type":"text","value":"{tarih_saat}","font_size_mm":2})",
            {"^FO0,0^A0N,20,20^FD25.03.2026 13:45^FS"});
        // The module width is rounded to a whole number with halves going to the even neighbour,
        // and is at least 1: 2.5 gives 2, 3.5 gives 4, 1.5 gives 2, and 0.5 rounds to 0 and is
        // raised to 1. Ordinary rounding would turn 2.5 into 3 and widen the barcode.
        row("zpl module 2.5", "zpl", R"({"type":"barcode","value":"1","module_width":2.5,"show_text":false})",
            {"^FO0,0^BY2,2^BCN,79,N,N,N,A^FD1^FS"});
        row("zpl module 3.5", "zpl", R"({"type":"barcode","value":"1","module_width":3.5,"show_text":false})",
            {"^FO0,0^BY4,2^BCN,79,N,N,N,A^FD1^FS"});
        row("zpl module 0.4", "zpl", R"({"type":"barcode","value":"1","module_width":0.4,"show_text":false})",
            {"^FO0,0^BY1,2^BCN,79,N,N,N,A^FD1^FS"});
        row("zpl module 0.5", "zpl", R"({"type":"barcode","value":"1","module_width":0.5,"show_text":false})",
            {"^FO0,0^BY1,2^BCN,79,N,N,N,A^FD1^FS"});
        row("zpl module 1.5", "zpl", R"({"type":"barcode","value":"1","module_width":1.5,"show_text":false})",
            {"^FO0,0^BY2,2^BCN,79,N,N,N,A^FD1^FS"});
        // The number stands 2 dots under the bars: y = 7, plus 79 dots of bars, plus 2, is 88. It
        // starts at the same x as the bars.
        row("zpl left barcode with text", "zpl", R"({"type":"barcode","x":2,"y":1,"value":"{barkod}"})",
            {"^FO15,7^BY2,2^BCN,79,N,N,N,A^FD70512389^FS", "^FO15,88^A0N,15,15^FD70512389^FS"});
        row("zpl centred barcode uses label width not element", "zpl",
            R"({"type":"barcode","value":"{barkod}","align":"center","width_mm":20,"show_text":false})",
            {"^FO100,0^BY2,2^BCN,79,N,N,N,A^FD70512389^FS"});
        // Bars and number are centred over different widths. The bars use the whole label of 359
        // dots and start at 122, while the number gets a block of the element's own 20 mm, 159
        // dots, starting at 0 even though the element's x is 5.
        row("zpl centred hri starts at 0", "zpl",
            R"({"type":"barcode","x":5,"value":"1","align":"center","width_mm":20,"hri_font_size_mm":3})",
            {"^FO122,0^BY2,2^BCN,79,N,N,N,A^FD1^FS", "^FO0,81^A0N,23,23^FB159,1,0,C,0^FD1\\&^FS"});
        row("zpl raw filled not folded", "zpl", R"({"type":"raw","value":"^FO10,190^FD{ad_soyad}^FS"})",
            {"^FO10,190^FDAYŞE TEST^FS"});
        row("zpl unknown type skipped", "zpl", R"({"type":"image","value":"x"})", {});
        // TSPL
        row("tspl factor 2 from 3.0", "tspl", R"({"type":"text","value":"{lab_adi}","font_size_mm":2.5})",
            {"TEXT 0,0,\"ROMAN.TTF\",0,2,2,\"Merkez Lab.\""});
        row("tspl factor 1 from 2.4", "tspl", R"({"type":"text","value":"{lab_adi}","font_size_mm":2.4})",
            {"TEXT 0,0,\"ROMAN.TTF\",0,1,1,\"Merkez Lab.\""});
        row("tspl factor 3 from 4.5", "tspl", R"({"type":"text","value":"x","font_size_mm":3.75})",
            {"TEXT 0,0,\"ROMAN.TTF\",0,3,3,\"x\""});
        row("tspl empty text still a command", "tspl", R"({"type":"text","x":1,"value":""})",
            {"TEXT 7,0,\"ROMAN.TTF\",0,2,2,\"\""});
        row("tspl text not trimmed", "tspl", R"({"type":"text","value":" a "})",
            {"TEXT 0,0,\"ROMAN.TTF\",0,2,2,\" a \""});
        // In TSPL the element's x is added to the centring offset: 5 mm is 39 dots, the text sits
        // 68 dots into its 159-dot box, and 39 + 68 = 107. PPLB, in the row with the same element,
        // leaves x out and gives 64.
        row("tspl centred adds element x", "tspl",
            R"({"type":"text","x":5,"value":"AB","align":"center","width_mm":20,"font_size_mm":2})",
            {"TEXT 107,0,\"ROMAN.TTF\",0,1,1,\"AB\""});
        row("tspl barcode fills empty", "tspl", R"({"type":"barcode","value":"{nothing}","show_text":false})",
            {"BARCODE 0,0,\"128\",79,0,0,2,2,\"\""});
        row("tspl module kept as written", "tspl", R"({"type":"barcode","value":"1","module_width":2.5,"show_text":false})",
            {"BARCODE 0,0,\"128\",79,0,0,2.5,2.5,\"1\""});
        row("tspl left hri at barcode x", "tspl", R"({"type":"barcode","x":3,"y":1,"value":"12","hri_font_size_mm":4})",
            {"BARCODE 23,7,\"128\",79,0,0,2,2,\"12\"", "TEXT 23,88,\"1\",0,2,2,\"12\""});
        row("tspl centred barcode wider than its box starts at 0", "tspl",
            R"({"type":"barcode","value":"ABCDEFGHIJ","align":"center","width_mm":10,"show_text":false})",
            {"BARCODE 0,0,\"128\",79,0,0,2,2,\"ABCDEFGHIJ\""});
        // Folding is on in this test, yet the Ç stays: TSPL folds text but not barcode data,
        // because a changed letter would make the barcode scan as another value. ZPL does fold it,
        // as zplFoldingOfBarcode() shows.
        row("tspl barcode not folded", "tspl", R"({"type":"barcode","value":"Ç1","show_text":false})",
            {QString::fromUtf8("BARCODE 0,0,\"128\",79,0,0,2,2,\"Ç1\"")});
        row("tspl raw", "tspl", R"({"type":"raw","value":"BAR 0,0,100,2"})", {"BAR 0,0,100,2"});
        // PPLB
        row("pplb barcode data whole, hri letters and digits", "pplb",
            R"({"type":"barcode","value":"ABC-123/45","module_width":2})",
            {"B0,0,0,1,2,2,79,N,\"ABC-123/45\"", "A0,81,0,3,1,1,N,\"ABC12345\""});
        row("pplb default module 3", "pplb", R"({"type":"barcode","value":"1","show_text":false})",
            {"B0,0,0,1,3,3,79,N,\"1\""});
        // PPLB holds the module width between 1 and 4: 0.5 is raised to 1, 7 is lowered to 4, and
        // a missing width means 3.
        row("pplb module 0.5 gives 1", "pplb", R"({"type":"barcode","value":"1","module_width":0.5,"show_text":false})",
            {"B0,0,0,1,1,1,79,N,\"1\""});
        row("pplb module 7 gives 4", "pplb", R"({"type":"barcode","value":"1","module_width":7,"show_text":false})",
            {"B0,0,0,1,4,4,79,N,\"1\""});
        row("pplb centred text ignores x", "pplb",
            R"({"type":"text","x":5,"value":"AB","align":"center","width_mm":20,"font_size_mm":2})",
            {"A64,0,0,2,1,1,N,\"AB\""});
        // The text is trimmed after its placeholders are filled: blanks around an unknown
        // placeholder leave nothing, and PPLB then writes no line at all. TSPL, by contrast, keeps
        // the blanks of " a ".
        row("pplb empty text no line", "pplb", R"({"type":"text","value":"  {nothing} "})", {});
        row("pplb empty barcode no lines", "pplb", R"({"type":"barcode","value":"{nothing}"})", {});
        row("pplb text trimmed", "pplb", R"({"type":"text","value":"  a  ","font_size_mm":1})",
            {"A0,0,0,1,1,1,N,\"a\""});
        row("pplb fonts 3 and 5", "pplb", R"({"type":"text","value":"a","font_size_mm":3})", {"A0,0,0,3,1,1,N,\"a\""});
        row("pplb font 5", "pplb", R"({"type":"text","value":"a","font_size_mm":5})", {"A0,0,0,5,1,1,N,\"a\""});
        row("pplb hri fonts", "pplb", R"({"type":"barcode","value":"1","hri_font_size_mm":4.5,"module_width":1})",
            {"B0,0,0,1,1,1,79,N,\"1\"", "A0,81,0,4,1,1,N,\"1\""});
        row("pplb centred barcode clamps at 0", "pplb",
            R"({"type":"barcode","value":"ABCDEFGHIJ","align":"center","show_text":false})",
            {"B0,0,0,1,3,3,79,N,\"ABCDEFGHIJ\""});
        row("pplb raw ignored", "pplb", R"({"type":"raw","value":"X"})", {});
        // EZPL
        row("ezpl white space only no line", "ezpl", R"({"type":"text","value":"   "})", {});
        // Without a height EZPL uses 5 mm, 39 dots, where the other three use 79.
        row("ezpl barcode default height 5 mm", "ezpl", R"({"type":"barcode","value":"12"})",
            {"BE,0,0,2,2,39,0,0,12"});
        row("ezpl wide barcode at 0", "ezpl",
            R"({"type":"barcode","value":"ABCDEFGHIJKLMNOP","align":"center","height_mm":10})",
            {"BE,0,0,2,2,79,0,0,ABCDEFGHIJKLMNOP"});
        // EZPL ignores the module width, show_text and the size of the readable text: all three
        // are given here, and the line still has width 2 with no second line. This is why
        // nonNumberFails_data() leaves EZPL out of its module and text size rows.
        row("ezpl module width not read", "ezpl",
            R"({"type":"barcode","value":"1","module_width":4,"show_text":true,"hri_font_size_mm":3})",
            {"BE,0,0,2,2,39,0,0,1"});
        row("ezpl name 4.0 gives AD", "ezpl", R"({"type":"text","value":"{ad_soyad}","font_size_mm":4.0})",
            {"AD,0,0,1,1,0,0,AYSE TEST"});
        row("ezpl 5.0 gives AC", "ezpl", R"({"type":"text","value":"x","font_size_mm":5.0})",
            {"AC,0,0,1,1,0,0,x"});
        // The centring of a text has no effect in EZPL: it starts at its own x, and 5 mm gives 39.
        // Barcodes are still centred, as the worked example shows with x = 100.
        row("ezpl centred text printed from its x", "ezpl",
            R"({"type":"text","x":5,"value":"x","align":"center","width_mm":45})", {"AD,39,0,1,1,0,0,x"});
        row("ezpl raw ignored", "ezpl", R"({"type":"raw","value":"X"})", {});
    }
    void elementLines() {
        QFETCH(QString, tech);
        QFETCH(QString, element);
        QFETCH(QStringList, expected);
        // Keeps the UTF-8 bytes alive for the call; element_lines() takes a plain pointer into
        // them.
        const QByteArray el = element.toUtf8();
        QCOMPARE(element_lines(tech, el.constData()), expected);
    }

    // A negative position is raised to 0 (left of or above the label, a centred
    // barcode wider than the label); a position right of or below the label is
    // written as designed, so a barcode's human-readable line under a bottom
    // edge is never pulled up onto its bars. 203 dpi: the label is 359 x 199 dots.
    void negativePositionsClampedFarEdgesKept_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QStringList>("expected");
        const char* before = R"({"type":"text","x":-10,"y":-5,"value":"A"})";
        // Far outside the label in both directions: 1000 mm * 7.99 = 7992 dots. Limiting positions
        // to the label size would show up here as 359 or less.
        const char* beyond = R"({"type":"text","x":1000,"y":1000,"value":"A"})";
        const char* below = R"({"type":"text","x":5,"y":30,"value":"A"})";
        const char* right = R"({"type":"text","x":50,"y":5,"value":"A"})";
        const char* wide =
            R"({"type":"barcode","value":"ABCDEFGHIJ","align":"center","module_width":2,"show_text":false})";
        // The bars start at 159 dots (20 mm) and are 79 high, so the number belongs at 159 + 79 +
        // 2 = 240, below the label's 199 dots. Pulling it back to 199 would print it across the
        // bars.
        const char* low_barcode = R"({"type":"barcode","x":2,"y":20,"value":"12","module_width":2})";
        QTest::newRow("zpl left of and above") << "zpl" << before << QStringList{"^FO0,0^A0N,28,28^FDA^FS"};
        QTest::newRow("zpl right of and below") << "zpl" << beyond << QStringList{"^FO7992,7992^A0N,28,28^FDA^FS"};
        QTest::newRow("zpl below the bottom edge") << "zpl" << below << QStringList{"^FO39,239^A0N,28,28^FDA^FS"};
        QTest::newRow("zpl right of the right edge") << "zpl" << right << QStringList{"^FO399,39^A0N,28,28^FDA^FS"};
        QTest::newRow("zpl barcode text under the bottom edge")
            << "zpl" << low_barcode
            << QStringList{"^FO15,159^BY2,2^BCN,79,N,N,N,A^FD12^FS", "^FO15,240^A0N,15,15^FD12^FS"};
        QTest::newRow("zpl centred barcode wider than the label")
            << "zpl" << wide << QStringList{"^FO0,0^BY2,2^BCN,79,N,N,N,A^FDABCDEFGHIJ^FS"};
        QTest::newRow("tspl left of and above") << "tspl" << before << QStringList{"TEXT 0,0,\"ROMAN.TTF\",0,2,2,\"A\""};
        QTest::newRow("tspl right of and below")
            << "tspl" << beyond << QStringList{"TEXT 7992,7992,\"ROMAN.TTF\",0,2,2,\"A\""};
        QTest::newRow("tspl below the bottom edge")
            << "tspl" << below << QStringList{"TEXT 39,239,\"ROMAN.TTF\",0,2,2,\"A\""};
        QTest::newRow("tspl right of the right edge")
            << "tspl" << right << QStringList{"TEXT 399,39,\"ROMAN.TTF\",0,2,2,\"A\""};
        QTest::newRow("tspl centred barcode wider than the label")
            << "tspl" << wide << QStringList{"BARCODE 0,0,\"128\",79,0,0,2,2,\"ABCDEFGHIJ\""};
        QTest::newRow("pplb left of and above") << "pplb" << before << QStringList{"A0,0,0,3,1,1,N,\"A\""};
        QTest::newRow("pplb right of and below") << "pplb" << beyond << QStringList{"A7992,7992,0,3,1,1,N,\"A\""};
        QTest::newRow("pplb below the bottom edge") << "pplb" << below << QStringList{"A39,239,0,3,1,1,N,\"A\""};
        QTest::newRow("pplb right of the right edge") << "pplb" << right << QStringList{"A399,39,0,3,1,1,N,\"A\""};
        QTest::newRow("pplb centred barcode wider than the label")
            << "pplb" << wide << QStringList{"B0,0,0,1,2,2,79,N,\"ABCDEFGHIJ\""};
        QTest::newRow("ezpl left of and above") << "ezpl" << before << QStringList{"AD,0,0,1,1,0,0,A"};
        QTest::newRow("ezpl right of and below") << "ezpl" << beyond << QStringList{"AD,7992,7992,1,1,0,0,A"};
        QTest::newRow("ezpl below the bottom edge") << "ezpl" << below << QStringList{"AD,39,239,1,1,0,0,A"};
        QTest::newRow("ezpl right of the right edge") << "ezpl" << right << QStringList{"AD,399,39,1,1,0,0,A"};
        QTest::newRow("ezpl centred barcode wider than the label")
            << "ezpl" << wide << QStringList{"BE,0,0,2,2,39,0,0,ABCDEFGHIJ"};
    }
    void negativePositionsClampedFarEdgesKept() {
        QFETCH(QString, tech);
        QFETCH(QString, element);
        QFETCH(QStringList, expected);
        const QByteArray el = element.toUtf8();
        QCOMPARE(element_lines(tech, el.constData()), expected);
    }

    // --- failures ----------------------------------------------------------------
    // A position or size that is not a JSON number fails the render in every
    // language, whatever text it holds: it never reaches a command verbatim.
    void nonNumberFails_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("design");
        auto design = [](const char* element, const char* extra = "") {
            // Inside these raw literals \r\n is a JSON escape, so the parsed value holds a real
            // line break followed by a command. Written into a program as it stands, it would
            // begin a new printer command.
            return QString(R"({"width_mm":45,"height_mm":25,%1"elements":[%2]})").arg(extra, element);
        };
        for (const char* tech : {"zpl", "tspl", "pplb", "ezpl"}) {
            QTest::addRow("%s label width with a command", tech)
                << tech << QString(R"({"width_mm":"45 mm,25 mm\r\nSELFTEST","height_mm":25,"elements":[]})");
            QTest::addRow("%s label height as text", tech)
                << tech << QString(R"({"width_mm":45,"height_mm":"25\r\n^XZ","elements":[]})");
            QTest::addRow("%s label width true", tech) << tech << QString(R"({"width_mm":true,"elements":[]})");
            QTest::addRow("%s x text", tech) << tech << design(R"({"type":"text","value":"a","x":"abc"})");
            QTest::addRow("%s x numeric text", tech) << tech << design(R"({"type":"text","value":"a","x":"5"})");
            QTest::addRow("%s y text", tech) << tech << design(R"({"type":"barcode","value":"1","y":"1\r\nE"})");
            // A null is refused although a missing y is allowed, so the two must not be treated
            // alike. The element is raw, which PPLB and EZPL do not print, yet its position is
            // still checked there.
            QTest::addRow("%s y null", tech) << tech << design(R"({"type":"raw","value":"a","y":null})");
            QTest::addRow("%s font size text", tech)
                << tech << design(R"({"type":"text","value":"a","font_size_mm":"3"})");
            QTest::addRow("%s bar height text", tech)
                << tech << design(R"({"type":"barcode","value":"1","height_mm":"x"})");
            QTest::addRow("%s box width text", tech)
                << tech << design(R"({"type":"text","value":"a","align":"center","width_mm":"20"})");
        }
        for (const char* tech : {"zpl", "tspl", "pplb"}) {
            QTest::addRow("%s module null", tech)
                << tech << design(R"({"type":"barcode","value":"1","module_width":null})");
            QTest::addRow("%s hri size text", tech)
                << tech << design(R"({"type":"barcode","value":"1","hri_font_size_mm":"2"})");
        }
    }
    void nonNumberFails() {
        QFETCH(QString, tech);
        QFETCH(QString, design);
        // Parsing is outside the exception check: LabelDesign::parse() must accept these designs,
        // and the refusal has to come from the render, for a single label and for a batch alike.
        const LabelDesign d = LabelDesign::parse(design.toStdString());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine(tech)->render(d, example_record(), 203, settings()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine(tech)->render_batch({{d, example_record()}}, 203, settings()));
    }
    // A label the raster engine cannot draw is refused by every language, with
    // the raster engine's words, instead of "SIZE 1e+308 mm" reaching a printer;
    // a large real label still renders everywhere.
    void absurdLabelSizesAreRefused_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("size");  // width_mm and height_mm of the design
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("refusal");  // "": renders
        for (const char* tech : {"zpl", "tspl", "pplb", "ezpl"}) {
            // The dot count is far beyond an int, so it is held at the largest one, 2147483647,
            // while the other side is still the normal 199. An unchecked conversion of such a
            // double to int would be undefined in C++.
            QTest::addRow("%s 1e308 wide", tech)
                << tech << "1e308,25" << 203 << "label too large to draw: 2147483647 x 199 dots";
            QTest::addRow("%s 1e308 high", tech)
                << tech << "45,1e308" << 203 << "label too large to draw: 359 x 2147483647 dots";
            // 3000 mm * 203 / 25.4 = 23976 dots a side: each side fits an int, and the label is
            // refused for its size alone. The accepted 100 x 150 mm row at 600 dpi comes to about
            // 2362 x 3543 dots.
            QTest::addRow("%s 3 m square", tech)
                << tech << "3000,3000" << 203 << "label too large to draw: 23976 x 23976 dots";
            QTest::addRow("%s zero high", tech)
                << tech << "45,0" << 203 << "label size is not drawable: 45 x 0 mm at 203 dpi";
            QTest::addRow("%s negative wide", tech)
                << tech << "-45,25" << 203 << "label size is not drawable: -45 x 25 mm at 203 dpi";
            QTest::addRow("%s 100 x 150 mm at 600 dpi", tech) << tech << "100,150" << 600 << "";
            QTest::addRow("%s 45 x 25 mm", tech) << tech << "45,25" << 203 << "";
        }
    }
    void absurdLabelSizesAreRefused() {
        QFETCH(QString, tech);
        QFETCH(QString, size);
        QFETCH(int, dpi);
        QFETCH(QString, refusal);
        const QStringList wh = size.split(',');
        const LabelDesign d = LabelDesign::parse(
            QString(R"({"width_mm":%1,"height_mm":%2,"elements":[{"type":"text","x":1,"y":1,"value":"{ad_soyad}"}]})")
                .arg(wh[0], wh[1])
                .toStdString());
        try {
            const QByteArray program = engine(tech)->render(d, example_record(), dpi, settings());
            // A render that goes through is right only for rows without a refusal; otherwise this
            // fails and shows the start of the program. An unexpected exception in an accepted row
            // fails in the catch block, where its text is compared with "".
            QVERIFY2(refusal.isEmpty(), qPrintable(QString::fromLatin1(program.left(200))));
            QVERIFY(!program.contains("e+"));
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), refusal);
        }
        if (refusal.isEmpty()) return;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 engine(tech)->render_batch({{d, example_record()}}, dpi, settings()));
    }
    // The configured label size must be a number too.
    void nonNumberConfiguredSizeFails_data() {
        QTest::addColumn<QString>("tech");
        for (const char* tech : {"zpl", "tspl", "pplb", "ezpl"}) QTest::newRow(tech) << QString(tech);
    }
    void nonNumberConfiguredSizeFails() {
        QFETCH(QString, tech);
        set("etiket_genislik_mm", "45 mm,25 mm\r\nSELFTEST");
        const LabelDesign no_size = LabelDesign::parse(R"({"elements":[{"type":"text","value":"a"}]})");
        // settings() and render() both run inside the macro, so it does not matter which of them
        // refuses the text.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine(tech)->render(no_size, example_record(), 203, settings()));
        set("etiket_genislik_mm", 45.0);
        // The same design renders once the width is a number again, which shows that the stored
        // value caused the failure and not the missing size in the design.
        QVERIFY(!engine(tech)->render(no_size, example_record(), 203, settings()).isEmpty());
    }
    void ezplFailsOutsideLatin1() {
        set("turkce_karakter_donusumu", false);
        // Unfolded, the name holds Ş, which Latin-1 lacks. EZPL fails the render, where TSPL and
        // PPLB put a question mark in its place (latin1Replacement).
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine("ezpl")->render(default_design(), example_record(), 203, settings()));
        set("turkce_karakter_donusumu", true);
        QVERIFY(engine("ezpl")->render(default_design(), example_record(), 203, settings()).contains("AB,0,6,1,1,0,0,AYSE TEST"));
        // A barcode is never folded.
        Json rec = example_record();
        // Folding is on again at this point, so the name passes; the Ş in the barcode is what
        // makes this render fail.
        rec["barkod"] = "Ş1";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine("ezpl")->render(default_design(), rec, 203, settings()));
    }
    void latin1Replacement_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QByteArray>("expected");
        // Ş has no Latin-1 code and becomes "?", while ü has one, FC, and is kept as that single
        // byte. UTF-8 output would have two bytes there and not match.
        QTest::newRow("tspl") << "tspl" << QByteArray("\"?\xFCkr\xFC\"");
        QTest::newRow("pplb") << "pplb" << QByteArray("\"?\xFCkr\xFC\"");
    }
    void latin1Replacement() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, expected);
        set("turkce_karakter_donusumu", false);
        Json rec = example_record();
        rec["ad_soyad"] = "Şükrü";
        const QByteArray out = engine(tech)->render(one(R"({"type":"text","value":"{ad_soyad}"})"), rec, 203, settings());
        QVERIFY2(out.contains(expected), out.constData());
    }
    void zplFoldingOfBarcode() {
        Json rec = example_record();
        rec["barkod"] = "AŞ1";
        const LabelDesign d = one(R"({"type":"barcode","value":"{barkod}","show_text":false})");
        QVERIFY(engine("zpl")->render(d, rec, 203, settings()).contains("^FDAS1^FS"));
        set("turkce_karakter_donusumu", false);
        // The literal is split after \x9E because a hex escape takes every hex digit that follows
        // it: the "1" written directly behind would be read as part of the escape.
        QVERIFY(engine("zpl")->render(d, rec, 203, settings()).contains("^FDA\xC5\x9E" "1^FS"));
    }
    void zplRawAfterPrecedingLines() {
        const LabelDesign d = LabelDesign::parse(
            R"({"width_mm":45,"height_mm":25,"elements":[{"type":"text","value":"a"},{"type":"raw","value":"^FO10,190^GB339,2,2^FS"},{"type":"text","value":"b"}]})");
        const QStringList lines = render_lines("zpl", d);
        // The first 8 lines are the header. The three elements have no y of their own, so their
        // order in the design must decide, with the raw commands staying between the two texts.
        QCOMPARE(lines.mid(8, 3), QStringList({"^FO0,0^A0N,28,28^FDa^FS", "^FO10,190^GB339,2,2^FS",
                                               "^FO0,0^A0N,28,28^FDb^FS"}));
    }

    // --- batches -----------------------------------------------------------------------
    void emptyBatchIsEmpty_data() {
        QTest::addColumn<QString>("tech");
        for (const char* t : {"zpl", "tspl", "pplb", "ezpl"}) QTest::newRow(t) << t;
    }
    void emptyBatchIsEmpty() {
        QFETCH(QString, tech);
        QCOMPARE(engine(tech)->render_batch({}, 203, settings()), QByteArray());
    }
    void batchShape_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("once");
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("tail");
        // `once` is a header line that must not be repeated for each label, `between` is the join
        // of two labels, and `tail` is the end of the whole batch.
        QTest::newRow("zpl 3") << "zpl" << 3 << "^PW355" << "^XZ\r\n^XA\r\n" << "\r\n^XZ";
        // A TSPL batch clears the image buffer after each PRINT, the last one included, so it ends
        // with CLS. TEXT is part of `between` so that this final CLS is not counted as another
        // join; a single label ends at PRINT (batchSingleTsplEnding).
        QTest::newRow("tspl 2") << "tspl" << 2 << "SIZE 45 mm,25 mm" << "PRINT 1,1\r\nCLS\r\nTEXT" << "PRINT 1,1\r\nCLS\r\n";
        QTest::newRow("pplb 2") << "pplb" << 2 << "q359" << "P1\r\nN\r\n" << "\r\nP1\r\n";
        QTest::newRow("ezpl 2") << "ezpl" << 2 << "H13" << "E\r\n^L\r\n" << "\r\nE\r\n";
    }
    void batchShape() {
        QFETCH(QString, tech);
        QFETCH(int, count);
        QFETCH(QString, once);
        QFETCH(QString, between);
        QFETCH(QString, tail);
        LanguageEngine* e = engine(tech);
        std::vector<LabelPair> labels;
        for (int i = 0; i < count; ++i) {
            Json rec = example_record();
            // Each label gets its own number, 10000000, 10000001 and so on, so that a batch which
            // repeats the first label fails the check below.
            rec["barkod"] = "1000000" + std::to_string(i);
            labels.emplace_back(default_design(), e->enrich_mapping(rec));
        }
        const QByteArray out = e->render_batch(labels, 203, settings());
        QCOMPARE(out.count(once.toLatin1()), 1);
        QCOMPARE(out.count(between.toLatin1()), count - 1);
        QVERIFY(out.endsWith(tail.toLatin1()));
        // Ending on a join would mean that a label was opened after the last one and left empty.
        if (tech != "tspl") QVERIFY(!out.endsWith(("\r\n" + between).toLatin1()));
        for (int i = 0; i < count; ++i) QVERIFY(out.contains(QByteArray("1000000") + QByteArray::number(i)));
        // The single label of the batch's first pair and the batch agree on the header.
        const QByteArray single = e->render(labels.front().first, labels.front().second, 203, settings());
        // Cuts the single program where its first label begins: the first field for ZPL and TSPL,
        // the N line for PPLB, ^L for EZPL. What comes before must open the batch byte for byte.
        const qsizetype header_end = tech == "zpl" ? single.indexOf("^FO") : tech == "ezpl" ? single.indexOf("^L")
                                     : tech == "pplb" ? single.indexOf("N\r\n") : single.indexOf("TEXT");
        QVERIFY(out.startsWith(single.left(header_end)));
    }
    void batchSingleTsplEnding() {
        const QByteArray single = engine("tspl")->render(default_design(), example_record(), 203, settings());
        QVERIFY(single.endsWith("PRINT 1,1\r\n"));
        QVERIFY(!single.contains("PRINT 1,1\r\nCLS"));
    }
    void zplBatchSettingsOnce() {
        LanguageEngine* e = engine("zpl");
        std::vector<LabelPair> labels(3, LabelPair(default_design(), e->enrich_mapping(example_record())));
        const QByteArray out = e->render_batch(labels, 203, settings());
        // The settings stay in force for the labels that follow, so they are sent in the first
        // block alone, while each of the three labels still has its own ^XA and ^XZ.
        for (const char* h : {"^PON", "^PW", "^LL", "^LT", "^PR", "^MD", "^CI28"}) QCOMPARE(out.count(h), 1);
        QCOMPARE(out.count("^XA"), 3);
        QCOMPARE(out.count("^XZ"), 3);
        QVERIFY(!out.endsWith("\r\n"));
    }

    // --- record values must not inject commands --------------------------------------
    void injection_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("line");
        // ^ and ~ start commands in ZPL, so they are written as hex codes: ^ becomes _5E and ~
        // becomes _7E, with ^FH telling the printer to decode them. The underscore is then the
        // escape sign itself and must become _5F, or "_1" would be read as the start of a code.
        QTest::newRow("zpl caret and tilde") << "zpl" << "X^XZ^XA^FO0,0^FDpwn^FS~JR_1"
                                             << QByteArray("^FO0,0^A0N,28,28^FH^FDX_5EXZ_5EXA_5EFO0,0_5EFDpwn_5EFS_7EJR_5F1^FS");
        QTest::newRow("zpl line break dropped") << "zpl" << "A\r\n^XZ"
                                                << QByteArray("^FO0,0^A0N,28,28^FH^FDA_5EXZ^FS");
        // With no ^ or ~ in the value, no ^FH is written, so the underscore is an ordinary
        // character and must stay as it is.
        QTest::newRow("zpl plain underscore untouched") << "zpl" << "a_b\\c"
                                                        << QByteArray("^FO0,0^A0N,28,28^FDa_b\\c^FS");
        // A quote would end the TSPL string early, so it is written as \["]. The line break is
        // dropped, which leaves PRINT 99 as plain text inside the quotes.
        QTest::newRow("tspl quote") << "tspl" << "A\",\"x\"\r\nPRINT 99"
                                    << QByteArray("TEXT 0,0,\"ROMAN.TTF\",0,2,2,\"A\\[\"],\\[\"]x\\[\"]PRINT 99\"");
        // PPLB puts a backslash before a quote and before a backslash. The second matters as much
        // as the first: a lone backslash at the end of a value would escape the closing quote.
        QTest::newRow("pplb quote and backslash") << "pplb" << "A\"\\\r\nP9"
                                                  << QByteArray("A0,0,0,3,1,1,N,\"A\\\"\\\\P9\"");
        // EZPL strings have no quotes and end with the line, so dropping line breaks and other
        // control characters is what holds the value in place. E and ^L then remain as text in the
        // middle of a line.
        QTest::newRow("ezpl line break") << "ezpl" << "A\r\nE\n^L\x01"
                                         << QByteArray("AD,0,0,1,1,0,0,AE^L");
    }
    void injection() {
        QFETCH(QString, tech);
        QFETCH(QString, name);
        QFETCH(QByteArray, line);
        Json rec = example_record();
        rec["ad_soyad"] = s(name);
        rec["patient_name"] = s(name);
        const LabelDesign d = one(R"({"type":"text","value":"{patient_name}"})");
        const QByteArray out = engine(tech)->render(d, rec, 203, settings());
        const QByteArray clean = engine(tech)->render(d, example_record(), 203, settings());
        // Same number of lines as a harmless value: nothing was added.
        QCOMPARE(out.count("\r\n"), clean.count("\r\n"));
        // The value stays inside its own line: the expected line is one whole line of the program.
        QVERIFY2(out.split('\n').contains(line + "\r"), out.constData());
        if (tech == "zpl") QCOMPARE(out.count("^XZ"), 1);
    }
    void injectionInBarcodes() {
        Json rec = example_record();
        rec["barkod"] = "1^XZ\"\r\nE";
        const LabelDesign d = one(R"({"type":"barcode","value":"{barkod}"})");
        // Barcode data gets the same treatment as text in each language, even where it is not
        // folded. The value goes on after the dropped line break, so its E must stand directly
        // behind the quote.
        QVERIFY(engine("zpl")->render(d, rec, 203, settings()).contains("^FH^FD1_5EXZ\"E^FS"));
        QVERIFY(engine("tspl")->render(d, rec, 203, settings()).contains(",\"1^XZ\\[\"]E\"\r\n"));
        QVERIFY(engine("pplb")->render(d, rec, 203, settings()).contains("N,\"1^XZ\\\"E\"\r\n"));
        QVERIFY(engine("ezpl")->render(d, rec, 203, settings()).contains(",0,0,1^XZ\"E\r\n"));
    }
    void rawElementsPassCommands() {
        const LabelDesign d = one(R"({"type":"raw","value":"^FO0,0^FD~{barkod}^FS"})");
        // A raw element is the designer's own printer code: its ^ and ~ are not escaped and no ^FH
        // is added, but its placeholders are still filled.
        QVERIFY(engine("zpl")->render(d, example_record(), 203, settings()).contains("\r\n^FO0,0^FD~70512389^FS\r\n"));
    }

    // --- orvella-cli render ------------------------------------------------------------
    void cliRender_data() { workedExample_data(); }  // the CLI must give the same bytes
    void cliRender() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, expected);
        const QString design = write_file("design.json", QByteArray::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        const QString record = write_file("record.json", QByteArray::fromStdString(example_record().dump()));
        QByteArray out, err;
        // The tool runs with the test's data directory, but the values that init() put in the
        // store were not saved there, so those that matter are given with --set. The speed is left
        // to its default of 2, which the examples expect.
        QCOMPARE(run_cli({"render", "--tech", tech, "--design", design, "--record", record, "--set", "yazici_koyuluk=180",
                          "--set", "turkce_karakter_donusumu=true", "--set", "etiket_genislik_mm=45.0", "--dpi", "203"},
                         &out, &err),
                 0);
        QCOMPARE(out, expected);
    }
    void cliRenderBatchToFile() {
        const QString design = write_file("design.json", QByteArray::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        Json records = Json::array({example_record(), example_record()});
        const QString path = write_file("records.json", QByteArray::fromStdString(records.dump()));
        const QString target = env_->path("out/batch.prn");
        QDir().mkpath(env_->path("out"));
        QByteArray out, err;
        QCOMPARE(run_cli({"render", "--tech", "pplb", "--design", design, "--records", path, "-o", target}, &out, &err), 0);
        // With -o the program goes to the file and nothing may appear on standard output.
        QVERIFY(out.isEmpty());
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // One N line for each of the two records, the first after the header's ZB and the second
        // after the first label's P1; the header with q359 appears once.
        QCOMPARE(bytes.count("\r\nN\r\n"), 2);
        QCOMPARE(bytes.count("q359"), 1);
        QVERIFY(bytes.endsWith("P1\r\n"));
    }
    void cliSetIsNotSaved() {
        const QString design = write_file("design.json", QByteArray::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        const QString record = write_file("record.json", QByteArray::fromStdString(example_record().dump()));
        QByteArray out, err;
        QCOMPARE(run_cli({"render", "--tech", "zpl", "--design", design, "--record", record, "--set", "yazici_koyuluk=255"},
                         &out, &err),
                 0);
        QVERIFY(out.contains("^MD30"));
        QCOMPARE(run_cli({"render", "--tech", "zpl", "--design", design, "--record", record}, &out, &err), 0);
        // The second run has no --set, so it must fall back to the default darkness: 180 * 30 /
        // 255 gives 21.
        QVERIFY(out.contains("^MD21"));
        QFile cfg(env_->dataDir() + "/config.json");
        // The file need not exist, since neither run has to save anything; it is searched only
        // when it can be opened. The search covers the whole text, so it counts on no other
        // setting holding "255".
        if (cfg.open(QIODevice::ReadOnly)) QVERIFY(!cfg.readAll().contains("255"));
    }
    void cliFailures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("message");
        // Exit code 1 stands for a render that failed on its input, such as an encoding, a size or
        // an unreadable file; 2 is for a wrong command line, such as an unknown language or a
        // --set value that is not JSON. Language names are case-sensitive, so "ZPL" is unknown.
        QTest::newRow("ezpl encoding") << QStringList{"--tech", "ezpl", "--set", "turkce_karakter_donusumu=false"} << 1
                                       << "ISO-8859-1";
        QTest::newRow("bad size") << QStringList{"--tech", "zpl", "--design", "@bad"} << 1 << "not a number";
        QTest::newRow("unknown tech") << QStringList{"--tech", "ZPL"} << 2 << "ZPL";
        QTest::newRow("bad set") << QStringList{"--tech", "zpl", "--set", "yazici_koyuluk=abc"} << 2 << "JSON";
        QTest::newRow("missing design") << QStringList{"--tech", "zpl", "--design", "/nonexistent/d.json"} << 1
                                        << "d.json";
    }
    void cliFailures() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QFETCH(QString, message);
        const QString design = write_file("design.json", QByteArray::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        const QString bad = write_file("bad.json", R"({"elements":[{"type":"text","value":"a","font_size_mm":"big"}]})");
        const QString record = write_file("record.json", QByteArray::fromStdString(example_record().dump()));
        QStringList full = {"render"};
        // Rows that bring their own design must not get the default one as well, and "@bad" is
        // replaced by the path of the file written above.
        if (!args.contains("--design")) full << "--design" << design;
        for (QString a : args) full << (a == "@bad" ? bad : a);
        full << "--record" << record;
        QByteArray out, err;
        QCOMPARE(run_cli(full, &out, &err), exit_code);
        // A failed run must leave standard output empty, so that a caller who pipes it to a
        // printer does not send half a program.
        QVERIFY(out.isEmpty());
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
    }

private:
    // Replaces the file and returns its full path under the temporary root, or an empty path when
    // it cannot be opened. The file is closed when `f` goes out of scope, so its content is on
    // disk before a tool started afterwards reads it.
    QString write_file(const QString& name, const QByteArray& content) {
        const QString path = env_->path(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        f.write(content);
        return path;
    }
    int run_cli(const QStringList& args, QByteArray* out, QByteArray* err) {
        // The :: is needed because this member hides the free function of the same name. The run
        // gets 30 seconds instead of the usual 60.
        const CliResult r = ::run_cli(args, 30000);
        *out = r.out;
        *err = r.err;
        // -1 stands for a run that did not start or was ended at the time limit, so it cannot be
        // mistaken for one of the tool's exit codes 0, 1 or 2.
        return r.finished ? r.exit_code : -1;
    }
};

// Starts a QCoreApplication, so these tests need no display. The .moc file is included below
// because the Q_OBJECT class is defined in a source file, and its meta-object code must be
// compiled where the class is visible.
QTEST_GUILESS_MAIN(EnginesTest)
#include "test_engines.moc"
