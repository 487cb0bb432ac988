// PDF reading in a limited child process: the platform's child process and its
// limits, the reader client with its pool (through a stand-in reader that
// crashes, hangs, garbles or exits on request, and through the real reader
// with hostile files made here), the memory of files that stopped a reader,
// and the programs that no longer load the PDF library.

#include "core/pdf/pdf_parser.h"
#include "core/pdf/pdf_reader_client.h"
#include "core/pdf/pdf_reader_protocol.h"
#include "core/pdf/pdf_reader_refusals.h"
#include "platform/child_process.h"
#include "cli_runner.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <thread>

#include <unistd.h>


namespace {

const QString REASON_STOPPED = QStringLiteral("Okuma hatası: PDF okunurken okuyucu durdu");
const QString REASON_LOCKED = QStringLiteral("Okuma hatası: PDF parola ile korunuyor");
const QString REASON_TOO_COSTLY =
    QStringLiteral("Okuma hatası: PDF okunamayacak kadar karmaşık (okuma sınırı aşıldı)");
const QString REASON_EOF = QStringLiteral("PDF dosyası eksik/hatalı sonlandırılmış");

QString fake_reader() { return QStringLiteral(FAKE_PDF_READER_PATH); }

// The address sanitizer reserves terabytes of address space at a program's
// start: a sanitized stand-in runs without an address-space limit.
constexpr unsigned long long TEST_MEMORY_LIMIT = PdfReaderClient::sanitized_build() ? 0 : 256ull << 20;

std::shared_ptr<PdfReaderClient> fake_client(qint64 deadline_ms = 1500) {
    PdfReaderClient::Options options;
    options.program = fake_reader();
    options.deadline_ms = deadline_ms;
    options.memory_bytes = TEST_MEMORY_LIMIT;
    return std::make_shared<PdfReaderClient>(options);
}

const QByteArray LABEL_TEXT = "BT /F1 10 Tf 10 80 Td (HOSTILE) Tj ET\n";

}  // namespace

class TestPdfReader : public QObject {
    Q_OBJECT

private:
    TestEnvironment env_;
    int round_ = 0;
    QString dir_;

    QString file(const QString& name) { return QDir(dir_).filePath(name); }
    QString good_label() {
        const QString path = file(QStringLiteral("iyi.pdf"));
        QFile::copy(TestEnvironment::testDataPath(QStringLiteral("pdf/label_gs.pdf")), path);
        return path;
    }
    int opened_count(const QString& name) {
        return int(read_text(file(QStringLiteral("opened.log"))).split('\n').filter(name).size());
    }

private slots:
    void init() {
        dir_ = env_.path(QStringLiteral("round%1").arg(++round_));
        QDir().mkpath(dir_);
        QFile::remove(QDir(env_.dataDir()).filePath(QLatin1String(pdf_reader_refusals::FILE_NAME)));
    }

    // ---- the platform's child process ----------------------------------------

