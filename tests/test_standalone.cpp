#include "label_pdf.h"
#include "test_env.h"

#include "core/parser.h"
#include "core/standalone_manager.h"
#include "core/standalone_worker.h"
#include "platform/file_holders.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The standalone intake over real PDFs, real files and real processes.
class StandaloneTest : public QObject {
    Q_OBJECT

    QString src() const { return env_->path("source"); }
    QString dest() const { return env_->path("watched"); }

    QString makePdf(const QString& name, const QList<QStringList>& pages) const {
        const QString path = src() + "/" + name;
        if (!writeLabelPdf(path, pages)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QStringList destFiles() const { return QDir(dest()).entryList(QDir::Files, QDir::Name); }
    static QString logText() {
        QFile f(get_logger().log_file());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static Json readHistory() {
        Json j;
        json_io::read_file(StandaloneManager::history_path(), &j);
        return j;
    }

    // A copy of bash under another program name, holding `file` open for
    // reading and writing until it is ended.
    std::unique_ptr<QProcess> holdFile(const QString& programName, const QString& file) {
        const QString exe = env_->path("bin/" + programName);
        QDir().mkpath(env_->path("bin"));
        if (!QFile::exists(exe)) QFile::copy("/bin/bash", exe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto p = std::make_unique<QProcess>();
        p->start(exe, {"-c", "exec 3<>\"$1\"; read -t 120 line", "_", file});
        if (!p->waitForStarted(5000)) return nullptr;
        // Wait until the descriptor is open.
        for (int i = 0; i < 200; ++i) {
            std::vector<platform::FileHolder> holders;
            platform::list_file_holders(file.toStdString(), &holders);
            for (const auto& h : holders)
                if (h.pid == p->processId()) return p;
            QTest::qWait(25);
        }
        return nullptr;
    }

    static void end(const std::unique_ptr<QProcess>& p) {
        p->kill();
        p->waitForFinished(5000);
    }

private slots:
    void init() {
        env_ = std::make_unique<TestEnvironment>();
        AppLogger::reset_for_tests();
        QDir().mkpath(src());
        QDir().mkpath(dest());
    }
    void cleanup() {
        AppLogger::reset_for_tests();
        env_.reset();
    }

    void safeFilename_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two blanks") << QString::fromUtf8("Ayşe Nur  Çelik-Öz") << "AYSE_NUR_CELIK-OZ";
        QTest::newRow("brackets") << QString::fromUtf8("ŞÜKRÜ GÜLER (2)") << "SUKRU_GULER_2";
        QTest::newRow("dot") << "ali.veli" << "ALIVELI";
        QTest::newRow("punctuation only") << "...!?()" << "";
        QTest::newRow("plain i") << "irmak" << "IRMAK";
        QTest::newRow("dotted and dotless") << QString::fromUtf8("İsmail Işık") << "ISMAIL_ISIK";
        QTest::newRow("underscores and tabs") << "a__b\t\tc" << "A_B_C";
        QTest::newRow("hyphens kept") << "Ali - Veli" << "ALI_-_VELI";
        QTest::newRow("other scripts") << QString::fromUtf8("Ελένη Иван") << QString::fromUtf8("ΕΛΈΝΗ_ИВАН");
        QTest::newRow("digits") << "Test 123" << "TEST_123";
    }
    void safeFilename() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StandaloneManager::_get_safe_filename(input), expected);
    }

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
        StandaloneManager m(&parser);
        const QString a = makePdf("tmp123.pdf", {labelLines(QString::fromUtf8("Ayşe Nur Çelik"), "70512389")});
        const QVariant out = m.process_and_copy(a, dest());
        QCOMPARE(out.typeId(), QMetaType::QString);
        const QString name = QFileInfo(out.toString()).fileName();
        QVERIFY2(QRegularExpression("^AYSE_NUR_CELIK_\\d{10}\\.pdf$").match(name).hasMatch(), qPrintable(name));
        QCOMPARE(QFileInfo(out.toString()).absolutePath(), QFileInfo(dest()).absoluteFilePath());
        QVERIFY(QFile::exists(a));  // the source stays
        QVERIFY(logText().contains(QString::fromUtf8("[Standalone] Dosya İsimlendirildi ve Kopyalandı: tmp123.pdf -> ") + name));
        // The stamp is the local time MMDDHHMMSS.
        const QDateTime stamp = QDateTime::fromString(name.mid(15, 10), "MMddHHmmss");
        QVERIFY(stamp.isValid());
        QCOMPARE(stamp.date().month(), QDate::currentDate().month());
    }

