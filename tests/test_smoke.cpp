#include "cli_runner.h"
#include "test_env.h"

#include "utils/config.h"
#include "utils/version.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <utility>

namespace {
// Writes the default design and a sample record into `env` and puts their
// paths where `args` says @design and @record.
bool fill_in_design_and_record(TestEnvironment& env, QStringList& args) {
    const QString design = env.path(QStringLiteral("design.json"));
    const QString record = env.path(QStringLiteral("record.json"));
    for (const auto& [path, text] : {std::pair{design, ConfigManager::DEFAULT_DESIGN_CONTENT()},
                                      std::pair{record, std::string(R"({"ad_soyad":"AYŞE TEST","barkod":"70512389"})")}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(text)) < 0) return false;
    }
    args.replaceInStrings(QStringLiteral("@design"), design);
    args.replaceInStrings(QStringLiteral("@record"), record);
    return true;
}
}  // namespace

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

    // One program holds every command: a copy alone in an empty folder, with
    // no other program of ours beside it, answers each of them.
    void cliAnswersEveryCommandAlone_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("version") << QStringList{"--version"} << 0;
        QTest::newRow("config get") << QStringList{"config", "get", "yazici_adi"} << 0;
        QTest::newRow("render zpl") << QStringList{"render", "--tech", "zpl", "--design", "@design", "--record", "@record"}
                                    << 0;
        QTest::newRow("render normal") << QStringList{"render", "--tech", "normal", "--design", "@design", "--record",
                                                      "@record"}
                                       << 0;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("extract usage") << QStringList{"extract"} << 2;
    }
    void cliAnswersEveryCommandAlone() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        TestEnvironment env;
        QTemporaryDir alone;
        const QString cli = alone.filePath(QStringLiteral("orvella-cli"));
        QVERIFY(QFile::copy(TestEnvironment::cliPath(), cli));
        QVERIFY(fill_in_design_and_record(env, args));

        QProcess lone;
        lone.start(cli, args);
        QVERIFY(lone.waitForFinished(20000));
        const QString err = QString::fromUtf8(lone.readAllStandardError());
        QCOMPARE(lone.exitCode(), exit_code);
        if (exit_code == 0) QVERIFY2(!lone.readAllStandardOutput().isEmpty(), qPrintable(err));
        else QVERIFY2(err.contains(QStringLiteral("Kullanım")), qPrintable(err));
    }

    // Commands that only read leave an empty data folder empty: no settings
    // file, key, lock, profiles or log appear in it (a command run by hand as
    // another user must not leave files the service cannot change).
    void readingCommandsWriteNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("printers") << QStringList{"printers"} << 0;
        QTest::newRow("render zpl") << QStringList{"render", "--tech", "zpl", "--design", "@design", "--record", "@record"}
                                    << 0;
        QTest::newRow("render normal") << QStringList{"render", "--tech", "normal", "--design", "@design", "--record",
                                                      "@record", "-o", "@png"}
                                       << 0;
        QTest::newRow("render refused") << QStringList{"render", "--tech", "zpl", "--design", "@missing", "--record",
                                                       "@record"}
                                        << 1;
        QTest::newRow("config get") << QStringList{"config", "get", "yazici_adi"} << 0;
    }
    void readingCommandsWriteNothing() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        TestEnvironment env;
        // No print system answers: listing printers fails and says so.
        qputenv("CUPS_SERVER", env.path(QStringLiteral("no-cupsd.sock")).toUtf8());
        QVERIFY(fill_in_design_and_record(env, args));
        args.replaceInStrings(QStringLiteral("@missing"), env.path(QStringLiteral("yok.json")));
        args.replaceInStrings(QStringLiteral("@png"), env.path(QStringLiteral("label.png")));

        const CliResult r = run_cli(args, 30000);
        qunsetenv("CUPS_SERVER");
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, exit_code);
        const QStringList left =
            QDir(env.dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", ")) + " / " + r.err_text()));
        const QStringList documents = QDir(env.homeDir() + QStringLiteral("/Documents"))
                                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(documents.isEmpty(), qPrintable(documents.join(QStringLiteral(", "))));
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
