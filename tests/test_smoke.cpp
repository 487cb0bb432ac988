#include "cli_runner.h"
#include "test_env.h"

#include "utils/version.h"

#include <QtTest>

// The two executables start and answer.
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
};

QTEST_GUILESS_MAIN(SmokeTest)
#include "test_smoke.moc"
