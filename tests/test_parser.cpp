/*
 * Runs PDF label files through PDFParser and compares what comes out with exact expected text.
 * initTestCase must run first: it writes extra PDFs with Qt's writer and encrypts some, and the
 * later slots read these next to the fixtures from the test data folder. Most slots come in pairs,
 * a _data slot listing files and expected results and a body that calls extract_data,
 * validate_rules or both, with the retry delay at zero so that repeated attempts cost no waiting.
 * Retry hooks count the attempts or change the file between them, and the shared log in env_ is
 * searched for the technical cause. Further slots feed build_lines with hand-made boxes and run
 * the command-line program on the same files.
 */
#include "cli_runner.h"
#include "test_env.h"
#include "test_files.h"

#include "core/pdf/pdf_parser.h"
#include "pdfreader/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <limits>

namespace {

// Compared with exact equality, both against validate_rules and inside the program's printed JSON,
// so a change in one letter of a reason has to be made here as well.
const QString REASON_NOT_PDF = QStringLiteral("Dosya PDF uzantılı değil");
const QString REASON_PAGES = QStringLiteral("30+ sayfa");
const QString REASON_CHARS = QStringLiteral("500+ karakter");
const QString REASON_EMPTY = QStringLiteral("PDF dosyası boş");
const QString REASON_STRUCTURE = QStringLiteral("Geçersiz PDF yapısı (Dosya bozuk veya henüz tamamlanmamış)");
const QString REASON_EOF = QStringLiteral("PDF dosyası eksik/hatalı sonlandırılmış");
const QString REASON_TOO_COSTLY = QStringLiteral("Okuma hatası: PDF okunamayacak kadar karmaşık (okuma sınırı aşıldı)");
const QString REASON_LOCKED = QStringLiteral("Okuma hatası: PDF parola ile korunuyor");

// Both lists follow the field order of record_line: name, date and time, barcode, laboratory,
// doctor. Index 2 is therefore the barcode, which the 30-label tests overwrite to tell pages
// apart. TURKISH is rich in letters outside ASCII, so a reader that loses or splits such glyphs
// fails on it.
const QStringList WORKED = {"AYŞE TEST", "25.03.2026 13:45", "70512389", "Merkez Laboratuvarı", "Dr. Test"};
const QStringList TURKISH = {"Şükrü Çığ", "01.04.2026 08:05", "70512391", "Gülşen İğdır Laboratuvarı",
                             "Dr. Öykü Ağaoğlu"};

QString fixture(const QString& name) { return TestEnvironment::testDataPath("pdf/" + name); }

// "page|ad_soyad|tarih_saat|barkod|lab_adi|dr_adi", one line per record.
QString record_line(int page, const QStringList& fields) {
    QStringList parts{QString::number(page)};
    // Short lists are padded with empty fields and entries past the fifth are dropped. A
    // three-line label on page 1 becomes "1|MEHMET ÖZ|01.02.2026 09:30|80011223||", so an absent
    // laboratory or doctor is expected as empty text.
    for (int i = 0; i < 5; ++i) parts << (i < fields.size() ? fields.at(i) : QString());
    return parts.join('|');
}

// Throws when the value is not a JSON string. describe relies on this to check the kind of the
// text fields, which it does not test separately.
QString s(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

// The records in the compact form above; also checks the key order, the kinds
// and that every alias equals its field.
QString describe(const LabelRecords& records, const QString& filename) {
    // Problems are returned as text instead of being asserted, because the caller compares the
    // result with the expected records and a message such as "aliases differ" then appears in the
    // failed comparison. An empty record list gives an empty string.
    QStringList out;
    for (const LabelRecord& r : records) {
        // The page-limit marker is a record with the single key "error". It is rendered as its
        // bare text, which is why rows for 31-page files expect just "PAGE_LIMIT_EXCEEDED".
        if (r.size() == 1 && r.contains("error")) {
            out << s(r["error"]);
            continue;
        }
        // The keys are checked before any field is read, since indexing a const JSON object with
        // an absent key is undefined. The comparison is ordered, so a record with the right keys
        // in another order is rejected too.
        QStringList keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys << QString::fromStdString(it.key());
        if (keys != QStringList{"filename", "page", "ad_soyad", "tarih_saat", "barkod", "lab_adi", "dr_adi", "barcode",
                                "patient_name", "date", "tarih", "isim"})
            return "bad keys: " + keys.join(',');
        if (!r["page"].is_number_integer()) return "page is not an integer";
        if (s(r["filename"]) != filename) return "bad filename " + s(r["filename"]);
        if (r["barcode"] != r["barkod"] || r["patient_name"] != r["ad_soyad"] || r["isim"] != r["ad_soyad"] ||
            r["date"] != r["tarih_saat"] || r["tarih"] != r["tarih_saat"])
            return "aliases differ";
        out << record_line(r["page"].get<int>(),
                           {s(r["ad_soyad"]), s(r["tarih_saat"]), s(r["barkod"]), s(r["lab_adi"]), s(r["dr_adi"])});
    }
    return out.join('\n');
}

// A PDF written by Qt's own writer. Each page lists its lines top to bottom
// ("" leaves an empty line); they are drawn bottom line first. Letter
// spacing makes the writer place every glyph apart.
void write_qt_pdf(const QString& path, const QSizeF& size_mm, const QList<QStringList>& pages,
                  bool landscape = false, QFont::SpacingType spacing_type = QFont::PercentageSpacing,
                  qreal spacing = 100) {
    // At 300 dots per inch one unit is 0.24 pt: the 26-pixel font is 6.24 pt high and the line
    // step of 38 units is 9.12 pt. A 30 mm page is about 354 units high, so the seventh line, at
    // 40 + 6 * 38 = 268, still fits.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(size_mm, QPageSize::Millimeter));
    writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font("Arial");
    font.setPixelSize(26);
    // Percentage spacing of 100 is normal spacing, so the default arguments leave the text
    // unchanged. With AbsoluteSpacing the value is instead a number of pixels added after each
    // letter.
    font.setLetterSpacing(spacing_type, spacing);
    painter.setFont(font);
    for (int p = 0; p < pages.size(); ++p) {
        // The writer starts with one page open, so a new page is begun from the second entry on.
        // An entry with no lines still gets its page, which is how blank_middle.pdf obtains an
        // empty page 2.
        if (p > 0) writer.newPage();
        const QStringList& lines = pages.at(p);
        // The index decides the height of a line, not the drawing order, so an empty string keeps
        // its gap on the page. Drawing from the last line up means a reader that trusts the order
        // in the file returns the doctor first.
        for (int i = int(lines.size()) - 1; i >= 0; --i)
            if (!lines.at(i).isEmpty()) painter.drawText(24, 40 + i * 38, lines.at(i));
    }
    painter.end();
}

// Gives empty text when the log cannot be opened, so a search for an expected message fails
// instead of passing by accident. The file is read anew at each call and thus includes what was
// logged just before.
QString read_log(const TestEnvironment& env) {
    QFile f(env.dataDir() + "/logs/app.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Builds a word that has an outer box but no glyph boxes, so build_lines must manage with the box
// alone. The default height of 8.32 is that of 9 pt text in these tests.
pdf_text::WordBox W(const QString& text, double x, double y, double w, double h = 8.32) {
    return pdf_text::WordBox{text, QRectF(x, y, w, h), {}};
}

// A word of `text` whose glyphs are `advance` wide each, side by side.
pdf_text::WordBox G(const QString& text, double x, double y, double advance, double h = 8.32) {
    // The outer box is exactly as wide as its glyphs together. G("Mer", 6, 8, 5) spans x 6 to 21,
    // with glyph boxes starting at 6, 11 and 16.
    pdf_text::WordBox word{text, QRectF(x, y, advance * double(text.size()), h), {}};
    for (int i = 0; i < int(text.size()); ++i) word.glyphs.push_back(QRectF(x + advance * i, y, advance, h));
    return word;
}

// `text` drawn one glyph at a time, `gaps[i]` after glyph i (a space character
// adds `space` and is not drawn), as the PDF library reports it: glyphs closer
// than 0.1 em (0.9 at 9 pt) form one word whose glyph boxes touch, the others
// are words of their own.
std::vector<pdf_text::WordBox> glyph_run(const QString& text, double x, const std::vector<double>& gaps,
                                         double space = 2.5, double advance = 5) {
    std::vector<pdf_text::WordBox> words;
    // Holds the distance from the previous drawn glyph to the next one, including spaces passed on
    // the way. `gaps` must not be empty, because it is indexed modulo its size further down.
    double gap = 1e9;
    for (int i = 0; i < int(text.size()); ++i) {
        // A space leaves no box behind, just a wider gap. After a glyph with offset -0.5 a space
        // of 2.5 makes the gap 2.0, still above 0.9, so the next glyph starts a word of its own.
        if (text.at(i) == ' ') {
            gap += space;
            x += space;
            continue;
        }
        if (words.empty() || gap >= 0.9) {
            words.push_back(G(text.mid(i, 1), x, 8, advance));
        } else {
            pdf_text::WordBox& word = words.back();
            word.text += text.at(i);
            // The previous glyph box is stretched or cut back to where this one begins, so the
            // boxes touch and the real gap is no longer visible in them. A gap of 0.6 turns a
            // 5-wide box into 5.6, and an overlap of 0.5 turns it into 4.5.
            word.glyphs.back().setRight(x);
            word.glyphs.push_back(QRectF(x, 8, advance, 8.32));
            word.box.setRight(x + advance);
        }
        // The offsets repeat by position in the text, and a space uses up a position without
        // applying its offset. For "Dr. Test 0104" at x = 6, D is followed by -0.5, so r joins it
        // at 10.5; r is followed by 1.1, so the dot at 16.6 becomes a separate word.
        gap = gaps[size_t(i) % gaps.size()];
        x += advance + gap;
    }
    return words;
}

// An unreadable file and an empty one both come back as an empty array, so the caller cannot tell
// them apart from the result.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Standard output of one orvella-cli run; its exit code (-1 when it crashed).
QString run_cli(const QStringList& args, int* exit_code, QByteArray* err = nullptr) {
    // The leading :: picks the runner from cli_runner.h rather than this function of the same
    // name. On a timeout the exit code is left as the caller set it, and the "<timeout>" text
    // makes the comparison of the output fail visibly.
    const CliResult r = ::run_cli(args);
    if (!r.finished) return QStringLiteral("<timeout>");
    *exit_code = r.exit_code;
    if (err) *err = r.err;
    return r.out_text();
}

}  // namespace

// Lets a vector of word boxes be a column of test data, for addColumn and QFETCH in buildsLines.
// The macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<pdf_text::WordBox>)

class ParserTest : public QObject {
    Q_OBJECT

    TestEnvironment env_;  // first: private data directory for the log
    // Empty until initTestCase sets it, so qt() gives useful paths from then on. Qt runs
    // initTestCase before the first _data slot, which makes it fine to call qt() while rows are
    // being built.
    QString qt_dir_;

    QString qt(const QString& name) const { return qt_dir_ + "/" + name; }

private slots:
    // Runs once before the tests. A failed check here keeps the remaining slots from running, so
    // they do not start on half-prepared files. Order matters inside as well: a4.pdf has to be
    // written before it is encrypted further down.
    void initTestCase() {
        qt_dir_ = env_.path("qt");
        QVERIFY(QDir().mkpath(qt_dir_));
        const QSizeF label(50, 30), a4(210, 297);
        // Blank lines and surrounding spaces between the fields.
        write_qt_pdf(qt("label_spaces.pdf"), label,
                     {{"  AYŞE TEST  ", "", "25.03.2026 13:45", "   70512389", "", "Merkez Laboratuvarı   ", "Dr. Test"}});
        write_qt_pdf(qt("label_landscape.pdf"), QSizeF(25, 45), {WORKED}, true);
        write_qt_pdf(qt("a4.pdf"), a4, {WORKED});
        write_qt_pdf(qt("three_lines.pdf"), label, {{"MEHMET ÖZ", "01.02.2026 09:30", "80011223"}});
        write_qt_pdf(qt("blank_middle.pdf"), label, {WORKED, {}, {"ALİ KAYA", "26.03.2026 08:15", "70512390"}});
        // Barcodes run from 70500101 to 70500131, so each page is recognisable and a lost,
        // repeated or swapped page shows up. The list is written with 31 pages, then shortened by
        // one and written again, which puts the two files on either side of the page limit.
        QList<QStringList> pages;
        for (int i = 1; i <= 31; ++i) pages << QStringList{"HASTA", "25.03.2026", QString::number(70500100 + i)};
        write_qt_pdf(qt("pages_31.pdf"), label, pages);
        pages.removeLast();
        write_qt_pdf(qt("pages_30.pdf"), label, pages);
        // Letter-spaced: wide enough that the library breaks every word apart.
        write_qt_pdf(qt("letter_spaced.pdf"), label, {TURKISH}, false, QFont::PercentageSpacing, 120);
        // 6 px at 26 px: 0.23 em between letters, about a space's width.
        write_qt_pdf(qt("letter_spaced_wide.pdf"), QSizeF(90, 30), {TURKISH}, false, QFont::AbsoluteSpacing, 6);
        // Thirty five-line labels as the information system writes them: Qt's
        // writer places every glyph with an operator of its own.
        QList<QStringList> labels;
        // Just the barcode differs between the labels, 70500101 on page 1 to 70500130 on page 30.
        // thirtyPageFilesOfEveryWriterPass_data builds its expected records by the same rule, so
        // the two loops must change together.
        for (int i = 1; i <= 30; ++i) {
            QStringList lines = TURKISH;
            lines[2] = QString::number(70500100 + i);
            labels << lines;
        }
        write_qt_pdf(qt("labels_30.pdf"), label, labels);
        // The false count has as many characters as the true one, so nothing in the file moves and
        // its byte offsets stay valid; the page count is the sole thing wrong. The file stays open
        // until this function ends, and the last bytes are certain to be on disk only then.
        QFile lie(qt("pages_30_count_90.pdf"));
        QVERIFY(lie.open(QIODevice::WriteOnly));
        lie.write(read_file(fixture("pages_30_gs.pdf")).replace("/Count 30", "/Count 90"));
        // Each line has 50 digits and 4 spaces. Ten lines give exactly 500 characters when spaces
        // are left out, and the added "X" makes 501. If spaces counted, the first file would
        // already have 540 and be refused.
        const QString group = "0123456789 0123456789 0123456789 0123456789 0123456789";
        QStringList chars(10, group);
        write_qt_pdf(qt("chars_500.pdf"), a4, {chars});
        chars << "X";
        write_qt_pdf(qt("chars_501.pdf"), a4, {chars});
        // Protected with a password: one needed to open the file, or one
        // needed only to change it (anyone can read that one).
        QVERIFY(write_encrypted_pdf(fixture("label_gs.pdf"), qt("locked_gs.pdf"), "Kullanici-1"));
        // Encrypts a file written earlier in this function, so both a ghostscript file and one
        // from Qt's writer are tested locked. An empty last argument, as for owner_only_gs.pdf,
        // gives a file that opens without a password.
        QVERIFY(write_encrypted_pdf(qt("a4.pdf"), qt("locked_qt.pdf"), "Kullanici-1"));
        QVERIFY(write_encrypted_pdf(fixture("pages_30_gs.pdf"), qt("locked_30_gs.pdf"), "Kullanici-1"));
        QVERIFY(write_encrypted_pdf(fixture("label_gs.pdf"), qt("owner_only_gs.pdf"), ""));
        QVERIFY(QDir().mkpath(qt("dir with space")));
        // The ".." leads back out, so the copy lands in the qt folder itself as "label copy.pdf".
        // The folder "dir with space" must exist first because the path passes through it.
        // QFile::copy does not overwrite, so a leftover copy would fail this check.
        QVERIFY(QFile::copy(fixture("label_gs.pdf"), qt("dir with space/../label copy.pdf")));
    }

    // The worked example: every key, in order, with the exact values.
    void workedRecord() {
        PDFParser parser;
        const auto records = parser.extract_data(fixture("label_gs.pdf"));
        QVERIFY(records.has_value());
        QCOMPARE(int(records->size()), 1);
        const Json expected = Json::parse(R"({"filename": "label_gs.pdf", "page": 1, "ad_soyad": "AYŞE TEST",
            "tarih_saat": "25.03.2026 13:45", "barkod": "70512389", "lab_adi": "Merkez Laboratuvarı",
            "dr_adi": "Dr. Test", "barcode": "70512389", "patient_name": "AYŞE TEST",
            "date": "25.03.2026 13:45", "tarih": "25.03.2026 13:45", "isim": "AYŞE TEST"})");
        // The dumped texts are compared, so the order of the keys and the difference between the
        // number 1 and the string "1" both count. A failure also prints the two records in full.
        QCOMPARE(QString::fromStdString(records->front().dump()), QString::fromStdString(expected.dump()));
    }

    // Expected values use the compact form of describe, one line per record. A blank page gives no
    // record but keeps its number, so files with an empty second page expect pages 1 and 3. A file
    // over the page limit expects the single marker instead of its records.
    void extractsRecords_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        const QString worked = record_line(1, WORKED);
        QTest::newRow("gs: lines out of order") << fixture("label_gs.pdf") << worked;
        QTest::newRow("gs: glyph by glyph, runs, offsets, ligatures")
            << fixture("label_glyphs_gs.pdf")
            << record_line(1, {"AYŞE TEST", "25.03.2026 13:45", "70512389", "Şefika Laboratuvarı", "Dr. Rafi Saffet"});
        QTest::newRow("gs: TrueType, every glyph placed apart with kerning offsets")
            << fixture("glyphs_kerned_tt_gs.pdf") << record_line(1, TURKISH);
        QTest::newRow("qt: letter-spaced 120 %") << qt("letter_spaced.pdf") << record_line(1, TURKISH);
        QTest::newRow("qt: letter-spaced 0.23 em") << qt("letter_spaced_wide.pdf") << record_line(1, TURKISH);
        QTest::newRow("gs: text turned a quarter on a tall page") << fixture("turned_text_gs.pdf") << worked;
        QTest::newRow("gs: page shown turned (/Rotate 90)") << fixture("rotate_90.pdf") << worked;
        QTest::newRow("gs: three lines") << fixture("three_lines_gs.pdf")
                                         << record_line(1, {"MEHMET ÖZ", "01.02.2026 09:30", "80011223"});
        QTest::newRow("gs: blank middle page")
            << fixture("blank_middle_gs.pdf")
            << worked + "\n" +
                   record_line(3, {"ALİ KAYA", "26.03.2026 08:15", "70512390", "Merkez Laboratuvarı", "Dr. Test"});
        QStringList thirty;
        for (int i = 1; i <= 30; ++i)
            thirty << record_line(i, {"HASTA", "25.03.2026 13:45", QString::number(70500100 + i), "Merkez Laboratuvarı",
                                      "Dr. Test"});
        QTest::newRow("gs: 30 pages") << fixture("pages_30_gs.pdf") << thirty.join('\n');
        QTest::newRow("gs: 31 pages") << fixture("pages_31_gs.pdf") << "PAGE_LIMIT_EXCEEDED";
        const QString group = "0123456789 0123456789 0123456789 0123456789 0123456789";
        // The character limit belongs to validate_rules and does not stop extraction. The five
        // fields hold 250 digits, so the rest of the page's 501 characters is absent from the
        // record.
        QTest::newRow("gs: 501 characters are still extracted")
            << fixture("chars_501_gs.pdf") << record_line(1, QStringList(5, group));
        QTest::newRow("groff: A4, blank lines and spaces, three-line page")
            << fixture("a4_groff.pdf") << worked + "\n" + record_line(2, {"MEHMET ÖZ", "01.02.2026 09:30", "80011223"});
        QTest::newRow("upper-case extension") << fixture("rapor.PDF") << worked;
        QTest::newRow("qt: blank lines and surrounding spaces") << qt("label_spaces.pdf") << worked;
        QTest::newRow("qt: landscape label") << qt("label_landscape.pdf") << worked;
        QTest::newRow("qt: A4") << qt("a4.pdf") << worked;
        QTest::newRow("qt: three lines") << qt("three_lines.pdf")
                                         << record_line(1, {"MEHMET ÖZ", "01.02.2026 09:30", "80011223"});
        QTest::newRow("qt: blank middle page")
            << qt("blank_middle.pdf") << worked + "\n" + record_line(3, {"ALİ KAYA", "26.03.2026 08:15", "70512390"});
        QStringList qt30;
        for (int i = 1; i <= 30; ++i) qt30 << record_line(i, {"HASTA", "25.03.2026", QString::number(70500100 + i)});
        QTest::newRow("qt: 30 pages") << qt("pages_30.pdf") << qt30.join('\n');
        QTest::newRow("qt: 31 pages") << qt("pages_31.pdf") << "PAGE_LIMIT_EXCEEDED";
        // Page trees whose count lies: the pages that are there come out.
        for (const char* count : {"31", "1000000", "-1", "2147483647", "2"})
            QTest::newRow(qPrintable(QStringLiteral("/Count %1 over one page").arg(count)))
                << fixture(QStringLiteral("count_%1_of_1.pdf").arg(count)) << worked;
        QTest::newRow("/Count 1 over three pages")
            << fixture("count_1_of_3.pdf")
            << worked + "\n" +
                   record_line(3, {"ALİ KAYA", "26.03.2026 08:15", "70512390", "Merkez Laboratuvarı", "Dr. Test"});
        // The limit applies to the pages found, not to the declared count: 31 pages declared as 1
        // are over it, while the next row declares 90 over 30 pages and gets its 30 records.
        QTest::newRow("/Count 1 over 31 pages") << fixture("count_1_of_31.pdf") << "PAGE_LIMIT_EXCEEDED";
        QTest::newRow("/Count 90 over 30 pages") << qt("pages_30_count_90.pdf") << thirty.join('\n');
        QTest::newRow("qpdf: owner password only") << qt("owner_only_gs.pdf") << worked;
    }
    void extractsRecords() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        PDFParser parser;
        // A zero delay matters when a file fails to read, because the parser then tries again and
        // would otherwise wait between attempts.
        parser.set_retry_delay_ms(0);
        const auto records = parser.extract_data(file);
        // The page-limit marker also counts as a value. An empty optional means the file could not
        // be read, and it has to be ruled out before the records are dereferenced.
        QVERIFY(records.has_value());
        QCOMPARE(describe(*records, QFileInfo(file).fileName()), expected);
    }

