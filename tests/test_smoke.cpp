#include "cli_runner.h"
#include "test_env.h"

#include "utils/config.h"
#include "utils/version.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <utility>

// The command-line program starts and answers, in the environment the suite pins.
class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    void cliPrintsVersion() {
        TestEnvironment env;
        const CliResult r = run_cli({"--version"}, 10000);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QByteArray(VERSION) + "\n");
    }
    void cliRejectsUnknownCommand() {
        TestEnvironment env;
        const CliResult r = run_cli({"no-such-command"}, 10000);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 2);
    }

    // The front answers the text commands on its own; every other command is
    // handed to the full tool, and a front without it says so plainly.
    void frontAnswersTextCommandsAlone_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("answered_alone");
        QTest::newRow("version") << QStringList{"--version"} << true;
        QTest::newRow("config get") << QStringList{"config", "get", "yazici_adi"} << true;
        QTest::newRow("render zpl") << QStringList{"render", "--tech", "zpl", "--design", "@design", "--record", "@record"}
                                    << true;
        QTest::newRow("render normal") << QStringList{"render", "--tech", "normal", "--design", "@design", "--record",
                                                      "@record"}
                                       << false;
        QTest::newRow("help") << QStringList{"--help"} << false;
        QTest::newRow("extract usage") << QStringList{"extract"} << false;
    }
    void frontAnswersTextCommandsAlone() {
        QFETCH(QStringList, args);
        QFETCH(bool, answered_alone);
        TestEnvironment env;
        QTemporaryDir alone;
        const QString front = alone.filePath(QStringLiteral("orvella-cli"));
        QVERIFY(QFile::copy(TestEnvironment::cliPath(), front));
        const QString design = env.path(QStringLiteral("design.json"));
        const QString record = env.path(QStringLiteral("record.json"));
        for (const auto& [path, text] : {std::pair{design, ConfigManager::DEFAULT_DESIGN_CONTENT()},
                                          std::pair{record, std::string(R"({"ad_soyad":"AYŞE TEST","barkod":"70512389"})")}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(text));
        }
        args.replaceInStrings(QStringLiteral("@design"), design);
        args.replaceInStrings(QStringLiteral("@record"), record);

        QProcess lone;
        lone.start(front, args);
        QVERIFY(lone.waitForFinished(10000));
        const QString err = QString::fromUtf8(lone.readAllStandardError());
        if (answered_alone) {
            QCOMPARE(lone.exitCode(), 0);
            QVERIFY(!lone.readAllStandardOutput().isEmpty());
        } else {
            QCOMPARE(lone.exitCode(), 1);
            QVERIFY2(err.contains(QStringLiteral("orvella-cli-full başlatılamadı")), qPrintable(err));
            // Beside the full tool the same command is answered.
            const CliResult r = run_cli(args, 20000);
            QVERIFY(r.finished);
            QVERIFY2(!r.err_text().contains(QStringLiteral("başlatılamadı")), qPrintable(r.err_text()));
        }
    }

    // CTest pins locale and time zone for every test; the zone must be known
    // to the system (tzdata), or local times silently become UTC.
    void pinnedLocaleAndTimeZone() {
        if (qEnvironmentVariableIsEmpty("TZ")) QSKIP("run outside CTest: no pinned time zone");
        QCOMPARE(qgetenv("LC_ALL"), QByteArray("C.UTF-8"));
        QCOMPARE(qgetenv("LANG"), QByteArray("C.UTF-8"));
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Istanbul"));
        // Three hours east of UTC in winter and in summer.
        QCOMPARE(QDateTime(QDate(2026, 1, 15), QTime(12, 0)).offsetFromUtc(), 3 * 3600);
        QCOMPARE(QDateTime(QDate(2026, 7, 15), QTime(12, 0)).offsetFromUtc(), 3 * 3600);
        QCOMPARE(QDateTime(QDate(2026, 12, 7), QTime(21, 5, 4)).toUTC().time(), QTime(18, 5, 4));
    }
};

QTEST_GUILESS_MAIN(SmokeTest)
#include "test_smoke.moc"
