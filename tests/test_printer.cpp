// The label printer against a real (throwaway) cupsd: raw jobs byte for byte,
// batches as one job, the raster page, the fallback to the virtual printer, the
// virtual printer's PDF and side files, and every failure ending in false.
#include "cups_sandbox.h"
#include "sample_record.h"
#include "test_env.h"
#include "test_files.h"
#include "zbar_decode.h"

#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "core/labels/label_settings.h"
#include "core/printing/label_printer.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <poppler-qt6.h>

#include "barcode_positions.h"

namespace {

// Added without a resolution, unlike the raster queue below, and
// rasterFallsBackToConfiguredResolution depends on that. It is also the configured printer that
// init() restores, so tests that name no printer send here.
const char* const kRawQueue = "Zebra_Test";
const char* const kRasterQueue = "Raster_Test";  // reports 300 dpi

// The elements stand out of y order on purpose (19.18, 1.0, 5.68, 4.0), so a byte comparison fails
// if the printer does not sort them. The second element is the name, and oversizedDesignIsRefused
// copies it by its index, so keep it there. The 45 x 25 mm size is the source of the pixel counts
// in the raster tests.
const char* const kDesign = R"({
  "width_mm": 45,
  "height_mm": 25,
  "elements": [
    {"type": "text", "x": 0.0, "y": 19.18, "value": "{lab_adi}", "font_size_mm": 2.0, "align": "center", "width_mm": 45},
    {"type": "text", "x": 0.0, "y": 1.0, "value": "{ad_soyad}", "font_size_mm": 2.5, "align": "center", "width_mm": 45},
    {"type": "barcode", "x": 0.0, "y": 5.68, "value": "{barcode}", "height_mm": 11.0, "module_width": 2.0,
     "align": "center", "width_mm": 45, "show_text": true, "hri_font_size_mm": 2.0},
    {"type": "text", "x": 0.0, "y": 4.0, "value": "{tarih}", "font_size_mm": 1.4, "align": "center", "width_mm": 45}
  ]
})";

LabelRecord make_record(const std::string& barcode, int page = 1) { return sample_label_record(barcode, page); }

// Writes the PDF to a temporary folder, lets gs turn it into a grey PNG and loads that into memory
// before the folder is deleted on return. Every failure comes back as a null image, which callers
// notice by its 0 x 0 size.
QImage render_with_ghostscript(const QByteArray& pdf, int dpi) {
    QTemporaryDir dir;
    QFile in(dir.filePath("page.pdf"));
    if (!in.open(QIODevice::WriteOnly) || in.write(pdf) != pdf.size()) return {};
    // Closing flushes Qt's write buffer. Without it gs could read a truncated PDF.
    in.close();
    QProcess gs;
    // One alpha bit switches off anti-aliasing of graphics, so image edges stay pure black or
    // white and can be compared pixel by pixel.
    gs.start("gs", {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pnggray", QString("-r%1").arg(dpi),
                    "-dGraphicsAlphaBits=1", "-sOutputFile=" + dir.filePath("page.png"), in.fileName()});
    // waitForFinished() is also false when gs could not be started at all, so a machine without
    // Ghostscript ends here with a null image.
    if (!gs.waitForFinished(30000) || gs.exitCode() != 0) return {};
    return QImage(dir.filePath("page.png"));
}

// Rasterises the first page of a PDF file with poppler's pdftoppm.
QImage rasterise_with_pdftoppm(const QString& pdf, int dpi) {
    QTemporaryDir dir;
    QProcess p;
    // With -singlefile pdftoppm adds no page number to the output name, and with -gray it writes
    // PGM, hence the fixed name page.pgm read below.
    p.start("pdftoppm", {"-r", QString::number(dpi), "-gray", "-singlefile", pdf, dir.filePath("page")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QImage(dir.filePath("page.pgm"));
}

// The wall-clock time the virtual printer's file names carry in these tests.
const QDateTime kPrintTime(QDate(2026, 3, 25), QTime(13, 45, 2));

// The mark a cleaned file-name part carries: the first 8 hex digits of the
// SHA-256 of its original text.
QString hash8(const QByteArray& original) {
    // Eight hex digits are the first four bytes of the digest. toHex() gives lower case, so the
    // file names have to use lower case too.
    return QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex().left(8));
}

}  // namespace

// The delivery paths and naming rules of the printer, reached directly.
class LabelPrinterTestSeam {
public:
    // Goes to the spooler without looking at the configured technology or printer. settled_jobs()
    // needs this to send its marker while a test has "normal" or a broken design configured.
    static bool send_raw(LabelPrinter& p, const QString& name, const QByteArray& data) { return p.spool_raw(name, data); }
    static bool print_via_gdi(LabelPrinter& p, const QString& name, const QImage& image) {
        return p.print_image(name, image);
    }
    // Writes the PDF whatever printer is configured, so tests can use it while the raw queue from
    // init() is still selected.
    static bool print_to_virtual_pdf(LabelPrinter& p, const LabelRecord& record) { return p.write_virtual_pdf(record); }
    static LabelDesign load_design(const LabelPrinter& p, bool strict) { return p.read_design(strict); }
    static QString virtual_file_stem(const LabelRecord& record, const QTime& time) {
        return LabelPrinter::compose_virtual_stem(record, time);
    }
    static QPageLayout::Orientation virtual_orientation(const QString& setting, double w, double h) {
        return LabelPrinter::choose_virtual_orientation(setting, w, h);
    }
};
using Seam = LabelPrinterTestSeam;

// The tests share one cupsd, one settings store and one printer. Qt Test runs the slots in the
// order they are declared, and init() runs before each data row to restore the usual settings,
// empty the output folder and move the log mark. Captured jobs are not cleared, so tests count
// from the number they found at the start. cupsDown stops the spooler for good and has to stay the
// last slot.
class PrinterTest : public QObject {
    Q_OBJECT

    TestEnvironment env_;  // before the store and the log
    CupsSandbox cups_;
    // The tests do not advance this clock, so every virtual file name carries 134502. This makes
    // names predictable and also makes two prints of the same label collide, which
    // sameSecondLabelsKeptApart uses.
    ManualClock clock_{kPrintTime};
    // The printer gets a raw pointer to this store and the store stays the owner. Keep it declared
    // before printer_, so that the printer is destroyed first.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<LabelPrinter> printer_;
    // Byte offset into the log file, not a line number. new_log() reads from here to the end.
    qint64 log_mark_ = 0;

