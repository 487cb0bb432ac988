#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;

// The notification-area icon of the main window: the application icon, the
// tool tip "Orvella" and the menu "Göster", "Gizle", "Çıkış". It only reports
// what the user chose; the window decides what that means.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The interval after which the "running in the background" message is shown again.
    static constexpr double NOTICE_INTERVAL_SECS = 259200.0;  // three days

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();
    void hide();
    bool is_visible() const;
    // The message shown when the window is hidden instead of closed.
    void show_background_notice();

    // Whether the message is due again: at least three days since the last one
    // (`last` and `now` in seconds since the epoch; 0 = never shown).
    static bool notice_due(double last, double now);
    // A click or a double click brings the window back; the menu and the middle button do not.
    static bool brings_window_back(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_; }

signals:
    void show_requested();
    void hide_requested();
    void quit_requested();
    void activated(QSystemTrayIcon::ActivationReason reason);

private:

    QMenu* menu_;
    QSystemTrayIcon* icon_;
};
