/*
 * Paints plain text that is wider than the label with an ellipsis at its right end, and leaves
 * rich text and text that fits to QLabel's own painting.
 */
#include "ui/eliding_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

void ElidingLabel::paintEvent(QPaintEvent* event) {
    const QString full = text();
    const QRect area = contentsRect();
    if (textFormat() == Qt::RichText || Qt::mightBeRichText(full) ||
        fontMetrics().horizontalAdvance(full) <= area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
