/*
 * Runs the command-line program once and gathers its result; `timeout_ms` bounds the start and the
 * run separately.
 */
#include "cli_runner.h"

#include "test_env.h"

#include <QProcess>

CliResult run_cli(const QStringList& args, int timeout_ms, const QString& working_dir) {
    CliResult r;
    QProcess p;
    if (!working_dir.isEmpty()) p.setWorkingDirectory(working_dir);
    p.start(TestEnvironment::cliPath(), args);
    if (!p.waitForStarted(timeout_ms)) return r;
    if (!p.waitForFinished(timeout_ms)) {
        // Reading waits until the killed process has ended, so output it wrote before the time-out
        // is still returned.
        p.kill();
        p.waitForFinished(5000);
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    r.finished = true;
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exit_code = r.crashed ? -1 : p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
