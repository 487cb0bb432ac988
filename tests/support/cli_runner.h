#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of orvella-cli as a separate process, with the test's environment
// (its private data directory included).
struct CliResult {
    bool finished = false;  // false: did not start, or still running at the time-out (then killed)
    bool crashed = false;   // ended by a signal
    int exit_code = -1;     // meaningful only when finished and not crashed
    QByteArray out;
    QByteArray err;

    QString out_text() const { return QString::fromUtf8(out); }
    QString err_text() const { return QString::fromUtf8(err); }
};

// `working_dir`: the folder it runs in (empty: the test's own).
CliResult run_cli(const QStringList& args, int timeout_ms = 60000, const QString& working_dir = QString());
