/*
 * Runs a private X server and, when asked, a window manager and a task bar as child processes, and
 * learns the state of the display by parsing what X command-line tools print. start() has to come
 * first because it finds the display name that the other calls use; the tray host also needs the
 * window manager, whose work area it waits for. Readiness is polled with time limits instead of
 * fixed sleeps, and a failed start leaves its cause in reason_.
 */
#include "virtual_display.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {
// Asks the process to end and kills it after five seconds, so a hanging child delays the test by
// ten seconds at the most.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
}  // namespace

// The X clients go before the server, so that they end on request and not by losing their display.
VirtualDisplay::~VirtualDisplay() {
    stop(tray_host_);
    stop(window_manager_);
    stop(server_);
}

// Returns the tool's standard output. An empty string stands for a failed call as well as for no
// output, and callers treat both as "not there". The display is given in the arguments, as the
// environment is left alone.
QString VirtualDisplay::run(const QString& program, const QStringList& arguments) const {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool VirtualDisplay::start(bool window_manager, const QSize& screen) {
    // Looked up before anything starts, so that a missing tool is reported by name and not as a
    // timeout later.
    QStringList tools{"Xvfb", "xwininfo", "xprop"};
    if (window_manager) tools << "openbox";
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            reason_ = tool + " is not installed";
            return false;
        }
    }
    // -displayfd: the server picks a free display and writes its number.
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    QByteArray number;
    // The number can arrive in parts and is complete only with its newline: "9" and then "9\n"
    // give display ":99".
    while (!number.contains('\n')) {
        if (!server_.waitForReadyRead(10000)) {
            reason_ = "Xvfb did not start: " + QString::fromLocal8Bit(server_.readAllStandardError());
            return false;
        }
        number += server_.readAllStandardOutput();
    }
    name_ = ":" + QString::fromLatin1(number.trimmed());
    // A display number alone is not enough; the server counts as started once a client gets an
    // answer from it.
    if (!QTest::qWaitFor([this] { return !run("xwininfo", {"-display", name_, "-root"}).isEmpty(); }, 10000)) {
        reason_ = "Xvfb on " + name_ + " does not answer";
        return false;
    }
    if (!window_manager) return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    window_manager_.setProcessEnvironment(env);
    window_manager_.start("openbox", {});
    if (!QTest::qWaitFor([this] { return window_manager_running(); }, 10000)) {
        reason_ = "openbox did not take " + name_ + ": " +
                  QString::fromLocal8Bit(window_manager_.readAllStandardError());
        return false;
    }
    return true;
}

bool VirtualDisplay::start_tray_host(int height) {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) {
        reason_ = "trayer is not installed";
        return false;
    }
    // The window manager announces its work area a moment after it took the display.
    QRect before;
    // The lambda also stores the last reading, which becomes the baseline for the check after
    // trayer has started.
    if (!QTest::qWaitFor([&] { return !(before = work_area()).isEmpty(); }, 10000)) {
        reason_ = "the window manager announces no work area on " + name_;
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    tray_host_.setProcessEnvironment(env);
    // The strut option reserves the strip, which makes the window manager shrink its work area.
    // With a work area 800 px high and a height of 40, the wait below ends at exactly 760.
    tray_host_.start("trayer", {"--edge", "bottom", "--align", "left", "--widthtype", "percent", "--width", "100",
                                "--heighttype", "pixel", "--height", QString::number(height), "--SetDockType",
                                "true", "--SetPartialStrut", "true", "--expand", "false"});
    // The window manager has taken the strip once the work area is smaller.
    if (!QTest::qWaitFor([&] { return work_area().height() == before.height() - height; }, 10000)) {
        reason_ = "trayer did not take its strip on " + name_ + ": " +
                  QString::fromLocal8Bit(tray_host_.readAllStandardError());
        return false;
    }
    return true;
}

QRect VirtualDisplay::work_area() const {
    // _NET_WORKAREA(CARDINAL) = 0, 0, 1366, 728, ...
    const QString text = run("xprop", {"-display", name_, "-root", "_NET_WORKAREA"});
    // When the property is not set, xprop prints a line without "=", so the list is empty and so
    // is the result. More than four numbers are fine: the property repeats the area for each
    // desktop, and the first is used.
    const QStringList numbers = text.section('=', 1).split(',', Qt::SkipEmptyParts);
    if (numbers.size() < 4) return QRect();
    return QRect(numbers[0].trimmed().toInt(), numbers[1].trimmed().toInt(), numbers[2].trimmed().toInt(),
                 numbers[3].trimmed().toInt());
}

QMargins VirtualDisplay::frame_extents(const QString& window_id) const {
    // _NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 22, 1 (left, right, top, bottom)
    const QString text = run("xprop", {"-display", name_, "-id", window_id, "_NET_FRAME_EXTENTS"});
    const QStringList numbers = text.section('=', 1).split(',', Qt::SkipEmptyParts);
    // Zero margins can mean a missing property or a frame without borders; framed() tells them
    // apart.
    if (numbers.size() != 4) return QMargins();
    // The property and QMargins order the sides differently. The sample 1, 1, 22, 1 becomes left
    // 1, top 22, right 1, bottom 1.
    return QMargins(numbers[0].trimmed().toInt(), numbers[2].trimmed().toInt(), numbers[1].trimmed().toInt(),
                    numbers[3].trimmed().toInt());
}

// Sets DISPLAY in the environment because not every tool has a -display option. The output is
// filled in on failure too, so a test can show it.
bool VirtualDisplay::run_tool(const QString& program, const QStringList& arguments, QString* output) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return ok;
}

bool VirtualDisplay::window_manager_running() const {
    // Window managers that follow the EWMH standard set this property on the root window, and
    // xprop then prints it as a window id.
    return run("xprop", {"-display", name_, "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
}

QList<VirtualDisplay::Window> VirtualDisplay::find_windows(const QString& title) const {
    // A tree line: 0x200007 "Title": ("orvella" "Orvella")  1000x600+1+20  +119+70. Qt's
    // group leader carries the same title without a class: "Title": ().
    const QString quoted = QLatin1Char('"') + title + QStringLiteral("\": (\"");
    // On the sample line the groups give 0x200007, 1000, 600, 119 and 70. The middle pair, +1+20,
    // is relative to the parent window, here the frame, and is matched but not captured.
    static const QRegularExpression line_pattern(
        QStringLiteral(R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)"));
    QList<Window> found;
    for (const QString& line : tree().split(QLatin1Char('\n'))) {
        if (!line.contains(quoted)) continue;
        const QRegularExpressionMatch match = line_pattern.match(line);
        if (!match.hasMatch()) continue;
        found << Window{match.captured(1), QPoint(match.captured(4).toInt(), match.captured(5).toInt()),
                        QSize(match.captured(2).toInt(), match.captured(3).toInt())};
    }
    return found;
}

bool VirtualDisplay::framed(const QString& window_id) const {
    return run("xprop", {"-display", name_, "-id", window_id, "_NET_FRAME_EXTENTS"}).contains(QLatin1Char('='));
}
