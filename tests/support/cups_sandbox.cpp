/*
 * Runs a private cupsd out of a temporary folder and drives it with the CUPS command-line tools.
 * start() writes the capture backend and the configuration, sets CUPS_SERVER for the whole process
 * and polls until the daemon answers. The tools inherit that variable, so the queue methods must
 * come after start(). A job goes from cupsd to its queue's backend script; the capture backend
 * leaves it as a file under out/<queue>, the only place where capturedJobs() and waitForJobs()
 * look.
 */
#include "cups_sandbox.h"

#include <csignal>
#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

#include <cups/cups.h>

namespace {

// The capture backend: cupsd runs it for every job of a capture: queue.
// Without arguments it announces itself; otherwise it copies the job file
// ($6) or standard input to the queue's folder through a temporary name.
const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Capture jobs to files"'
  exit 0
fi
out="${DEVICE_URI#capture:}"
mkdir -p "$out"
tmp="$out/.job-$1.part"
if [ -n "$6" ]; then cat "$6" > "$tmp"; else cat > "$tmp"; fi
mv "$tmp" "$out/job-$1.bin"
exit 0
)";

bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(content) == content.size();
}

}  // namespace

CupsSandbox::CupsSandbox() : root_(std::make_unique<QTemporaryDir>()) {}

// The daemon has to end first: root_ deletes the folder it works in right after this body.
CupsSandbox::~CupsSandbox() { stop(); }

QString CupsSandbox::dir(const QString& relative) const { return root_->path() + "/" + relative; }

QString CupsSandbox::socketPath() const { return dir("cups.sock"); }

bool CupsSandbox::isRunning() const { return daemon_.state() == QProcess::Running; }

// A stopped process still counts as running for QProcess, so isRunning() stays true while frozen
// and thaw() gets past its own check.
bool CupsSandbox::freeze() { return isRunning() && ::kill(pid_t(daemon_.processId()), SIGSTOP) == 0; }

bool CupsSandbox::thaw() { return isRunning() && ::kill(pid_t(daemon_.processId()), SIGCONT) == 0; }

