/*
 * Drives generated PDFs through parser, queue and printer, then checks the emitted signals, the
 * log text and the printed output. The services are rebuilt around a new environment for each test
 * and taken down with the queue first and the environment last. Whole-job tests mostly go through
 * runJob(), which queues one file, keeps the event loop turning until the job is over and returns
 * what the signals carried; tests of ordering and stopping drive the queue directly. Page
 * selection is tested without a queue, and the command-line tests judge exit code and output text.
 * Settings are changed on the shared config before a job is queued.
 */
#include "cups_sandbox.h"
#include "cli_runner.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"

#include "core/pdf/pdf_parser.h"
#include "core/queue/print_worker.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_queue_manager.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Lets a QVariant hold the vector, which the data tables need for their page-list columns and
// QFETCH.
Q_DECLARE_METATYPE(std::vector<int>)

// The print queue over real PDFs, printing to the virtual printer and to a
// throwaway cupsd's raw queue.
class QueueTest : public QObject {
    Q_OBJECT

    struct Outcome {
        // In order of arrival; colors grows in step with it, so equal indexes belong to the same
        // status update.
        QStringList statuses;
        QList<QVariant> colors;
        QStringList job_errors;
        QString page_info;
        QString print_time;
        bool success = false;
        QStringList errors;
        bool silent = false;
        // Stays -1 when no result was delivered, which keeps that case apart from a job that ended
        // with 0 labels.
        int count = -1;
    };

    // Members are destroyed from the last to the first, so even without cleanup() the queue goes
    // before the services it uses and the environment goes last.
    std::unique_ptr<TestEnvironment> env_;
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<PDFParser> parser_;
    std::unique_ptr<PrintQueueManager> queue_;

