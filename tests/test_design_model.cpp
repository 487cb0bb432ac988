/*
 * Checks the layer shared by the label engines with Qt Test: JSON designs are parsed, limited in
 * size and sorted, records are enriched and poured into placeholders, and millimetres become
 * printer dots. Many checks come in pairs: a slot ending in _data lists rows, and the slot of the
 * same name without that ending runs once per row. The two are joined by column name and type, so
 * a column and its QFETCH variable must change together. The calculations are static BaseEngine
 * functions and need no engine object; the last checks go through EngineManager instead, which
 * picks engines and builds the legacy design.
 */
#include "test_env.h"

#include "core/labels/engines/base_engine.h"
#include "core/labels/design_limits.h"
#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "utils/config.h"

#include <QtTest>

#include <memory>


namespace {

// Both conversions use UTF-8, so Turkish letters survive the round trip. A letter such as Ş is one
// QChar in a row's QString but two bytes in the std::string handed to the tested code.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
Json parse(const char* text) { return Json::parse(text); }

}  // namespace

// The label design document, the record enrichment, placeholders and the
// helpers shared by every engine.
class DesignModelTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase before the first check and cleanupTestCase after the last, so
    // env_ spans the whole run and is gone before the test object itself is destroyed.
    void initTestCase() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanupTestCase() { env_.reset(); }

    // --- number text form -------------------------------------------------
    void numberText_data() {
        // The input column holds JSON text, not a number, because the kind matters: 45 parses as
        // an integer and gives "45", while 45.0 parses as a real and must keep its ".0".
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("int") << "45" << "45";
        QTest::newRow("negative int") << "-3" << "-3";
        QTest::newRow("real whole") << "45.0" << "45.0";
        QTest::newRow("real") << "2.5" << "2.5";
        QTest::newRow("shortest") << "0.1" << "0.1";
        QTest::newRow("many digits") << "19.18" << "19.18";
        QTest::newRow("third") << "0.3333333333333333" << "0.3333333333333333";
        // Reals stay in fixed notation from 0.0001 up to, but not including, 1e16. Outside that
        // range they take an exponent with a sign and at least two digits: 0.00001 becomes 1e-05
        // and 1e16 becomes 1e+16.
        QTest::newRow("small fixed") << "0.0001" << "0.0001";
        QTest::newRow("below 1e-4") << "0.00001" << "1e-05";
        QTest::newRow("below 1e-4 digits") << "0.000012345" << "1.2345e-05";
        QTest::newRow("big fixed") << "1e15" << "1000000000000000.0";
        QTest::newRow("from 1e16") << "1e16" << "1e+16";
        QTest::newRow("1.5e16") << "15000000000000000.0" << "1.5e+16";
        QTest::newRow("1e100") << "1e100" << "1e+100";
        QTest::newRow("exp written int value") << "2e0" << "2.0";
        QTest::newRow("negative real") << "-0.5" << "-0.5";
        QTest::newRow("negative zero") << "-0.0" << "-0.0";
        QTest::newRow("zero") << "0.0" << "0.0";
        // The switch to an exponent at 1e16 concerns reals; this integer is larger than that and
        // is still written out digit by digit.
        QTest::newRow("big int") << "12345678901234567" << "12345678901234567";
        QTest::newRow("string as is") << "\"abc\"" << "abc";
        // A boolean is written with a capital letter and null as no text at all. The enrichment
        // checks expect the same spellings for record values.
        QTest::newRow("bool") << "true" << "True";
        QTest::newRow("null") << "null" << "";
    }
    void numberText() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(q(value_text(Json::parse(s(json)))), expected);
    }

    // --- design parsing and sorting ---------------------------------------
    void parseKeepsKindsAndOrder() {
        // The 45 must stay an integer and the 25.0 a real, or the label size would be written back
        // differently. Keys must stay in the order written: a container sorted by key would put
        // "elements" before "width_mm" and, inside the element, "type" before "y".
        LabelDesign d = LabelDesign::parse(
            R"({"width_mm": 45, "height_mm": 25.0, "zzz": 1, "elements": [{"y": 2, "x": 0.0, "type": "text"}]})");
        QVERIFY(d.width_mm()->is_number_integer());
        QVERIFY(d.height_mm()->is_number_float());
        QCOMPARE(q(d.json().begin().key()), QString("width_mm"));
        QCOMPARE(q(d.element(0).json().begin().key()), QString("y"));
        QCOMPARE(q(number_text(*d.width_mm())), QString("45"));
        QCOMPARE(q(number_text(*d.height_mm())), QString("25.0"));
    }
    void parseFailures_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "{width_mm: 45";
        // This row and the next are valid JSON and are refused all the same, because a design has
        // to be an object. Empty text is refused too, whereas "{}" is accepted as a design without
        // elements.
        QTest::newRow("array") << "[1, 2]";
        QTest::newRow("number") << "45";
        QTest::newRow("empty") << "";
    }
    void parseFailures() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LabelDesign::parse(s(text)));
    }
    // A design of more elements than a label can hold is refused when it is
    // read, before any engine draws it; the text is only scanned, and the scan
    // stops at the first element too many. Up to the limit it reads as before.
    void elementLimit_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("extra");  // more keys of the design
        QTest::addColumn<bool>("refused");
        QTest::newRow("500 elements") << 500 << "" << false;
        QTest::newRow("501 elements") << 501 << "" << true;
        QTest::newRow("100000 elements") << 100000 << "" << true;
        // The nested "elements" list has 601 entries and comes before the real one, so a scan that
        // took any key of that name, at any depth, would wrongly refuse this design of exactly
        // 500.
        QTest::newRow("500 elements, long lists elsewhere")
            << 500 << R"("notes": [1,2,3,4,5,6,7,8,9,10], "more": {"elements": [)" + QString("0,").repeated(600) + "0]},"
            << false;
    }
    void elementLimit() {
        QFETCH(int, count);
        QFETCH(QString, extra);
        QFETCH(bool, refused);
        // Elements holding lists of their own: only the design's own elements count.
        QString elements;
        // An element with its comma takes at most 50 characters, so 64 for each avoids repeated
        // regrowth of the string, which counts in the row of 100000.
        elements.reserve(count * 64);
        for (int i = 0; i < count; ++i)
            elements += QStringLiteral(R"(%1{"type":"text","y":%2,"value":"x","tags":[1,2,3]})").arg(i ? "," : "").arg(i % 20);
        // The two-argument form of arg fills both markers in one pass, so nothing inside the
        // inserted texts can be taken for a marker.
        const std::string text = s(QStringLiteral(R"({"width_mm":45,%1"elements":[%2]})").arg(extra, elements));
        const auto text_problem = design_text_size_problem(text);
        // QCOMPARE leaves the function on a mismatch. Below the early return the optional is
        // therefore known to hold a message, and dereferencing it is valid.
        QCOMPARE(text_problem.has_value(), refused);
        if (!refused) {
            const LabelDesign d = LabelDesign::parse(text);
            QCOMPARE(d.element_count(), size_t(count));
            QVERIFY(!design_size_problem(d.json()));
            return;
        }
        QCOMPARE(q(*text_problem),
                 QString("Tasarım çok büyük: 500'den fazla öğe var; bir etiket tasarımında en fazla 500 öğe olabilir."));
        QVERIFY_THROWS_EXCEPTION(DesignTooLarge, LabelDesign::parse(text));
        // A document built some other way is refused as well.
        Json doc = Json::object();
        doc["elements"] = Json::array();
        // 501 is the smallest count over the limit.
        for (int i = 0; i < 501; ++i) doc["elements"].push_back(Json::object({{"type", "text"}}));
        // One function reads raw text and the other a built document, yet both must give the same
        // message. It names the limit and not the actual count, so the 501 elements here match a
        // text of 100000 as well.
        QCOMPARE(design_size_problem(doc), text_problem);
        QVERIFY_THROWS_EXCEPTION(DesignTooLarge, LabelDesign{doc});
    }

    // A missing list and a value of the wrong kind both read as zero elements. Code can loop over
    // a design without first asking whether the list is there.
    void missingElementsGiveNoItems() {
        QCOMPARE(LabelDesign::parse("{}").element_count(), size_t(0));
        QCOMPARE(LabelDesign::parse(R"({"elements": 5})").element_count(), size_t(0));
    }
    void sortByY_data() {
        QTest::addColumn<QString>("elements");
        QTest::addColumn<QString>("order");
        QTest::newRow("ascending") << R"([{"v":"a","y":3},{"v":"b","y":1},{"v":"c","y":2}])" << "bca";
        // Equal positions must keep their written order: b at 0 comes first, then a, c and d,
        // whose 1, 1 and 1.0 count as equal although the last is a real. An unstable sort could
        // swap them.
        QTest::newRow("stable on equal y") << R"([{"v":"a","y":1},{"v":"b","y":0},{"v":"c","y":1},{"v":"d","y":1.0}])"
                                           << "bacd";
        // The element without y sorts as 0, between -1 and 0.5, which gives c, b, a.
        QTest::newRow("absent y is 0") << R"([{"v":"a","y":0.5},{"v":"b"},{"v":"c","y":-1}])" << "cba";
        QTest::newRow("int and real") << R"([{"v":"a","y":2},{"v":"b","y":1.5}])" << "ba";
    }
    void sortByY() {
        QFETCH(QString, elements);
        QFETCH(QString, order);
        const LabelDesign d = LabelDesign::parse(R"({"width_mm":45,"elements":)" + s(elements) + "}");
        // Sorting returns a new design; d is const and keeps its own order. The last check of this
        // function shows that the other keys of the design keep their places too.
        const LabelDesign sorted = d.sorted_by_y();
        QString got;
        for (const auto& e : sorted.elements()) got += q(e.text("v"));
        QCOMPARE(got, order);
        QCOMPARE(q(sorted.json().begin().key()), QString("width_mm"));
    }
    void sortFailsOnNonNumberY_data() {
        QTest::addColumn<QString>("y");
        QTest::newRow("string") << "\"5\"";
        // A y that is present but null is an error, while an absent y counts as 0. The boolean is
        // refused as well instead of being taken for 1.
        QTest::newRow("null") << "null";
        QTest::newRow("bool") << "true";
        QTest::newRow("object") << "{}";
    }
    void sortFailsOnNonNumberY() {
        QFETCH(QString, y);
        const LabelDesign d = LabelDesign::parse(R"({"elements":[{"y":1},{"y":)" + s(y) + "}]}");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, d.sorted_by_y());
    }
    void elementReaders() {
        // The first element has no type and the second has a number for it. They read differently:
        // absent gives "text", the wrong kind gives an empty type. The alignment is compared with
        // case, so "Center" does not centre.
        const LabelDesign d = LabelDesign::parse(
            R"({"elements":[{"font_size_mm":"3","height_mm":null,"show_text":0,"align":"center"},{"type":5,"align":"Center"}]})");
        const DesignElement e = d.element(0);
        QCOMPARE(q(e.type()), QString("text"));
        // The fallback argument stands in for an absent key and not for a bad value: the text "3"
        // and the null height both throw, while the absent module_width gives 2.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.number("font_size_mm", 3));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.number("height_mm", 10));
        QCOMPARE(e.number("module_width", 2), 2.0);
        // The number 0 reads as false here even though the fallback is true.
        QCOMPARE(e.flag("show_text", true), false);
        QCOMPARE(e.flag("absent", true), true);
        QVERIFY(e.centered());
        QCOMPARE(q(d.element(1).type()), QString(""));
        QVERIFY(!d.element(1).centered());
    }

    // --- enrichment ---------------------------------------------------------
    void enrich_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The page number on the label comes from the record's "page". When that is missing, 0 or
        // otherwise empty, sayfa is "1", so an enriched record has a page number in any case.
        QTest::newRow("no page gives sayfa 1") << R"({"ad_soyad":"A"})" << "sayfa" << "1";
        QTest::newRow("page 3") << R"({"page":3})" << "sayfa" << "3";
        QTest::newRow("page 0 counts as empty") << R"({"page":0})" << "sayfa" << "1";
        QTest::newRow("page text") << R"({"page":"7"})" << "sayfa" << "7";
        // Empty text and null both make the search go on to the next source key. For the date in
        // the rows below, an empty tarih_saat and an empty date are passed over until tarih gives
        // "T".
        QTest::newRow("empty name falls to patient_name") << R"({"ad_soyad":"","patient_name":"X"})" << "ad_soyad"
                                                          << "X";
        QTest::newRow("null name falls to patient_name") << R"({"ad_soyad":null,"patient_name":"X"})" << "ad_soyad"
                                                         << "X";
        QTest::newRow("date from date") << R"({"date":"01.02.2026"})" << "tarih_saat" << "01.02.2026";
        QTest::newRow("date from tarih") << R"({"tarih_saat":"","date":"","tarih":"T"})" << "tarih_saat" << "T";
        QTest::newRow("barkod from barcode") << R"({"barcode":"123"})" << "barkod" << "123";
        // The number 0 counts as empty just like empty text, so the barcode key wins; any other
        // number is turned into its text form.
        QTest::newRow("numeric barkod 0 is empty") << R"({"barkod":0,"barcode":"9"})" << "barkod" << "9";
        QTest::newRow("numeric barkod as text") << R"({"barkod":70512389})" << "barkod" << "70512389";
        QTest::newRow("doktor alias") << R"({"doktor":"Dr. X"})" << "dr_adi" << "Dr. X";
        QTest::newRow("dosya_adi") << R"({"filename":"a.pdf"})" << "dosya_adi" << "a.pdf";
        QTest::newRow("all empty") << R"({"filename":"a.pdf"})" << "ad_soyad" << "";
        QTest::newRow("lab word shortened") << R"({"lab_adi":"Merkez Laboratuvarı"})" << "lab_adi" << "Merkez Lab.";
        QTest::newRow("other keys kept and shortened") << R"({"x":"LABORATUAR 1"})" << "x" << "Lab. 1";
        QTest::newRow("null becomes empty text") << R"({"x":null})" << "x" << "";
        QTest::newRow("real becomes text") << R"({"x":2.0})" << "x" << "2.0";
        QTest::newRow("bool becomes text") << R"({"x":true})" << "x" << "True";
        // A list becomes one text holding its JSON form, and the laboratory word is shortened
        // inside it.
        QTest::newRow("list texts shortened") << R"({"x":["laboratuvar"]})" << "x" << R"(["Lab."])";
        // The record's own sayfa of "9" is replaced: there is no page, so the computed "1" wins
        // over what was already stored under that name.
        QTest::newRow("canonical overwrites") << R"({"lab_adi":"","sayfa":"9"})" << "sayfa" << "1";
    }
    void enrich() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const LabelRecord out = BaseEngine::enrich_mapping(Json::parse(s(record)));
        // The key is checked before it is read, since out is const and reading cannot add a
        // missing key. QVERIFY returns at once when the check fails.
        QVERIFY(out.contains(s(key)));
        QVERIFY(out[s(key)].is_string());
        QCOMPARE(q(out[s(key)].get<std::string>()), expected);
        // Whatever kinds the record held, the enriched one holds texts, so code that fills
        // placeholders needs no conversion. The seven fixed keys must be there even when the
        // record had no source for them.
        for (auto it = out.begin(); it != out.end(); ++it) QVERIFY(it.value().is_string());
        for (const char* k : {"ad_soyad", "tarih_saat", "barkod", "lab_adi", "dr_adi", "sayfa", "dosya_adi"})
            QVERIFY(out.contains(k));
    }
    void enrichEmpty() {
        // An empty object, null and an array all give an empty record. The seven fixed keys are
        // not added here, so empty() still tells that there was no data.
        QVERIFY(BaseEngine::enrich_mapping(Json::object()).empty());
        QVERIFY(BaseEngine::enrich_mapping(Json()).empty());
        QVERIFY(BaseEngine::enrich_mapping(Json::array()).empty());
    }
    void enrichKeepsOrder() {
        const LabelRecord out = BaseEngine::enrich_mapping(parse(R"({"filename":"f","page":1,"ad_soyad":"A"})"));
        std::vector<std::string> keys;
        for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
        // Keys of the record keep their places, including ad_soyad, which is rewritten where it
        // stood. The six fixed keys that were missing follow behind in a set order.
        const std::vector<std::string> expected = {"filename", "page",  "ad_soyad", "tarih_saat", "barkod",
                                                   "lab_adi",  "dr_adi", "sayfa",   "dosya_adi"};
        QVERIFY(keys == expected);
    }

    // --- laboratory word ----------------------------------------------------
    void labWord_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("Merkez Laboratuvarı") << "Merkez Laboratuvarı" << "Merkez Lab.";
        QTest::newRow("LABORATUAR") << "LABORATUAR" << "Lab.";
        // After the stem a plural "lar" is swallowed, then trailing vowels; the rest of the word
        // stays. So "laboratuvarları" gives "Lab.", while "Laboratuvarda" gives "Lab.da" and
        // "laboratuvarın" gives "Lab.n".
        QTest::newRow("laboratuvarlar") << "laboratuvarlar" << "Lab.";
        QTest::newRow("Laboratuvarda") << "Laboratuvarda" << "Lab.da";
        QTest::newRow("laboratuarı") << "laboratuarı" << "Lab.";
        QTest::newRow("LABORATUVARI dotless upper I") << "LABORATUVARI" << "Lab.";
        QTest::newRow("LABORATUVARİ dotted capital") << "LABORATUVARİ" << "Lab.";
        QTest::newRow("laboratuvarü") << "laboratuvarü" << "Lab.";
        QTest::newRow("LABORATUVARÜ") << "LABORATUVARÜ" << "Lab.";
        // The first vowel must be a, so this spelling is left alone; the second may be o or a, as
        // the "labaratuar" row shows.
        QTest::newRow("lab o form") << "Lobaratuvar" << "Lobaratuvar";
        QTest::newRow("labo ratuvar") << "Laboratuvar" << "Lab.";
        QTest::newRow("laboratuvarları") << "laboratuvarları" << "Lab.";
        QTest::newRow("laboratuvarlari") << "laboratuvarlari" << "Lab.";
        QTest::newRow("laboratuvarın keeps n") << "laboratuvarın" << "Lab.n";
        QTest::newRow("laboratuvardır") << "laboratuvardır" << "Lab.dır";
        QTest::newRow("mixed case") << "LaBoRaTuVaR" << "Lab.";
        QTest::newRow("labaratuar a form") << "labaratuar" << "Lab.";
        QTest::newRow("two occurrences") << "Laboratuvar ve LABORATUAR" << "Lab. ve Lab.";
        // No word boundary is required on either side, so the word is also replaced in the middle
        // of other text.
        QTest::newRow("inside a word") << "XLaboratuvarY" << "XLab.Y";
        QTest::newRow("no v no ar") << "laboratu" << "laboratu";
        QTest::newRow("laboratuvr") << "laboratuvr" << "laboratuvr";
        QTest::newRow("laboratory (English)") << "laboratory" << "laboratory";
        QTest::newRow("plain text") << "Dr. Test" << "Dr. Test";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("lab alone") << "Lab" << "Lab";
        QTest::newRow("at end truncated") << "Merkez laboratuva" << "Merkez laboratuva";
        // The order of the two endings shows here: no "lar" follows the stem directly, so the
        // vowels "uı" are swallowed and the "lar" behind them stays, giving "Lab.lar".
        QTest::newRow("iuiu chain") << "laboratuvaruılar" << "Lab.lar";
        // The letters in front take two bytes each in UTF-8, so the match must be cut out at the
        // right byte offset and leave them whole.
        QTest::newRow("after multibyte") << "ŞİŞLİ LABORATUVARI" << "ŞİŞLİ Lab.";
    }
    void labWord() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        std::string t = s(in);
        BaseEngine::abbreviate_lab_word(t);
        QCOMPARE(q(t), out);
    }

    // --- placeholders ------------------------------------------------------
    void applyMapping_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("expected");
        const QString rec = R"({"ad_soyad":"AYŞE","barkod":"123","page":2})";
        QTest::newRow("name") << R"("{ad_soyad}")" << rec << "AYŞE";
        // A well-formed name that the record lacks is printed as nothing, so no raw placeholder
        // reaches the label. Names with spaces or non-ASCII letters are not placeholders at all
        // and stay as written.
        QTest::newRow("unknown fills empty") << R"("{ad_soyad} - {unknown}")" << rec << "AYŞE - ";
        QTest::newRow("space inside braces stays") << R"("{ad soyad}")" << rec << "{ad soyad}";
        QTest::newRow("non-ascii name stays") << R"("{adı}")" << rec << "{adı}";
        QTest::newRow("empty braces stay") << R"("{}")" << rec << "{}";
        QTest::newRow("repeated") << R"("{barkod}/{barkod}")" << rec << "123/123";
        // The inner pair of braces is the placeholder and the outer pair is plain text, hence
        // "{123}".
        QTest::newRow("nested brace") << R"("{{barkod}}")" << rec << "{123}";
        QTest::newRow("unclosed") << "\"{barkod\"" << rec << "{barkod";
        QTest::newRow("no braces") << R"("plain")" << rec << "plain";
        QTest::newRow("null value") << "null" << rec << "";
        QTest::newRow("number value") << "5" << rec << "5";
        QTest::newRow("real value") << "2.0" << rec << "2.0";
        QTest::newRow("raw record enriched first") << R"("{sayfa} {barkod}")" << R"({"barcode":"9","page":4})"
                                                   << "4 9";
        QTest::newRow("empty record") << R"("a{barkod}b")" << "{}" << "ab";
        // The text is filled in one pass: the name's value happens to be "{barkod}" and must be
        // printed as it is, not replaced by "1" in a second round.
        QTest::newRow("filled values not scanned again")
            << R"("{ad_soyad}|{barkod}")" << R"({"ad_soyad":"{barkod}","barkod":"1"})" << "{barkod}|1";
    }
    void applyMapping() {
        QFETCH(QString, value);
        QFETCH(QString, record);
        QFETCH(QString, expected);
        const Json rec = Json::parse(s(record));
        // A record without ad_soyad is passed on raw, so that apply_mapping has to enrich it
        // itself: page 4 must come out under {sayfa} and barcode 9 under {barkod}.
        const Json mapping = rec.contains("ad_soyad") ? BaseEngine::enrich_mapping(rec) : rec;
        QCOMPARE(q(BaseEngine::apply_mapping(Json::parse(s(value)), mapping)), expected);
    }

    // --- boost -------------------------------------------------------------
    void boost_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tech");
        QTest::addColumn<double>("expected");
        // The same three factors must hold for every technology name. The name is part of the row
        // title so that a failure shows which one differs.
        for (const char* tech : {"normal", "zpl", "tspl", "pplb", "ezpl"}) {
            QTest::addRow("tarih_saat %s", tech) << "{tarih_saat}" << tech << 1.3;
            QTest::addRow("patient_name %s", tech) << "{patient_name}" << tech << 1.2;
            QTest::addRow("ad_soyad %s", tech) << "Ad: {ad_soyad}" << tech << 1.05;
        }
        QTest::newRow("isim") << "{isim}" << "zpl" << 1.05;
        // When both kinds of placeholder occur, the name's small factor wins, whichever comes
        // first in the text.
        QTest::newRow("name wins over date") << "{tarih} {ad_soyad}" << "zpl" << 1.05;
        QTest::newRow("tarih") << "{tarih}" << "tspl" << 1.3;
        QTest::newRow("date") << "{date}" << "normal" << 1.3;
        QTest::newRow("lab") << "{lab_adi}" << "zpl" << 1.2;
        QTest::newRow("empty") << "" << "zpl" << 1.2;
    }
    void boost() {
        QFETCH(QString, value);
        QFETCH(QString, tech);
        QFETCH(double, expected);
        Json e = Json::object();
        e["value"] = s(value);
        QCOMPARE(BaseEngine::get_element_boost(DesignElement(e), s(tech)), expected);
    }
    void boostOfElementWithoutValue() {
        const Json e = Json::object();
        QCOMPARE(BaseEngine::get_element_boost(DesignElement(e)), BOOST_DEFAULT_MULTIPLIER);
    }

    // --- millimetres to dots -------------------------------------------------
    void mmToDots_data() {
        QTest::addColumn<QString>("mm");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("expected");
        // Dots are mm x dpi / 25.4 with the fraction cut off, not rounded: 45 x 203 / 25.4 is
        // 359.6 and gives 359. A change to rounding would shift most of these rows by one dot.
        QTest::newRow("45 at 203") << "45" << 203 << 359;
        QTest::newRow("25 at 203") << "25" << 203 << 199;
        QTest::newRow("45 at 300") << "45.0" << 300 << 531;
        QTest::newRow("25 at 300") << "25" << 300 << 295;
        QTest::newRow("1.5 at 152") << "1.5" << 152 << 8;
        QTest::newRow("1.5 at 203") << "1.5" << 203 << 11;
        QTest::newRow("1.5 at 300") << "1.5" << 300 << 17;
        QTest::newRow("1.5 at 600") << "1.5" << 600 << 35;
        // The exact value is -3.996; cutting toward zero gives -3, where rounding down would give
        // -4.
        QTest::newRow("negative truncates toward zero") << "-0.5" << 203 << -3;
        QTest::newRow("zero") << "0" << 203 << 0;
        QTest::newRow("numeric text") << "\"10\"" << 203 << 79;
        // Text that is no number, null and booleans give 0 dots instead of an error, while text
        // that holds a number is converted.
        QTest::newRow("text") << "\"abc\"" << 203 << 0;
        QTest::newRow("null") << "null" << 203 << 0;
        QTest::newRow("bool") << "true" << 203 << 0;
        // The result is held at the largest int, because converting a double beyond the range of
        // int is undefined in C++.
        QTest::newRow("huge") << "1e300" << 203 << std::numeric_limits<int>::max();
    }
    void mmToDots() {
        QFETCH(QString, mm);
        QFETCH(int, dpi);
        QFETCH(int, expected);
        QCOMPARE(BaseEngine::mm_to_dots(Json::parse(s(mm)), dpi), expected);
    }

    // --- centring -------------------------------------------------------------
    void centerX_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("font");
        QTest::addColumn<double>("container");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("expected");
        // The numbers work out in whole dots: the font is 2.625 mm, cut to 20 dots, so nine
        // characters at 0.6 take 108. The 45 mm container is 359 dots, and (359 - 108) / 2 is 125
        // after cutting. At 0.8 the text takes 144 and starts at 107.
        QTest::newRow("tspl name") << "AYSE TEST" << 2.5 * 1.05 << 45.0 << 0.6 << 125;
        QTest::newRow("pplb name") << "AYSE TEST" << 2.5 * 1.05 << 45.0 << 0.8 << 107;
        QTest::newRow("empty") << "" << 3.0 << 45.0 << 0.6 << 0;
        // Sixty characters need more than the 359 dots, so the start is held at 0 instead of going
        // negative.
        QTest::newRow("wider than container") << QString(60, 'X') << 3.0 << 45.0 << 0.6 << 0;
        // Four letters of 15 dots at 0.6 take 36, so the start is 161, as for "SSSS". Counting the
        // eight UTF-8 bytes would double the width and move the text left to 143.
        QTest::newRow("code points not bytes") << "ŞŞŞŞ" << 2.0 << 45.0 << 0.6 << 161;
        QTest::newRow("ascii same width") << "SSSS" << 2.0 << 45.0 << 0.6 << 161;
        QTest::newRow("default ratio is 0.6") << "AYSE TEST" << 2.625 << 45.0 << 0.0 << 125;  // 0: not given
    }
    void centerX() {
        QFETCH(QString, text);
        QFETCH(double, font);
        QFETCH(double, container);
        QFETCH(double, ratio);
        QFETCH(int, expected);
        const int x = ratio > 0 ? BaseEngine::calculate_center_x(s(text), font, container, 203, ratio)
                                : BaseEngine::calculate_center_x(s(text), font, container, 203);
        QCOMPARE(x, expected);
    }

    // --- Code 128 estimate ----------------------------------------------------
    void code128_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("module");
        QTest::addColumn<double>("expected");
        // Start and check symbols take 11 modules each and the stop 13, so 35 are fixed. A pair of
        // digits adds 11: 35 + 4 x 11 is 79 modules, or 158 dots at 2 per module.
        QTest::newRow("eight digits") << "70512389" << 2.0 << 158.0;
        // A character outside a digit pair is estimated at 22 modules, twice a pair: 22 + 22 + 11
        // + 35 is 90, or 180 dots. The odd digit of "123" is charged the same way.
        QTest::newRow("two letters two digits") << "AB12" << 2.0 << 180.0;
        QTest::newRow("odd digits") << "123" << 1.0 << 11.0 + 22 + 35;
        QTest::newRow("digit letter digit") << "1A2" << 1.0 << 22.0 * 3 + 35;
        QTest::newRow("empty") << "" << 2.0 << 70.0;
        QTest::newRow("non-ascii counts one char") << "Ş1" << 1.0 << 22.0 + 22 + 35;
        QTest::newRow("real module") << "12" << 2.5 << (11 + 35) * 2.5;
    }
    void code128() {
        QFETCH(QString, value);
        QFETCH(double, module);
        QFETCH(double, expected);
        QCOMPARE(BaseEngine::code128_width_estimate(s(value), module), expected);
    }

    // --- folding ----------------------------------------------------------------
    void fold_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("sisli") << "ŞİŞLİ Çığ" << "SISLI Cig";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("all letters") << "ıİşŞğĞçÇöÖüÜ" << "iIsSgGcCoOuU";
        QTest::newRow("ascii") << "Dr. Test" << "Dr. Test";
        // Folding covers the Turkish letters and is no general removal of accents, so É, ñ and ß
        // pass through unchanged.
        QTest::newRow("other latin kept") << "Émile ñ ß" << "Émile ñ ß";
        // The same letters may also arrive as a base letter with a separate combining mark. The
        // mark is dropped and the base letter stays, so both spellings fold to the same text.
        QTest::newRow("combining cedilla") << QString::fromUtf8("S\xCC\xA7") + "ule" << "Sule";
        QTest::newRow("combining diaeresis") << QString::fromUtf8("u\xCC\x88") << "u";
        QTest::newRow("combining dot above") << QString::fromUtf8("I\xCC\x87") << "I";
        QTest::newRow("non-latin kept") << "Ωmega €" << "Ωmega €";
    }
    void fold() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(q(BaseEngine::normalize_turkish(s(in))), out);
    }

    // --- engine manager ------------------------------------------------------------
    void getEngineIsCaseSensitive_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tech");
        QTest::newRow("zpl") << "zpl" << "zpl";
        QTest::newRow("tspl") << "tspl" << "tspl";
        QTest::newRow("pplb") << "pplb" << "pplb";
        QTest::newRow("ezpl") << "ezpl" << "ezpl";
        // Names match with their exact case: "ZPL" is not the ZPL engine but falls back to the
        // raster one, just like an unknown or empty name.
        QTest::newRow("ZPL upper") << "ZPL" << "normal";
        QTest::newRow("unknown") << "postscript" << "normal";
        QTest::newRow("empty") << "" << "normal";
    }
    void getEngineIsCaseSensitive() {
        QFETCH(QString, name);
        QFETCH(QString, tech);
        EngineManager manager;
        BaseEngine* e = manager.get_engine(s(name));
        if (tech == "normal") {
            QVERIFY(manager.language_engine(s(name)) == nullptr);
            // The fallback may be missing from a build, and then there is nothing left to compare.
            // QSKIP ends this row alone; the rows for the printer languages still run.
            if (!e) QSKIP("raster engine not registered in this build");
        }
        QVERIFY(e != nullptr);
        QCOMPARE(QString(e->technology()), tech);
        // Both lookups must give the same object, not two engines of one kind.
        if (tech != "normal") QVERIFY(manager.language_engine(s(name)) == e);
    }
    void legacyDesign() {
        ConfigManager config;
        // One size is stored as a real and the other as an integer, and the design must keep both
        // kinds: "50.0" and "30".
        config.set("etiket_genislik_mm", 50.0, false);
        config.set("etiket_yukseklik_mm", 30, false);
        EngineManager manager;
        // The ZPL text does not shape what is checked: the five elements have fixed values and
        // positions, and nothing of its 50,50 origin appears in them.
        const LabelDesign d = manager.create_json_design(LabelSettings::from_store(config), "^XA^FO50,50^FDX^FS^XZ");
        QCOMPARE(q(number_text(*d.width_mm())), QString("50.0"));
        QCOMPARE(q(number_text(*d.height_mm())), QString("30"));
        QCOMPARE(d.element_count(), size_t(5));
        const char* values[] = {"{ad_soyad}", "{tarih}", "{barcode}", "{lab_adi}", "{dr_adi}"};
        const char* ys[] = {"1.0", "4.0", "5.68", "19.18", "21.58"};
        for (size_t i = 0; i < 5; ++i) {
            QCOMPARE(q(d.element(i).text("value")), QString(values[i]));
            QCOMPARE(q(number_text(*d.element(i).find("y"))), QString(ys[i]));
            // The elements stay 45 wide, written as an integer, although the label was set to
            // 50.0.
            QCOMPARE(q(number_text(*d.element(i).find("width_mm"))), QString("45"));
        }
        const DesignElement b = d.element(2);
        QCOMPARE(q(b.type()), QString("barcode"));
        QCOMPARE(b.number("height_mm", 0), 11.0);
        QCOMPARE(b.number("hri_font_size_mm", 0), 2.0);
        // Comparing the dumped text fixes the order of the keys and the kind of each number along
        // with the values.
        QCOMPARE(q(d.element(1).json().dump()),
                 QString(R"({"type":"text","x":0.0,"y":4.0,"value":"{tarih}","font_size_mm":1.4,"align":"center","width_mm":45})"));
    }
    // Without a store the label size is the settings' default, 45.0 x 25.0.
    void legacyDesignDefaults() {
        EngineManager manager;
        const LabelDesign d = manager.create_json_design(LabelSettings{}, "");
        QCOMPARE(q(number_text(*d.width_mm())), QString("45.0"));
        QCOMPARE(q(number_text(*d.height_mm())), QString("25.0"));
    }

private:
    std::unique_ptr<TestEnvironment> env_;
};

// This main creates a QCoreApplication without a GUI, so checks that paint or need fonts do not
// belong in this class.
QTEST_GUILESS_MAIN(DesignModelTest)
#include "test_design_model.moc"
