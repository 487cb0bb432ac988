#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A throwaway cupsd for one test process: all its state lives in a private
// folder, it listens on a private unix socket, and CUPS_SERVER points libcups
// (and Qt) at it. Queues made with addCaptureQueue() write every job they get
// to <outDir>/job-<id>.bin, byte for byte.
class CupsSandbox {
public:
    CupsSandbox();
    ~CupsSandbox();

    // Starts cupsd and waits until it answers; false (with reason()) if it can't.
    bool start();
    void stop();
    bool isRunning() const;
    // Stops cupsd without ending it (SIGSTOP): its socket still takes
    // connections, and nothing is answered until thaw() (SIGCONT).
    bool freeze();
    bool thaw();
    QString reason() const { return reason_; }

    // Adds a raw queue whose device is the capture backend; returns its output folder.
    QString addCaptureQueue(const QString& name);
    // Adds a raw queue that reports the given resolution (printer-resolution-default).
    QString addCaptureQueueWithResolution(const QString& name, int dpi);

    // Adds a raw queue whose device is a backend of its own, named `scheme`: the
    // shell script `body` runs for every job (after reading the job), and its
    // exit code and "STATE:"/"ERROR:" lines on standard error are what the
    // printer reports. `error_policy` is the queue's printer-error-policy
    // ("stop-printer", "abort-job", "retry-job"). False if lpadmin fails.
    bool addScriptedQueue(const QString& name, const QString& scheme, const QByteArray& body,
                          const QString& error_policy = QStringLiteral("stop-printer"));

    // Deletes a queue (as when a printer is uninstalled); false if lpadmin fails.
    bool removeQueue(const QString& name);

    // Job files written so far into a queue's output folder, oldest first.
    QStringList capturedJobs(const QString& name) const;
    // Waits until the queue has captured at least `count` jobs; false on timeout.
    bool waitForJobs(const QString& name, int count, int timeoutMs = 10000) const;

    QString socketPath() const;

private:
    bool runTool(const QString& program, const QStringList& args, QString* output = nullptr) const;
    QString dir(const QString& relative) const;

    std::unique_ptr<QTemporaryDir> root_;
    QProcess daemon_;
    QString reason_;
};