    void sameContentTwiceIsCopiedOnce() {
        PDFParser parser;
        const QString a = makePdf("a.pdf", {labelLines("ALI VELI", "111")});
        const QString b = src() + "/b.pdf";
        QVERIFY(QFile::copy(a, b));
        {
            StandaloneManager m(&parser);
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
        QFile f(StandaloneManager::history_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith("[\n  {\n    \"timestamp\": \""));
        const Json h = readHistory();
        QCOMPARE(h.size(), size_t(1));
        QStringList keys;
        for (auto it = h[0].begin(); it != h[0].end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"timestamp", "original_name", "new_name", "hash"}));
        QCOMPARE(QString::fromStdString(h[0]["original_name"].get<std::string>()), QString("a.pdf"));
        QCOMPARE(QString::fromStdString(h[0]["new_name"].get<std::string>()), destFiles().first());
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(h[0]["hash"].get<std::string>())).hasMatch());
        QVERIFY(QDateTime::fromString(QString::fromStdString(h[0]["timestamp"].get<std::string>()), "dd.MM.yyyy HH:mm:ss").isValid());

        // The manual clean-up forgets everything.
        restarted.clear_history();
        QVERIFY(!QFile::exists(StandaloneManager::history_path()));
        QVERIFY(restarted.process_and_copy(b, dest()).typeId() == QMetaType::QString);
    }

    void concurrentIntakesOfOneContentCopyOnce() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("c0.pdf", {labelLines("CAN DEMIR", "222")});
        QList<StandaloneJob*> workers;
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (int i = 1; i <= 4; ++i) {
            const QString copy = src() + QString("/c%1.pdf").arg(i);
            QVERIFY(QFile::copy(a, copy));
            auto* w = new StandaloneJob(&m, copy, dest(), this);
            spies << std::make_shared<QSignalSpy>(w, &StandaloneJob::finished);
            workers << w;
        }
        for (auto* w : workers) w->start();
        for (auto* w : workers) QVERIFY(w->wait(30000));
        int copied = 0;
        for (auto& s : spies) {
            QTRY_COMPARE(s->count(), 1);
            if (s->at(0).at(0).value<QVariant>().typeId() == QMetaType::QString) ++copied;
        }
        QCOMPARE(copied, 1);
        QCOMPARE(destFiles().size(), 1);
        qDeleteAll(workers);
    }

    void twoCopiesInOneSecondGetNumbered() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("one.pdf", {labelLines("EMRE KAYA", "1", "a")});
        const QString b = makePdf("two.pdf", {labelLines("EMRE KAYA", "2", "b")});
        const QString c = makePdf("three.pdf", {labelLines("EMRE KAYA", "3", "c")});
        // Start just after a second begins so that all three land in it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QDir(dest()).removeRecursively();
            QDir().mkpath(dest());
            m.clear_history();
            while (QTime::currentTime().msec() > 50) QThread::msleep(5);
            const QString n1 = QFileInfo(m.process_and_copy(a, dest()).toString()).fileName();
            const QString n2 = QFileInfo(m.process_and_copy(b, dest()).toString()).fileName();
            const QString n3 = QFileInfo(m.process_and_copy(c, dest()).toString()).fileName();
            const QString stamp = n1.mid(10, 10);
            if (n3.mid(10, 10) != stamp) continue;  // crossed a second: try again
            QCOMPARE(n1, "EMRE_KAYA_" + stamp + ".pdf");
            QCOMPARE(n2, "EMRE_KAYA_" + stamp + "_01.pdf");
            QCOMPARE(n3, "EMRE_KAYA_" + stamp + "_02.pdf");
            return;
        }
        QFAIL("could not run three intakes within one second");
    }

    void allNumberedNamesTakenDoesNothing() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("full.pdf", {labelLines("ZEYNEP AK", "9")});
        // Every name for this and the next few seconds is taken.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 6; ++s) {
            const QString stamp = now.addSecs(s).toString("MMddHHmmss");
            for (int i = 0; i <= 99; ++i) {
                const QString name = i == 0 ? QString("ZEYNEP_AK_%1.pdf").arg(stamp)
                                            : QString("ZEYNEP_AK_%1_%2.pdf").arg(stamp).arg(i, 2, 10, QLatin1Char('0'));
                QFile f(dest() + "/" + name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("existing");
            }
        }
        const int before = destFiles().size();
        QVERIFY(!m.process_and_copy(a, dest()).isValid());
        QCOMPARE(destFiles().size(), before);
        for (const QString& name : destFiles()) {
            QFile f(dest() + "/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("existing"));
        }
        QVERIFY(logText().contains("kopyalanmadı: full.pdf"));
        QVERIFY(m.processed_hashes().isEmpty());  // offered again by the next scan
        QVERIFY(!QFile::exists(StandaloneManager::history_path()));
    }

    void refusedFileIsRejected() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString big = makePdf("big.pdf", labelPages(31));
        const QVariant out = m.process_and_copy(big, dest());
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
        QVERIFY(!m.process_and_copy(noName, dest()).isValid());
        QVERIFY(destFiles().isEmpty());
        // A name of punctuation only.
        const QString odd = makePdf("odd.pdf", {labelLines("...", "5")});
        const QString out = QFileInfo(m.process_and_copy(odd, dest()).toString()).fileName();
        QVERIFY2(out.startsWith("BILINMEYEN_HASTA_"), qPrintable(out));
    }

    void modificationTimeIsKept() {
        PDFParser parser;
        StandaloneManager m(&parser);
        const QString a = makePdf("old.pdf", {labelLines("OSMAN YILDIZ", "77")});
        const QDateTime when = QDateTime::currentDateTime().addDays(-2).addSecs(-123);
        {
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
            QVERIFY(f.setFileTime(when.addSecs(60), QFileDevice::FileAccessTime));
        }
        const QString out = m.process_and_copy(a, dest()).toString();
        QVERIFY(!out.isEmpty());
        const QFileInfo info(out);
        QCOMPARE(info.fileTime(QFileDevice::FileModificationTime).toSecsSinceEpoch(), when.toSecsSinceEpoch());
    }

    void historyKeepsTheLast1000() {
        Json history = Json::array();
        for (int i = 0; i < 1000; ++i) {
            Json e = Json::object();
            e["timestamp"] = "01.01.2026 10:00:00";
            e["original_name"] = QString("o%1.pdf").arg(i).toStdString();
            e["new_name"] = QString("n%1.pdf").arg(i).toStdString();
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
        QCOMPARE(QString::fromStdString(h[0]["original_name"].get<std::string>()), QString("o1.pdf"));
        QCOMPARE(QString::fromStdString(h[999]["original_name"].get<std::string>()), QString("new.pdf"));
        QCOMPARE(m.processed_hashes().size(), 1001);  // memory keeps all while running
        StandaloneManager restarted(&parser);
        QCOMPARE(restarted.processed_hashes().size(), 1000);
    }

    void damagedHistoryKeepsWhatWasRead() {
        QDir().mkpath(QFileInfo(StandaloneManager::history_path()).absolutePath());
        QFile f(StandaloneManager::history_path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"([{"hash": "aa"}, {"hash": ""}, {"x": 1}, "not an object", {"hash": "bb"}])");
        f.close();
        PDFParser parser;
        StandaloneManager m(&parser);
        QCOMPARE(m.processed_hashes(), QSet<QString>({"aa"}));
        QVERIFY(logText().contains("[Standalone] Hash yükleme hatası:"));
    }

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
        QVERIFY(!platform::file_is_free(file.toStdString()));
        QCOMPARE(m._terminate_blocking_apps(file), 1);
        QVERIFY(viewer->waitForFinished(5000));
        QCOMPARE(bystander->state(), QProcess::Running);
        QCOMPARE(otherViewer->state(), QProcess::Running);
        QVERIFY(logText().contains("Dosyayı kilitleyen program sonlandırıldı: SumatraPDF"));
        end(bystander);
        end(otherViewer);
    }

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
    std::unique_ptr<TestEnvironment> env_;
};

QTEST_MAIN(StandaloneTest)
#include "test_standalone.moc"