    QString labels_dir() const { return config_->printed_labels_path(); }

    // Log text written since the last mark.
    QByteArray new_log() {
        // Opens the file anew on each call and leaves the mark where it is, so two calls in a row
        // return the same lines again. A test that looks for the same message from a second action
        // has to call mark_log() in between.
        QFile f(get_logger().log_file());
        if (!f.open(QIODevice::ReadOnly)) return {};
        f.seek(log_mark_);
        return f.readAll();
    }
    // The size of a file that does not exist yet is 0, so marking before the first log line makes
    // new_log() return the whole log.
    void mark_log() { log_mark_ = QFileInfo(get_logger().log_file()).size(); }

    // Stores the text under the one profile name TEST and makes that profile active, so each call
    // replaces the previous design. The text is saved as it is, which lets tests store broken or
    // legacy designs. A failed QVERIFY here leaves only this helper; the test is marked as failed
    // but its next line still runs.
    void use_design(const QString& text) {
        QVERIFY(config_->save_profile_file("TEST", text));
        config_->set("aktif_tasarim_profili", "TEST", false);
    }
    void set(const char* key, Json value) { config_->set(key, std::move(value), false); }
    // The settings of a render as the store holds them now.
    LabelSettings settings() const { return LabelSettings::from_store(*config_); }

    // Sorted by name, so for one label the .pdf comes before the .txt with the same stem. Tests
    // index the list on that basis.
    QStringList printed_files() const {
        return QDir(labels_dir()).entryList(QDir::Files, QDir::Name);
    }
    void clear_printed() {
        QDir d(labels_dir());
        // unwritablePrintedLabelsFolder puts a plain file where the folder belongs. If that test
        // stops early the file is still there, and removing it here keeps the following tests
        // working.
        if (QFileInfo(labels_dir()).isFile()) {
            QFile::remove(labels_dir());
            return;
        }
        // Removes files only. A test that creates a folder in here must delete it itself, as
        // virtualSideFileFailureKeepsPdf does.
        for (const QString& f : d.entryList(QDir::Files)) d.remove(f);
    }

    // The jobs of a queue once every job sent so far has arrived: a queue prints
    // its jobs in order, so when a marker job sent now lands, no earlier one is
    // still on its way.
    QStringList settled_jobs(const char* queue) {
        // Example: with 4 jobs captured the marker becomes the 5th, the list of 5 loses its last
        // entry and 4 are returned. The marker stays in the capture, so the next test starts
        // counting from 5. When something goes wrong the list holds one message in place of job
        // files.
        const int before = cups_.capturedJobs(queue).size();
        static const QByteArray marker = "-- marker --";
        if (!Seam::send_raw(*printer_, queue, marker)) return {"marker not sent"};
        if (!cups_.waitForJobs(queue, before + 1)) return {"marker did not arrive"};
        QStringList jobs = cups_.capturedJobs(queue);
        // The marker must be the newest job. If another one landed behind it, the queue was not
        // quiet and the count would prove nothing.
        if (read_all(jobs.last()) != marker) return {"a job arrived after the marker"};
        jobs.removeLast();
        return jobs;
    }

    // Expected output is built from the sorted design because the printer sorts before rendering.
    // Rendering kDesign as written would put the same fields in another order and the bytes would
    // differ.
    LabelDesign sorted_design() { return LabelDesign::parse(kDesign).sorted_by_y(); }

private slots:
    void initTestCase() {
        // QFAIL returns from this slot at once, and Qt Test then skips the tests, so a machine
        // without a usable cupsd reports this one reason and not a long row of failures.
        if (!cups_.start()) QFAIL(qPrintable("cupsd: " + cups_.reason()));
        QVERIFY(!cups_.addCaptureQueue(kRawQueue).isEmpty());
        // The queue has to announce 300 dpi itself. The configured value is 203, so output at 300
        // shows that the printer asked the queue.
        QVERIFY(!cups_.addCaptureQueueWithResolution(kRasterQueue, 300).isEmpty());
        config_ = std::make_unique<ConfigManager>();
        printer_ = std::make_unique<LabelPrinter>(config_.get(), &clock_);
        // The resolution, the darkness and the Turkish letter conversion are set here once and
        // init() does not renew them. A test that changes one has to put it back itself, as
        // virtualSideFile and badResolutionSetting do.
        use_design(kDesign);
        set("yazici_dpi", "203");
        set("yazici_koyuluk", 180);
        set("turkce_karakter_donusumu", true);
        qInfo("raster fonts: %s", qPrintable(GraphicEngine::font_description()));
    }

    // Runs before every data row, not just once per test function, so rows cannot see each other's
    // files, log lines or printer settings.
    void init() {
        mark_log();
        clear_printed();
        set("yazici_adi", kRawQueue);
        set("yazici_teknolojisi", "zpl");
        set("yazici_yonlendirme", "portrait");
        set("etiket_genislik_mm", 45.0);
        set("etiket_yukseklik_mm", 25.0);
        // Many tests overwrite the TEST profile with broken or huge designs, so the normal one is
        // written back each time.
        use_design(kDesign);
    }

    void printerListVirtualFirstThenByCharacterCode() {
        // (CUPS queue names ignore case, so no two differ only in case.)
        for (const char* q : {"b_queue", "C_queue", "a_queue"}) QVERIFY(!cups_.addCaptureQueue(q).isEmpty());
        const QStringList list = printer_->get_printers();
        QCOMPARE(list.first(), LabelPrinter::VIRTUAL_PRINTER);
        // Upper-case letters have lower codes than lower-case ones: C is 67, R 82, Z 90, a 97 and
        // b 98. An order that ignores case would put a_queue first.
        QCOMPARE(list.mid(1), (QStringList{"C_queue", kRasterQueue, kRawQueue, "a_queue", "b_queue"}));
        // Takes the extra queues away again, so later tests see just the two set up in
        // initTestCase.
        for (const char* q : {"b_queue", "C_queue", "a_queue"}) QVERIFY(cups_.removeQueue(q));
    }

