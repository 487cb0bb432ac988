#pragma once

#include <QProxyStyle>

// The program's widget style: the platform look, with check-box and radio-button
// indicators drawn in the light accent design of the rest of the program.
class ModernStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of base_style (as QProxyStyle does); nullptr means the default style.
    explicit ModernStyle(QStyle* base_style = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // The search box's clear button takes Qt's own picture, as on Windows,
    // instead of searching the desktop's icon themes on disk at every start.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    static void draw_check_indicator(const QStyleOption* option, QPainter* painter);
    static void draw_radio_indicator(const QStyleOption* option, QPainter* painter);
};