    // Writes the pages into the test's environment and returns the full path. A failed write
    // aborts the whole run through qFatal, since the checks that follow would mean nothing without
    // the input.
    QString pdf(const QString& name, const QList<QStringList>& pages) const {
        const QString path = env_->path(name);
        if (!writeLabelPdf(path, pages)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Reads the folder anew on each call. Names begin with barcode and page, as in 70510001_P1_,
    // so sorting by name gives barcode order, not printing order.
    QStringList printedPdfs() const {
        return QDir(config_->printed_labels_path()).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    }
    static QString logText() { return read_log(); }

    // Threads of this process (Linux): a job thread must be gone once its job ended.
    static int threadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    // Runs one job to its end (result delivered and thread ended).
    Outcome runJob(const QString& path, std::optional<QString> override = std::nullopt, bool silent = false) {
        Outcome o;
        // This lambda and the next one write into the local o by reference, so both connections
        // must be cut before the function returns; a later signal would write into a dead object.
        auto c1 = connect(queue_.get(), &PrintQueueManager::row_status_updated, this,
                          [&](const QString&, const QString& s, const QVariant& c) {
                              o.statuses << s;
                              o.colors << c;
                          });
        auto c2 = connect(queue_.get(), &PrintQueueManager::job_error, this, [&](const QString& m) { o.job_errors << m; });
        // Created before the job is added, so the result cannot slip past the spy.
        QSignalSpy finished(queue_.get(), &PrintQueueManager::job_finished);
        queue_->add_job(path, 7, std::move(override), silent);
        // Both conditions are needed: the result arrives while the job still counts as running, so
        // waiting for the signal alone would return too early. A timeout only warns; the Outcome
        // then keeps its defaults, with success false and count -1.
        if (!QTest::qWaitFor([&] { return finished.count() == 1 && !queue_->is_running(); }, 60000))
            qWarning("job did not end");
        disconnect(c1);
        disconnect(c2);
        if (finished.count() == 1) {
            // Argument 0 is the file name, which the caller already knows; the indexes below
            // follow the parameter order of job_finished.
            const auto args = finished.at(0);
            o.page_info = args.at(1).toString();
            o.print_time = args.at(2).toString();
            o.success = args.at(3).toBool();
            o.errors = args.at(4).toStringList();
            o.silent = args.at(5).toBool();
            o.count = args.at(6).toInt();
        }
        return o;
    }

private slots:
    // Qt Test calls this before each test function and again before each row of a data table, so
    // no queue or service object is carried from one case to the next.
    void init() {
        env_ = std::make_unique<TestEnvironment>();
        AppLogger::reset_for_tests();
        config_ = std::make_shared<ConfigManager>();
        // The printer gets a plain pointer to the config, so the config has to outlive it.
        printer_ = std::make_shared<LabelPrinter>(config_.get());
        parser_ = std::make_shared<PDFParser>();
        // Keeps the test of an unreadable file short, as that one goes through all five read
        // attempts.
        parser_->set_retry_delay_ms(20);
        queue_ = std::make_unique<PrintQueueManager>(parser_, printer_, config_);
        // Shortens the wait a worker makes at its start. Tests that must catch a job while it
        // waits set a longer value.
        queue_->set_worker_wait_ms(20);
    }
    // Releases users before what they use: the queue, then the printer ahead of the config it
    // points to, and the environment at the end. Resetting a pointer that a test has already
    // emptied does nothing.
    void cleanup() {
        queue_.reset();
        printer_.reset();
        parser_.reset();
        config_.reset();
        AppLogger::reset_for_tests();
        env_.reset();
    }

    // --- page selection, a pure function ----------------------------------

    void pageRange_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<std::vector<int>>("pages");  // of pages 1..10
        QTest::newRow("1-3,5") << "1-3,5" << std::vector<int>{1, 2, 3, 5};
        // A malformed part ends the reading: earlier parts stay, later ones are dropped and page 1
        // is added. Here 2 is kept, x stops the reading and adds 1, and 4 is not reached, which
        // leaves 1 and 2.
        QTest::newRow("2,x,4") << "2,x,4" << std::vector<int>{1, 2};
        // A reversed range is well formed but covers no page, so the fallback to page 1 does not
        // apply.
        QTest::newRow("3-1") << "3-1" << std::vector<int>{};
        QTest::newRow("blanks") << " 2 , 4 - 5 " << std::vector<int>{2, 4, 5};
        // An empty part counts as malformed, so 3 is lost.
        QTest::newRow("empty part") << "1,,3" << std::vector<int>{1};
        QTest::newRow("two dashes") << "4,1-2-3,6" << std::vector<int>{1, 4};
        // With no number before the dash the part is malformed, leaving just the fallback page.
        QTest::newRow("negative") << "-3" << std::vector<int>{1};
        QTest::newRow("letters") << "a" << std::vector<int>{1};
        QTest::newRow("kept before the bad part") << "6-8,x,9" << std::vector<int>{1, 6, 7, 8};
        // Zero is a valid number outside the document: it selects nothing and does not bring in
        // page 1.
        QTest::newRow("zero") << "0" << std::vector<int>{};
        // The range is cut to the pages asked for, 1 to 10, so only 9 and 10 remain of it.
        QTest::newRow("huge") << "9-2000000000" << std::vector<int>{9, 10};
        // Too large for an int, yet still taken as a number beyond the last page and not as a
        // malformed part; otherwise page 1 would show up.
        QTest::newRow("beyond int") << "99999999999" << std::vector<int>{};
        // The comma leaves an empty last part, which adds page 1 to the 2 already read.
        QTest::newRow("trailing comma") << "2," << std::vector<int>{1, 2};
        // A sign makes the part malformed, so the result is page 1 and not page 2.
        QTest::newRow("sign") << "+2" << std::vector<int>{1};
    }
    void pageRange() {
        QFETCH(QString, range);
        QFETCH(std::vector<int>, pages);
        QCOMPARE(PageRange::parse(range).pages_between(1, 10), pages);
    }

    void selectPages_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<std::vector<int>>("selected");
        QTest::addColumn<QString>("pageInfo");
        // The range text is filled in on purpose: this mode must ignore it.
        QTest::newRow("all") << "all" << "3" << 4 << std::vector<int>{1, 2, 3, 4} << QString::fromUtf8("Tamamı");
        QTest::newRow("first") << "first" << "" << 4 << std::vector<int>{1} << "1. Sayfa";
        QTest::newRow("range 1-3,5 of 6") << "range" << "1-3,5" << 6 << std::vector<int>{1, 2, 3, 5} << "1-3,5";
        // Page info repeats the range as typed, even though the malformed part changed what is
        // selected.
        QTest::newRow("range 2,x,4") << "range" << "2,x,4" << 6 << std::vector<int>{1, 2} << "2,x,4";
        QTest::newRow("range 3-1") << "range" << "3-1" << 6 << std::vector<int>{} << "3-1";
        // A page past the end selects nothing; there is no fallback to the first page here.
        QTest::newRow("range 7 of 3") << "range" << "7" << 3 << std::vector<int>{} << "7";
        // An empty range acts like the first-page mode, and page info says so too.
        QTest::newRow("empty range") << "range" << "" << 3 << std::vector<int>{1} << "1. Sayfa";
        // An unknown mode also falls back to the first page and ignores the range.
        QTest::newRow("other mode") << "odd" << "2" << 3 << std::vector<int>{1} << "1. Sayfa";
        // The result follows the order of the records, not that of the range text, so 3,1 gives 1
        // and then 3.
        QTest::newRow("record order kept") << "range" << "3,1" << 3 << std::vector<int>{1, 3} << "3,1";
    }
    void selectPages() {
        QFETCH(QString, mode);
        QFETCH(QString, range);
        QFETCH(int, pageCount);
        QFETCH(std::vector<int>, selected);
        QFETCH(QString, pageInfo);
        LabelRecords records;
        // Each record carries its page number, so the selected records can be turned back into a
        // page list for the comparison.
        for (int p = 1; p <= pageCount; ++p) records.push_back(LabelRecord{{"page", p}, {"barcode", "x"}});
        const PageSelection s = select_pages(records, mode, range);
        std::vector<int> got;
        for (const auto& r : s.records) got.push_back(r["page"].get<int>());
        QCOMPARE(got, selected);
        QCOMPARE(s.page_info, pageInfo);
    }