    // One label in each printer language reaches the queue as one job, byte for byte.
    void rawLabelArrivesUnchanged_data() {
        QTest::addColumn<QString>("tech");
        for (const char* t : {"zpl", "tspl", "pplb", "ezpl"}) QTest::newRow(t) << QString(t);
    }
    void rawLabelArrivesUnchanged() {
        QFETCH(QString, tech);
        set("yazici_teknolojisi", tech.toStdString());
        // Jobs from earlier tests are still in the capture, so the test waits for one more than it
        // found and does not expect a fixed number.
        const int before = cups_.capturedJobs(kRawQueue).size();
        const LabelRecord record = make_record("70512389");
        QVERIFY(printer_->print_label(record));
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
        LanguageEngine* engine = printer_->engines().language_engine(tech.toStdString());
        QVERIFY(engine);
        // Built the way the printer is expected to do it: design sorted by y, record passed
        // through the engine's enrich_mapping(), 203 dpi from the settings. The virtual side file
        // differs here, since it is rendered from the record without that step.
        const QByteArray expected = engine->render(sorted_design(), engine->enrich_mapping(record), 203, settings());
        // Without this check an engine that renders nothing would match an empty job and the test
        // would pass.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(read_all(cups_.capturedJobs(kRawQueue).last()), expected);
        const QByteArray log = new_log();
        QVERIFY(log.contains(QStringLiteral("[INFO] Orvella: [Printer] Mode: %1, Printer: %2").arg(tech, kRawQueue).toUtf8()));
        QVERIFY(log.contains(QStringLiteral("Native Print (%1): Sending RAW bytes to %2").arg(tech.toUpper(), kRawQueue).toUtf8()));
    }

    // A batch is one job holding every label in order.
    void batchIsOneJob_data() {
        QTest::addColumn<QString>("tech");
        for (const char* t : {"zpl", "tspl", "pplb", "ezpl"}) QTest::newRow(t) << QString(t);
    }
    void batchIsOneJob() {
        QFETCH(QString, tech);
        set("yazici_teknolojisi", tech.toStdString());
        // Barcode and page differ from label to label, so a swapped, missing or repeated label
        // changes the bytes of the job.
        const LabelRecords records = {make_record("70512389", 1), make_record("70512390", 2), make_record("70512391", 3)};
        const int before = cups_.capturedJobs(kRawQueue).size();
        QVERIFY(printer_->print_batch_labels(records));
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
        // Waiting for before + 1 is also satisfied by the first of three separate jobs. Only after
        // the marker has landed does the count tell them apart: starting from 4, one batch job
        // gives 5 and three single jobs give 7.
        const QStringList jobs = settled_jobs(kRawQueue);
        QCOMPARE(jobs.size(), before + 1);  // nothing else arrives
        LanguageEngine* engine = printer_->engines().language_engine(tech.toStdString());
        std::vector<LabelPair> pairs;
        // Each pair carries its own copy of the design with its own record, in the order of the
        // batch.
        for (const LabelRecord& r : records) pairs.emplace_back(sorted_design(), engine->enrich_mapping(r));
        QCOMPARE(read_all(jobs.last()), engine->render_batch(pairs, 203, settings()));
        QVERIFY(new_log().contains(
            QStringLiteral("[Printer] BATCH Mode: %1, Total labels: 3, Printer: %2").arg(tech, kRawQueue).toUtf8()));
    }

    // The raster path: one PDF page of the picture at the queue's resolution,
    // pixel for pixel, whose barcode scans.
    void rasterPageAtNativeResolution() {
        set("yazici_teknolojisi", "normal");
        const LabelRecord record = make_record("70512389");
        const int before = cups_.capturedJobs(kRasterQueue).size();
        // The second argument overrides the configured printer, which is still the raw queue from
        // init().
        QVERIFY(printer_->print_label(record, kRasterQueue));
        QVERIFY(cups_.waitForJobs(kRasterQueue, before + 1));
        const QByteArray log = new_log();
        QVERIFY(log.contains("[INFO] Orvella: Graphic Mode: Native Resolution detected -> 300 DPI"));
        QVERIFY(log.contains(QStringLiteral("Graphic Print (GDI): Rendering to DC for %1").arg(kRasterQueue).toUtf8()));

        const QByteArray job = read_all(cups_.capturedJobs(kRasterQueue).last());
        QVERIFY(job.startsWith("%PDF-"));
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::loadFromData(job));
        QVERIFY(doc);
        QCOMPARE(doc->numPages(), 1);
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        const QSizeF points = page->pageSizeF();
        // 45 mm at 300 dpi is 531.5 pixels, cut to 531, and 25 mm is 295.3, cut to 295. At 72
        // points per inch the page is therefore 127.44 x 70.8 points, a little less than the
        // nominal label size, and the tolerance of 0.01 is tight enough to notice one pixel more
        // or less.
        QVERIFY(qAbs(points.width() - 531 * 72.0 / 300) < 0.01);
        QVERIFY(qAbs(points.height() - 295 * 72.0 / 300) < 0.01);

