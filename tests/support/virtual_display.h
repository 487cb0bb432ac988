#pragma once

#include <QList>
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
    bool start(bool window_manager);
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

private:
    QString run(const QString& program, const QStringList& arguments) const;
    bool window_manager_running() const;

    QProcess server_;
    QProcess window_manager_;
    QString name_;
    QString reason_;
};