    void pageLimitMarkerIsPageOne() {
        // The marker has no page field, so selecting it with range 1 shows that it is treated as
        // page 1. Were it dropped, the job would end as an empty selection and not as a failed
        // page.
        const LabelRecords marker{LabelRecord{{"error", "PAGE_LIMIT_EXCEEDED"}}};
        QCOMPARE(select_pages(marker, "range", "1").records.size(), size_t(1));
        QCOMPARE(select_pages(marker, "first", "").records.size(), size_t(1));
    }

    // --- whole jobs ---------------------------------------------------------

    void firstPageToTheVirtualPrinter() {
        // No mode, range or override is set, so this also pins the defaults: one label out of
        // three pages, on the virtual printer.
        const QString f = pdf("one.pdf", labelPages(3));
        const Outcome o = runJob(f, std::nullopt, true);
        QVERIFY(o.success);
        QCOMPARE(o.count, 1);
        QCOMPARE(o.page_info, "1. Sayfa");
        QVERIFY(o.errors.isEmpty());
        QVERIFY(o.silent);
        QVERIFY(QDateTime::fromString(o.print_time, "dd.MM.yyyy HH:mm:ss").isValid());
        // In the reading status the numbers are attempt and attempt limit; in the printing status
        // they are label and total.
        QCOMPARE(o.statuses, QStringList({QString::fromUtf8("Başlatılıyor..."), "Okunuyor (1/5)",
                                          QString::fromUtf8("Yazdırılıyor (1/1)")}));
        QCOMPARE(printedPdfs().size(), 1);
        QVERIFY(printedPdfs().first().startsWith("70510001_P1_"));
    }