bool CupsSandbox::start() {
    if (!root_->isValid()) {
        reason_ = "no temporary folder";
        return false;
    }
    if (!QFileInfo::exists("/usr/sbin/cupsd")) {
        reason_ = "cupsd is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    // cupsd refuses paths that are too long for a unix socket; QTemporaryDir under /tmp is short.
    for (const char* sub : {"etc", "bin/backend", "bin/daemon", "bin/filter", "spool/tmp", "run", "cache", "log", "out"})
        QDir().mkpath(dir(sub));
    // ServerBin is the private folder, so cupsd looks for its helper there; the link lends it the
    // installed one.
    QFile::link("/usr/lib/cups/daemon/cups-exec", dir("bin/daemon/cups-exec"));

    const QString backend = dir("bin/backend/capture");
    if (!writeFile(backend, kCaptureBackend)) {
        reason_ = "cannot write the capture backend";
        return false;
    }
    // cupsd runs only backends that are not writable by others; 0700 makes it run as root.
    QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString files = QString(
        "ServerRoot %1/etc\nServerBin %1/bin\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
        "StateDir %1/run\nCacheDir %1/cache\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
        "PageLog %1/log/page_log\nPrintcap %1/run/printcap\nFileDevice Yes\nSystemGroup root\n")
        .arg(root_->path());
    // Listening on a socket path alone keeps clear of the port of a system cupsd. The policy asks
    // for no authentication, so lpadmin can change queues without a password.
    const QString conf = QString(
        "Listen %1\nBrowsing No\nDefaultAuthType None\nWebInterface No\nMaxJobs 0\nLogLevel warn\n"
        "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        .arg(socketPath());
    if (!writeFile(dir("etc/cups-files.conf"), files.toUtf8()) || !writeFile(dir("etc/cupsd.conf"), conf.toUtf8())) {
        reason_ = "cannot write the cupsd configuration";
        return false;
    }

    qputenv("CUPS_SERVER", socketPath().toUtf8());
    // libcups remembers the server per thread: make this thread read CUPS_SERVER again.
    cupsSetServer(nullptr);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground: the process id QProcess knows is then the daemon's own,
    // which freeze(), thaw() and stop() signal.
    daemon_.start("/usr/sbin/cupsd", {"-f", "-c", dir("etc/cupsd.conf"), "-s", dir("etc/cups-files.conf")});
    if (!daemon_.waitForStarted(5000)) {
        reason_ = "cupsd did not start: " + daemon_.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QString out;
        if (!isRunning()) break;
        // A started daemon may not listen yet. lpstat -r prints "scheduler is running" or
        // "scheduler is not running", and the words searched for fit only the first.
        if (runTool("lpstat", {"-r"}, &out) && out.contains("is running")) return true;
        QThread::msleep(20);
    }
    reason_ = "cupsd did not become ready";
    stop();
    return false;
}

// Does nothing when no daemon runs, so the destructor may follow an explicit stop(). Otherwise it
// waits up to 5 s for an orderly end and 2 s more after the kill.
void CupsSandbox::stop() {
    if (daemon_.state() == QProcess::NotRunning) return;
    thaw();  // a frozen daemon would not hear the request to end
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
}

// True only for a normal exit with code 0. `output` is also filled when the tool fails, with its
// error messages merged in, but stays untouched if it does not start or finish within 10 s.
bool CupsSandbox::runTool(const QString& program, const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) return false;
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The scheme of the device URI picks the backend and the rest is its target: queue "q1" gets
// capture:<root>/out/q1, and its job 12 ends up as out/q1/job-12.bin. Returns an empty string if
// lpadmin fails.
QString CupsSandbox::addCaptureQueue(const QString& name) {
    const QString out = dir("out/" + name);
    QDir().mkpath(out);
    QString msg;
    if (!runTool("lpadmin", {"-p", name, "-E", "-v", "capture:" + out}, &msg)) {
        qWarning("lpadmin failed: %s", qPrintable(msg));
        return {};
    }
    return out;
}

QString CupsSandbox::addCaptureQueueWithResolution(const QString& name, int dpi) {
    const QString out = addCaptureQueue(name);
    if (out.isEmpty()) return out;
    const QString res = QString::number(dpi) + "dpi";
    runTool("lpadmin", {"-p", name, "-o", "printer-resolution-default=" + res});
    return out;
}

// `body` comes last in the script, so its exit code becomes the backend's. The script file is
// named after `scheme`: a second queue with the same scheme replaces the script for both.
bool CupsSandbox::addScriptedQueue(const QString& name, const QString& scheme, const QByteArray& body,
                                   const QString& error_policy) {
    const QString backend = dir("bin/backend/" + scheme);
    const QByteArray script = "#!/bin/sh\n"
                              "if [ $# -eq 0 ]; then echo 'direct " + scheme.toUtf8() + " \"Unknown\" \"Test\"'; exit 0; fi\n"
                              "if [ -n \"$6\" ]; then cat \"$6\" > /dev/null; else cat > /dev/null; fi\n" + body + "\n";
    if (!writeFile(backend, script)) return false;
    QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString msg;
    if (!runTool("lpadmin", {"-p", name, "-E", "-v", scheme + ":/dev/null", "-o", "printer-error-policy=" + error_policy},
                 &msg)) {
        qWarning("lpadmin failed: %s", qPrintable(msg));
        return false;
    }
    return true;
}

bool CupsSandbox::removeQueue(const QString& name) {
    QString msg;
    if (!runTool("lpadmin", {"-x", name}, &msg)) {
        qWarning("lpadmin -x failed: %s", qPrintable(msg));
        return false;
    }
    return true;
}

// The backend writes to a .part name and renames it when complete, so a file matching this pattern
// is a whole job.
QStringList CupsSandbox::capturedJobs(const QString& name) const {
    QDir d(dir("out/" + name));
    QStringList files = d.entryList({"job-*.bin"}, QDir::Files);
    // Oldest first by job id (several jobs can land within one second).
    auto id = [](const QString& f) { return f.mid(4, f.size() - 8).toLongLong(); };
    // "job-12.bin" has 10 characters, so id() takes the 2 after "job-" and gets 12. Job 9 thus
    // comes before job 12, which sorting by name would reverse.
    std::sort(files.begin(), files.end(), [&](const QString& a, const QString& b) { return id(a) < id(b); });
    for (QString& f : files) f = d.filePath(f);
    return files;
}

// Blocks the thread without running its event loop. The last look after the loop counts a job that
// landed during the final sleep, and makes a time-out of 0 a single check.
bool CupsSandbox::waitForJobs(const QString& name, int count, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (capturedJobs(name).size() >= count) return true;
        QThread::msleep(10);
    }
    return capturedJobs(name).size() >= count;
}