    void childProcessTellsHowItEnded_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("described");
        QTest::newRow("exits") << "exit.pdf" << int(platform::ChildEnd::Exited) << "exit code 3";
        QTest::newRow("crashes") << "crash.pdf" << int(platform::ChildEnd::Crashed) << "signal 6 (SIGABRT)";
        QTest::newRow("memory limit") << "memory.pdf" << int(platform::ChildEnd::MemoryLimit) << "memory limit";
        QTest::newRow("processor limit") << "spin.pdf" << int(platform::ChildEnd::CpuLimit) << "CPU time limit";
        QTest::newRow("killed") << "hang.pdf" << int(platform::ChildEnd::Killed) << "killed";
    }
    void childProcessTellsHowItEnded() {
        QFETCH(QString, name);
        QFETCH(int, end);
        QFETCH(QString, described);
        if (PdfReaderClient::sanitized_build() && end == int(platform::ChildEnd::MemoryLimit))
            QSKIP("an address-space limit stops a sanitized program at once");
        platform::ChildProcess child;
        platform::ChildLimits limits;
        limits.memory_bytes = TEST_MEMORY_LIMIT;
        limits.cpu_seconds = 1;
        std::string error;
        QVERIFY2(child.start(fake_reader().toStdString(), {}, limits, &error), error.c_str());
        QVERIFY(child.running());
        pdf_reader_protocol::Request open;
        open.path = file(name);
        const QByteArray message = pdf_reader_protocol::encode(open);
        QVERIFY(child.write_all(message.constData(), std::size_t(message.size())));
        if (end == int(platform::ChildEnd::Killed)) child.kill();
        platform::ChildStatus status;
        QTRY_VERIFY_WITH_TIMEOUT((status = child.wait(0)).end != platform::ChildEnd::Running, 15000);
        QCOMPARE(int(status.end), end);
        QCOMPARE(QString::fromStdString(status.describe()), described);
        QVERIFY(!child.running());
        char byte;
        std::size_t got = 0;
        QCOMPARE(int(child.read_some(&byte, 1, 10, &got)), int(platform::ChildRead::Closed));
    }

    // The child has this process's standard streams and descriptors only as
    // its channel: nothing else is inherited.
    void childProcessInheritsNothingElse() {
        QFile held(file(QStringLiteral("held.txt")));
        QVERIFY(held.open(QIODevice::WriteOnly));
        platform::ChildProcess child;
        std::string error;
        QVERIFY(!child.start("/nonexistent/reader", {}, {}, &error));
        QVERIFY2(QString::fromStdString(error).contains("/nonexistent/reader"), error.c_str());
        QVERIFY2(child.start(fake_reader().toStdString(), {}, {}, &error), error.c_str());
        // Once it has answered, the stand-in has started (its loader opens libraries on its own).
        pdf_reader_protocol::Request count;
        count.command = pdf_reader_protocol::Command::CountPages;
        const QByteArray message = pdf_reader_protocol::encode(count);
        QVERIFY(child.write_all(message.constData(), std::size_t(message.size())));
        char reply[64];
        std::size_t got = 0;
        QCOMPARE(int(child.read_some(reply, sizeof reply, 10000, &got)), int(platform::ChildRead::Data));
        // The stand-in's descriptors (this process's newest child; children are
        // started by a thread of their own): 0, 1 and 2 only.
        QStringList children;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            children += read_text(QStringLiteral("/proc/self/task/%1/children").arg(task)).split(' ', Qt::SkipEmptyParts);
        std::sort(children.begin(), children.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QVERIFY(!children.isEmpty());
        const QStringList fds = QDir(QStringLiteral("/proc/%1/fd").arg(children.last())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        QCOMPARE(fds, QStringList({"0", "1", "2"}));
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(children.last())).symLinkTarget(), QStringLiteral("/dev/null"));
        child.kill();
    }