    void twoFilesPrintOneAfterTheOther() {
        QVERIFY(runJob(pdf("warm.pdf", labelPages(1, "W", "w", "9051"))).success);
        // Taken after a warm-up job, so threads that the first job may start and leave in place
        // are part of the baseline and do not look like a leak.
        const int threads = threadCount();
        const QString a = pdf("a.pdf", labelPages(2, "A", "a"));
        const QString b = pdf("b.pdf", labelPages(2, "B", "b", "8051"));
        QStringList order;
        connect(queue_.get(), &PrintQueueManager::job_started, this, [&](const QString& f, int) { order << "start " + f; });
        connect(queue_.get(), &PrintQueueManager::job_finished, this,
                [&](const QString& f, const QString&, const QString&, bool ok, const QStringList&, bool, int) {
                    order << QString("end %1 %2").arg(f).arg(ok);
                    QVERIFY(queue_->is_running());  // delivered while the job's thread still counts as running
                });
        QSignalSpy lengths(queue_.get(), &PrintQueueManager::queue_length_changed);
        queue_->add_job(a, 0, QString("all"), false);
        queue_->add_job(b, 1, QString("all"), false);
        // The first job left the queue as soon as it was added, so only the second one is waiting.
        QCOMPARE(queue_->queue_length(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(order.size() == 4 && !queue_->is_running(), 60000);
        QCOMPARE(order, QStringList({"start a.pdf", "end a.pdf 1", "start b.pdf", "end b.pdf 1"}));
        // One label from the warm-up and two from each file; the differing barcode prefixes keep
        // their file names apart.
        QCOMPARE(printedPdfs().size(), 5);
        QTRY_COMPARE(threadCount(), threads);  // no job thread left behind
        QList<int> l;
        for (const auto& args : lengths) l << args.at(0).toInt();
        // Adding a gives 1 and starting it 0; b then waits as 1 until a has ended and its own
        // start brings the length back to 0.
        QCOMPARE(l, QList<int>({1, 0, 1, 0}));
        QVERIFY(logText().contains("[Queue] All jobs finished."));
    }

    void rangesOnSixPages_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("printedPages");
        QTest::newRow("1-3,5") << "1-3,5" << QStringList({"P1", "P2", "P3", "P5"});
        QTest::newRow("2,x,4") << "2,x,4" << QStringList({"P1", "P2"});
    }
    void rangesOnSixPages() {
        QFETCH(QString, range);
        QFETCH(QStringList, printedPages);
        // The last argument false keeps the value in memory without saving it; the queue sees it
        // because it shares this config object.
        config_->set("yazdirma_sayfalari_modu", "range", false);
        config_->set("yazdirma_sayfa_araligi", range.toStdString(), false);
        const Outcome o = runJob(pdf("six.pdf", labelPages(6)));
        QVERIFY(o.success);
        QCOMPARE(o.count, printedPages.size());
        QCOMPARE(o.page_info, range);
        QStringList got;
        // Takes the second part between underscores, so 70510001_P1_ followed by the rest yields
        // P1.
        for (const QString& name : printedPdfs()) got << name.section('_', 1, 1);
        got.sort();
        QCOMPARE(got, printedPages);
        QVERIFY(logText().contains(QString("[Worker] %1 pages selected for printing based on mode 'range' and range '%2'.")
                                       .arg(printedPages.size())
                                       .arg(range)));
    }

    void rangeThatSelectsNothing() {
        config_->set("yazdirma_sayfalari_modu", "range", false);
        config_->set("yazdirma_sayfa_araligi", "3-1", false);
        const Outcome o = runJob(pdf("six.pdf", labelPages(6)));
        QVERIFY(!o.success);
        QCOMPARE(o.count, 0);
        // select_pages() itself would report 3-1 here, but a job whose selection is empty delivers
        // an empty page info.
        QCOMPARE(o.page_info, "");
        QCOMPARE(o.statuses.last(), "Hata: Filtre");
        QCOMPARE(o.colors.last().value<QColor>(), QColor(255, 230, 230));
        QVERIFY(printedPdfs().isEmpty());
    }

    void overrideAllIgnoresTheRange() {
        config_->set("yazdirma_sayfalari_modu", "range", false);
        config_->set("yazdirma_sayfa_araligi", "2", false);
        // The override wins over both settings; with the stored range this job would print page 2
        // alone.
        const Outcome o = runJob(pdf("three.pdf", labelPages(3)), QString("all"));
        QCOMPARE(o.count, 3);
        QCOMPARE(o.page_info, QString::fromUtf8("Tamamı"));
    }

    void pageWithoutBarcodeIsSkipped() {
        QList<QStringList> pages = labelPages(3);
        pages[1] = QStringList({"AYSE TEST", "25.03.2026"});  // no barcode line
        const Outcome o = runJob(pdf("gap.pdf", pages), QString("all"));
        // A skipped page is listed as an error but does not fail the job, as the other two labels
        // were printed.
        QVERIFY(o.success);
        QCOMPARE(o.count, 2);
        QCOMPARE(o.errors, QStringList({"P2"}));
        QVERIFY(logText().contains("[Worker] Skipping Page 2: No Barcode found."));
        QVERIFY(logText().contains("[Worker] Printing finished for gap.pdf. Success: 2/3. Errors: ['P2']"));
    }

    void fileThatNeverYieldsRecords() {
        const QString bad = env_->path("bad.pdf");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a PDF");
        f.close();
        const Outcome o = runJob(bad);
        QVERIFY(!o.success);
        QCOMPARE(o.count, 0);
        // The error list names pages, and no page was ever read; the failure is reported through
        // job_error instead.
        QVERIFY(o.errors.isEmpty());
        QCOMPARE(o.job_errors, QStringList({QString::fromUtf8("PDF dosyası okunamadı: bad.pdf")}));
        // Skips the starting status at index 0 and expects all five attempts in order.
        QCOMPARE(o.statuses.mid(1, 5), QStringList({"Okunuyor (1/5)", "Okunuyor (2/5)", "Okunuyor (3/5)",
                                                    "Okunuyor (4/5)", "Okunuyor (5/5)"}));
        QCOMPARE(o.statuses.last(), "Hata: Veri Yok");
        QCOMPARE(o.colors.last().value<QColor>(), QColor(255, 230, 230));
        // The queue goes on with the next job.
        QVERIFY(runJob(pdf("ok.pdf", labelPages(1))).success);
    }

    void vanishedFileAndTheNextJob() {
        const QString gone = pdf("gone.pdf", labelPages(1));
        QSignalSpy finished(queue_.get(), &PrintQueueManager::job_finished);
        queue_->add_job(gone, 0);
        QVERIFY(QFile::remove(gone));  // gone before the worker reads it
        queue_->add_job(pdf("next.pdf", labelPages(1, "N", "n", "6051")), 1);
        // Waits for both results, which shows that the failed first job does not hold up the
        // second.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2 && !queue_->is_running(), 60000);
        QCOMPARE(finished.at(0).at(0).toString(), "gone.pdf");
        QCOMPARE(finished.at(0).at(3).toBool(), false);
        QCOMPARE(finished.at(1).at(0).toString(), "next.pdf");
        QCOMPARE(finished.at(1).at(3).toBool(), true);
        QVERIFY(logText().contains("Skipping: File does not exist:"));
    }

    void pageLimitMarkerFailsAsOnePage() {
        const Outcome o = runJob(pdf("big.pdf", labelPages(31)));
        QVERIFY(!o.success);
        // The parser hands over one marker record for the whole file. It has no page number, hence
        // the question mark in place of one.
        QCOMPARE(o.errors, QStringList({"P?"}));
        QCOMPARE(o.statuses.last(), QString::fromUtf8("Yazdırma Başarısız"));
    }

    void nativeLanguageGoesAsOneBatchToCups() {
        CupsSandbox cups;
        // Without a cupsd on the machine the test is skipped, not failed.
        if (!cups.start()) QSKIP(qPrintable("no cupsd: " + cups.reason()));
        cups.addCaptureQueue("label_raw");
        config_->set("yazici_adi", "label_raw", false);
        // With this printer language the selected labels are sent together as one document.
        config_->set("yazici_teknolojisi", "tspl", false);
        const Outcome o = runJob(pdf("three.pdf", labelPages(3)), QString("all"));
        QVERIFY(o.success);
        QCOMPARE(o.count, 3);
        QVERIFY(o.statuses.contains(QString::fromUtf8("Toplu Yazdırılıyor (3)")));

        // A single selected page goes on its own, also to the raw queue. The
        // queue hands its jobs to the device in order, so once this one is
        // captured every document of the batch before it is captured too.
        const Outcome one = runJob(pdf("single.pdf", labelPages(2, "TEK HASTA", "s", "6051")));
        QCOMPARE(one.count, 1);
        const auto singleCaptured = [&] {
            const QStringList jobs = cups.capturedJobs("label_raw");
            // Looks for the barcode of the single page, since the mere presence of a newest job
            // could still mean the batch.
            return !jobs.isEmpty() && read_all(jobs.last()).contains("60510001");
        };
        QTRY_VERIFY_WITH_TIMEOUT(singleCaptured(), 20000);
        const QStringList jobs = cups.capturedJobs("label_raw");
        QCOMPARE(jobs.size(), 2);  // one document for the three labels, one for the single page
        const QByteArray batch = read_all(jobs.first());
        // Each label ends up with one PRINT command, so the count equals the number of labels in
        // the document.
        QCOMPARE(batch.count("PRINT"), 3);
        QVERIFY(batch.contains("70510001") && batch.contains("70510002") && batch.contains("70510003"));
        const QByteArray single = read_all(jobs.last());
        QCOMPARE(single.count("PRINT"), 1);
        // Page 2 of single.pdf was not selected, so its barcode must not reach the device.
        QVERIFY(!single.contains("60510002"));

        // A batch that cannot be delivered.
        config_->set("yazici_adi", "no_such_queue", false);
        const Outcome failed = runJob(pdf("three.pdf", labelPages(3)), QString("all"));
        QVERIFY(!failed.success);
        QCOMPARE(failed.count, 0);
        // The batch succeeds or fails as a whole: one entry stands for all three labels and none
        // is counted as printed.
        QCOMPARE(failed.errors, QStringList({"Batch_Failed"}));
        QVERIFY(logText().contains("[Worker] Batch Print FAILED."));
    }

    void stopWhileAJobWaits() {
        QVERIFY(runJob(pdf("warm.pdf", labelPages(1))).success);
        const int threads = threadCount();
        // A full minute also proves that stop() interrupts the wait: the checks below pass long
        // before it could run out.
        queue_->set_worker_wait_ms(60000);  // the job sits in its first wait
        QSignalSpy started(queue_.get(), &PrintQueueManager::job_started);
        QSignalSpy finished(queue_.get(), &PrintQueueManager::job_finished);
        queue_->add_job(pdf("w1.pdf", labelPages(1)), 0);
        queue_->add_job(pdf("w2.pdf", labelPages(1)), 1);
        // Makes sure the worker is really running before stop() is called, so that a live job gets
        // cancelled and not one that has yet to begin.
        QTRY_VERIFY(logText().contains("[Worker] Thread started for: w1.pdf"));
        queue_->stop();
        QVERIFY(!queue_->is_running());
        QCOMPARE(queue_->queue_length(), 0);
        QVERIFY(logText().contains("[Queue] Stopping active thread for shutdown."));
        QVERIFY(logText().contains("[Worker] Job cancelled for shutdown: w1.pdf"));
        // That message belongs to the case where the thread outlasts the stop waits; here it must
        // end within them.
        QVERIFY(!logText().contains("left to finish on its own"));
        QCOMPARE(printedPdfs().size(), 1);  // the warm-up only
        QTRY_COMPARE(threadCount(), threads);
        // The queue can take jobs again. Reports of the stopped job would have
        // been posted before this job began, so they would show by its end.
        queue_->set_worker_wait_ms(20);
        QVERIFY(runJob(pdf("w3.pdf", labelPages(1, "UC", "w3", "3051"))).success);
        QCOMPARE(started.count(), 2);  // w1 and w3: the waiting w2 never started
        QCOMPARE(started.at(0).at(0).toString(), QString("w1.pdf"));
        QCOMPARE(started.at(1).at(0).toString(), QString("w3.pdf"));
        QCOMPARE(finished.count(), 1);  // nothing from the stopped w1
        QCOMPARE(finished.at(0).at(0).toString(), QString("w3.pdf"));
        QCOMPARE(printedPdfs().size(), 2);
    }

    void threadStillBusyAfterTheWaitsIsLetGo() {
        // Waits far shorter than the worker's slice: the thread is still running
        // when stop() gives up, and must end and clean up on its own.
        const int threads = threadCount();
        queue_->set_worker_wait_ms(400);
        // With 1 ms for each wait against a worker wait of 400 ms, stop() runs out of patience
        // while the thread is alive.
        queue_->set_stop_waits_ms(1, 1);
        QSignalSpy finished(queue_.get(), &PrintQueueManager::job_finished);
        queue_->add_job(pdf("slow.pdf", labelPages(1)), 0);
        QTRY_VERIFY(logText().contains("[Worker] Thread started for: slow.pdf"));
        queue_->stop();
        // The queue counts as idle at once, although the thread it let go may still be running.
        QVERIFY(!queue_->is_running());
        // Polled, because stop() returned without waiting for the worker to notice the
        // cancellation.
        QTRY_VERIFY(logText().contains("[Worker] Job cancelled for shutdown: slow.pdf"));
        // At most the baseline, not exactly: no warm-up job ran here, and other threads of the
        // process may end meanwhile.
        QTRY_VERIFY(threadCount() <= threads);  // it ended by itself, its reports all sent
        // A later job's result comes after anything the let-go job sent.
        queue_->set_worker_wait_ms(20);
        QVERIFY(runJob(pdf("after.pdf", labelPages(1))).success);
        QCOMPARE(finished.count(), 1);  // the let-go job's reports no longer reach the queue
        QCOMPARE(finished.at(0).at(0).toString(), QString("after.pdf"));
    }

    // --- orvella-cli print ------------------------------------------------

    void cliPrintsToTheVirtualPrinter() {
        const QString f = pdf("cli.pdf", labelPages(3));
        const CliResult r = run_cli({"print", f, "--pages", "1-2"});
        QVERIFY(r.finished);
        const QString out = r.out_text();
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(out.contains("Sayfa: 1-2\n"), qPrintable(out));
        QVERIFY(out.contains(QString::fromUtf8("Başarılı: evet\n")));
        QVERIFY(out.contains(QString::fromUtf8("Basılan etiket: 2\n")));
        QVERIFY(out.contains("Hatalar: -\n"));
        // The command's labels land in the folder that this test's own config names, so both work
        // in the same environment.
        QCOMPARE(printedPdfs().size(), 2);
    }

    void cliPrintsToACupsRawQueue() {
        CupsSandbox cups;
        if (!cups.start()) QSKIP(qPrintable("no cupsd: " + cups.reason()));
        cups.addCaptureQueue("cli_raw");
        // Leaving out the last argument writes the setting to disk, unlike the in-memory changes
        // in the queue tests.
        config_->set("yazici_teknolojisi", "zpl");  // saved: the command reads config.json
        const QString f = pdf("cli.pdf", labelPages(2));
        const CliResult r = run_cli({"print", f, "--printer", "cli_raw", "--pages", "all"});
        QVERIFY(r.finished);
        const QString out = r.out_text();
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(out.contains(QString::fromUtf8("Basılan etiket: 2\n")), qPrintable(out));
        QVERIFY(cups.waitForJobs("cli_raw", 1));
        // Every ZPL label opens with ^XA, so two of them in the one captured job mean both labels
        // went out together.
        QCOMPARE(read_all(cups.capturedJobs("cli_raw").first()).count("^XA"), 2);
        // --printer stays in memory only.
        ConfigManager reread;
        // A newly built config shows what is on disk: still the virtual printer, not cli_raw.
        QCOMPARE(reread.get_text("yazici_adi"), QString::fromUtf8("Sanal PDF Yazıcı (Test)"));
    }

    void cliFailsWhenNothingPrinted() {
        // The only page has a name but no barcode, so it is skipped and nothing is left to print.
        QList<QStringList> pages{QStringList({"ONLY NAME"})};
        const QString f = pdf("nobarcode.pdf", pages);
        const CliResult r = run_cli({"print", f});
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 1);
        const QString out = r.out_text();
        QVERIFY(out.contains(QString::fromUtf8("Başarılı: hayır\n")));
        QVERIFY(out.contains("Hatalar: P1\n"));
        QVERIFY(out.contains(QString::fromUtf8("Basılan etiket: 0\n")));
        const CliResult missing = run_cli({"print", env_->path("missing.pdf")});
        QVERIFY(missing.finished);
        QCOMPARE(missing.exit_code, 1);
        const CliResult noFile = run_cli({"print"});
        QVERIFY(noFile.finished);
        // A missing argument gives 2, while a file that is absent or prints nothing gives 1, so
        // callers can tell wrong usage from a failed print.
        QCOMPARE(noFile.exit_code, 2);
    }

    void sharedServicesOutliveTheQueue() {
        // A job let go at stop() keeps parser, printer and store alive.
        std::weak_ptr<ConfigManager> weak = config_;
        queue_->set_worker_wait_ms(300);
        queue_->set_stop_waits_ms(1, 1);
        queue_->add_job(pdf("late.pdf", labelPages(1)), 0);
        QTRY_VERIFY(logText().contains("[Worker] Thread started for: late.pdf"));
        queue_->stop();
        // The test drops the queue and all its own references while the job thread may still be
        // running; from here on only that job can keep the services alive.
        queue_.reset();
        printer_.reset();
        parser_.reset();
        config_.reset();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);  // released once the thread ended
    }
};

// Supplies main() with the application object and event loop that queued signals need. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(QueueTest)
#include "test_queue.moc"
