#include "test_env.h"

#include "utils/version.h"

#include <QProcess>
#include <QtTest>

// The two executables start and answer.
class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    void cliPrintsVersion() {
        TestEnvironment env;
        QProcess p;
        p.start(TestEnvironment::cliPath(), {"--version"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput(), QByteArray(VERSION) + "\n");
    }
    void cliRejectsUnknownCommand() {
        TestEnvironment env;
        QProcess p;
        p.start(TestEnvironment::cliPath(), {"no-such-command"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(SmokeTest)
#include "test_smoke.moc"
