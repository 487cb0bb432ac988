#include "ui/help_icon.h"

#include "ui/ui_helpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>

HelpIcon::HelpIcon(const QString& help_text, QWidget* parent) : QLabel(parent), help_text_(help_text) {
    QStyle* style = this->style() ? this->style() : QApplication::style();
    setPixmap(style->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16));
    setAlignment(Qt::AlignCenter);
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    setToolTip(help_text_);
    // A picture alone says nothing to a screen reader.
    setAccessibleName(QStringLiteral("Yardım"));
    setAccessibleDescription(help_text_);
}

void HelpIcon::mousePressEvent(QMouseEvent* event) {
    event->accept();
    turkish_info(window(), QStringLiteral("Yardım"), help_text_);
}

QWidget* add_with_help(QWidget* widget, const QString& help_text) {
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("helpContainer"));
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(widget);
    row->addWidget(new HelpIcon(help_text, container));
    return container;
}
