#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QPoint>
#include <QSize>
#include <QProcess>
#include <QString>

#include <optional>

// A private X server (Xvfb) for a test, with the openbox window manager on it
// when asked: real windows with real frames, seen from outside through the X
// tools (xwininfo, xprop). Everything it started ends with it.
class VirtualDisplay {
public:
    ~VirtualDisplay();
    // False (with reason()) when the server or the tools are missing or do not start.
    bool start(bool window_manager, const QSize& screen = QSize(1280, 800));
    // A task bar of `height` px along the bottom edge that is also a tray host
    // (trayer): it takes the notification-area icons, and the window manager
    // keeps windows out of its strip. False (with reason()) when it does not start.
    bool start_tray_host(int height);
    // The screen without the task bars, as the window manager announces it.
    QRect work_area() const;
    QString name() const { return name_; }
    QString reason() const { return reason_; }

    // The X window id, the client area's top-left corner (root coordinates)
    // and its size, of the top-level windows titled `title`.
    struct Window {
        QString id;
        QPoint client_pos;
        QSize size;
    };
    QList<Window> find_windows(const QString& title) const;
    // The whole window tree with names and positions (for failure messages).
    QString tree() const { return run("xwininfo", {"-display", name_, "-root", "-tree"}); }
    // Whether the window manager has framed the window (it set _NET_FRAME_EXTENTS).
    bool framed(const QString& window_id) const;
    // The frame's widths around the client area: left, top, right, bottom.
    QMargins frame_extents(const QString& window_id) const;
    // Runs an X tool (xdotool, xprop, ...) on this display; false when it failed.
    bool run_tool(const QString& program, const QStringList& arguments, QString* output = nullptr) const;

private:
    QString run(const QString& program, const QStringList& arguments) const;
    bool window_manager_running() const;

    QProcess server_;
    QProcess window_manager_;
    QProcess tray_host_;
    QString name_;
    QString reason_;
};