        auto* engine = dynamic_cast<GraphicEngine*>(printer_->engines().get_engine("normal"));
        const QImage expected = engine->render(sorted_design(), engine->enrich_mapping(record), 300, settings())
                                    .convertToFormat(QImage::Format_Grayscale8);
        // Ghostscript renders a 1-bit image at its own resolution pixel for pixel
        // (poppler's Splash smooths images).
        const QImage printed = render_with_ghostscript(job, 300).convertToFormat(QImage::Format_Grayscale8);
        // Has to come before the loop, which reads both images with the bounds of the expected
        // one. A failed Ghostscript run gives a null image and stops here.
        QCOMPARE(printed.size(), expected.size());
        int differ = 0;
        // Both images are reduced to black or white at 128 before they are compared, so only a
        // pixel that changed sides counts as different.
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differ += (printed.constScanLine(y)[x] < 128) != (expected.constScanLine(y)[x] < 128);
        QCOMPARE(differ, 0);
        // Equal pixels only show that the page matches the engine's picture. Scanning it shows
        // that the picture holds a readable symbol with the right content, and that there is
        // exactly one.
        QCOMPARE(decode_code128(printed), QStringList{"70512389"});
    }

    // A queue that does not report its resolution: the configured one.
    void rasterFallsBackToConfiguredResolution() {
        set("yazici_teknolojisi", "normal");
        const int before = cups_.capturedJobs(kRawQueue).size();
        QVERIFY(printer_->print_label(make_record("70512389"), kRawQueue));
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
        QVERIFY(new_log().contains("[WARNING] Orvella: Native DPI detection failed, fallback: 203 ("));
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::loadFromData(read_all(cups_.capturedJobs(kRawQueue).last())));
        QVERIFY(doc);
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        // 45 mm at 203 dpi is 359.65 pixels. The page is expected to be 359 wide, so the fraction
        // is dropped and not rounded up, which gives 127.33 points.
        QVERIFY(qAbs(page->pageSizeF().width() - 359 * 72.0 / 203) < 0.01);
    }

    // The print worker calls from its own thread.
    void printsFromAWorkerThread() {
        const int before = cups_.capturedJobs(kRawQueue).size();
        bool ok = false;
        QThread* t = QThread::create([&] { ok = printer_->print_label(make_record("11223344")); });
        t->start();
        // The thread writes ok through a reference to this stack frame. wait() makes sure the
        // thread has finished and its write is visible before ok is read.
        QVERIFY(t->wait(30000));
        // QThread::create() leaves the object to the caller, and a QThread may be deleted only
        // once it has finished, so this stays after wait().
        delete t;
        QVERIFY(ok);
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
    }

    // A name that is not installed goes to the virtual printer.
    void unknownPrinterFallsBackToVirtual() {
        QVERIFY(printer_->print_label(make_record("70512389"), "Yok_Boyle_Yazici"));
        const QByteArray log = new_log();
        QVERIFY(log.contains("[WARNING] Orvella: UYARI: Yazıcı 'Yok_Boyle_Yazici' sistemde bulunamadı."));
        QVERIFY(log.contains("[INFO] Orvella: OTOMATİK GEÇİŞ: Varsayılan yazıcı kullanılıyor -> Sanal PDF Yazıcı (Test)"));
        const QStringList files = printed_files();
        QCOMPARE(files.size(), 2);  // zpl: the PDF and its side file
        // Both files share one stem, and the name order puts .pdf before .txt.
        QVERIFY(files[0].endsWith(".pdf") && files[1].endsWith(".txt"));
    }

    // The configured printer was uninstalled: the label still goes out, as a PDF.
    // A batch (no list check) and a raw document to it fail.
    void vanishedPrinter() {
        // Adding the queue and removing it again gives a name that cupsd accepted a moment ago,
        // not one it never knew.
        QVERIFY(!cups_.addCaptureQueue("Gone").isEmpty());
        QVERIFY(cups_.removeQueue("Gone"));
        set("yazici_adi", "Gone");
        // print_label() looks the name up in the printer list and switches to the virtual printer.
        // The batch and the seam calls below skip that lookup, so the same missing name reaches
        // the spooler and makes them fail.
        QVERIFY(printer_->print_label(make_record("70512389")));
        QVERIFY(new_log().contains("UYARI: Yazıcı 'Gone' sistemde bulunamadı."));
        QCOMPARE(printed_files().size(), 2);

        // The mark moves before each attempt because the messages are alike. Otherwise the line
        // from one call would satisfy the check for the next.
        mark_log();
        QVERIFY(!printer_->print_batch_labels({make_record("1"), make_record("2")}));
        QVERIFY(new_log().contains("[ERROR] Orvella: Raw Print Error: "));
        mark_log();
        QVERIFY(!Seam::send_raw(*printer_, "Gone", "^XA^XZ"));
        QVERIFY(new_log().contains("Raw Print Error: "));
        mark_log();
        // The content does not matter here. The image only has to be valid, so that the missing
        // queue is what makes the call fail.
        QImage img(10, 10, QImage::Format_Mono);
        img.fill(1);
        QVERIFY(!Seam::print_via_gdi(*printer_, "Gone", img));
        QVERIFY(new_log().contains("[ERROR] Orvella: GDI Print Error: "));
    }

    void batchWithRasterTechnologyIsRefused() {
        set("yazici_teknolojisi", "normal");
        const int before = cups_.capturedJobs(kRawQueue).size();
        QVERIFY(!printer_->print_batch_labels({make_record("1"), make_record("2")}));
        QVERIFY(new_log().contains(
            "[WARNING] Orvella: Toplu (Batch) yazdırma şu an sadece Native (ZPL, PPLB, TSPL) dillerinde destekleniyor."));
        // That nothing was sent can only be shown after the marker has come through, since a job
        // still on its way would be missed by a plain count. The marker gets out although "normal"
        // is configured, because it is sent raw.
        QCOMPARE(settled_jobs(kRawQueue).size(), before);
    }

    void emptyBatchIsFalse() { QVERIFY(!printer_->print_batch_labels({})); }

    void noPrinterSelected() {
        set("yazici_adi", "");
        // The single label stops at the check for an empty name with a warning. The batch below
        // has no such check and fails later, at the spooler, with the raw print error.
        QVERIFY(!printer_->print_label(make_record("1")));
        QVERIFY(new_log().contains("[WARNING] Orvella: Yazıcı seçilmedi."));
        mark_log();
        QVERIFY(!printer_->print_batch_labels({make_record("1")}));  // never the spooler's default printer
        QVERIFY(new_log().contains("Raw Print Error: "));
    }

    void unsupportedTechnology_data() {
        QTest::addColumn<QString>("tech");
        // The name is matched exactly, and an unknown one is an error. No default language is
        // chosen and the virtual printer does not step in.
        QTest::newRow("unknown") << "foo";
        QTest::newRow("names are case-sensitive") << "ZPL";
    }
    void unsupportedTechnology() {
        QFETCH(QString, tech);
        set("yazici_teknolojisi", tech.toStdString());
        QVERIFY(!printer_->print_label(make_record("1")));
        QVERIFY(new_log().contains(QStringLiteral("[ERROR] Orvella: Desteklenmeyen yazıcı teknolojisi: %1").arg(tech).toUtf8()));
    }

    // Sizes that are not numbers fail the print; nothing reaches the queue.
    void badDesignSizes_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("design");
        // These texts are valid JSON with a wrong value inside, so they fail the print. Text that
        // cannot be parsed at all is treated differently: a single label then prints the fallback
        // design, see brokenDesignText.
        QTest::newRow("zpl font size") << "zpl" << R"({"elements":[{"type":"text","value":"A","font_size_mm":"big"}]})";
        QTest::newRow("normal font size") << "normal" << R"({"elements":[{"type":"text","value":"A","font_size_mm":"big"}]})";
        QTest::newRow("normal label width") << "normal" << R"({"width_mm":"wide","elements":[]})";
        QTest::newRow("y not a number") << "tspl" << R"({"elements":[{"type":"text","value":"A","y":"top"}]})";
        QTest::newRow("bar height") << "pplb" << R"({"elements":[{"type":"barcode","value":"1","height_mm":"x"}]})";
    }
    void badDesignSizes() {
        QFETCH(QString, tech);
        QFETCH(QString, design);
        set("yazici_teknolojisi", tech.toStdString());
        use_design(design);
        const int before = cups_.capturedJobs(kRawQueue).size();
        // The error has to be caught inside print_label() and turned into false plus a log line
        // naming printer and language. An exception that got out would end the test here.
        QVERIFY(!printer_->print_label(make_record("1")));
        QVERIFY(new_log().contains(
            QStringLiteral("Kritik yazdırma hatası (Yazıcı: %1, Dil: %2)").arg(kRawQueue, tech).toUtf8()));
        QCOMPARE(settled_jobs(kRawQueue).size(), before);
    }

    // A brace text that is not JSON: single labels use the legacy design, a batch fails.
    void brokenDesignText() {
        // The opening brace makes the text look like a JSON design, but it does not parse.
        // legacyDesignText covers text without a brace.
        use_design("{ bu JSON değil");
        const int before = cups_.capturedJobs(kRawQueue).size();
        QVERIFY(printer_->print_label(make_record("70512389")));
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
        LanguageEngine* zpl = printer_->engines().language_engine("zpl");
        // The fallback design is built from the current settings by create_json_design(), then
        // sorted and rendered like any other, so the job can still be checked byte for byte.
        const QByteArray expected =
            zpl->render(printer_->engines().create_json_design(settings()).sorted_by_y(), zpl->enrich_mapping(make_record("70512389")), 203, settings());
        QCOMPARE(read_all(cups_.capturedJobs(kRawQueue).last()), expected);
        // The fallback is no silent replacement: the log names the profile.
        QVERIFY(new_log().contains("[Printer] Design profile 'TEST' cannot be read, the fallback design is printed:"));

        // The batch does not use the fallback and fails as a whole, while the virtual PDF below
        // follows the single label and succeeds.
        QVERIFY(!printer_->print_batch_labels({make_record("1"), make_record("2")}));
        QVERIFY(new_log().contains(QStringLiteral("Kritik TOPLU yazdırma hatası (Yazıcı: %1, Dil: zpl)").arg(kRawQueue).toUtf8()));
        QVERIFY(Seam::print_to_virtual_pdf(*printer_, make_record("70512389")));
    }

    // A design of more elements than a label can hold is refused: nothing is
    // drawn or sent (no fallback design either), and the log says why in
    // Turkish. The largest design allowed prints.
    void oversizedDesignIsRefused_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("prints");
        QTest::newRow("500 elements print") << 500 << true;
        QTest::newRow("501 elements are refused") << 501 << false;
    }
    void oversizedDesignIsRefused() {
        QFETCH(int, count);
        QFETCH(bool, prints);
        Json design = Json::parse(kDesign);
        Json& elements = design["elements"];
        // This is a copy and not a reference, because push_back() may move the array's elements
        // while it grows. The design starts with 4 elements, so 496 copies are added for the row
        // of 500 and 497 for the row of 501.
        const Json first = elements.at(1);  // the name
        while (elements.size() < std::size_t(count)) elements.push_back(first);
        while (elements.size() > std::size_t(count)) elements.erase(elements.size() - 1);
        use_design(QString::fromStdString(design.dump()));
        const int before = cups_.capturedJobs(kRawQueue).size();
        QCOMPARE(printer_->print_label(make_record("70512389")), prints);
        QCOMPARE(printer_->print_batch_labels({make_record("1"), make_record("2")}), prints);
        QCOMPARE(Seam::print_to_virtual_pdf(*printer_, make_record("70512389")), prints);
        if (prints) {
            // Two jobs are expected: one for the single label and one for the batch, whatever the
            // number of labels in it. The virtual PDF does not go through the queue.
            QVERIFY(cups_.waitForJobs(kRawQueue, before + 2));
            // The name in the record is AYŞE. It arrives as AYSE because the Turkish letter
            // conversion was switched on in initTestCase.
            QVERIFY(read_all(cups_.capturedJobs(kRawQueue).last()).count("^FDAYSE") >= 2);
            return;
        }
        QCOMPARE(settled_jobs(kRawQueue).size(), before);
        QVERIFY(printed_files().isEmpty());
        const QString log = QString::fromUtf8(new_log());
        QVERIFY2(log.contains("[Printer] 'TEST' tasarımı yazdırılmadı: Tasarım çok büyük: 500'den fazla öğe var; "
                              "bir etiket tasarımında en fazla 500 öğe olabilir."),
                 qPrintable(log));
        // An oversized design is refused outright, unlike an unreadable one, so the message about
        // the fallback must not appear.
        QVERIFY(!log.contains("fallback design is printed"));
    }

    // A profile text that is not JSON at all (a legacy design) prints the fallback design.
    void legacyDesignText() {
        use_design("^XA^FO50,50^FDX^FS^XZ");
        const int before = cups_.capturedJobs(kRawQueue).size();
        QVERIFY(printer_->print_label(make_record("70512389")));
        QVERIFY(cups_.waitForJobs(kRawQueue, before + 1));
        // The text of the legacy profile must not leak into the job. The field ^FDX^FS occurs only
        // there, so finding it would mean the raw profile text was sent.
        QVERIFY(!read_all(cups_.capturedJobs(kRawQueue).last()).contains("^FDX^FS"));
    }

    void designElementsSortedByY() {
        // The order is the one the printer itself hands out; nothing is sorted in the test. It
        // differs from the order in kDesign, where 19.18 comes first.
        const LabelDesign d = Seam::load_design(*printer_, false);
        QList<double> ys;
        for (const DesignElement& e : d.elements()) ys << e.number("y", 0);
        QCOMPARE(ys, (QList<double>{1.0, 4.0, 5.68, 19.18}));
    }

    // --- Virtual printer ---------------------------------------------------------

    void virtualFileStem_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("stem");
        QTest::newRow("barcode and page") << QByteArray(R"({"barcode":"70512389","page":1})") << "70512389_P1_134502";
        // The doubled backslash is a JSON escape for a single one. A slash or backslash becomes an
        // underscore without adding a hash mark, unlike the characters in the rows further down.
        QTest::newRow("slashes") << QByteArray(R"({"barcode":"12/34\\5","page":2})") << "12_34_5_P2_134502";
        // A missing barcode key gives the word test, while a key with an empty value stays empty,
        // as the next row shows. A missing page counts as 1.
        QTest::newRow("no barcode key") << QByteArray(R"({"page":3})") << "test_P3_134502";
        QTest::newRow("empty barcode stays empty") << QByteArray(R"({"barcode":""})") << "_P1_134502";
        QTest::newRow("no page") << QByteArray(R"({"barcode":"A"})") << "A_P1_134502";
        QTest::newRow("Turkish letters kept") << QByteArray(R"({"barcode":"ŞÇ-1","page":1})") << "ŞÇ-1_P1_134502";
        // The colon, the star and the question mark each become an underscore, so C:x*? turns into
        // C_x__. The hash of the original text follows after a tilde, because other barcodes could
        // be cleaned to the same letters.
        QTest::newRow("drive colon and wildcards marked")
            << QByteArray(R"({"barcode":"C:x*?","page":1})")
            << "C_x__~" + hash8("C:x*?") + "_P1_134502";
        QTest::newRow("leading dot marked") << QByteArray(R"({"barcode":".gizli","page":1})")
                                            << "_gizli~" + hash8(".gizli") + "_P1_134502";
        // The literal is split because a hex escape takes in as many hex digits as follow, and B
        // is one of them. Written in one piece, \x01B would be a single escape.
        QTest::newRow("control characters marked") << QByteArray(R"({"barcode":"A\u0001B","page":1})")
                                                   << "A_B~" + hash8("A\x01" "B") + "_P1_134502";
        // The page goes through the same cleaning as the barcode. In ../x the leading dot and the
        // slash become underscores and the second dot stays, giving _._x before the mark.
        QTest::newRow("page cleaned too") << QByteArray(R"({"barcode":"1","page":"../x"})")
                                          << "1_P_._x~" + hash8("../x") + "_134502";
    }
    void virtualFileStem() {
        QFETCH(QByteArray, record);
        QFETCH(QString, stem);
        QCOMPARE(Seam::virtual_file_stem(Json::parse(record.toStdString()), QTime(13, 45, 2)), stem);
    }

    // Barcodes that differ only where the cleaning changes them, a leading dot
    // and an over-long barcode: every label a visible file of its own, of a
    // length every file system takes.
    void everyLabelItsOwnVisibleFile() {
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", "zpl");
        // The two long barcodes share their first 299 characters and differ only in the last. A
        // name that was merely cut short would be the same for both.
        const std::string long_a = std::string(300, '7');
        const std::string long_b = std::string(299, '7') + "8";
        // A\x01B and A\x02B both clean to A_B, which is also a barcode in its own right, and C:1
        // and C*1 both clean to C_1. With the clock standing still, only the hash mark keeps these
        // names apart.
        const std::vector<std::string> barcodes = {"A\x01" "B", "A\x02" "B", "A_B", ".7051", long_a, long_b,
                                                   "C:1", "C*1"};
        for (const std::string& barcode : barcodes) QVERIFY(printer_->print_label(make_record(barcode)));
        const QStringList visible = QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files);
        const QStringList all = QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files | QDir::Hidden);
        QCOMPARE(visible.size(), int(barcodes.size()));
        // On Unix Qt treats a name with a leading dot as hidden. If both lists are equal, no label
        // was stored where a normal folder view would miss it.
        QCOMPARE(all, visible);
        for (const QString& f : all) {
            // Counted in UTF-8 bytes and not in characters, because common file systems limit a
            // name by its bytes.
            QVERIFY2(f.toUtf8().size() <= 120, qPrintable(f));
            QVERIFY2(!f.startsWith('.'), qPrintable(f));
            for (const QChar c : f) QVERIFY2(c.unicode() >= 0x20, qPrintable(f));
        }
        QCOMPARE(QDir(labels_dir()).entryList({"*.txt"}, QDir::Files | QDir::Hidden).size(), int(barcodes.size()));
    }

    // The same barcode and page twice within one second (a reprint, two
    // sources of one order): both labels are kept, neither overwrites the other.
    void sameSecondLabelsKeptApart() {
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", "zpl");
        QVERIFY(printer_->print_label(make_record("70519999")));
        const QStringList first = printed_files();
        QCOMPARE(first.size(), 2);  // the PDF and its ZPL text
        // The content is kept so that the check at the end can show the first PDF is untouched
        // after two more prints, not merely that a file of that name exists.
        const QByteArray first_pdf = read_all(QDir(labels_dir()).filePath(first.filter(".pdf").first()));
        QVERIFY(printer_->print_label(make_record("70519999")));
        QVERIFY(printer_->print_batch_labels({make_record("70519999")}));
        const QStringList pdfs = QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files, QDir::Name);
        // A taken name gets _2, then _3, after the time. The third file comes from the batch call,
        // so single labels and batches avoid each other's files too.
        QCOMPARE(pdfs, (QStringList{"70519999_P1_134502.pdf", "70519999_P1_134502_2.pdf", "70519999_P1_134502_3.pdf"}));
        QCOMPARE(QDir(labels_dir()).entryList({"*.txt"}, QDir::Files).size(), 3);
        QCOMPARE(read_all(QDir(labels_dir()).filePath(pdfs.first())), first_pdf);
        for (const QString& pdf : pdfs) QVERIFY(QFileInfo(QDir(labels_dir()).filePath(pdf)).size() > 0);
    }

    void virtualOrientation_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("orientation");
        QTest::newRow("auto wide") << "auto" << 45.0 << 25.0 << int(QPageLayout::Landscape);
        QTest::newRow("auto tall") << "auto" << 25.0 << 45.0 << int(QPageLayout::Portrait);
        // Automatic landscape needs a width greater than the height. Equal sides stay portrait.
        QTest::newRow("auto square") << "auto" << 30.0 << 30.0 << int(QPageLayout::Portrait);
        QTest::newRow("portrait") << "portrait" << 45.0 << 25.0 << int(QPageLayout::Portrait);
        QTest::newRow("landscape") << "landscape" << 25.0 << 45.0 << int(QPageLayout::Landscape);
    }
    void virtualOrientation() {
        QFETCH(QString, setting);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(int, orientation);
        QCOMPARE(int(Seam::virtual_orientation(setting, w, h)), orientation);
    }

    // The page is the label in millimetres whatever the orientation; Qt rounds it to whole points.
    void virtualPageSize_data() {
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        for (const char* o : {"portrait", "landscape", "auto"}) {
            // Both label shapes run under every setting, so a page whose sides were swapped by the
            // orientation would show up as 25 x 45 where 45 x 25 is expected.
            QTest::addRow("%s 45x25", o) << QString(o) << 45.0 << 25.0;
            QTest::addRow("%s 25x45", o) << QString(o) << 25.0 << 45.0;
        }
        QTest::newRow("auto 100x50") << "auto" << 100.0 << 50.0;
    }
    void virtualPageSize() {
        QFETCH(QString, orientation);
        QFETCH(double, w);
        QFETCH(double, h);
        set("yazici_yonlendirme", orientation.toStdString());
        set("etiket_genislik_mm", w);
        set("etiket_yukseklik_mm", h);
        QVERIFY(Seam::print_to_virtual_pdf(*printer_, make_record("70512389")));
        const QStringList pdfs = QDir(labels_dir()).entryList({"*.pdf"});
        QCOMPARE(pdfs.size(), 1);
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QDir(labels_dir()).filePath(pdfs[0])));
        QVERIFY(doc);
        QCOMPARE(doc->numPages(), 1);
        QCOMPARE(doc->info("Creator"), QStringLiteral("Orvella Virtual Printer"));
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        const QSizeF mm = page->pageSizeF() * (25.4 / 72.0);
        // One point is 25.4 / 72 = 0.353 mm, so the limit allows an error of one whole point. A
        // width of 45 mm is 127.56 points; a page of 128 points measures 45.16 mm and passes.
        QVERIFY2(qAbs(mm.width() - w) < 0.36 && qAbs(mm.height() - h) < 0.36,
                 qPrintable(QString("page %1 x %2 mm").arg(mm.width()).arg(mm.height())));
    }

    // File names, the side file per technology, and the record as it came.
    void virtualSideFile_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<bool>("sideFile");
        QTest::newRow("zpl") << "zpl" << true;
        QTest::newRow("tspl") << "tspl" << true;
        QTest::newRow("pplb") << "pplb" << true;
        // ezpl is a printer language and prints raw like the others, but the virtual printer
        // writes no side file for it.
        QTest::newRow("ezpl") << "ezpl" << false;
        QTest::newRow("normal") << "normal" << false;
    }
    void virtualSideFile() {
        QFETCH(QString, tech);
        QFETCH(bool, sideFile);
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", tech.toStdString());
        set("turkce_karakter_donusumu", false);
        const LabelRecord record = make_record("70512389");
        QVERIFY(printer_->print_label(record));
        LanguageEngine* engine = printer_->engines().language_engine(tech.toStdString());
        // Rendered from the plain record, without enrich_mapping(), and while the letter
        // conversion is still off. The setting is switched back on right after this line, so the
        // call cannot move further down.
        const QByteArray expected_side = sideFile ? engine->render(sorted_design(), record, 203, settings()) : QByteArray();
        set("turkce_karakter_donusumu", true);
        const QStringList files = printed_files();
        QCOMPARE(files.size(), sideFile ? 2 : 1);
        const QString stem = "70512389_P1_134502";  // the time of day from the printer's clock
        QCOMPARE(files[0], stem + ".pdf");
        // The laboratory name as it came, not shortened.
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(QDir(labels_dir()).filePath(files[0])));
        QVERIFY(doc);
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        // An empty rectangle asks poppler for the text of the whole page. Finding the names this
        // way also shows that the PDF holds real text with its Turkish letters, not just a
        // picture.
        QVERIFY2(page->text(QRectF()).contains("Merkez Laboratuvarı"), qPrintable(page->text(QRectF())));
        QVERIFY(page->text(QRectF()).contains("AYŞE YILMAZ"));
        const QByteArray log = new_log();
        if (sideFile) {
            QCOMPARE(files[1], stem + ".txt");
            const QByteArray side = read_all(QDir(labels_dir()).filePath(files[1]));
            QCOMPARE(side, expected_side);
            QVERIFY(side.contains("Laboratuvar"));
            QVERIFY(log.contains(QStringLiteral("[INFO] Orvella: [Sanal Yazıcı] Native kod (%1) başarıyla kaydedildi: %2.txt")
                                     .arg(tech.toUpper(), stem)
                                     .toUtf8()));
        } else if (tech == "normal") {
            QVERIFY(log.contains("[DEBUG] Orvella: [Sanal Yazıcı] Grafik modu (NORMAL) için .txt çıktısı henüz desteklenmiyor."));
        } else {
            // Raster mode logs that it has no text output, while ezpl passes over the side file
            // without any message from the virtual printer.
            QVERIFY(!log.contains("[Sanal Yazıcı]"));
        }
    }

    // Every technology's virtual PDF carries the real symbol of the record's
    // barcode: rasterised at 300 dpi, it scans as that barcode.
    void virtualPdfBarcodeScans_data() {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("barcode");
        for (const char* tech : {"normal", "zpl", "tspl", "pplb", "ezpl"}) {
            QTest::addRow("%s digits", tech) << QString(tech) << "70512389";
            // The slash is replaced in the file name but has to survive in the symbol, so this
            // barcode fails if the cleaned name is ever used for drawing.
            QTest::addRow("%s mixed", tech) << QString(tech) << "K7-2039/A";
        }
    }
    void virtualPdfBarcodeScans() {
        QFETCH(QString, tech);
        QFETCH(QString, barcode);
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", tech.toStdString());
        QVERIFY(printer_->print_label(make_record(barcode.toStdString())));
        const QStringList pdfs = QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        // The PDF goes through a separate renderer and then a decoder, so the test does not depend
        // on the engine's own idea of what it drew.
        const QImage page = rasterise_with_pdftoppm(QDir(labels_dir()).filePath(pdfs[0]), 300);
        QVERIFY(!page.isNull());
        QCOMPARE(decode_code128(page), QStringList{barcode});
    }

    // The virtual printer draws a barcode's bars and number where the chosen
    // printer language prints them: its PDF, rasterised at the printer's
    // resolution, compared with each engine's output, for designs with and
    // without align and width_mm.
    void virtualPdfBarcodeWhereThePrinterPutsIt_data() {
        barcode_positions::add_rows();
    }
    void virtualPdfBarcodeWhereThePrinterPutsIt() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, element);
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", tech.toStdString());
        set("yazici_dpi", 203);
        set("etiket_genislik_mm", 45.0);
        set("etiket_yukseklik_mm", 25.0);
        // The element of the row is wrapped into a whole design and stored as the active profile,
        // so the print takes the normal path through the settings.
        use_design(QString::fromStdString(barcode_positions::design_of(element.constData()).json().dump()));
        QVERIFY(printer_->print_label(make_record(barcode_positions::kBarcode)));
        const QStringList pdfs = QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        // Rasterised at the same 203 dpi as the setting, so one pixel of the page stands for one
        // printer dot and positions can be compared directly.
        const QImage page = rasterise_with_pdftoppm(QDir(labels_dir()).filePath(pdfs[0]), 203);
        QVERIFY(!page.isNull());
        // compare() returns an empty text for a match and otherwise the reason, which becomes the
        // message of the failed check.
        const QString why = barcode_positions::compare(tech, element.constData(), page, 1.0);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A side file that cannot be written does not stop the PDF.
    void virtualSideFileFailureKeepsPdf() {
        set("yazici_teknolojisi", "zpl");
        // Folders where the side files of the next seconds would go.
        // A folder where the side file would go.
        QDir(labels_dir()).mkpath(".");
        // The name is computed with the printer's own stem rule and the fixed clock time, so the
        // folder sits exactly where the side file would be opened for writing.
        QVERIFY(QDir(labels_dir()).mkdir(Seam::virtual_file_stem(make_record("70512389"), kPrintTime.time()) + ".txt"));
        QVERIFY(Seam::print_to_virtual_pdf(*printer_, make_record("70512389")));
        QVERIFY(new_log().contains("[WARNING] Orvella: [Sanal Yazıcı] Native kod oluşturulamadı: "));
        QCOMPARE(QDir(labels_dir()).entryList({"*.pdf"}, QDir::Files).size(), 1);
        // clear_printed() does not remove folders. Left in place, this one would block the side
        // file of later tests that print the same barcode and page.
        for (const QString& d : QDir(labels_dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) QDir(labels_dir()).rmdir(d);
    }

    void virtualBatchSavesEachLabel() {
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        set("yazici_teknolojisi", "ezpl");
        // With ezpl there are no side files, so two labels give exactly two files and the names
        // can be checked by index.
        QVERIFY(printer_->print_batch_labels({make_record("111", 1), make_record("222", 2)}));
        QVERIFY(new_log().contains("[INFO] Orvella: [Printer] BATCH Mode (VIRTUAL): Saving 2 labels as individual PDFs."));
        const QStringList files = printed_files();
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0].startsWith("111_P1_") && files[1].startsWith("222_P2_"));
    }

    // The printed-labels folder cannot be made: false, logged, nothing claimed.
    void unwritablePrintedLabelsFolder() {
        // rmdir() removes only an empty folder, so the files have to go first. Otherwise the
        // folder would remain and the file below could not take its place.
        clear_printed();
        QDir().rmdir(labels_dir());
        QFile blocker(labels_dir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
        blocker.close();
        set("yazici_adi", LabelPrinter::VIRTUAL_PRINTER.toStdString());
        QVERIFY(!printer_->print_label(make_record("70512389")));
        QVERIFY(new_log().contains("[ERROR] Orvella: Virtual Print Error: "));
        QVERIFY(!printer_->print_batch_labels({make_record("1"), make_record("2")}));
        QFile::remove(labels_dir());
    }

    // A design the renderer cannot paint leaves no half-written PDF behind.
    void failedVirtualPrintLeavesNoPdf() {
        // The text is valid JSON and passes the parser. The bad x value is noticed only when the
        // element is drawn, at a point where the output may already have been started.
        use_design(R"({"elements":[{"type":"text","value":"A","x":"left"}]})");
        set("yazici_teknolojisi", "ezpl");
        QVERIFY(!Seam::print_to_virtual_pdf(*printer_, make_record("70512389")));
        QVERIFY(new_log().contains("Virtual Print Error: "));
        QVERIFY(printed_files().isEmpty());
    }

    void badResolutionSetting() {
        set("yazici_dpi", "yüksek");
        // The setting is text that is not a number. It fails the print and is not replaced by a
        // default, both on the queue path and in the virtual PDF below.
        QVERIFY(!printer_->print_label(make_record("1")));
        QVERIFY(new_log().contains("Kritik yazdırma hatası"));
        mark_log();
        QVERIFY(!Seam::print_to_virtual_pdf(*printer_, make_record("1")));
        QVERIFY(new_log().contains("Virtual Print Error: "));
        set("yazici_dpi", "203");
    }

    // Last: with the spooler gone nothing is reported as printed.
    void cupsDown() {
        cups_.stop();
        QVERIFY(!printer_->print_label(make_record("70512389")));
        // A printer list that cannot be read is not the same as a printer that is missing from it.
        // Here the label fails, whereas vanishedPrinter expects the switch to the virtual printer,
        // so no PDF may appear in the folder.
        QVERIFY(new_log().contains(QStringLiteral("[ERROR] Orvella: [Printer] Yazıcı listesi alınamadı, '%1' yazıcısına yazdırılamadı: ").arg(kRawQueue).toUtf8()));
        QVERIFY(printed_files().isEmpty());
        mark_log();
        QVERIFY(!printer_->print_batch_labels({make_record("1"), make_record("2")}));
        QVERIFY(new_log().contains("Raw Print Error: "));
        // The virtual printer does not come from the spooler, so it is still listed and still
        // prints when cupsd is gone.
        QCOMPARE(printer_->get_printers(), QStringList{LabelPrinter::VIRTUAL_PRINTER});
        // The virtual printer still works.
        QVERIFY(printer_->print_label(make_record("70512389"), LabelPrinter::VIRTUAL_PRINTER));
    }
};

// Supplies main() with the Qt application object that font and text drawing need. The moc include
// below belongs to it, since the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(PrinterTest)
#include "test_printer.moc"
