#include "ui/help_icon.h"

#include "ui/ui_helpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyle>

QString help_rich_text(const QString& help_text) {
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    QString html = help_text.toHtmlEscaped();
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // A paragraph from the start: Qt takes the text as rich text, whatever its first line holds.
    return QStringLiteral("<p>%1</p>").arg(html);
}

HelpIcon::HelpIcon(const QString& help_text, QWidget* parent)
    : QLabel(parent), help_text_(help_text), shown_text_(help_rich_text(help_text)) {
    QStyle* style = this->style() ? this->style() : QApplication::style();
    setPixmap(style->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16));
    setAlignment(Qt::AlignCenter);
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    setToolTip(shown_text_);
    // A picture alone says nothing to a screen reader; the description is read without the marks.
    setAccessibleName(QStringLiteral("Yardım"));
    setAccessibleDescription(QString(help_text_).remove(QStringLiteral("**")));
}

void HelpIcon::mousePressEvent(QMouseEvent* event) {
    event->accept();
    turkish_info(window(), QStringLiteral("Yardım"), shown_text_);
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
