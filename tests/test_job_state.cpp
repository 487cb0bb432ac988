// The printer's own word on each delivered job, against a throwaway cupsd
// whose backends complete, fail, stop the queue or cancel the job: the
// spooler query, the follower, the intake's row state and counters, and the
// exit code of `orvella-cli print`.
#include "cli_runner.h"
#include "cups_sandbox.h"
#include "label_pdf.h"
#include "silent_spooler.h"
#include "sample_record.h"
#include "test_env.h"
#include "test_files.h"

#include "core/intake/intake_service.h"
#include "core/printing/job_follower.h"
#include "core/printing/job_state.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "platform/spooler.h"
#include "utils/config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(PrinterJobState)
Q_DECLARE_METATYPE(PrinterFault)

namespace {

struct QueueKind {
    const char* name;
    const char* scheme;
    const char* body;
    const char* policy;
};

// Backends, each with a queue of its own (a stopped queue stays stopped).
const QueueKind kQueues[] = {
    {"Tamam", "okbackend", "exit 0", "stop-printer"},
    // Paper out: the backend says why, then gives up on the job.
    {"KagitYok", "paperout", "echo 'STATE: +media-empty-error' >&2\necho 'ERROR: Out of paper' >&2\nexit 1",
     "abort-job"},
    // The cover is open: the backend stops the queue; the job waits on it.
    {"KapakAcik", "coveropen", "echo 'STATE: +cover-open-error' >&2\nexit 4", "stop-printer"},
    // The device cancels the job.
    {"Iptal", "cancelling", "exit 5", "stop-printer"},
    // A device without a standard reason fails and the queue stops.
    {"Bilinmeyen", "oddfail", "echo 'INFO: Printhead too hot' >&2\nexit 1", "stop-printer"},
    // Slow: still printing when the follow time is over.
    {"Yavas", "slowdevice", "sleep 30\nexit 0", "stop-printer"},
};

const char* const kZplDesign = R"({"width_mm": 45, "height_mm": 25, "elements": [
  {"type": "barcode", "x": 2, "y": 2, "value": "{barcode}", "height_mm": 10, "module_width": 2, "width_mm": 41}]})";

}  // namespace

class JobStateTest : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    CupsSandbox cups_;
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<LabelPrinter> printer_;

    // Sends one ZPL label to `queue`; its spooler jobs.
    SpoolerJobs send_label(const char* queue) {
        SpoolerJobs jobs;
        if (!printer_->print_label(sample_label_record("70512389"), QString::fromLatin1(queue), &jobs)) return {};
        return jobs;
    }

