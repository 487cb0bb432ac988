/*
 * Paints check-box and radio-button indicators by hand and leaves the other primitives to the base
 * style. drawPrimitive picks the painting routine, which works only from the option's rectangle
 * and state flags and shares the accent colours above it. Both routines wrap their work in save
 * and restore, so the caller's pen, brush and render hints survive.
 */
#include "ui/themes.h"

#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QStyleOption>

namespace {
const QColor kAccent(0x00, 0x67, 0xC0);
const QColor kDisabledAccent(0xA0, 0xA0, 0xA0);
const QColor kIdleBorder(0x8A, 0x8A, 0x8A);

// Truncates to whole pixels: for a 16 px indicator at the origin r is 14 px wide from (1, 1), and
// the tick runs through (4, 8), (7, 11) and (12, 4).
QPoint fraction_point(const QRect& r, double fx, double fy) {
    return QPoint(static_cast<int>(r.x() + r.width() * fx), static_cast<int>(r.y() + r.height() * fy));
}
}  // namespace

ModernStyle::ModernStyle(QStyle* base_style) : QProxyStyle(base_style) {}

QIcon ModernStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon == SP_LineEditClearButton) {
        QIcon clear;
        clear.addFile(QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-16.png"), QSize(16, 16));
        clear.addFile(QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-32.png"), QSize(32, 32));
        // If the icon is still null, the base style's choice below is used.
        if (!clear.isNull()) return clear;
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

void ModernStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    // Without an option or a painter the call falls through to the base style.
    if (element == PE_IndicatorCheckBox && option && painter) {
        draw_check_indicator(option, painter);
        return;
    }
    if (element == PE_IndicatorRadioButton && option && painter) {
        draw_radio_indicator(option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ModernStyle::draw_check_indicator(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // One pixel in on each side keeps the smoothed border inside the indicator's rectangle.
    const QRect r = option->rect.adjusted(1, 1, -1, -1);
    const bool enabled = option->state & State_Enabled;
    const bool checked = option->state & State_On;
    const bool hovered = option->state & State_MouseOver;
    const bool pressed = option->state & State_Sunken;

    const QColor accent = enabled ? kAccent : kDisabledAccent;
    QColor border = checked ? kAccent : kIdleBorder;
    QColor fill = checked ? accent : QColor(Qt::white);
    // For an unchecked box hover is tested first, so the pressed fill shows there only while the
    // pointer is elsewhere.
    if (hovered && !checked) {
        border = QColor(Qt::black);
        fill = QColor(0xF5, 0xF5, 0xF5);
    } else if (pressed) {
        fill = QColor(0xE5, 0xE5, 0xE5);
    }

    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(r, 3, 3);

    if (checked) {
        // The tick is two separate lines, so the round caps are what close the corner at b.
        painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPoint a = fraction_point(r, 0.25, 0.5);
        const QPoint b = fraction_point(r, 0.45, 0.75);
        const QPoint c = fraction_point(r, 0.8, 0.25);
        painter->drawLine(a, b);
        painter->drawLine(b, c);
    }
    painter->restore();
}

void ModernStyle::draw_radio_indicator(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect r = option->rect.adjusted(1, 1, -1, -1);
    const bool enabled = option->state & State_Enabled;
    const bool checked = option->state & State_On;
    const bool hovered = option->state & State_MouseOver;

    QColor border = checked ? kAccent : kIdleBorder;
    if (hovered && !checked) border = QColor(Qt::black);
    // Being disabled greys only the dot; the border depends on checked and hover alone.
    const QColor dot = enabled ? kAccent : kDisabledAccent;

    painter->setPen(QPen(border, 1));
    painter->setBrush(Qt::white);
    painter->drawEllipse(r);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        // A 16 px indicator leaves 14 px for the ring and 6 px for the dot.
        painter->drawEllipse(r.adjusted(4, 4, -4, -4));
    }
    painter->restore();
}