private slots:
    // ---- the client and its pool, through the stand-in --------------------

    void readerFailuresAreSurvived_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("crash") << "crash.pdf" << "the PDF reader stopped: signal 6 (SIGABRT)";
        QTest::newRow("hang") << "hang.pdf" << "the PDF reader stopped: time limit of 1500 ms reached";
        QTest::newRow("garbled answer") << "garbage.pdf" << "the PDF reader stopped: garbled answer";
        QTest::newRow("pages missing from a batch") << "short.pdf" << "the PDF reader stopped: garbled answer";
        QTest::newRow("exits at once") << "exit.pdf" << "the PDF reader stopped: exit code 3";
        QTest::newRow("memory limit") << "memory.pdf" << "the PDF reader stopped: memory limit of 256 MiB";
    }
    void readerFailuresAreSurvived() {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        if (PdfReaderClient::sanitized_build() && name == QLatin1String("memory.pdf"))
            QSKIP("an address-space limit stops a sanitized program at once");
        auto client = fake_client();
        PDFParser parser;
        parser.set_reader_client(client);
        parser.set_retry_delay_ms(0);
        int retries = 0;
        parser.set_retry_hook([&](int, const QString&) { ++retries; });
        // A good file first: the reader is running when the bad one comes.
        QCOMPARE(parser.validate_rules(good_label()), std::make_pair(true, QString()));
        QCOMPARE(client->started_readers(), 1);

        const QString bad = file(name);
        QVERIFY(write_all(bad, "%PDF-1.4 whatever"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(parser.validate_rules(bad), std::make_pair(false, REASON_STOPPED));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(retries, 0);
        QCOMPARE(opened_count(name), 1);
        const QString log = read_log();
        QVERIFY2(log.contains(QStringLiteral("PDF refused %1: %2").arg(bad, cause)), qPrintable(log.right(600)));
        // The pool is whole again: the next file gets a new reader.
        QCOMPARE(parser.extract_data(good_label())->size(), size_t(1));
        QCOMPARE(client->started_readers(), 2);
        QCOMPARE(client->running_readers(), 1);
    }

    // A file that stopped a reader is refused from then on by its content,
    // also under another name and by a parser of a later start, unread.
    void readerStopperIsNotReadAgain() {
        auto client = fake_client();
        const QString bad = file(QStringLiteral("crash.pdf"));
        QVERIFY(write_all(bad, "%PDF-1.4 crashing content"));
        {
            PDFParser parser;
            parser.set_reader_client(client);
            QCOMPARE(parser.validate_rules(bad), std::make_pair(false, REASON_STOPPED));
        }
        const QString list = read_text(QDir(env_.dataDir()).filePath(QLatin1String(pdf_reader_refusals::FILE_NAME)));
        QVERIFY2(list.startsWith(QString::fromLatin1(pdf_reader_refusals::content_hash(bad)) + "\tcrash.pdf\t"),
                 qPrintable(list));
        QVERIFY(list.contains("signal 6 (SIGABRT)"));

        PDFParser later;  // the next start
        later.set_reader_client(fake_client());
        QVERIFY(QFile::copy(bad, file(QStringLiteral("crash_copy.pdf"))));
        QCOMPARE(later.validate_rules(bad), std::make_pair(false, REASON_STOPPED));
        QCOMPARE(later.validate_rules(file(QStringLiteral("crash_copy.pdf"))), std::make_pair(false, REASON_STOPPED));
        QVERIFY(!later.extract_data(bad).has_value());
        QCOMPARE(opened_count(QStringLiteral("crash")), 1);
        QVERIFY(read_log().contains(QStringLiteral("PDF refused %1: it stopped the PDF reader before").arg(bad)));
        // Other content is read as ever.
        QCOMPARE(later.validate_rules(good_label()), std::make_pair(true, QString()));
    }

    void missingReaderIsAClearError() {
        PdfReaderClient::Options options;
        options.program = file(QStringLiteral("no-such-reader"));
        PDFParser parser;
        parser.set_reader_client(std::make_shared<PdfReaderClient>(options));
        int retries = 0;
        parser.set_retry_hook([&](int, const QString&) { ++retries; });
        QCOMPARE(parser.validate_rules(good_label()),
                 std::make_pair(false, QStringLiteral("Okuma hatası: PDF okuyucu programı bulunamadı")));
        QVERIFY(!parser.extract_data(good_label()).has_value());
        QCOMPARE(retries, 0);
        QVERIFY(read_log().contains(QStringLiteral("the PDF reader %1 cannot be started").arg(options.program)));
        // Not the file's fault: nothing is held against it.
        QVERIFY(!pdf_reader_refusals::find(pdf_reader_refusals::content_hash(good_label())));
    }

    // Stopping gives a read under way up at once and kills its reader; the
    // file is not held against.
    void stopReadingGivesUpABusyRead() {
        auto client = fake_client(60000);
        auto parser = std::make_shared<PDFParser>();
        parser->set_reader_client(client);
        const QString slow = file(QStringLiteral("hang.pdf"));
        QVERIFY(write_all(slow, "%PDF-1.4 slow"));
        std::pair<bool, QString> verdict;
        std::atomic<bool> done{false};
        std::thread reading([&] {
            verdict = parser->validate_rules(slow);
            done = true;
        });
        QTRY_COMPARE_WITH_TIMEOUT(opened_count(QStringLiteral("hang")), 1, 10000);
        QElapsedTimer timer;
        timer.start();
        parser->stop_reading();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        reading.join();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(verdict, std::make_pair(false, QStringLiteral("Okuma hatası: Program kapanırken okuma durduruldu")));
        QCOMPARE(client->running_readers(), 0);
        QVERIFY(!pdf_reader_refusals::find(pdf_reader_refusals::content_hash(slow)));
        // Later calls of a stopped parser end at once, unread.
        QCOMPARE(parser->validate_rules(good_label()).first, false);
        QCOMPARE(opened_count(QStringLiteral("iyi")), 0);
    }

    // A reader that cannot serve (not there, ends or is killed at its start,
    // too slow to start, killed from outside while reading) is the reader's
    // fault: the file is not refused for ever, and is read once a reader works.
    void readerFaultsAreNotHeldAgainstTheFile_data() {
        QTest::addColumn<QString>("script");  // the reader program; empty: the stand-in
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "" << "missing";
        QTest::newRow("exit 127 at its start") << "#!/bin/sh\nexit 127\n" << "iyi";
        QTest::newRow("killed at its start") << "#!/bin/sh\nkill -9 $$\n" << "iyi";
        QTest::newRow("slow to start") << "#!/bin/sh\nsleep 20\n" << "iyi";
        QTest::newRow("killed from outside while reading") << "" << "killed";
    }
    void readerFaultsAreNotHeldAgainstTheFile() {
        QFETCH(QString, script);
        QFETCH(QString, name);
        PdfReaderClient::Options options;
        options.deadline_ms = 5000;
        options.start_ms = 500;
        options.memory_bytes = TEST_MEMORY_LIMIT;
        options.program = fake_reader();
        if (name == QLatin1String("missing")) options.program = file(QStringLiteral("no-such-reader"));
        if (!script.isEmpty()) {
            options.program = file(QStringLiteral("reader.sh"));
            QVERIFY(write_all(options.program, script.toUtf8()));
            QVERIFY(QFile::setPermissions(options.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString label = file(name + QStringLiteral(".pdf"));
        QVERIFY(QFile::copy(TestEnvironment::testDataPath(QStringLiteral("pdf/label_gs.pdf")), label));
        const QByteArray hash = pdf_reader_refusals::content_hash(label);
        PDFParser parser;
        parser.set_reader_client(std::make_shared<PdfReaderClient>(options));
        parser.set_retry_delay_ms(0);
        const auto reading = parser.read_for_admission(label, PDFParser::Lane::Quick, true);
        QCOMPARE(int(reading.outcome), int(PDFParser::FileReading::Outcome::NoReader));
        QCOMPARE(int(reading.failure.kind), int(pdf_text::FailureKind::ReaderMissing));
        QVERIFY(!pdf_reader_refusals::find(hash));
        QVERIFY2(!read_text(QDir(env_.dataDir()).filePath(QLatin1String(pdf_reader_refusals::FILE_NAME))).contains(hash),
                 "noted as a file that stops the reader");
        // A reader that works reads it.
        PDFParser later;
        later.set_reader_client(PdfReaderClient::shared());
        const QString copy = file(QStringLiteral("kopya.pdf"));
        QVERIFY(QFile::copy(label, copy));
        QCOMPARE(later.validate_rules(copy), std::make_pair(true, QString()));
    }

    // A file whose content changed while the reader read it is not the file
    // that stopped the reader: neither content is remembered.
    void fileChangedWhileReadIsNotRemembered() {
        auto client = fake_client();
        const QString bad = file(QStringLiteral("rewrite.pdf"));
        QVERIFY(write_all(bad, "%PDF-1.4 first content"));
        const QByteArray before = pdf_reader_refusals::content_hash(bad);
        PDFParser parser;
        parser.set_reader_client(client);
        QCOMPARE(parser.validate_rules(bad), std::make_pair(false, REASON_STOPPED));
        QVERIFY(pdf_reader_refusals::content_hash(bad) != before);
        QVERIFY(!pdf_reader_refusals::find(before));
        QVERIFY(!pdf_reader_refusals::find(pdf_reader_refusals::content_hash(bad)));
        QVERIFY(pdf_reader_refusals::list().empty());
    }

    // A refusal expires, the list keeps only the newest MAX_ENTRIES, and a
    // list of an older version (no time) is not honoured.
    void refusalsExpireAndAreBounded() {
        const QString list = QDir(env_.dataDir()).filePath(QLatin1String(pdf_reader_refusals::FILE_NAME));
        const QString old_time = QDateTime::currentDateTimeUtc().addDays(-(pdf_reader_refusals::KEEP_DAYS + 1)).toString(Qt::ISODate);
        const QString recent_time = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
        QByteArray lines = "aaaa\teski.pdf\tsignal 6\t" + old_time.toLatin1() + "\n" + "bbbb\tsurumsuz.pdf\tsignal 6\n";
        for (int i = 0; i < pdf_reader_refusals::MAX_ENTRIES; ++i)
            lines += QByteArray("h") + QByteArray::number(i) + "\tdosya.pdf\tsignal 11\t" + recent_time.toLatin1() + "\n";
        QVERIFY(write_all(list, lines));
        QVERIFY(!pdf_reader_refusals::find("aaaa"));
        QVERIFY(!pdf_reader_refusals::find("bbbb"));
        QVERIFY(pdf_reader_refusals::find("h0"));
        QCOMPARE(int(pdf_reader_refusals::list().size()), pdf_reader_refusals::MAX_ENTRIES);
        pdf_reader_refusals::remember("cccc", file(QStringLiteral("yeni.pdf")), QStringLiteral("signal 6 (SIGABRT)"));
        QCOMPARE(int(pdf_reader_refusals::list().size()), pdf_reader_refusals::MAX_ENTRIES);
        QVERIFY(pdf_reader_refusals::find("cccc"));
        QVERIFY(!pdf_reader_refusals::find("h0"));  // the oldest made room
        QVERIFY(pdf_reader_refusals::find("h1"));
    }

    // orvella-cli lists the refusals and forgets one or all of them.
    void refusalsAreListedAndClearedFromTheCommandLine() {
        pdf_reader_refusals::remember("1111", file(QStringLiteral("bir.pdf")), QStringLiteral("signal 6 (SIGABRT)"));
        pdf_reader_refusals::remember("2222", file(QStringLiteral("iki.pdf")), QStringLiteral("memory limit of 512 MiB"));
        CliResult listed = run_cli({QStringLiteral("refusals"), QStringLiteral("list")});
        QCOMPARE(listed.exit_code, 0);
        const QStringList lines = listed.out_text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("1111\tbir.pdf\t")) && lines[0].endsWith(QStringLiteral("\tsignal 6 (SIGABRT)")),
                 qPrintable(lines[0]));
        QVERIFY(lines[1].startsWith(QStringLiteral("2222\tiki.pdf\t")));
        QCOMPARE(run_cli({QStringLiteral("refusals"), QStringLiteral("clear"), QStringLiteral("1111")}).exit_code, 0);
        QVERIFY(!pdf_reader_refusals::find("1111"));
        QVERIFY(pdf_reader_refusals::find("2222"));
        CliResult unknown = run_cli({QStringLiteral("refusals"), QStringLiteral("clear"), QStringLiteral("1111")});
        QCOMPARE(unknown.exit_code, 1);
        QVERIFY(unknown.err_text().contains(QStringLiteral("Kayıt bulunamadı")));
        QCOMPARE(run_cli({QStringLiteral("refusals"), QStringLiteral("clear")}).exit_code, 0);
        QVERIFY(pdf_reader_refusals::list().empty());
        QCOMPARE(run_cli({QStringLiteral("refusals"), QStringLiteral("sil")}).exit_code, 2);
    }

    // Waiting reads get a reader in the order they asked for one.
    void readersAreHandedOutInArrivalOrder() {
        PdfReaderClient::Options options;
        options.program = fake_reader();
        options.pool_size = 1;
        options.memory_bytes = TEST_MEMORY_LIMIT;
        auto client = std::make_shared<PdfReaderClient>(options);
        const QString good = good_label();
        PDFParser parser;
        parser.set_reader_client(client);
        // One read holds the only reader until it is let go.
        auto deadline = client->new_deadline();
        auto holder = std::make_unique<PdfReaderClient::Document>(*client, &deadline, nullptr, nullptr);
        pdf_text::ReadFailure failure;
        QVERIFY(holder->open(good, &failure));
        std::vector<std::thread> readers;
        QStringList expected;
        for (int i = 0; i < 6; ++i) {
            const QString copy = file(QStringLiteral("sira%1.pdf").arg(i));
            QVERIFY(QFile::copy(good, copy));
            expected << copy;
            readers.emplace_back([&parser, copy] { parser.validate_rules(copy); });
            // The next one asks only once this one waits.
            QTRY_COMPARE_WITH_TIMEOUT(client->waiting_reads(), i + 1, 10000);
        }
        holder.reset();
        for (std::thread& t : readers) t.join();
        // The stand-in notes every file as it opens it: in the order the reads asked.
        const QStringList opened = read_text(file(QStringLiteral("opened.log"))).split('\n').filter(QStringLiteral("sira"));
        QCOMPARE(opened, expected);
    }

    // ---- the real reader and hostile files ----------------------------------

    void hostileFilesThroughTheRealReader_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged");
        QTest::newRow("password protected (qpdf)") << "locked" << REASON_LOCKED << "File has not been decrypted";
        QTest::newRow("form objects drawing each other") << "form_bomb" << REASON_TOO_COSTLY << "content checkpoints";
        QTest::newRow("three million nested states") << "deep" << REASON_TOO_COSTLY << "content checkpoints";
        // Stopped by its memory limit, or by the deadline first on a slow machine.
        QTest::newRow("a 300 MB string in 300 KB") << "memory" << REASON_STOPPED << "the PDF reader stopped: (memory limit of 512 MiB|time limit of 5000 ms reached)";
        QTest::newRow("cut short") << "truncated" << REASON_EOF << "EOF marker not found";
    }
    void hostileFilesThroughTheRealReader() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        const QString path = file(kind + QStringLiteral(".pdf"));
        if (kind == QLatin1String("locked")) {
            QVERIFY(write_encrypted_pdf(TestEnvironment::testDataPath(QStringLiteral("pdf/label_gs.pdf")), path,
                                        QStringLiteral("Kullanici-1")));
        } else if (kind == QLatin1String("form_bomb")) {
            QVERIFY(QFile::copy(TestEnvironment::testDataPath(QStringLiteral("pdf/form_bomb.pdf")), path));
        } else if (kind == QLatin1String("deep")) {
            QVERIFY(write_all(path, pdf_with_content(deflate_repeated("", "q ", 3000000, LABEL_TEXT))));
        } else if (kind == QLatin1String("memory")) {
            if (PdfReaderClient::sanitized_build()) QSKIP("the sanitized reader runs without an address-space limit");
            QVERIFY(write_reader_stopping_pdf(path));
            QVERIFY(QFileInfo(path).size() < 1000000);
        } else {
            const QByteArray whole = read_all(TestEnvironment::testDataPath(QStringLiteral("pdf/label_gs.pdf")));
            QVERIFY(write_all(path, whole.left(whole.size() / 2)));
        }
        PDFParser parser;  // the process's readers, as every program uses them
        parser.set_retry_delay_ms(0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(parser.validate_rules(path), std::make_pair(false, reason));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        const QString log = read_log();
        QVERIFY2(log.contains(QRegularExpression(QRegularExpression::escape(QStringLiteral("PDF refused %1: ").arg(path)) + ".*" + logged)),
                 qPrintable(log.right(600)));
        // A 30-page file read right after gets every record.
        const QString thirty = TestEnvironment::testDataPath(QStringLiteral("pdf/pages_30_glyphs_gs.pdf"));
        QCOMPARE(parser.validate_rules(thirty), std::make_pair(true, QString()));
        const auto records = parser.extract_data(thirty);
        QVERIFY(records.has_value());
        QCOMPARE(records->size(), size_t(30));
        QCOMPARE(QString::fromStdString((*records)[29]["barkod"].get<std::string>()), QStringLiteral("70500130"));
    }

    // The programs do not load the PDF library; only the reader does.
    void onlyTheReaderLinksThePdfLibrary() {
        const QString bin = QFileInfo(TestEnvironment::cliPath()).absolutePath();
        const QStringList programs{TestEnvironment::guiPath(), TestEnvironment::cliPath()};
        auto libraries = [](const QString& program) {
            QProcess ldd;
            ldd.start(QStringLiteral("ldd"), {program});
            ldd.waitForFinished(20000);
            return QString::fromUtf8(ldd.readAllStandardOutput());
        };
        for (const QString& program : programs) {
            const QString linked = libraries(program);
            QVERIFY2(linked.contains(QLatin1String("libQt6Core")), qPrintable(program + ": " + linked));
            QVERIFY2(!linked.contains(QLatin1String("poppler")), qPrintable(program + ": " + linked));
        }
        QVERIFY(libraries(QDir(bin).filePath(QStringLiteral("orvella-pdf-reader"))).contains(QLatin1String("poppler")));
    }
};

QTEST_GUILESS_MAIN(TestPdfReader)
#include "test_pdf_reader.moc"
