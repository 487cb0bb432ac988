/*
 * Wraps the notification-area icon and its menu and passes menu choices and clicks on as signals.
 * The two static rules keep no state, so the caller has to remember when the last notice was
 * shown.
 */
#include "ui/tray_icon.h"

#include "ui/ui_helpers.h"

#include <QAction>
#include <QMenu>

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(new QMenu), icon_(new QSystemTrayIcon(this)) {
    icon_->setIcon(get_app_icon());
    icon_->setToolTip(QStringLiteral("Orvella"));

    QAction* show = menu_->addAction(QStringLiteral("Göster"));
    QAction* hide = menu_->addAction(QStringLiteral("Gizle"));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Çıkış"));
    menu_->setAccessibleName(QStringLiteral("Orvella"));
    connect(show, &QAction::triggered, this, &TrayIcon::show_requested);
    connect(hide, &QAction::triggered, this, &TrayIcon::hide_requested);
    connect(quit, &QAction::triggered, this, &TrayIcon::quit_requested);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
}

TrayIcon::~TrayIcon() {
    // Detached first because the icon, a child of this object, is destroyed only after this body
    // and would otherwise still refer to the deleted menu.
    icon_->setContextMenu(nullptr);
    delete menu_;  // a context menu has no parent: the icon does not own it
}

void TrayIcon::show() { icon_->show(); }
void TrayIcon::hide() { icon_->hide(); }
bool TrayIcon::is_visible() const { return icon_->isVisible(); }

void TrayIcon::show_background_notice() {
    icon_->showMessage(QStringLiteral("Orvella"), QStringLiteral("Uygulama arka planda çalışmaya devam ediyor."),
                       QSystemTrayIcon::Information, 3000);
}

// Exactly 259200 seconds counts as due; a clock set back gives a negative difference and no
// notice.
bool TrayIcon::notice_due(double last, double now) { return now - last >= NOTICE_INTERVAL_SECS; }

bool TrayIcon::brings_window_back(QSystemTrayIcon::ActivationReason reason) {
    return reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
}
