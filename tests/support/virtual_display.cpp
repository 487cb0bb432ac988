#include "virtual_display.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
}  // namespace

VirtualDisplay::~VirtualDisplay() {
    stop(window_manager_);
    stop(server_);
}

QString VirtualDisplay::run(const QString& program, const QStringList& arguments) const {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool VirtualDisplay::start(bool window_manager) {
    QStringList tools{"Xvfb", "xwininfo", "xprop"};
    if (window_manager) tools << "openbox";
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            reason_ = tool + " is not installed";
            return false;
        }
    }
    // -displayfd: the server picks a free display and writes its number.
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    QByteArray number;
    while (!number.contains('\n')) {
        if (!server_.waitForReadyRead(10000)) {
            reason_ = "Xvfb did not start: " + QString::fromLocal8Bit(server_.readAllStandardError());
            return false;
        }
        number += server_.readAllStandardOutput();
    }
    name_ = ":" + QString::fromLatin1(number.trimmed());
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

bool VirtualDisplay::window_manager_running() const {
    return run("xprop", {"-display", name_, "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
}

QList<VirtualDisplay::Window> VirtualDisplay::find_windows(const QString& title) const {
    // A tree line: 0x200007 "Title": ("orvella" "Orvella")  1000x600+1+20  +119+70. Qt's
    // group leader carries the same title without a class: "Title": ().
    const QString quoted = QLatin1Char('"') + title + QStringLiteral("\": (\"");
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
