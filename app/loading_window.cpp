/*
 * Builds a small frameless card for start-up and lets the caller push progress into it while the
 * GUI thread is busy. The constructor creates the whole widget tree once; after that only the
 * status label and the bar change, through the two pointers kept for them. Qt's parent tree owns
 * the widgets and layouts, so no code here deletes them.
 */
#include "loading_window.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

LoadingWindow::LoadingWindow(const QIcon& icon, QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(360, 260);

    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("loadingCard"));
    // QLabel derives from QFrame, so the rule names this one object; a bare QFrame selector would
    // draw the border and the rounding round the labels too.
    card->setStyleSheet(QStringLiteral(
        "QFrame#loadingCard { background-color: white; border: 1px solid #E0E0E0; border-radius: 10px; }"));
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(25, 25, 25, 25);
    layout->setSpacing(10);

    auto* icon_label = new QLabel(card);
    icon_label->setPixmap(icon.pixmap(80, 80));
    icon_label->setAlignment(Qt::AlignCenter);
    icon_label->setStyleSheet(QStringLiteral("border: none;"));

    auto* title = new QLabel(QStringLiteral("Orvella"), card);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: 500; color: #333; border: none;"));

    status_ = new QLabel(QStringLiteral("Başlatılıyor..."), card);
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QStringLiteral("font-size: 9pt; color: #888; border: none;"));

    progress_ = new QProgressBar(card);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background-color: #F5F5F5; border-radius: 3px; }"
        "QProgressBar::chunk { background-color: #0078D7; border-radius: 3px; }"));

    layout->addStretch();
    layout->addWidget(icon_label);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(status_);
    layout->addWidget(progress_);
}

void LoadingWindow::set_progress(int val, const QString& msg) {
    // QProgressBar ignores a value outside 0 to 100: after 95, a call with 120 leaves the bar at
    // 95.
    progress_->setValue(val);
    if (!msg.isEmpty()) status_->setText(msg);
    // Other slots and timers due on this thread may run inside this call, so the caller must
    // expect state to have changed when it returns.
    QApplication::processEvents();
}

int LoadingWindow::progress_value() const { return progress_->value(); }
QString LoadingWindow::status_text() const { return status_->text(); }
