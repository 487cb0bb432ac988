// The print journal on its own (a real file in a private data folder), and the
// print queue keeping its jobs in it while printing to the virtual printer.
#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_journal.h"
#include "core/queue/print_queue_manager.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"
#include "utils/config.h"
#include "utils/logger.h"

class PrintJournalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env_;

    QString journal_path() const { return QDir(env_->dataDir()).filePath(PrintJournal::file_name()); }
    QString file(const QString& name) const { return env_->path(QStringLiteral("watch/") + name); }

    static QStringList names(const std::vector<PrintJournal::Job>& jobs) {
        QStringList out;
        for (const auto& job : jobs) out << job.name();
        return out;
    }

private slots:
    void init() {
        env_ = std::make_unique<TestEnvironment>();
        AppLogger::reset_for_tests();
    }
    void cleanup() {
        AppLogger::reset_for_tests();
        env_.reset();
    }

    // What one run leaves open is what the next run finds, in the order it was
    // accepted; a job that was waiting in the queue waits again, one that was
    // being handed to the spooler keeps that stage, an ended one is gone.
    void open_jobs_outlive_the_run() {
        quint64 a, b, c, d;
        {
            PrintJournal journal(env_->dataDir());
            QVERIFY(journal.open());
            a = journal.accept(file("a.pdf"), true);
            b = journal.accept(file("b.pdf"), false, QStringLiteral("all"));
            c = journal.accept(file("c.pdf"), true);
            d = journal.accept(file("d.pdf"), true);
            journal.mark_queued(a);
            journal.mark_sent(a);
            journal.mark_queued(b);
            journal.mark_queued(c);
            journal.end(c, QStringLiteral("printed"));
        }
        PrintJournal next(env_->dataDir());
        QVERIFY(next.open());
        const auto left = next.take_left_open();
        QCOMPARE(names(left), (QStringList{"a.pdf", "b.pdf", "d.pdf"}));
        QCOMPARE(left[0].id, a);
        QCOMPARE(left[0].stage, PrintJournal::Stage::Sent);
        QVERIFY(left[0].sent_at.isValid());
        QCOMPARE(left[1].id, b);
        QCOMPARE(left[1].stage, PrintJournal::Stage::Accepted);
        QCOMPARE(left[1].page_mode, QStringLiteral("all"));
        QCOMPARE(left[1].silent, false);
        QVERIFY(left[1].queued_at.isValid());
        QCOMPARE(left[2].id, d);
        // The job waiting for the queue is the one a new print of that file takes.
        QCOMPARE(next.accept(file("b.pdf"), false, QStringLiteral("all")), b);
        // New jobs never take an old number.
        QVERIFY(next.accept(file("e.pdf"), true) > d);
    }

    // A file that has just come in (an upload, then its folder event) is one job
    // whatever its stage, so it is never printed twice.
    void a_file_taken_in_twice_is_one_job() {
        PrintJournal journal(env_->dataDir());
        QVERIFY(journal.open());
        const quint64 id = journal.take_in(file("u.pdf"));
        QCOMPARE(journal.take_in(file("u.pdf")), id);
        journal.mark_queued(id);
        QCOMPARE(journal.take_in(file("u.pdf")), id);
        QCOMPARE(journal.waiting_job(file("u.pdf")), quint64(0));
        journal.end(id, QStringLiteral("printed"));
        QVERIFY(journal.take_in(file("u.pdf")) != id);
    }

    // A power cut tears the last line, or a disk error garbles one: that line is
    // skipped with a warning, every other one counts, and the file is whole again
    // for the lines that follow.
    void damaged_lines_are_skipped_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<bool>("at_end");
        QTest::newRow("torn last line") << QByteArray("{\"job\":9,\"stage\":\"accepted\",\"at\":\"2026-12-1") << true;
        QTest::newRow("torn last line that parses") << QByteArray("{\"job\":KEPT,\"stage\":\"ended\"}") << true;
        QTest::newRow("zeros of a power cut") << QByteArray(64, '\0') << true;
        QTest::newRow("garbled line in the middle") << QByteArray("\x01\x02{{not json") << false;
        QTest::newRow("unknown stage") << QByteArray("{\"job\":9,\"stage\":\"lost\"}") << false;
    }
    void damaged_lines_are_skipped() {
        QFETCH(QByteArray, damage);
        QFETCH(bool, at_end);
        quint64 kept;
        {
            PrintJournal journal(env_->dataDir());
            QVERIFY(journal.open());
            kept = journal.accept(file("kalan.pdf"), true);
            journal.mark_queued(kept);
        }
        damage.replace("KEPT", QByteArray::number(kept));
        QByteArray bytes = read_all(journal_path());
        QVERIFY(bytes.endsWith('\n'));
        bytes +=
            at_end ? damage : damage + '\n' + "{\"job\":" + QByteArray::number(kept) + ",\"stage\":\"queued\"}" + '\n';
        QVERIFY(write_all(journal_path(), bytes));

        {
            PrintJournal journal(env_->dataDir());
            QVERIFY(journal.open());
            QCOMPARE(names(journal.take_left_open()), QStringList{"kalan.pdf"});
            QVERIFY(read_log().contains(QStringLiteral("satırı okunamadı")));
            // Appending after the damage must not glue a new line onto it.
            journal.accept(file("yeni.pdf"), true);
        }
        PrintJournal again(env_->dataDir());
        QVERIFY(again.open());
        QCOMPARE(names(again.take_left_open()), (QStringList{"kalan.pdf", "yeni.pdf"}));
    }

    // Ended jobs do not pile up: the file is written anew with the open ones.
    void the_file_stays_small() {
        PrintJournal journal(env_->dataDir());
        QVERIFY(journal.open());
        const quint64 open_one = journal.accept(file("bekleyen.pdf"), true);
        quint64 last = 0;
        // Four lines a job: the file is written anew twice on the way.
        for (int i = 0; i < PrintJournal::COMPACT_AFTER_LINES / 2 + 1; ++i) {
            last = journal.accept(file(QStringLiteral("e%1.pdf").arg(i)), true);
            journal.mark_queued(last);
            journal.mark_sent(last);
            journal.end(last, QStringLiteral("printed"));
        }
        const int lines = read_all(journal_path()).count('\n');
        QVERIFY2(lines <= PrintJournal::COMPACT_AFTER_LINES + 8, qPrintable(QString::number(lines)));
        PrintJournal next(env_->dataDir());
        QVERIFY(next.open());
        const auto left = next.take_left_open();
        QCOMPARE(names(left), QStringList{"bekleyen.pdf"});
        QCOMPARE(left.front().id, open_one);
        QVERIFY(next.take_left_open().empty());  // given out once
        QVERIFY(next.accept(file("sonra.pdf"), true) > last);
    }

    // The queue keeps its jobs there: a printed job ends, the stage "sent" is on
    // the disk before the label reaches the printer, and jobs still waiting at
    // a stop stay for the next start.
    void the_queue_keeps_its_jobs() {
        auto config = std::make_shared<ConfigManager>();
        config->set("yazici_adi", "Sanal PDF Yazıcı (Test)", false);
        config->set("yazici_teknolojisi", "normal", false);
        auto printer = std::make_shared<LabelPrinter>(config.get());
        auto parser = std::make_shared<PDFParser>();
        auto journal = std::make_shared<PrintJournal>(env_->dataDir());
        QVERIFY(journal->open());
        QStringList paths;
        QVERIFY(QDir().mkpath(env_->path(QStringLiteral("watch"))));
        for (int i = 0; i < 3; ++i) {
            paths << file(QStringLiteral("k%1.pdf").arg(i));
            QVERIFY(writeLabelPdf(
                paths.last(),
                {labelLines(QStringLiteral("AYŞE TEST"), QStringLiteral("7060000%1").arg(i), QStringLiteral("Lab"))}));
        }
        {
            PrintQueueManager queue(parser, printer, config);
            queue.set_journal(journal);
            queue.set_worker_wait_ms(20);
            QSignalSpy finished(&queue, &PrintQueueManager::job_finished);
            QSignalSpy started(&queue, &PrintQueueManager::job_started);
            queue.add_job(paths[0], -1, std::nullopt, true);
            QVERIFY(finished.wait(30000));
            QVERIFY(finished.at(0).at(3).toBool());
            QVERIFY(journal->open_jobs().empty());
            const QString text = QString::fromUtf8(read_all(journal_path()));
            QVERIFY(text.indexOf("\"stage\":\"sent\"") < text.indexOf("\"stage\":\"ended\""));
            QVERIFY(text.contains("\"outcome\":\"printed\""));
            QTRY_VERIFY(!queue.is_running());

            // Two more: the first starts, the second waits; a stop leaves the waiting one.
            queue.set_worker_wait_ms(60000);  // the running one is still in its first wait
            queue.add_job(paths[1], -1, std::nullopt, true);
            queue.add_job(paths[2], -1, QStringLiteral("all"), false);
            QVERIFY(QTest::qWaitFor([&] { return started.count() == 2; }, 10000));
            queue.set_stop_waits_ms(5000, 0);
            queue.stop();
        }
        // The job stopped in its wait never reached the printer: both are printed next time.
        PrintJournal next(env_->dataDir());
        QVERIFY(next.open());
        const auto left = next.take_left_open();
        QCOMPARE(names(left), (QStringList{"k1.pdf", "k2.pdf"}));
        QCOMPARE(left[0].stage, PrintJournal::Stage::Accepted);
        QCOMPARE(left[1].page_mode, QStringLiteral("all"));
        QCOMPARE(left[1].silent, false);
    }
};

QTEST_MAIN(PrintJournalTest)
#include "test_print_journal.moc"
