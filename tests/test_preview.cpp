// The label preview without widgets: for every printer technology the
// picture is what the printer gets. The raster picture is compared pixel for
// pixel with the page a real (throwaway) cupsd received; printer-language
// and virtual-printer pictures carry the record's barcode (decoded with
// zbar) at the printer's resolution; files that cannot print say why.
#include "cups_sandbox.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"
#include "zbar_decode.h"

#include "core/printing/label_preview.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "utils/config.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const char* const kRasterQueue = "Raster_Onizleme";  // reports 300 dpi
// Added without a resolution, so the tests that print here get their dpi from yazici_dpi.
const char* const kRawQueue = "Zebra_Onizleme";

// The 1-bit page picture inside the one-page PDF the spooler got for a raster
// label: its size and its rows, decoded from the RunLengthDecode stream.
QImage image_in_page_pdf(const QByteArray& pdf) {
    // The dot does not match a line break here, so the image dictionary must stand on one line
    // from /Width to the ">>" before the stream.
    static const QRegularExpression header(
        QStringLiteral("/Width (\\d+) /Height (\\d+) .*?/RunLengthDecode /Length (\\d+) >>\\nstream\\n"));
    // Latin-1 turns each byte into one character, so the match's end offset also serves as a byte
    // offset into the PDF below.
    const QRegularExpressionMatch m = header.match(QString::fromLatin1(pdf));
    if (!m.hasMatch()) return {};
    const int width = m.captured(1).toInt();
    const int height = m.captured(2).toInt();
    const int length = m.captured(3).toInt();
    const QByteArray data = pdf.mid(m.capturedEnd(0), length);
    QByteArray bits;
    // RunLengthDecode: a length byte n below 128 is followed by n + 1 literal bytes, one above 128
    // by a single byte to repeat 257 - n times, and 128 ends the data. So 2 copies three bytes,
    // and 254 repeats one byte three times.
    for (int i = 0; i < data.size();) {
        const int n = static_cast<unsigned char>(data[i++]);
        if (n == 128) break;
        if (n < 128) {
            bits.append(data.mid(i, n + 1));
            i += n + 1;
        } else {
            bits.append(QByteArray(257 - n, data[i++]));
        }
    }
    // Rows are padded to whole bytes: 531 dots take 67 bytes, so 295 rows must unpack to 19765
    // bytes. Any other amount gives a null image, which the caller checks for.
    const int row_bytes = (width + 7) / 8;
    if (bits.size() != row_bytes * height) return {};
    QImage image(width, height, QImage::Format_Mono);
    // In the page's picture a 0 bit is black and a 1 bit white. The colours matter because
    // same_pixels compares colours, not stored bits.
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    // Copied row by row because QImage aligns its scan lines to 32 bits: a 531-dot row takes 68
    // bytes there but 67 in the stream, so one block copy would slant the picture.
    for (int y = 0; y < height; ++y) std::copy_n(bits.constData() + y * row_bytes, row_bytes, image.scanLine(y));
    return image;
}

// Compares grey values read through each image's own format and colour table, so a 1-bit page can
// match a picture stored in another format. Sizes are compared first, which keeps pixel() inside
// both images.
bool same_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qGray(a.pixel(x, y)) != qGray(b.pixel(x, y))) return false;
    return true;
}

}  // namespace

// All tests share one configuration, printer and renderer. Each test therefore sets the printer
// and technology it needs, and one that changes the dpi or page mode puts back 203 or "first"
// before its checks.
class PreviewTest : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    CupsSandbox cups_;
    // The renderer is given raw pointers to the three objects declared above it. Members are
    // destroyed in reverse order, so it goes before they do; keep this order.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<PDFParser> parser_;
    std::unique_ptr<LabelPrinter> printer_;
    std::unique_ptr<LabelPreviewRenderer> preview_;
    // Counts on across tests and data rows, so each numbered label gets its own barcode and file
    // name.
    int label_count_ = 0;

    void set(const char* key, Json value) { config_->set(key, std::move(value), false); }

    // Writes a label PDF into the test's folder and returns its path. The barcode is used only for
    // a one-page file; with more pages, labelPages makes the content from the count and the name.
    QString label_file(const QString& name, const QString& barcode, int pages = 1) {
        const QString path = env_.path(name);
        // QVERIFY leaves its function with a plain return, which would not compile in one
        // returning QString, hence the lambda. A failed write is recorded as a test failure, but
        // the path is still returned.
        [&] {
            QVERIFY(writeLabelPdf(path, pages == 1 ? QList<QStringList>{labelLines("AYŞE TEST", barcode, name)}
                                                   : labelPages(pages, "AYŞE TEST", name)));
        }();
        return path;
    }