private slots:
    void initTestCase() {
        if (!cups_.start()) QFAIL(qPrintable("cupsd: " + cups_.reason()));
        for (const QueueKind& q : kQueues)
            QVERIFY(cups_.addScriptedQueue(q.name, q.scheme, q.body, q.policy));
        config_ = std::make_shared<ConfigManager>();
        QVERIFY(config_->save_profile_file("TEST", kZplDesign));
        config_->set("aktif_tasarim_profili", "TEST", false);
        config_->set("yazici_teknolojisi", "zpl", false);
        config_->set("http_sunucu_aktif", false, false);
        config_->set("acilista_guncelleme_denetle", false, false);
        config_->save_config();
        printer_ = std::make_shared<LabelPrinter>(config_.get());
    }

    // Standard reasons, whatever their severity suffix, map to Turkish words.
    void fault_words_data() {
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<PrinterFault>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("paper out") << QStringList{"media-empty-error"} << PrinterFault::MediaEmpty << "Kağıt bitti";
        QTest::newRow("paper out report") << QStringList{"media-empty-report"} << PrinterFault::MediaEmpty
                                          << "Kağıt bitti";
        QTest::newRow("jam") << QStringList{"media-jam-error"} << PrinterFault::MediaJam << "Kağıt sıkıştı";
        QTest::newRow("offline") << QStringList{"offline-report"} << PrinterFault::Offline << "Yazıcı çevrim dışı";
        QTest::newRow("cover") << QStringList{"cover-open-error"} << PrinterFault::CoverOpen << "Kapak açık";
        QTest::newRow("door") << QStringList{"door-open-warning"} << PrinterFault::CoverOpen << "Kapak açık";
        QTest::newRow("ribbon") << QStringList{"marker-supply-empty-error"} << PrinterFault::MarkerEmpty
                                << "Şerit veya toner bitti";
        // A paused queue that is also out of paper is out of paper.
        QTest::newRow("paused and empty") << QStringList{"paused", "media-empty-error"} << PrinterFault::MediaEmpty
                                          << "Kağıt bitti";
        QTest::newRow("unknown") << QStringList{"com.vendor-overheat-error"} << PrinterFault::None << "";
        QTest::newRow("job keywords") << QStringList{"job-canceled-at-device"} << PrinterFault::None << "";
        QTest::newRow("no reason") << QStringList{} << PrinterFault::None << "";
    }
    void fault_words() {
        QFETCH(QStringList, reasons);
        QFETCH(PrinterFault, fault);
        QFETCH(QString, text);
        std::vector<std::string> keywords;
        for (const QString& r : reasons) keywords.push_back(r.toStdString());
        QCOMPARE(fault_of(keywords), fault);
        QCOMPARE(fault_text(fault), text);
    }

    // A job that ended badly is a failure; its words name the state when no standard reason maps.
    void outcome_words_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("message");
        QTest::addColumn<PrinterJobState>("state");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QString>("text");
        using P = platform::JobPhase;
        QTest::newRow("completed") << int(P::Completed) << QStringList{} << "" << PrinterJobState::Completed << false
                                   << "Yazdırıldı";
        QTest::newRow("gone") << int(P::Gone) << QStringList{} << "" << PrinterJobState::Completed << false
                              << "Yazdırıldı";
        QTest::newRow("printing") << int(P::Processing) << QStringList{} << "" << PrinterJobState::Following << false
                                  << "Yazıcıda";
        QTest::newRow("stopped, paper") << int(P::Stopped) << QStringList{"media-empty-error"} << "Out of paper"
                                        << PrinterJobState::Stopped << true << "Kağıt bitti";
        QTest::newRow("held") << int(P::Held) << QStringList{"job-hold-until-specified"} << ""
                              << PrinterJobState::Held << true << "İş bekletmede";
        QTest::newRow("canceled") << int(P::Canceled) << QStringList{"job-canceled-at-device"} << ""
                                  << PrinterJobState::Canceled << true << "İş iptal edildi";
        QTest::newRow("vendor condition") << int(P::Stopped) << QStringList{"com.vendor-hot-error"} << "Printhead hot"
                                          << PrinterJobState::Stopped << true << "Yazıcı durdu (Printhead hot)";
        QTest::newRow("aborted, own words") << int(P::Aborted) << QStringList{"aborted-by-system"} << "Printhead hot"
                                            << PrinterJobState::Aborted << true
                                            << "Yazıcı işi tamamlayamadı (Printhead hot)";
    }
    void outcome_words() {
        QFETCH(int, phase);
        QFETCH(QStringList, reasons);
        QFETCH(QString, message);
        QFETCH(PrinterJobState, state);
        QFETCH(bool, failure);
        QFETCH(QString, text);
        platform::JobStatus status;
        status.ok = true;
        status.phase = platform::JobPhase(phase);
        for (const QString& r : reasons) status.reasons.push_back(r.toStdString());
        status.message = message.toStdString();
        const PrinterJobOutcome outcome = outcome_of(status, 7);
        QCOMPARE(outcome.state, state);
        QCOMPARE(outcome.is_failure(), failure);
        QCOMPARE(outcome_text(outcome), text);
    }

    // The real spooler: each backend's ending reaches the follower as the printer said it.
    void follows_real_jobs_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<PrinterJobState>("state");
        QTest::addColumn<PrinterFault>("fault");
        QTest::newRow("completes") << "Tamam" << PrinterJobState::Completed << PrinterFault::None;
        QTest::newRow("paper out, job aborted") << "KagitYok" << PrinterJobState::Aborted << PrinterFault::MediaEmpty;
        QTest::newRow("cover open, queue stopped") << "KapakAcik" << PrinterJobState::Stopped << PrinterFault::CoverOpen;
        QTest::newRow("cancelled at the device") << "Iptal" << PrinterJobState::Canceled << PrinterFault::None;
        // The spooler marks a queue it stopped for a device failure as paused.
        QTest::newRow("unknown reason, queue stopped") << "Bilinmeyen" << PrinterJobState::Stopped << PrinterFault::Paused;
    }
    void follows_real_jobs() {
        QFETCH(QString, queue);
        QFETCH(PrinterJobState, state);
        QFETCH(PrinterFault, fault);
        const SpoolerJobs jobs = send_label(qPrintable(queue));
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().printer, queue);
        QVERIFY(jobs.first().job_id > 0);

        JobFollower follower;
        follower.set_poll_interval_ms(50);
        QSignalSpy settled(&follower, &JobFollower::settled);
        const quint64 ticket = follower.follow(QStringLiteral("etiket.pdf"), jobs, 20000);
        QVERIFY(settled.wait(20000));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(settled.first().at(0).value<quint64>(), ticket);
        QCOMPARE(settled.first().at(1).toString(), QStringLiteral("etiket.pdf"));
        const auto outcome = settled.first().at(2).value<PrinterJobOutcome>();
        QCOMPARE(outcome.state, state);
        QCOMPARE(outcome.fault, fault);
        QCOMPARE(outcome.job_id, jobs.first().job_id);
    }

    // A job still printing when the follow time is over is not called a failure.
    void slow_job_is_unconfirmed() {
        const SpoolerJobs jobs = send_label("Yavas");
        QCOMPARE(jobs.size(), 1);
        JobFollower follower;
        follower.set_poll_interval_ms(20);
        QSignalSpy settled(&follower, &JobFollower::settled);
        follower.follow(QStringLiteral("yavas.pdf"), jobs, 300);
        QVERIFY(settled.wait(10000));
        const auto outcome = settled.first().at(2).value<PrinterJobOutcome>();
        QCOMPARE(outcome.state, PrinterJobState::Unconfirmed);
        QVERIFY(!outcome.is_failure());
    }

    // A print system that takes the connection and never answers: a follow
    // time still settles on time, and the follower's end does not wait for
    // the spooler's answer. (libcups reads CUPS_SERVER once per thread: the
    // follower's thread is new.)
    void silent_spooler_settles_on_time() {
        SilentSpooler spooler(env_.path(QStringLiteral("sessiz-takip.sock")));
        QVERIFY(spooler.ok());
        const QByteArray server = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", spooler.path().toUtf8());
        auto restore = qScopeGuard([&] { qputenv("CUPS_SERVER", server); });
        const SpoolerJobs jobs{SpoolerJob{QStringLiteral("Yavas"), 4242, QString()}};

        auto follower = std::make_unique<JobFollower>();
        follower->set_poll_interval_ms(20);
        QSignalSpy settled(follower.get(), &JobFollower::settled);
        QElapsedTimer clock;
        clock.start();
        follower->follow(QStringLiteral("sessiz.pdf"), jobs, 1500);
        QVERIFY(settled.wait(30000));
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 1400 && took < 1500 + 2000, qPrintable(QString::number(took)));
        QCOMPARE(settled.first().at(2).value<PrinterJobOutcome>().state, PrinterJobState::Unconfirmed);
        QVERIFY(spooler.has_caller());

        // Ending a follower while it waits for an answer (a spooler of its own,
        // to see the question arrive).
        SilentSpooler second(env_.path(QStringLiteral("sessiz-son.sock")));
        QVERIFY(second.ok());
        qputenv("CUPS_SERVER", second.path().toUtf8());
        follower = std::make_unique<JobFollower>();
        follower->follow(QStringLiteral("ikinci.pdf"), jobs, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(second.has_caller(), 10000);
        clock.restart();
        follower.reset();
        // A few quarter-second checks of libcups, not the minutes it waits by itself.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    // Every spooler call has a time limit and gives the real reason; a
    // printer's stop switch ends a call in progress.
    void silent_spooler_calls_end() {
        SilentSpooler spooler(env_.path(QStringLiteral("sessiz-cagri.sock")));
        QVERIFY(spooler.ok());
        const QByteArray server = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", spooler.path().toUtf8());
        auto restore = qScopeGuard([&] { qputenv("CUPS_SERVER", server); });

        std::string error;
        qint64 took = 0;
        std::thread([&] {
            QElapsedTimer clock;
            clock.start();
            platform::SpoolerCall call;
            call.timeout_ms = 700;
            platform::local_printers(&error, call);
            took = clock.elapsed();
        }).join();
        // libcups asks the time limit every quarter second, once per request it tries.
        QVERIFY2(took >= 650 && took < 700 + 3000, qPrintable(QString::number(took)));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("the print system did not answer within 1 s"));

        // A print waiting on the spooler, given up by the printer's stop switch.
        LabelPrinter printer(config_.get());
        bool printed = true;
        std::thread job([&] { printed = printer.print_label(sample_label_record("70512389"), QStringLiteral("Yavas")); });
        QTRY_VERIFY_WITH_TIMEOUT(spooler.has_caller(), 10000);
        QElapsedTimer clock;
        clock.start();
        printer.abandon_spooler_calls();
        job.join();
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!printed);
        const QString log = read_log();
        QVERIFY(log.contains(QStringLiteral("[Printer] Yazıcı listesi alınamadı, 'Yavas' yazıcısına yazdırılamadı: "
                                            "the spooler call was abandoned (the program is stopping)")));
        QVERIFY(!log.contains(QStringLiteral("yazdırılamadı: Success")));
    }

    // A job held in the spooler did not come out: a failure, in its own words.
    void held_job_is_a_failure() {
        // The slow device is busy with the first job, so the second one waits and can be held.
        QCOMPARE(send_label("Yavas").size(), 1);
        const SpoolerJobs jobs = send_label("Yavas");
        QCOMPARE(jobs.size(), 1);
        QProcess lp;
        lp.start("lp", {"-i", QStringLiteral("Yavas-%1").arg(jobs.first().job_id), "-H", "hold"});
        QVERIFY(lp.waitForFinished(10000));
        QCOMPARE(lp.exitCode(), 0);
        JobFollower follower;
        follower.set_poll_interval_ms(20);
        QSignalSpy settled(&follower, &JobFollower::settled);
        follower.follow(QStringLiteral("bekleyen.pdf"), jobs, 20000);
        QVERIFY(settled.wait(20000));
        const auto outcome = settled.first().at(2).value<PrinterJobOutcome>();
        QCOMPARE(outcome.state, PrinterJobState::Held);
        QVERIFY(outcome.is_failure());
        QCOMPARE(outcome_text(outcome), QStringLiteral("İş bekletmede"));
    }

    // The virtual printer makes no spooler job: its delivery is complete at once.
    void no_spooler_job_completes_at_once() {
        SpoolerJobs jobs;
        QVERIFY(printer_->print_label(sample_label_record("70512389"), LabelPrinter::VIRTUAL_PRINTER, &jobs));
        QVERIFY(jobs.isEmpty());
        JobFollower follower;
        QSignalSpy settled(&follower, &JobFollower::settled);
        follower.follow(QStringLiteral("sanal.pdf"), jobs, 60000);
        QVERIFY(settled.wait(5000));
        QCOMPARE(settled.first().at(2).value<PrinterJobOutcome>().state, PrinterJobState::Completed);
    }

    // The intake: a failed job turns the row into the printer's failure, counts
    // a failed print instead of a printed one, and is offered again; a
    // completed one stays printed.
    void intake_row_follows_the_printer_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("status");
        QTest::newRow("completed") << "Tamam" << false << "Yazdırıldı";
        QTest::newRow("paper out") << "KagitYok" << true << "Yazıcı Hatası: Kağıt bitti";
        QTest::newRow("virtual printer") << LabelPrinter::VIRTUAL_PRINTER << false << "Yazdırıldı";
    }
    void intake_row_follows_the_printer() {
        QFETCH(QString, queue);
        QFETCH(bool, fails);
        QFETCH(QString, status);
        const QString watch = env_.path("watch-" + QString::number(qHash(queue)));
        QVERIFY(QDir().mkpath(watch));
        const QString pdf = QDir(watch).filePath("etiket-" + QString::number(qHash(queue)) + ".pdf");
        QVERIFY(writeLabelPdf(pdf, {labelLines("AYŞE TEST", "70519001", queue)}));

        config_->set("izlenen_klasor", watch.toStdString(), false);
        config_->set("yazici_adi", queue.toStdString(), false);
        config_->set("yazici_is_takip_saniye", 30, false);
        for (const char* key : {"istatistik_yazdirilan_is", "istatistik_yazdirilan_etiket", "istatistik_hatali_baski"})
            config_->set(key, 0, false);
        config_->save_config();
        auto parser = std::make_shared<PDFParser>();
        StandaloneManager standalone(parser.get(), config_.get());
        IntakeService service(config_, printer_, parser, &standalone);
        service.print_queue()->set_worker_wait_ms(10);
        service.job_follower()->set_poll_interval_ms(50);
        QSignalSpy loaded(&service, &IntakeService::initial_load_finished);
        service.load_initial_files();
        QVERIFY(loaded.wait(20000));
        const QString name = QFileInfo(pdf).fileName();
        QVERIFY(service.file(name));

        QSignalSpy settled(&service, &IntakeService::printer_job_settled);
        QCOMPARE(service.process_and_print(pdf), IntakeService::PrintRequest::Queued);
        QVERIFY(settled.wait(30000));
        QCOMPARE(settled.first().at(0).toString(), name);
        QCOMPARE(settled.first().at(1).value<PrinterJobOutcome>().is_failure(), fails);
        const IntakeFile* file = service.file(name);
        QVERIFY(file);
        QCOMPARE(status_text(*file), status);
        QCOMPARE(file->state, fails ? FileState::PrinterFailed : FileState::Printed);
        QVERIFY(file->printable);  // offered for (re)printing either way
        QCOMPARE(service.counters().failed_prints, fails ? 1LL : 0LL);
        QCOMPARE(service.counters().jobs_printed, fails ? 0LL : 1LL);
        QCOMPARE(service.counters().labels_printed, fails ? 0LL : 1LL);
        // A label that did not come out is not remembered as printed.
        QCOMPARE(config_->is_processed(name), !fails);
        QCOMPARE(service.followed_job_count(), 0);
    }

    // Following a job holds neither the queue nor the window: the next job
    // prints while the printer is still busy with the first.
    void following_does_not_hold_the_queue() {
        const QString watch = env_.path("watch-slow");
        QVERIFY(QDir().mkpath(watch));
        for (const char* name : {"bir.pdf", "iki.pdf"})
            QVERIFY(writeLabelPdf(QDir(watch).filePath(name), {labelLines("AYŞE TEST", "70519003", name)}));
        config_->set("izlenen_klasor", watch.toStdString(), false);
        config_->set("yazici_adi", "Yavas", false);
        config_->set("yazici_is_takip_saniye", 600, false);
        config_->save_config();
        auto parser = std::make_shared<PDFParser>();
        StandaloneManager standalone(parser.get(), config_.get());
        IntakeService service(config_, printer_, parser, &standalone);
        service.print_queue()->set_worker_wait_ms(10);
        QSignalSpy loaded(&service, &IntakeService::initial_load_finished);
        service.load_initial_files();
        QVERIFY(loaded.wait(20000));
        QSignalSpy done(&service, &IntakeService::job_done);
        QSignalSpy settled(&service, &IntakeService::printer_job_settled);
        QCOMPARE(service.process_and_print(QDir(watch).filePath("bir.pdf")), IntakeService::PrintRequest::Queued);
        QCOMPARE(service.process_and_print(QDir(watch).filePath("iki.pdf")), IntakeService::PrintRequest::Queued);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
        // Both jobs are delivered and printed as far as the program knows; the printer has not finished either.
        QCOMPARE(service.followed_job_count(), 2);
        QCOMPARE(settled.count(), 0);
        QCOMPARE(service.file("bir.pdf")->state, FileState::Printed);
        QCOMPARE(service.file("iki.pdf")->state, FileState::Printed);
    }

    // The command line waits for the printer's word and fails with it.
    void cli_reports_the_final_state_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("words");
        QTest::newRow("completed") << "Tamam" << 0 << "Yazıcı durumu: Yazdırıldı (completed)";
        QTest::newRow("paper out") << "KagitYok" << 3 << "Yazıcı durumu: Kağıt bitti (aborted)";
    }
    void cli_reports_the_final_state() {
        QFETCH(QString, queue);
        QFETCH(int, exit_code);
        QFETCH(QString, words);
        const QString pdf = env_.path("cli-" + queue + ".pdf");
        QVERIFY(writeLabelPdf(pdf, {labelLines("AYŞE TEST", "70519002", queue)}));
        config_->set("yazici_is_takip_saniye", 30, false);
        config_->save_config();
        const CliResult run = run_cli({"print", pdf, "--printer", queue}, 60000);
        QVERIFY2(run.finished && !run.crashed, run.err.constData());
        QVERIFY2(run.out_text().contains(words), qPrintable(run.out_text() + run.err_text()));
        QCOMPARE(run.exit_code, exit_code);
    }
};

QTEST_MAIN(JobStateTest)
#include "test_job_state.moc"
