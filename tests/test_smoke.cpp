#include "cli_runner.h"
#include "test_env.h"

#include "utils/version.h"

#include <QDateTime>
#include <QtTest>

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