private slots:
    void initTestCase() {
        // When initTestCase fails, Qt Test runs none of the test functions, so they can rely on
        // both queues and all objects being there.
        if (!cups_.start()) QFAIL(qPrintable("cupsd: " + cups_.reason()));
        QVERIFY(!cups_.addCaptureQueueWithResolution(kRasterQueue, 300).isEmpty());
        QVERIFY(!cups_.addCaptureQueue(kRawQueue).isEmpty());
        config_ = std::make_unique<ConfigManager>();
        parser_ = std::make_unique<PDFParser>();
        parser_->set_retry_delay_ms(10);
        printer_ = std::make_unique<LabelPrinter>(config_.get());
        preview_ = std::make_unique<LabelPreviewRenderer>(config_.get(), parser_.get(), printer_.get());
        set("yazdirma_sayfalari_modu", "first");
        set("yazici_dpi", "203");
    }

    // "normal": the preview is the page the printer received, pixel for pixel,
    // at the printer's own resolution (300 dpi, not the configured 203).
    void raster_preview_is_the_printed_page() {
        set("yazici_adi", kRasterQueue);
        set("yazici_teknolojisi", "normal");
        const QString pdf = label_file("raster.pdf", "70512389");
        const LabelPreview preview = preview_->render_file(pdf);
        QVERIFY2(preview.ok(), qPrintable(preview.error));
        QCOMPARE(preview.pages.size(), 1);
        QCOMPARE(preview.dpi, 300);
        QCOMPARE(preview.technology, QStringLiteral("normal"));
        // A width of 45 mm at 300 dpi is 531.5 dots, cut to 531; 295 is likewise what 25 mm gives,
        // cut from 295.3.
        QCOMPARE(preview.pages.first().size(), QSize(531, 295));

        const auto records = parser_->extract_data(pdf);
        QVERIFY(records && !records->empty());
        QVERIFY(printer_->print_label(records->front()));
        // The spooler delivers on its own time, so wait before reading. No other test prints to
        // this queue, so one job is the right count and the last job is this label.
        QVERIFY(cups_.waitForJobs(kRasterQueue, 1));
        const QImage printed = image_in_page_pdf(read_all(cups_.capturedJobs(kRasterQueue).last()));
        QVERIFY(!printed.isNull());
        QVERIFY(same_pixels(preview.pages.first(), printed));
        // Two equal pictures could both be blank; decoding the barcode shows that there is a real
        // label on them.
        QCOMPARE(decode_code128(preview.pages.first()), QStringList{"70512389"});
    }

    // Printer languages and the virtual printer: the design at the printer's
    // resolution, with the record's real barcode.
    void drawn_preview_carries_the_barcode_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("technology");
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shown_as");
        // At 203 dpi 45 mm is 359.6 dots and 25 mm is 199.8. Both are cut, not rounded, giving 359
        // x 199.
        QTest::newRow("zpl 203") << kRawQueue << "zpl" << "203" << QSize(359, 199) << "zpl";
        QTest::newRow("tspl 300") << kRawQueue << "tspl" << "300" << QSize(531, 295) << "tspl";
        QTest::newRow("pplb 203") << kRawQueue << "pplb" << "203" << QSize(359, 199) << "pplb";
        QTest::newRow("ezpl 300") << kRawQueue << "ezpl" << "300" << QSize(531, 295) << "ezpl";
        // The technology stays "zpl" here, yet "sanal" must be shown: the chosen printer outweighs
        // the configured technology.
        QTest::newRow("virtual printer") << "Sanal PDF Yazıcı (Test)" << "zpl" << "203" << QSize(359, 199) << "sanal";
        // A printer that is not installed prints to the virtual printer: so does its preview.
        QTest::newRow("removed printer") << "Kaldirilan_Yazici" << "normal" << "203" << QSize(359, 199) << "sanal";
    }
    void drawn_preview_carries_the_barcode() {
        QFETCH(QString, printer);
        QFETCH(QString, technology);
        QFETCH(QString, dpi);
        QFETCH(QSize, size);
        QFETCH(QString, shown_as);
        set("yazici_adi", printer.toStdString());
        set("yazici_teknolojisi", technology.toStdString());
        set("yazici_dpi", dpi.toStdString());
        // The count is padded to four digits, so a count of 1 gives 70510001.
        const QString barcode = QStringLiteral("7051%1").arg(++label_count_, 4, 10, QLatin1Char('0'));
        const LabelPreview preview = preview_->render_file(label_file(QStringLiteral("%1.pdf").arg(barcode), barcode));
        set("yazici_dpi", "203");
        // The dpi is already back at 203 here: a failed check returns at once and would otherwise
        // leave this row's value to later tests.
        QVERIFY2(preview.ok(), qPrintable(preview.error));
        QCOMPARE(preview.technology, shown_as);
        QCOMPARE(preview.dpi, dpi.toInt());
        QCOMPARE(preview.pages.first().size(), size);
        QCOMPARE(decode_code128(preview.pages.first()), QStringList{barcode});
    }

    // The pages of the next print: the page mode and range choose them.
    void pages_follow_the_page_mode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("override_mode");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("page_info");
        QTest::newRow("first") << "first" << "" << "" << QList<int>{1} << "1. Sayfa";
        QTest::newRow("range") << "range" << "2-3" << "" << QList<int>{2, 3} << "2-3";
        QTest::newRow("all") << "all" << "" << "" << QList<int>{1, 2, 3, 4} << "Tamamı";
        // The mode handed to render_file wins over the configured "first"; the empty override in
        // the other rows leaves the setting in force.
        QTest::newRow("print all pages") << "first" << "" << "all" << QList<int>{1, 2, 3, 4} << "Tamamı";
    }
    void pages_follow_the_page_mode() {
        QFETCH(QString, mode);
        QFETCH(QString, range);
        QFETCH(QString, override_mode);
        QFETCH(QList<int>, pages);
        QFETCH(QString, page_info);
        set("yazici_adi", kRawQueue);
        set("yazici_teknolojisi", "zpl");
        set("yazdirma_sayfalari_modu", mode.toStdString());
        set("yazdirma_sayfa_araligi", range.toStdString());
        // With four pages the empty barcode goes unused.
        const LabelPreview preview = preview_->render_file(label_file("dort.pdf", "", 4), override_mode);
        set("yazdirma_sayfalari_modu", "first");
        set("yazdirma_sayfa_araligi", "");
        QVERIFY2(preview.ok(), qPrintable(preview.error));
        QCOMPARE(preview.page_numbers, pages);
        QCOMPARE(preview.page_info, page_info);
        QCOMPARE(preview.pages.size(), pages.size());
    }

    // A file that cannot print shows why, never a picture.
    void unprintable_file_says_why_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "yok.pdf" << "Dosya bulunamadı.";
        QTest::newRow("not a pdf") << TestEnvironment::testDataPath("pdf/not_a_pdf.pdf") << "PDF okunamadı.";
        QTest::newRow("31 pages") << TestEnvironment::testDataPath("pdf/pages_31_gs.pdf")
                                  << "Uygun olmayan PDF (30+ sayfa)";
    }
    void unprintable_file_says_why() {
        QFETCH(QString, file);
        QFETCH(QString, error);
        set("yazici_adi", kRawQueue);
        set("yazici_teknolojisi", "zpl");
        // A bare name is looked up in the test's own folder, where yok.pdf is never written; an
        // absolute path is used as it stands.
        const QString path = QFileInfo(file).isAbsolute() ? file : env_.path(file);
        const LabelPreview preview = preview_->render_file(path);
        QVERIFY(!preview.ok());
        QVERIFY(preview.pages.isEmpty());
        QCOMPARE(preview.error, error);
    }

    // The configured resolution is read one way: a value printing accepts is
    // drawn by the preview at that resolution, and a value printing refuses is
    // refused by the preview too. dpi 0 in the table means refused.
    void resolution_read_alike_by_printing_and_preview_data() {
        // Kept as JSON text so that a row can tell the string "300" from the number 300, a boolean
        // or null. The quotes inside the raw literals belong to the value.
        QTest::addColumn<QString>("stored");  // JSON text of yazici_dpi
        QTest::addColumn<int>("dpi");
        QTest::newRow("text 203") << R"("203")" << 203;
        QTest::newRow("text 300 with spaces") << R"(" 300 ")" << 300;
        QTest::newRow("number 600") << "600" << 600;
        // A real number loses its fraction, while the text "203.5" further down is refused.
        QTest::newRow("real 300.7 truncated") << "300.7" << 300;
        QTest::newRow("text 2400, the highest") << R"("2400")" << 2400;
        QTest::newRow("text 3000") << R"("3000")" << 0;
        QTest::newRow("number 3000") << "3000" << 0;
        QTest::newRow("text abc") << R"("abc")" << 0;
        QTest::newRow("number 0") << "0" << 0;
        QTest::newRow("text 0") << R"("0")" << 0;
        QTest::newRow("negative") << "-203" << 0;
        QTest::newRow("text 203.5") << R"("203.5")" << 0;
        QTest::newRow("boolean") << "true" << 0;
        QTest::newRow("null, as when absent") << "null" << 203;
    }
    void resolution_read_alike_by_printing_and_preview() {
        QFETCH(QString, stored);
        QFETCH(int, dpi);
        set("yazici_adi", kRawQueue);
        set("yazici_teknolojisi", "zpl");
        // The prefix 7052 keeps these labels apart from the 7051 ones, which share the counter.
        const QString barcode = QStringLiteral("7052%1").arg(++label_count_, 4, 10, QLatin1Char('0'));
        const QString pdf = label_file(QStringLiteral("%1.pdf").arg(barcode), barcode);
        const auto records = parser_->extract_data(pdf);
        QVERIFY(records && !records->empty());
        // Earlier rows and tests may have left jobs in this queue, so the new one is recognised by
        // the count going up by one.
        const int jobs_before = cups_.capturedJobs(kRawQueue).size();

        Json value;
        QVERIFY(json_io::parse(stored.toUtf8(), &value));
        set("yazici_dpi", value);
        // Preview and print run back to back under the same stored value, and only then is 203
        // restored and anything checked.
        const LabelPreview preview = preview_->render_file(pdf);
        const bool printed = printer_->print_label(records->front());
        set("yazici_dpi", "203");

        if (dpi == 0) {
            QVERIFY(!preview.ok());
            QVERIFY2(preview.error.contains(QStringLiteral("yazici_dpi")) ||
                         preview.error.contains(QStringLiteral("resolution")),
                     qPrintable(preview.error));
            QVERIFY(!printed);
            return;
        }
        QVERIFY2(preview.ok(), qPrintable(preview.error));
        QCOMPARE(preview.dpi, dpi);
        // The same cut as in the drawing: 203 dpi gives 359 dots, and 600 dpi gives 1062 from
        // 1062.99.
        const int width_dots = static_cast<int>(45 * (dpi / 25.4));
        QCOMPARE(preview.pages.first().width(), width_dots);
        QVERIFY(printed);
        QVERIFY(cups_.waitForJobs(kRawQueue, jobs_before + 1));
        const QByteArray job = read_all(cups_.capturedJobs(kRawQueue).last());
        // The job's ^PW print width is expected to be four dots less than the picture: 359 becomes
        // ^PW355. The line end in the pattern stops a longer number such as 3550 from matching.
        QVERIFY2(job.contains(QStringLiteral("^PW%1\r\n").arg(width_dots - 4).toLatin1()), job.constData());
    }

    // A setting that breaks drawing is reported, not thrown.
    void broken_setting_is_reported() {
        set("yazici_adi", kRawQueue);
        set("yazici_teknolojisi", "zpl");
        set("yazici_dpi", "abc");
        const LabelPreview preview = preview_->render_file(label_file("dpi.pdf", "70512390"));
        set("yazici_dpi", "203");
        QVERIFY(!preview.ok());
        // Only the opening words are fixed; what follows them is left open.
        QVERIFY2(preview.error.startsWith(QStringLiteral("Etiket çizilemedi: ")), qPrintable(preview.error));
    }
};

QTEST_MAIN(PreviewTest)
#include "test_preview.moc"
