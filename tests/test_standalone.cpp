/*
 * Puts real label PDFs through StandaloneManager and checks its answer, the destination folder,
 * the history file and the log against each other. process_and_copy answers with the path of the
 * copy as a string, with false for a file that breaks a rule, or with an invalid QVariant when
 * nothing was done; the tests keep these three apart. Managers built one after the other in a test
 * meet only through the history file, which is how a restart is played. The tests about held files
 * start real processes that keep a PDF open. init() must have made the environment before any path
 * helper is called.
 */
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"

#include "core/pdf/pdf_parser.h"
#include "core/intake/standalone_manager.h"
#include "platform/file_holders.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>

// The standalone intake over real PDFs, real files and real processes.
class StandaloneTest : public QObject {
    Q_OBJECT

    QString src() const { return env_->path("source"); }
    // Like src(), this only builds the path; init() creates the folder. Both need a live env_.
    QString dest() const { return env_->path("watched"); }

    // Each inner list holds the lines of one page. A failed write ends the whole run through
    // qFatal, because QVERIFY can only be used in functions that return void.
    QString makePdf(const QString& name, const QList<QStringList>& pages) const {
        const QString path = src() + "/" + name;
        if (!writeLabelPdf(path, pages)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Sorted by name, so first() gives the same file on each run. Folders and hidden files are not
    // counted.
    QStringList destFiles() const { return QDir(dest()).entryList(QDir::Files, QDir::Name); }
    static QString logText() { return read_log(); }
    // The result of the read is not checked here: callers find out from the size or type of what
    // comes back.
    static Json readHistory() {
        Json j;
        json_io::read_file(StandaloneManager::history_path(), &j);
        return j;
    }

    // A copy of bash under another program name, holding `file` open for
    // reading and writing until it is ended.
    std::unique_ptr<QProcess> holdFile(const QString& programName, const QString& file) {
        // The program name seen by the system is that of the executable file, so a copy of bash
        // named SumatraPDF passes for that viewer. The copy is made once per name and environment.
        const QString exe = env_->path("bin/" + programName);
        QDir().mkpath(env_->path("bin"));
        if (!QFile::exists(exe)) QFile::copy("/bin/bash", exe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto p = std::make_unique<QProcess>();
        // The "_" fills $0, so the file arrives as $1, quoted in case its path has blanks. exec
        // 3<> opens it in the shell itself, and read is a builtin, so the process holding the file
        // is the one whose pid QProcess knows. read waits on the silent standard input and gives
        // up after 120 seconds, which bounds the life of a forgotten holder.
        p->start(exe, {"-c", "exec 3<>\"$1\"; read -t 120 line", "_", file});
        if (!p->waitForStarted(5000)) return nullptr;
        // Wait until the descriptor is open.
        const auto holds = [&] {
            // A started process has not necessarily run its script yet, so the holders are listed
            // again until the pid shows up. The pid is compared, not the name, because several
            // processes may hold the same file.
            std::vector<platform::FileHolder> holders;
            platform::list_file_holders(file.toStdString(), &holders);
            for (const auto& h : holders)
                if (h.pid == p->processId()) return true;
            return false;
        };
        // When the time runs out, p goes out of scope here, and the QProcess destructor kills the
        // process. Callers must check for nullptr.
        return QTest::qWaitFor(holds, 10000) ? std::move(p) : nullptr;
    }

    // Waiting after the kill makes sure the process is gone, and its descriptor closed, before the
    // environment is taken down.
    static void end(const std::unique_ptr<QProcess>& p) {
        p->kill();
        p->waitForFinished(5000);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row. The clock is set
    // back here because a test may have advanced it.
    void init() {
        clock_.set(QDateTime(QDate(2026, 12, 7), QTime(21, 5, 4)));
        env_ = std::make_unique<TestEnvironment>();
        AppLogger::reset_for_tests();
        QDir().mkpath(src());
        QDir().mkpath(dest());
    }
    // Runs after a failed test too. The logger is reset before the environment goes, the reverse
    // of the order in init().
    void cleanup() {
        AppLogger::reset_for_tests();
        env_.reset();
    }

    // The rows fix the naming rules: Turkish letters fold to ASCII, everything is upper-cased, a
    // run of blanks, tabs or underscores becomes one underscore, and other punctuation except the
    // hyphen is dropped.
    void safeFilename_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two blanks") << QString::fromUtf8("Ayşe Nur  Çelik-Öz") << "AYSE_NUR_CELIK-OZ";
        QTest::newRow("brackets") << QString::fromUtf8("ŞÜKRÜ GÜLER (2)") << "SUKRU_GULER_2";
        // A dropped character leaves no separator behind, so the two words join.
        QTest::newRow("dot") << "ali.veli" << "ALIVELI";
        // An empty result is allowed here; process_and_copy puts a placeholder name in its place,
        // as nothingDoneCases shows.
        QTest::newRow("punctuation only") << "...!?()" << "";
        // Turkish upper-casing would turn i into a dotted İ; the file name needs the plain I.
        QTest::newRow("plain i") << "irmak" << "IRMAK";
        QTest::newRow("dotted and dotless") << QString::fromUtf8("İsmail Işık") << "ISMAIL_ISIK";
        QTest::newRow("underscores and tabs") << "a__b\t\tc" << "A_B_C";
        // The hyphen parts the two blanks into separate runs, so each gives its own underscore.
        QTest::newRow("hyphens kept") << "Ali - Veli" << "ALI_-_VELI";
        // Letters of other scripts are upper-cased but not folded: the accent on the Greek Έ
        // stays.
        QTest::newRow("other scripts") << QString::fromUtf8("Ελένη Иван") << QString::fromUtf8("ΕΛΈΝΗ_ИВАН");
        QTest::newRow("digits") << "Test 123" << "TEST_123";
    }
    void safeFilename() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StandaloneManager::safe_filename(input), expected);
    }

    // Matching ignores case and an .exe ending. A name that is not listed, such as a browser or a
    // shell, must come back false, since a listed program can be ended by force.
    void blockingApps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("windows image") << "SumatraPDF.exe" << true;
        QTest::newRow("any case") << "acrord32.EXE" << true;
        QTest::newRow("without .exe") << "FoxitPDFReader" << true;
        QTest::newRow("lower without .exe") << "pdfxedit" << true;
        QTest::newRow("linux viewer") << "evince" << true;
        QTest::newRow("browser") << "firefox" << false;
        QTest::newRow("shell") << "bash" << false;
        QTest::newRow("empty") << "" << false;
    }
    void blockingApps() {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QCOMPARE(StandaloneManager::is_blocking_app(name), listed);
    }