    // Ordinary 30-page label files whose writers draw every glyph on its own
    // (Qt's writer; a report generator through ghostscript) cost about seventy
    // checkpoints a page, more than 2000 over the file. They pass: the bound
    // that stops exploding pages holds for each page, and what the whole file
    // may cost stays bounded by time, glyphs and a checkpoint total far above
    // 30 full pages.
    void thirtyPageFilesOfEveryWriterPass_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QStringList qt30, gs30;
        // Both files hold the same 30 labels, so the expected texts are identical and the rows
        // differ just in how the glyphs are written into the PDF.
        for (int i = 1; i <= 30; ++i) {
            QStringList lines = TURKISH;
            lines[2] = QString::number(70500100 + i);
            qt30 << record_line(i, lines);
            gs30 << record_line(i, lines);
        }
        QTest::newRow("qt: 30 five-line labels") << qt("labels_30.pdf") << qt30.join('\n');
        QTest::newRow("gs: 30 labels, every glyph in a state of its own")
            << fixture("pages_30_glyphs_gs.pdf") << gs30.join('\n');
    }
    void thirtyPageFilesOfEveryWriterPass() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // What one reading of the file costs: more than 2000 checkpoints over
        // the file, well under the page bound on every page.
        pdf_text::ReadBudget probe(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
                                   std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
        {
            // The probe's limits are the largest qint64, so it counts the work without stopping
            // the reading. The reader holds a pointer to it, and the inner block ends the reader
            // first and closes the file before the parser opens it again.
            pdf_text::PdfTextReader reader(&probe);
            pdf_text::ReadFailure failure;
            QVERIFY(reader.open(file, &failure));
            QCOMPARE(reader.count_pages(PDFParser::MAX_PAGES), 30);
            qint64 before = 0, most = 0;
            for (int i = 0; i < 30; ++i) {
                QString text;
                QVERIFY2(reader.page_text(i, &text, &failure), qPrintable(failure.detail));
                // checkpoints() is a running total over the file, so the cost of a page is the
                // difference from the total before it. Totals of 70 and then 140 mean 70 for the
                // second page, and `most` keeps the dearest page.
                most = std::max(most, probe.checkpoints() - before);
                before = probe.checkpoints();
            }
            // Guards the purpose of the test: with fewer checkpoints the file would pass even if
            // the bound for one page were applied to the whole file, and the checks below would
            // prove nothing.
            QVERIFY2(probe.checkpoints() > 2000, qPrintable(QString::number(probe.checkpoints())));
            // Demands a tenfold margin. With the 2000 checkpoints a page named in the log text of
            // the form-bomb test, the dearest page has to stay under 200.
            QVERIFY2(most * 10 < pdf_text::ReadBudget::MAX_PAGE_CHECKPOINTS, qPrintable(QString::number(most)));
        }
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        QCOMPARE(parser.validate_rules(file), std::make_pair(true, QString()));
        const auto records = parser.extract_data(file);
        QVERIFY(records.has_value());
        QCOMPARE(describe(*records, QFileInfo(file).fileName()), expected);
        int code = -1;
        // The program has to reach the same verdict as the parser used in this process. The line
        // end is part of the expected output.
        QCOMPARE(run_cli({"validate", file}, &code), QStringLiteral("[true, \"\"]\n"));
    }

    // Rows come in pairs around each limit, which is inclusive: 30 pages and 500 characters pass,
    // 31 and 501 do not. The names show that .PDF and .tmp are accepted and .pdf.bak is not. A
    // nonexistent .txt gets the reason about its name, so the name is judged before the file is
    // looked for.
    void validates_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("label") << fixture("label_gs.pdf") << true << "";
        QTest::newRow("rapor.PDF") << fixture("rapor.PDF") << true << "";
        QTest::newRow("rapor.tmp") << fixture("rapor.tmp") << true << "";
        QTest::newRow("rapor.pdf.bak") << fixture("rapor.pdf.bak") << false << REASON_NOT_PDF;
        QTest::newRow("missing .txt: name first") << env_.path("nothing.txt") << false << REASON_NOT_PDF;
        QTest::newRow("gs: 30 pages") << fixture("pages_30_gs.pdf") << true << "";
        QTest::newRow("gs: 31 pages") << fixture("pages_31_gs.pdf") << false << REASON_PAGES;
        QTest::newRow("gs: 500 characters") << fixture("chars_500_gs.pdf") << true << "";
        QTest::newRow("gs: 501 characters") << fixture("chars_501_gs.pdf") << false << REASON_CHARS;
        QTest::newRow("qt: 30 pages") << qt("pages_30.pdf") << true << "";
        QTest::newRow("qt: 31 pages") << qt("pages_31.pdf") << false << REASON_PAGES;
        QTest::newRow("qt: 500 characters") << qt("chars_500.pdf") << true << "";
        QTest::newRow("qt: 501 characters") << qt("chars_501.pdf") << false << REASON_CHARS;
        QTest::newRow("groff: A4") << fixture("a4_groff.pdf") << true << "";
        QTest::newRow("zero-length") << fixture("empty.pdf") << false << REASON_EMPTY;
        QTest::newRow("truncated while written") << fixture("truncated.pdf") << false << REASON_EOF;
        QTest::newRow("no end-of-file marker") << fixture("no_eof.pdf") << false << REASON_EOF;
        QTest::newRow("no root object") << fixture("no_root.pdf") << false << REASON_STRUCTURE;
        QTest::newRow("not a PDF") << fixture("not_a_pdf.pdf") << false << "Okuma hatası: Dosya bir PDF belgesi değil";
        // Every page is read: a file accepted here can be printed.
        QTest::newRow("second page damaged") << fixture("page2_broken.pdf") << false << REASON_STRUCTURE;
        QTest::newRow("form objects drawing each other") << fixture("form_bomb.pdf") << false << REASON_TOO_COSTLY;
        QTest::newRow("/Count 31 over one page") << fixture("count_31_of_1.pdf") << true << "";
        QTest::newRow("/Count 1 over 31 pages") << fixture("count_1_of_31.pdf") << false << REASON_PAGES;
        // A locked file is refused for its password whatever it contains; the 30-page one gives no
        // page or character reason. With an owner password alone the text can be read and the
        // usual rules apply.
        QTest::newRow("qpdf: user password, gs label") << qt("locked_gs.pdf") << false << REASON_LOCKED;
        QTest::newRow("qpdf: user password, qt label") << qt("locked_qt.pdf") << false << REASON_LOCKED;
        QTest::newRow("qpdf: user password, 30 pages") << qt("locked_30_gs.pdf") << false << REASON_LOCKED;
        QTest::newRow("qpdf: owner password only") << qt("owner_only_gs.pdf") << true << "";
    }
    void validates() {
        QFETCH(QString, file);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        const auto [ok, why] = parser.validate_rules(file);
        // The reason is compared before the verdict, so a failing row shows which reason came out
        // and not just that true and false differ.
        QCOMPARE(why, reason);
        QCOMPARE(ok, accepted);
    }

    void missingFileIsRetriedTenTimesWhenValidating() {
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        int hooks = 0;
        // The hook runs after a failed attempt that will be followed by another, so ten attempts
        // give nine calls. This is why the expected count is VALIDATE_ATTEMPTS - 1, and the same
        // holds for EXTRACT_ATTEMPTS in the next test.
        parser.set_retry_hook([&](int, const QString&) { ++hooks; });
        const QString path = env_.path("yok.pdf");
        const auto [ok, why] = parser.validate_rules(path);
        QVERIFY(!ok);
        QCOMPARE(why, QStringLiteral("Okuma hatası: Dosya bulunamadı"));
        QCOMPARE(hooks, PDFParser::VALIDATE_ATTEMPTS - 1);
        // The user reads Turkish; the log keeps what went wrong in detail.
        QVERIFY(read_log(env_).contains("[WARNING] Orvella: PDF refused " + path + ": Couldn't open file '" + path + "'"));
    }

    // An empty failure text means the wording is not fixed in advance. It is used for the folder,
    // where the test takes whatever the first attempt reported and checks that the log repeats it.
    void unreadableFilesAreRetriedThenLogged_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("failure");
        QTest::newRow("zero-length") << fixture("empty.pdf") << "Zero-length file: document stream is empty";
        QTest::newRow("truncated") << fixture("truncated.pdf") << "EOF marker not found";
        QTest::newRow("no root") << fixture("no_root.pdf")
                                 << "No /Root object (Couldn't find trailer dictionary; Couldn't read xref table)";
        QTest::newRow("not a PDF") << fixture("not_a_pdf.pdf") << "May not be a PDF file: no %PDF- header";
        QTest::newRow("second page damaged")
            << fixture("page2_broken.pdf")
            << "Couldn't read page 2: Kid object (page 2) is not an indirect reference (none)";
        QTest::newRow("a folder") << env_.dataDir() + ".pdf" << "";
    }
    void unreadableFilesAreRetriedThenLogged() {
        QFETCH(QString, file);
        QFETCH(QString, failure);
        // Creates the folder for the "a folder" row, the one path not prepared beforehand. Its
        // name ends in .pdf, so it reaches the reading step instead of being turned away for its
        // name.
        if (file.endsWith(".pdf") && !QFileInfo::exists(file)) QVERIFY(QDir().mkpath(file));
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        QStringList failures;
        parser.set_retry_hook([&](int, const QString& f) { failures << f; });
        QVERIFY(!parser.extract_data(file).has_value());
        QCOMPARE(failures.size(), PDFParser::EXTRACT_ATTEMPTS - 1);
        // With a given text the next comparison checks the first failure against it. With none,
        // that comparison is trivially true and the log check below does the work.
        const QString logged = failure.isEmpty() ? failures.first() : failure;
        QCOMPARE(failures.first(), logged);
        const QString log = read_log(env_);
        // The path is cleaned because extract_data logs it in normalised form. The closing line
        // end makes sure the message stops there, so extra text after the failure would be
        // noticed.
        QVERIFY2(log.contains("[ERROR] Orvella: Error parsing PDF " + QDir::cleanPath(file) + ": " + logged + "\n"),
                 qPrintable(log.right(400)));
    }

    // The kind travels as an int because a plain number needs no type registration for a test
    // column; the body casts it back. A damaged structure and a damaged page share one reason,
    // while the other kinds each have their own.
    void reasonsByKindOfFailure_data() {
        using pdf_text::FailureKind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("structure") << int(FailureKind::Structure) << REASON_STRUCTURE;
        QTest::newRow("damaged page") << int(FailureKind::PageDamaged) << REASON_STRUCTURE;
        QTest::newRow("empty") << int(FailureKind::Empty) << REASON_EMPTY;
        QTest::newRow("no end marker") << int(FailureKind::Unterminated) << REASON_EOF;
        QTest::newRow("missing") << int(FailureKind::Missing) << "Okuma hatası: Dosya bulunamadı";
        QTest::newRow("cannot open") << int(FailureKind::CannotOpen) << "Okuma hatası: Dosya açılamadı";
        QTest::newRow("not a PDF") << int(FailureKind::NotPdf) << "Okuma hatası: Dosya bir PDF belgesi değil";
        QTest::newRow("password") << int(FailureKind::Encrypted) << "Okuma hatası: PDF parola ile korunuyor";
        QTest::newRow("too costly") << int(FailureKind::TooCostly) << REASON_TOO_COSTLY;
        QTest::newRow("memory") << int(FailureKind::OutOfMemory) << "Okuma hatası: Bellek yetersiz";
        QTest::newRow("reader stopped") << int(FailureKind::ReaderStopped) << "Okuma hatası: PDF okunurken okuyucu durdu";
        QTest::newRow("reader missing") << int(FailureKind::ReaderMissing)
                                        << "Okuma hatası: PDF okuyucu programı bulunamadı";
        QTest::newRow("closing") << int(FailureKind::Closing) << "Okuma hatası: Program kapanırken okuma durduruldu";
    }
    void reasonsByKindOfFailure() {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        // The detail stays the same English sentence in each row. The reason must therefore follow
        // from the kind alone, and a detail that leaked into the text shown to the user would
        // break the comparison.
        const pdf_text::ReadFailure failure{pdf_text::FailureKind(kind),
                                            "Couldn't read page 24: Dictionary key must be a name object"};
        QCOMPARE(PDFParser::get_localized_error(failure), reason);
    }

    // Read failures reach the user as Turkish reasons only; the library's
    // own words stay in the log.
    void libraryWordingStaysInTheLog_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged");
        QTest::newRow("damaged page tree") << fixture("page2_broken.pdf") << REASON_STRUCTURE
                                           << "Kid object (page 2) is not an indirect reference";
        QTest::newRow("no root") << fixture("no_root.pdf") << REASON_STRUCTURE << "Couldn't find trailer dictionary";
        QTest::newRow("not a PDF") << fixture("not_a_pdf.pdf") << "Okuma hatası: Dosya bir PDF belgesi değil"
                                   << "May not be a PDF file";
    }
    void libraryWordingStaysInTheLog() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        QCOMPARE(parser.validate_rules(file), std::make_pair(false, reason));
        // validate_rules logs the path as it was given, so it is searched for unchanged here. The
        // failed text prints the last 300 characters of the log, enough to see what was written
        // instead.
        QVERIFY2(read_log(env_).contains("PDF refused " + file + ": "), qPrintable(read_log(env_).right(300)));
        QVERIFY(read_log(env_).contains(logged));
    }

    void missingFileIsSkippedAtOnceWithNormalisedPath() {
        PDFParser parser;
        int hooks = 0;
        parser.set_retry_hook([&](int, const QString&) { ++hooks; });
        // Normalising folds the double slash, drops "." and cancels "b" with "..", giving
        // a/yok.pdf, the form expected in the log. No retry delay is set, since extract_data gives
        // up on a nonexistent file without a second attempt; validate_rules retries the same case.
        const QString path = env_.path("a//b/./../yok.pdf");
        QVERIFY(!parser.extract_data(path).has_value());
        QCOMPARE(hooks, 0);
        QVERIFY(read_log(env_).contains("[WARNING] Orvella: Skipping: File does not exist: " + env_.path("a/yok.pdf") +
                                        "\n"));
    }

    void pathIsNormalisedAndFilenameHasNoFolder() {
        PDFParser parser;
        // The path takes a detour through "dir with space" and a lone ".", yet the record has to
        // carry the bare name "label copy.pdf", which describe compares with its second argument.
        const auto records = parser.extract_data(qt_dir_ + "/dir with space/.././/label copy.pdf");
        QVERIFY(records.has_value());
        QCOMPARE(describe(*records, "label copy.pdf"), record_line(1, WORKED));
    }

    // The first attempt reads page 1 and fails on page 2; before the second the
    // file is completed. Each page comes out once.
    void secondPageFailsFirstThenReadsCleanly() {
        const QString path = env_.path("growing.pdf");
        // QFile::copy refuses to replace an existing file, so the target is removed first, here
        // and again in the hook.
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture("page2_broken.pdf"), path));
        PDFParser parser;
        parser.set_retry_delay_ms(5);
        QStringList failures;
        parser.set_retry_hook([&](int attempt, const QString& f) {
            failures << f;
            // Attempts are numbered from 1, and the hook finishes before the next attempt opens
            // the file, so the second attempt surely sees the complete one. The first attempt had
            // already read page 1; if its record were kept, that page would appear twice.
            if (attempt == 1) {
                QFile::remove(path);
                QFile::copy(fixture("blank_middle_gs.pdf"), path);
            }
        });
        const auto records = parser.extract_data(path);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith("Couldn't read page 2"), qPrintable(failures.first()));
        QVERIFY(records.has_value());
        QCOMPARE(describe(*records, "growing.pdf"),
                 record_line(1, WORKED) + "\n" +
                     record_line(3, {"ALİ KAYA", "26.03.2026 08:15", "70512390", "Merkez Laboratuvarı", "Dr. Test"}));
    }

    // A writer thread completes the file while a reader is retrying.
    void fileCompletedByAnotherThreadWhileValidating() {
        const QString path = env_.path("arriving.pdf");
        QFile full(fixture("label_gs.pdf"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        {
            QFile part(path);
            QVERIFY(part.open(QIODevice::WriteOnly));
            // Writes the first half and closes the file at the end of the block, so the bytes are
            // on disk before the parser starts. The writer thread later appends from the same
            // split point, which makes the file whole again.
            part.write(bytes.left(bytes.size() / 2));
        }
        PDFParser parser;
        parser.set_retry_delay_ms(20);
        // Set by the hook on the validating thread and polled by the writer thread, hence atomic.
        // Waiting for it guarantees that at least one attempt meets the half file, whichever
        // thread is faster.
        std::atomic<bool> failed_once{false};
        parser.set_retry_hook([&](int, const QString&) { failed_once = true; });
        std::unique_ptr<QThread> writer(QThread::create([&] {
            while (!failed_once) QThread::msleep(1);
            QFile rest(path);
            if (rest.open(QIODevice::Append)) rest.write(bytes.mid(bytes.size() / 2));
        }));
        writer->start();
        const auto [ok, why] = parser.validate_rules(path);
        // The thread works on local variables by reference, so it has to end before they go out of
        // scope. It is joined before the checks, because a failing check returns from the function
        // at once.
        writer->wait();
        QVERIFY(failed_once);
        QCOMPARE(why, QString());
        QVERIFY(ok);
    }

    // One parser serves several threads at once (window, print worker,
    // standalone intake), with broken files in between.
    void oneInstanceServesThreadsAtOnce() {
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        const QString expected = record_line(1, {"AYŞE TEST", "25.03.2026 13:45", "70512389", "Şefika Laboratuvarı",
                                                 "Dr. Rafi Saffet"});
        // The threads count mismatches instead of using the test macros, since a failing macro
        // would just return from the thread's own function. The main thread checks the total after
        // joining them.
        std::atomic<int> wrong{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop changes it while the threads run; the
            // parser and the expected text are shared by reference. Four threads with 15 rounds of
            // two calls make 120 calls on one parser.
            threads.emplace_back(QThread::create([&, t] {
                for (int i = 0; i < 15; ++i) {
                    const auto records = parser.extract_data(fixture("label_glyphs_gs.pdf"));
                    if (!records || describe(*records, "label_glyphs_gs.pdf") != expected) ++wrong;
                    // Odd and even threads validate differently broken files at the same time, so
                    // a failure kept in shared state would show up as the wrong reason in one of
                    // them.
                    const auto refused = parser.validate_rules(fixture(t % 2 ? "no_root.pdf" : "truncated.pdf"));
                    if (refused.second != (t % 2 ? REASON_STRUCTURE : REASON_EOF)) ++wrong;
                }
            }));
            threads.back()->start();
        }
        // The time limit of two minutes for each thread turns a deadlock into a failed test.
        for (auto& thread : threads) QVERIFY(thread->wait(120000));
        QCOMPARE(wrong.load(), 0);
    }

    // Damaged variants of real files: cut at many places (with an end-of-file
    // marker added so the library really parses them) and with bytes changed.
    // Nothing may crash, hang or throw; the answer is a result either way.
    void damagedFilesNeverEscape() {
        const QStringList sources = {fixture("label_gs.pdf"), fixture("blank_middle_gs.pdf"), qt("blank_middle.pdf")};
        // The constant seed repeats the same damage on each run, so a variant that fails can be
        // produced again.
        QRandomGenerator rng(20260325);
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        int variants = 0, readable = 0;
        for (const QString& source : sources) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray good = f.readAll();
            QList<QByteArray> damaged;
            // Cuts at every twentieth of the file from 5 to 95 percent: 19 variants, the first of
            // a 1000-byte file keeping 50 bytes and the last 950.
            for (int cut = 1; cut < 20; ++cut) damaged << good.left(good.size() * cut / 20) + "\n%%EOF\n";
            for (int i = 0; i < 40; ++i) {
                QByteArray b = good;
                // One to eight bytes are overwritten. A position can be drawn twice and the new
                // value can equal the old one, so a variant may differ in fewer places or not at
                // all.
                const int flips = 1 + int(rng.bounded(8));
                for (int k = 0; k < flips; ++k) b[int(rng.bounded(int(b.size())))] = char(rng.bounded(256));
                damaged << b;
            }
            // Trailer and page tree lies: a page count far beyond the limit.
            QByteArray lie = good;
            // Covers both the three-page and the one-page sources. The second replacement cannot
            // hit the result of the first, because that count now starts with 9. The longer number
            // also shifts what follows it, so the stored byte offsets no longer fit.
            lie.replace("/Count 3", "/Count 999999999");
            lie.replace("/Count 1", "/Count 999999999");
            damaged << lie;
            for (const QByteArray& bytes : damaged) {
                const QString path = env_.path(QStringLiteral("damaged_%1.pdf").arg(variants++));
                QFile out(path);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(bytes);
                out.close();
                const auto records = parser.extract_data(path);
                const auto [ok, why] = parser.validate_rules(path);
                // Either verdict is acceptable for a damaged file, but a refusal has to come with
                // a reason to show.
                QVERIFY(ok || !why.isEmpty());
                if (records) ++readable;
                QFile::remove(path);
            }
        }
        // Each source gives 19 cuts, 40 byte changes and one false count, 60 variants, so three
        // sources make 180. The second check makes sure that some variants still gave records, so
        // the damage does not merely test instant refusal.
        QVERIFY(variants > 150);
        QVERIFY(readable > 0);
    }

    // validate_rules and extract_data see the same pages: a file accepted by
    // one gives records by the other, "30+ sayfa" goes with the page-limit
    // marker, and a file one cannot read the other cannot read either.
    void validateAndExtractAgree_data() {
        QTest::addColumn<QString>("file");
        for (const char* name : {"count_31_of_1.pdf", "count_1000000_of_1.pdf", "count_-1_of_1.pdf",
                                 "count_2147483647_of_1.pdf", "count_2_of_1.pdf", "count_1_of_3.pdf",
                                 "count_1_of_31.pdf", "label_gs.pdf", "label_glyphs_gs.pdf", "glyphs_kerned_tt_gs.pdf",
                                 "blank_middle_gs.pdf", "pages_30_gs.pdf", "pages_31_gs.pdf", "a4_groff.pdf",
                                 "page2_broken.pdf", "no_root.pdf", "truncated.pdf", "form_bomb.pdf", "rotate_90.pdf"})
            QTest::newRow(name) << fixture(name);
        QTest::newRow("qt: /Count 90 over 30 pages") << qt("pages_30_count_90.pdf");
        QTest::newRow("qt: letter-spaced") << qt("letter_spaced.pdf");
    }
    void validateAndExtractAgree() {
        QFETCH(QString, file);
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        const auto [accepted, reason] = parser.validate_rules(file);
        const auto records = parser.extract_data(file);
        // The order of the conditions matters: the optional is tested before its size, and the
        // size before the first record is looked at. An ordinary one-page file also has one
        // record, so the "error" key decides.
        const bool marker = records && records->size() == 1 && records->front().contains("error");
        // Works in both directions: the marker without the page reason is as wrong as the page
        // reason without the marker.
        QCOMPARE(reason == REASON_PAGES, marker);
        if (accepted) {
            QVERIFY(records.has_value());
            QVERIFY(!marker);
        }
        // Counting pages or characters requires reading the file, so when extraction could not
        // read it, validation must refuse it for another reason than those two.
        if (!records) QVERIFY2(!accepted && reason != REASON_CHARS && reason != REASON_PAGES, qPrintable(reason));
    }

    // Ten form objects, each drawing the next ten times: the budget for the
    // file stops the reading, and the file is refused without a second try.
    void formBombIsRefusedWithoutRetry() {
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        int retries = 0;
        parser.set_retry_hook([&](int, const QString&) { ++retries; });
        QCOMPARE(parser.validate_rules(fixture("form_bomb.pdf")), std::make_pair(false, REASON_TOO_COSTLY));
        QVERIFY(!parser.extract_data(fixture("form_bomb.pdf")).has_value());
        // Covers both calls above. The same file would cost as much on each attempt, so this
        // failure ends the call at once instead of going through the attempts given to a damaged
        // file.
        QCOMPARE(retries, 0);
        QVERIFY(read_log(env_).contains("Error parsing PDF " + fixture("form_bomb.pdf") +
                                        ": Reading page 1 stopped: more than 2000 content checkpoints on one page"));
    }

    // A file that needs a password to be opened is refused at once: the
    // library is asked nothing about a document it could not decrypt (asking
    // it for the page count crashed the program), and a locked file stays
    // locked, so it is not tried again.
    void lockedFileIsRefusedWithoutRetry() {
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        int retries = 0;
        parser.set_retry_hook([&](int, const QString&) { ++retries; });
        QCOMPARE(parser.validate_rules(qt("locked_gs.pdf")), std::make_pair(false, REASON_LOCKED));
        QVERIFY(!parser.extract_data(qt("locked_gs.pdf")).has_value());
        // Zero over both validate_rules and extract_data, so neither treats the missing password
        // as a failure that time might cure.
        QCOMPARE(retries, 0);
        const QString log = read_log(env_);
        QVERIFY2(log.contains("PDF refused " + qt("locked_gs.pdf") + ": File has not been decrypted (password protected)"),
                 qPrintable(log.right(400)));
        QVERIFY(log.contains("Error parsing PDF " + qt("locked_gs.pdf") + ": File has not been decrypted"));
        // The reader itself answers the same way, and nothing is left open.
        pdf_text::PdfTextReader reader;
        pdf_text::ReadFailure failure;
        QVERIFY(!reader.open(qt("locked_qt.pdf"), &failure));
        QCOMPARE(int(failure.kind), int(pdf_text::FailureKind::Encrypted));
        // Asking for pages after a failed open has to give 0 and return normally.
        QCOMPARE(reader.count_pages(PDFParser::MAX_PAGES), 0);
    }

    // The budget covers every attempt of one call: a file that fails on its
    // second page and costs work on its first is refused once the work of the
    // attempts adds up, not after ten full attempts.
    void budgetCountsEveryAttempt() {
        // Measures what one attempt costs: opening the file and reading page 1, which has index 0.
        // The inner block closes this reader before the parser works on the file.
        pdf_text::ReadBudget probe;
        {
            pdf_text::PdfTextReader reader(&probe);
            pdf_text::ReadFailure failure;
            QString text;
            QVERIFY(reader.open(fixture("page2_broken.pdf"), &failure));
            QVERIFY(reader.page_text(0, &text, &failure));
        }
        const qint64 per_attempt = probe.checkpoints();
        QVERIFY(per_attempt > 0);
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        // The budget covers exactly three attempts. If one costs 5 checkpoints the limit is 15:
        // three attempts use 15 and fail on page 2, and the fourth goes over and ends the call as
        // too costly. The hook has run after the first three, hence the count of 3 below.
        parser.set_read_budget(pdf_text::ReadBudget(per_attempt * 3, pdf_text::ReadBudget::MAX_GLYPHS,
                                                    pdf_text::ReadBudget::MAX_READ_MS));
        QStringList failures;
        parser.set_retry_hook([&](int, const QString& f) { failures << f; });
        QCOMPARE(parser.validate_rules(fixture("page2_broken.pdf")), std::make_pair(false, REASON_TOO_COSTLY));
        QCOMPARE(failures.size(), 3);
        QVERIFY2(failures.first().startsWith("Couldn't read page 2"), qPrintable(failures.first()));
        // Without the file's work adding up, the same file gets all its attempts.
        failures.clear();
        parser.set_read_budget(pdf_text::ReadBudget());
        QCOMPARE(parser.validate_rules(fixture("page2_broken.pdf")), std::make_pair(false, REASON_STRUCTURE));
        QCOMPARE(failures.size(), PDFParser::VALIDATE_ATTEMPTS - 1);
    }

    // Glyphs over the page budget stop the reading as well.
    void glyphBudgetStopsReading() {
        PDFParser parser;
        parser.set_retry_delay_ms(0);
        // The page has 500 characters that are not spaces, more than the 400 glyphs allowed here,
        // while the checkpoint and time limits keep their usual values. The refusal can then come
        // from the glyph count.
        parser.set_read_budget(pdf_text::ReadBudget(pdf_text::ReadBudget::MAX_CHECKPOINTS, 400,
                                                    pdf_text::ReadBudget::MAX_READ_MS));
        QCOMPARE(parser.validate_rules(fixture("chars_500_gs.pdf")), std::make_pair(false, REASON_TOO_COSTLY));
        // The same parser still accepts a small label after the refusal, so each call starts with
        // a fresh budget and the glyphs of the previous file are not carried over.
        QCOMPARE(parser.validate_rules(fixture("label_gs.pdf")), std::make_pair(true, QString()));
    }

    // Positions grow to the right and downwards, so a smaller y is a higher line. The expected
    // lines follow position, whatever order the words come in. In the letter-spaced row the
    // letters stand 2.7 apart, wider than the plain 2.5 space of other rows, and the words 2.7 +
    // 5.2 = 7.9, so no fixed distance can tell a space in all of them.
    void buildsLines_data() {
        using Words = std::vector<pdf_text::WordBox>;
        QTest::addColumn<Words>("words");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing") << Words{} << QStringList{};
        QTest::newRow("glyphs drawn backwards")
            << Words{W("T", 23.5, 8.58, 5.5), W("S", 17.5, 8.58, 6), W("E", 11.5, 8.58, 6), W("T", 6, 8.58, 5.5)}
            << QStringList{"TEST"};
        // The time sits 0.4 lower than the date and is drawn first, yet both belong to one line:
        // with boxes 8.32 high that is a small fraction of the height.
        QTest::newRow("a hair below, drawn first")
            << Words{W("13:45", 58, 20.98, 22.5), W("25.03.2026", 6, 20.58, 45)} << QStringList{"25.03.2026 13:45"};
        QTest::newRow("lines drawn bottom up")
            << Words{W("Dr.", 6, 68.6, 12), W("Test", 20.5, 68.6, 17.5), W("AYŞE", 6, 8.6, 24), W("TEST", 40, 8.6, 23)}
            << QStringList{"AYŞE TEST", "Dr. Test"};
        // The first run ends at 26 and the second starts at 26.5. A gap of 0.5 joins them into one
        // barcode, while in the next row the gap from 35.5 to 38 is 2.5 and becomes a space.
        QTest::newRow("runs nearly touching join")
            << Words{W("7051", 6, 32.6, 20), W("2389", 26.5, 32.6, 20)} << QStringList{"70512389"};
        QTest::newRow("a space apart")
            << Words{W("Merkez", 6, 56.6, 29.5), W("Lab", 38, 56.6, 15)} << QStringList{"Merkez Lab"};
        // Glyph by glyph with kerning offsets up to 0.12 em either way, spaces
        // not drawn (9 pt: a box 8.32 high, a space 2.5 wide).
        QTest::newRow("kerned glyphs")
            << glyph_run("Dr. Test 0104", 6, {-0.5, 1.1, -0.2, 0.6, 1.0, -0.4, 0.2, 0.95}) << QStringList{"Dr. Test 0104"};
        // Letter-spaced by 0.3 em: letters further apart than a plain space.
        QTest::newRow("letter-spaced") << glyph_run("AYŞE TEST", 6, {2.7}, 2.5 + 2.7)
                                       << QStringList{"AYŞE TEST"};
        // "Mer" ends at 21 and "kez" begins at 21.6, so 0.6 joins them. "kez" ends at 36.6 and
        // "Lab" begins at 39, so 2.4 separates them.
        QTest::newRow("library words with glyph boxes")
            << Words{G("Mer", 6, 8, 5), G("kez", 21.6, 8, 5), G("Lab", 39, 8, 5)} << QStringList{"Merkez Lab"};
        // Each ligature is a single character in the PDF text and has to be spelled out in
        // letters, so names can be compared and searched. The last word strings together ff, fl,
        // ffl and two forms of st.
        QTest::newRow("ligatures") << Words{W(QString::fromUtf8("\uFB01le"), 6, 8, 12), W(QString::fromUtf8("o\uFB03ce"), 30, 8, 20),
                                           W(QString::fromUtf8("\uFB00\uFB02\uFB04\uFB05\uFB06"), 60, 8, 30)}
                                   << QStringList{"file office ffflfflstst"};
        QTest::newRow("one line per row, many rows")
            << Words{W("a", 6, 0, 5), W("b", 6, 12, 5), W("c", 6, 24, 5)} << QStringList{"a", "b", "c"};
    }
    void buildsLines() {
        QFETCH(std::vector<pdf_text::WordBox>, words);
        QFETCH(QStringList, lines);
        QCOMPARE(pdf_text::build_lines(words), lines);
    }

    void countsCharactersWithoutSpacesAndLineEnds() {
        QCOMPARE(pdf_text::count_significant_chars(" a b\nc\r\n"), 3);
        // A tab counts as a character, unlike a space or a line end. In the next check the emoji
        // takes two UTF-16 units but counts once, giving 3 + 1 = 4.
        QCOMPARE(pdf_text::count_significant_chars("a\tb"), 3);
        QCOMPARE(pdf_text::count_significant_chars(QString::fromUtf8("ŞİĞ😀")), 4);
    }

    void cliExtractPrintsRecords() {
        int code = -1;
        const QString out = run_cli({"extract", fixture("label_gs.pdf")}, &code);
        QCOMPARE(code, 0);
        const Json parsed = Json::parse(out.toStdString());
        QVERIFY(parsed.is_array());
        QCOMPARE(describe(parsed.get<LabelRecords>(), "label_gs.pdf"), record_line(1, WORKED));
        // Checks the raw output rather than the parsed one, because parsing would turn escaped
        // Turkish letters back into the same text and hide the difference.
        QVERIFY(out.contains(QStringLiteral("\"ad_soyad\": \"AYŞE TEST\"")));  // unescaped
        QCOMPARE(QString::fromStdString(Json::parse(run_cli({"extract", fixture("pages_31_gs.pdf")}, &code).toStdString()).dump()),
                 QString(R"([{"error":"PAGE_LIMIT_EXCEEDED"}])"));
        // The quoted key occurs once in each record, so counting it counts the records: two for a
        // file whose middle page is blank, one for a single page with a false count.
        QCOMPARE(run_cli({"extract", fixture("blank_middle_gs.pdf")}, &code).count("\"page\""), 2);
        QCOMPARE(run_cli({"extract", fixture("count_31_of_1.pdf")}, &code).count("\"page\""), 1);
        QCOMPARE(describe(Json::parse(run_cli({"extract", qt("owner_only_gs.pdf")}, &code).toStdString()).get<LabelRecords>(),
                          "owner_only_gs.pdf"),
                 record_line(1, WORKED));
    }

    void cliExtractPrintsNullForMissingOrUnreadableFile() {
        int code = -1;
        QByteArray err;
        // Standard output holds the JSON alone; the log's console records go to standard error.
        QString out = run_cli({"extract", env_.path("yok.pdf")}, &code, &err);
        // A file that gives no records is still an answered request, so the exit code stays 0 and
        // callers have to look for null in the output.
        QCOMPARE(code, 0);
        QCOMPARE(out, QStringLiteral("null\n"));
        QVERIFY2(err.contains("Skipping: File does not exist"), err.constData());
        out = run_cli({"extract", fixture("no_root.pdf")}, &code, &err);
        QCOMPARE(code, 0);
        QCOMPARE(out, QStringLiteral("null\n"));
        // The library's own diagnostics stay quiet: standard error holds only our log records.
        for (const QByteArray& line : err.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("[ERROR] ") || line.startsWith("[WARNING] "), line.constData());
        QVERIFY2(err.contains("Error parsing PDF"), err.constData());
        // A password-protected file: no crash, the same null.
        out = run_cli({"extract", qt("locked_gs.pdf")}, &code, &err);
        QCOMPARE(code, 0);
        QCOMPARE(out, QStringLiteral("null\n"));
        QVERIFY2(err.contains("password protected"), err.constData());
    }

    // The output is a JSON pair of verdict and reason followed by a line end, with Turkish letters
    // unescaped. A refusal is a normal answer, so the body expects exit code 0 for these rows as
    // well.
    void cliValidatePrintsPair_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("output");
        QTest::newRow("accepted") << fixture("rapor.tmp") << "[true, \"\"]\n";
        QTest::newRow("pages") << fixture("pages_31_gs.pdf") << "[false, \"30+ sayfa\"]\n";
        QTest::newRow("characters") << fixture("chars_501_gs.pdf") << "[false, \"500+ karakter\"]\n";
        QTest::newRow("name") << fixture("rapor.pdf.bak") << QStringLiteral("[false, \"Dosya PDF uzantılı değil\"]\n");
        QTest::newRow("lying page count") << fixture("count_31_of_1.pdf") << "[true, \"\"]\n";
        QTest::newRow("exploding forms") << fixture("form_bomb.pdf") << "[false, \"" + REASON_TOO_COSTLY + "\"]\n";
        QTest::newRow("password protected") << qt("locked_gs.pdf") << "[false, \"" + REASON_LOCKED + "\"]\n";
    }
    void cliValidatePrintsPair() {
        QFETCH(QString, file);
        QFETCH(QString, output);
        int code = -1;
        QCOMPARE(run_cli({"validate", file}, &code), output);
        QCOMPARE(code, 0);
    }

    void cliUsageErrors() {
        // Exit code 2 is kept for a wrong number of arguments, here none for extract and two for
        // validate. That separates a badly written call from a refused or unreadable file, which
        // exits with 0.
        int code = -1;
        run_cli({"extract"}, &code);
        QCOMPARE(code, 2);
        run_cli({"validate", "a.pdf", "b.pdf"}, &code);
        QCOMPARE(code, 2);
    }
};

// Creates the application object before the tests run, which Qt needs for the fonts and text
// drawing in write_qt_pdf. The moc include after it is required because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(ParserTest)
#include "test_parser.moc"