    void copiesUnderThePatientsName() {
        PDFParser parser;
        StandaloneManager m(&parser, nullptr, &clock_);
        const QString a = makePdf("tmp123.pdf", {labelLines(QString::fromUtf8("Ayşe Nur Çelik"), "70512389")});
        const QVariant out = m.process_and_copy(a, dest());
        QCOMPARE(out.typeId(), QMetaType::QString);
        // The stamp is the local time as MMDDHHMMSS (no year, 24-hour clock).
        const QString name = QFileInfo(out.toString()).fileName();
        // 7 December, 21:05:04 becomes 12 07 21 05 04. The source name tmp123 plays no part.
        QCOMPARE(name, QString("AYSE_NUR_CELIK_1207210504.pdf"));
        QCOMPARE(QFileInfo(out.toString()).absolutePath(), QFileInfo(dest()).absoluteFilePath());
        QVERIFY(QFile::exists(a));  // the source stays
        QVERIFY(logText().contains(QString::fromUtf8("[Standalone] Dosya İsimlendirildi ve Kopyalandı: tmp123.pdf -> ") + name));
    }

    // b.pdf is a byte-for-byte copy of a.pdf, so only the digest can tell that it was seen before;
    // the names differ. The inner block destroys the first manager, so the second can know the
    // digest only from disk.
    void sameContentTwiceIsCopiedOnce() {
        PDFParser parser;
        const QString a = makePdf("a.pdf", {labelLines("ALI VELI", "111")});
        const QString b = src() + "/b.pdf";
        QVERIFY(QFile::copy(a, b));
        {
            StandaloneManager m(&parser, nullptr, &clock_);
            QVERIFY(m.process_and_copy(a, dest()).typeId() == QMetaType::QString);
            QVERIFY(!m.process_and_copy(b, dest()).isValid());
            QCOMPARE(destFiles().size(), 1);
            QVERIFY(!logText().contains("b.pdf"));  // no log line for a known content
        }
        // After a restart the digest comes back from the history file.
        StandaloneManager restarted(&parser);
        QCOMPARE(restarted.processed_hashes().size(), 1);
        QVERIFY(!restarted.process_and_copy(b, dest()).isValid());
        QCOMPARE(destFiles().size(), 1);

        // The history file: 2-space indent, members in order, lower-case hex digest.
        const QString text = read_text(StandaloneManager::history_path());
        QVERIFY(text.startsWith("[\n  {\n    \"timestamp\": \""));
        const Json h = readHistory();
        QCOMPARE(h.size(), size_t(1));
        QStringList keys;
        for (auto it = h[0].begin(); it != h[0].end(); ++it) keys << QString::fromStdString(it.key());
        // Reading and writing must both keep the order of insertion. A JSON type that sorts its
        // keys would list hash first and fail here.
        QCOMPARE(keys, QStringList({"timestamp", "original_name", "new_name", "hash"}));
        QCOMPARE(QString::fromStdString(h[0]["original_name"].get<std::string>()), QString("a.pdf"));
        QCOMPARE(QString::fromStdString(h[0]["new_name"].get<std::string>()), destFiles().first());
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(h[0]["hash"].get<std::string>())).hasMatch());
        // The exact time holds because the first manager wrote this entry under the fixed clock;
        // the restarted one was given no clock and has added nothing so far.
        QCOMPARE(QString::fromStdString(h[0]["timestamp"].get<std::string>()), QString("07.12.2026 21:05:04"));

        // The manual clean-up forgets everything.
        restarted.clear_history();
        QVERIFY(!QFile::exists(StandaloneManager::history_path()));
        // The same manager accepts the content again without a restart, so clearing must empty the
        // digests in memory as well as remove the file.
        QVERIFY(restarted.process_and_copy(b, dest()).typeId() == QMetaType::QString);
    }

    // Four threads share one manager and one parser, each with its own file of identical bytes.
    // Checking the digest and claiming it must act as one step, or two threads could both find it
    // unknown and both copy.
    void concurrentIntakesOfOneContentCopyOnce() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("c0.pdf", {labelLines("CAN DEMIR", "222")});
        std::vector<std::unique_ptr<QThread>> threads;
        // Sized in advance, so each thread writes to its own element and nothing is moved in
        // memory meanwhile. The elements are read only after each thread has been waited for.
        std::vector<QVariant> outcomes(4);
        for (int i = 0; i < 4; ++i) {
            const QString copy = src() + QString("/c%1.pdf").arg(i + 1);
            QVERIFY(QFile::copy(a, copy));
            threads.emplace_back(QThread::create([&m, &outcomes, i, copy, this] {
                outcomes[static_cast<size_t>(i)] = m.process_and_copy(copy, dest());
            }));
        }
        for (auto& t : threads) t->start();
        for (auto& t : threads) QVERIFY(t->wait(30000));
        int copied = 0;
        for (const QVariant& o : outcomes) {
            // A thread that loses the race must report nothing done, not false, which would mark a
            // good file as refused.
            QVERIFY(o.typeId() == QMetaType::QString || !o.isValid());  // copied or nothing done
            if (o.typeId() == QMetaType::QString) ++copied;
        }
        QCOMPARE(copied, 1);
        QCOMPARE(destFiles().size(), 1);
        QCOMPARE(readHistory().size(), size_t(1));
    }

    // The four PDFs differ in barcode and text, so the digest check lets them all through, while
    // patient and second are the same and the names collide.
    void twoCopiesInOneSecondGetNumbered() {
        PDFParser parser;
        StandaloneManager m(&parser, nullptr, &clock_);
        const QString a = makePdf("one.pdf", {labelLines("EMRE KAYA", "1", "a")});
        const QString b = makePdf("two.pdf", {labelLines("EMRE KAYA", "2", "b")});
        const QString c = makePdf("three.pdf", {labelLines("EMRE KAYA", "3", "c")});
        const QString d = makePdf("four.pdf", {labelLines("EMRE KAYA", "4", "d")});
        auto copy = [&](const QString& file) { return QFileInfo(m.process_and_copy(file, dest()).toString()).fileName(); };
        QCOMPARE(copy(a), QString("EMRE_KAYA_1207210504.pdf"));
        QCOMPARE(copy(b), QString("EMRE_KAYA_1207210504_01.pdf"));
        QCOMPARE(copy(c), QString("EMRE_KAYA_1207210504_02.pdf"));
        clock_.advance_secs(1);  // the next second has a name of its own
        // The stamp ends in 05 instead of 04, so the name is free and the numbering does not carry
        // on with _03.
        QCOMPARE(copy(d), QString("EMRE_KAYA_1207210505.pdf"));
    }

    void allNumberedNamesTakenDoesNothing() {
        PDFParser parser;
        StandaloneManager m(&parser, nullptr, &clock_);
        const QString a = makePdf("full.pdf", {labelLines("ZEYNEP AK", "9")});
        // Every name of this second is taken.
        for (int i = 0; i <= 99; ++i) {
            // i = 0 is the plain name and i = 7 gives _07, padded to two digits. With _01 to _99
            // that makes 100 names, all there are for one second.
            const QString name = i == 0 ? QString("ZEYNEP_AK_1207210504.pdf")
                                        : QString("ZEYNEP_AK_1207210504_%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(write_all(dest() + "/" + name, "existing"));
        }
        const int before = destFiles().size();
        QVERIFY(!m.process_and_copy(a, dest()).isValid());
        QCOMPARE(destFiles().size(), before);
        // The contents are compared as well as the count, since overwriting an existing file would
        // leave the count unchanged.
        for (const QString& name : destFiles()) QCOMPARE(read_all(dest() + "/" + name), QByteArray("existing"));
        QVERIFY(logText().contains("kopyalanmadı: full.pdf"));
        QVERIFY(m.processed_hashes().isEmpty());  // offered again by the next scan
        QVERIFY(!QFile::exists(StandaloneManager::history_path()));
    }

    void refusedFileIsRejected() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString big = makePdf("big.pdf", labelPages(31));
        const QVariant out = m.process_and_copy(big, dest());
        // The type is checked first because toBool() of an invalid QVariant is also false, which
        // would hide the difference between refused and nothing done.
        QCOMPARE(out.typeId(), QMetaType::Bool);
        QCOMPARE(out.toBool(), false);
        QVERIFY(destFiles().isEmpty());
        QVERIFY(logText().contains("[Standalone] Kural dışı dosya kopyalanmadı: big.pdf - 30+ sayfa"));
    }

    void nothingDoneCases() {
        PDFParser parser;
        StandaloneManager m(&parser);
        // Gone.
        QVERIFY(!m.process_and_copy(src() + "/missing.pdf", dest()).isValid());
        // No name on the first page.
        const QString noName = makePdf("noname.pdf", {QStringList{}});
        // The PDF has one page without any lines. A missing name is not a broken rule, so the
        // answer is invalid, not false.
        QVERIFY(!m.process_and_copy(noName, dest()).isValid());
        QVERIFY(destFiles().isEmpty());
        // A name of punctuation only.
        const QString odd = makePdf("odd.pdf", {labelLines("...", "5")});
        const QString out = QFileInfo(m.process_and_copy(odd, dest()).toString()).fileName();
        // safe_filename turns "..." into an empty string, and the placeholder takes its place.
        // This manager has no fixed clock, so only the start of the name is compared.
        QVERIFY2(out.startsWith("BILINMEYEN_HASTA_"), qPrintable(out));
    }

    void modificationTimeIsKept() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("old.pdf", {labelLines("OSMAN YILDIZ", "77")});
        // Two days and 123 seconds back, far enough from now that a copy stamped with the current
        // time cannot pass.
        const QDateTime when = QDateTime::currentDateTime().addDays(-2).addSecs(-123);
        {
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
            // The access time is set a minute later than the modification time, so mixing up the
            // two would show in the final comparison. The end of the block closes the file before
            // the intake reads it.
            QVERIFY(f.setFileTime(when.addSecs(60), QFileDevice::FileAccessTime));
        }
        const QString out = m.process_and_copy(a, dest()).toString();
        QVERIFY(!out.isEmpty());
        const QFileInfo info(out);
        // Compared in whole seconds, so a fraction lost in the copy does not matter.
        QCOMPARE(info.fileTime(QFileDevice::FileModificationTime).toSecsSinceEpoch(), when.toSecsSinceEpoch());
    }

    void historyKeepsTheLast1000() {
        Json history = Json::array();
        for (int i = 0; i < 1000; ++i) {
            Json e = Json::object();
            e["timestamp"] = "01.01.2026 10:00:00";
            e["original_name"] = QString("o%1.pdf").arg(i).toStdString();
            e["new_name"] = QString("n%1.pdf").arg(i).toStdString();
            // The number in hex, padded to 64 digits, gives each entry a digest of its own: i =
            // 255 ends in ff. Equal digests would merge in the set and spoil the count of 1000.
            e["hash"] = QString("%1").arg(i, 64, 16, QLatin1Char('0')).toStdString();
            history.push_back(e);
        }
        QDir().mkpath(QFileInfo(StandaloneManager::history_path()).absolutePath());
        QVERIFY(json_io::write_json_atomic(StandaloneManager::history_path(), history, 2));
        PDFParser parser;
        StandaloneManager m(&parser);
        QCOMPARE(m.processed_hashes().size(), 1000);
        const QString a = makePdf("new.pdf", {labelLines("SELIN AY", "55")});
        QVERIFY(m.process_and_copy(a, dest()).typeId() == QMetaType::QString);
        const Json h = readHistory();
        QCOMPARE(h.size(), size_t(1000));
        // The new entry makes 1001, so the oldest, o0.pdf, is dropped from the front, o1.pdf moves
        // to index 0 and new.pdf stands last at 999.
        QCOMPARE(QString::fromStdString(h[0]["original_name"].get<std::string>()), QString("o1.pdf"));
        QCOMPARE(QString::fromStdString(h[999]["original_name"].get<std::string>()), QString("new.pdf"));
        QCOMPARE(m.processed_hashes().size(), 1001);  // memory keeps all while running
        StandaloneManager restarted(&parser);
        // The digest of o0.pdf was only in the memory of the first manager, so after a restart
        // that content counts as new.
        QCOMPARE(restarted.processed_hashes().size(), 1000);
    }

    void damagedHistoryKeepsWhatWasRead() {
        QVERIFY(write_all(StandaloneManager::history_path(),
                          R"([{"hash": "aa"}, {"hash": ""}, {"x": 1}, "not an object", {"hash": "bb"}])"));
        PDFParser parser;
        StandaloneManager m(&parser);
        // This text is valid JSON with wrong entries. "aa" is taken, the empty and the absent hash
        // are passed over, and the plain string stops the loading with an error, so "bb" behind it
        // is not reached.
        QCOMPARE(m.processed_hashes(), QSet<QString>({"aa"}));
        QVERIFY(logText().contains("[Standalone] Hash yükleme hatası:"));
    }

    // A history damaged by one lost byte: no source copied before is copied
    // (and so printed) again. What is readable is kept, and a digest whose
    // entry broke is still found in the text.
    void damagedHistoryIsRebuilt_data() {
        // Each row breaks the syntax elsewhere: the start of the array, the key of the second
        // entry, and the brace closing the last entry. "}\n]" fits only at the end, because
        // earlier entries close with a comma.
        QTest::addColumn<QString>("cut");  // the text whose first byte is lost
        QTest::newRow("a bracket") << "[";
        QTest::newRow("a quote of an entry") << "\"original_name\": \"s2.pdf";
        QTest::newRow("the last brace") << "}\n]";
    }
    void damagedHistoryIsRebuilt() {
        QFETCH(QString, cut);
        ConfigManager config;
        config.set("izlenen_klasor", dest().toStdString());
        PDFParser parser;
        QStringList sources;
        {
            // The block ends this manager before the file is damaged, so the three digests can
            // reach the next one only through the disk.
            StandaloneManager m(&parser, &config, &clock_);
            for (int i = 1; i <= 3; ++i) {
                sources << makePdf(QStringLiteral("s%1.pdf").arg(i), {labelLines(QStringLiteral("HASTA %1").arg(i),
                                                                                QStringLiteral("7051000%1").arg(i))});
                QCOMPARE(m.process_and_copy(sources.last(), dest()).typeId(), QMetaType::QString);
            }
        }
        QCOMPARE(destFiles().size(), 3);
        QByteArray text = read_all(StandaloneManager::history_path());
        const QByteArray where = cut.toUtf8();
        const int at = text.indexOf(where);
        // Without a match there is no damage to repair, so a row that no longer fits the layout of
        // the file must fail here.
        QVERIFY(at >= 0);
        text.remove(at, 1);
        QVERIFY(write_all(StandaloneManager::history_path(), text));

        StandaloneManager restarted(&parser, &config, &clock_);
        // The count includes the digest whose entry broke; two would mean that one source gets
        // copied again below.
        QCOMPARE(restarted.processed_hashes().size(), 3);
        for (const QString& source : sources) QVERIFY(!restarted.process_and_copy(source, dest()).isValid());
        QCOMPARE(destFiles().size(), 3);
        // The damaged file is kept aside, the history is whole again.
        const QStringList kept = QDir(env_->dataDir()).entryList({"standalone_history_damaged_*.json"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        // The file set aside must equal the damaged text byte for byte, so nothing is lost if the
        // repair misses something.
        QCOMPARE(read_all(QDir(env_->dataDir()).filePath(kept.first())), text);
        QVERIFY(readHistory().is_array());
        QCOMPARE(readHistory().size(), size_t(3));
        QVERIFY(logText().contains("[Standalone] standalone_history.json bozuk ("));
        // A new source still comes in.
        const QString fresh = makePdf("s4.pdf", {labelLines("HASTA 4", "70510004")});
        QCOMPARE(restarted.process_and_copy(fresh, dest()).typeId(), QMetaType::QString);
    }

    // A process is ended only if it is a listed viewer and also holds this very file. The
    // bystander fails the first condition, the evince process the second, so each shows that one
    // condition alone is not enough.
    void onlyTheViewerHoldingThisFileIsEnded() {
        ConfigManager config;
        config.set("zorunlu_pdf_kapatma", true);
        PDFParser parser;
        StandaloneManager m(&parser, &config);
        const QString file = makePdf("held.pdf", {labelLines("HELD", "1")});
        const QString other = makePdf("other.pdf", {labelLines("OTHER", "2")});
        auto viewer = holdFile("SumatraPDF", file);
        auto bystander = holdFile("notaviewer", file);
        auto otherViewer = holdFile("evince", other);
        QVERIFY(viewer && bystander && otherViewer);
        // Confirms that the file really counts as held; otherwise the checks below would say
        // nothing.
        QVERIFY(!platform::file_is_free(file.toStdString()));
        QCOMPARE(m.terminate_blocking_apps(file), 1);
        QVERIFY(viewer->waitForFinished(5000));
        QCOMPARE(bystander->state(), QProcess::Running);
        QCOMPARE(otherViewer->state(), QProcess::Running);
        QVERIFY(logText().contains("Dosyayı kilitleyen program sonlandırıldı: SumatraPDF"));
        end(bystander);
        end(otherViewer);
    }

    // Here terminate_blocking_apps is not called by the test: process_and_copy must end the viewer
    // itself and then go on to copy the file within the same call.
    void heldFileIsTakenAfterItsViewerEnds() {
        ConfigManager config;
        config.set("zorunlu_pdf_kapatma", true);
        PDFParser parser;
        StandaloneManager m(&parser, &config);
        m.set_ready_timings(4000, 300, 100);
        const QString file = makePdf("locked.pdf", {labelLines("KILITLI HASTA", "3")});
        auto viewer = holdFile("AcroRd32", file);
        QVERIFY(viewer);
        const QVariant out = m.process_and_copy(file, dest());
        QCOMPARE(out.typeId(), QMetaType::QString);
        QVERIFY(viewer->waitForFinished(5000));
    }

    // The counterpart of the test above: with the setting off the file stays held, so the intake
    // gives up, answers with an invalid value and leaves both viewer and folder as they were. The
    // viewer must still be running afterwards, so the test has to end it itself.
    void viewerIsLeftAloneWhenTheSettingIsOff() {
        ConfigManager config;
        config.set("zorunlu_pdf_kapatma", false);
        PDFParser parser;
        StandaloneManager m(&parser, &config);
        m.set_ready_timings(1200, 300, 100);
        const QString file = makePdf("kept.pdf", {labelLines("ACIK KALSIN", "4")});
        auto viewer = holdFile("SumatraPDF", file);
        QVERIFY(viewer);
        QVERIFY(!m.process_and_copy(file, dest()).isValid());
        QCOMPARE(viewer->state(), QProcess::Running);
        QVERIFY(destFiles().isEmpty());
        QVERIFY(logText().contains("[Standalone] Dosya kilitli veya hazır değil (Timeout): kept.pdf"));
        end(viewer);
    }

private:
    // Held by pointer so that each test gets a new environment and cleanup() can destroy the old
    // one at a chosen moment. It is null between tests.
    std::unique_ptr<TestEnvironment> env_;
    // Names and history carry the time of the copy: a fixed local time (evening,
    // to catch a 12-hour clock), set per test.
    ManualClock clock_{QDateTime(QDate(2026, 12, 7), QTime(21, 5, 4))};
};

QTEST_MAIN(StandaloneTest)
#include "test_standalone.moc"
