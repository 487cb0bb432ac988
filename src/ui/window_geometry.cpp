#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace window_geometry {

std::optional<QRect> parse(const QString& text, QString* error) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        if (error) *error = QStringLiteral("expected four values, got '%1'").arg(text);
        return std::nullopt;
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            if (error) *error = QStringLiteral("not an integer: '%1'").arg(parts[i]);
            return std::nullopt;
        }
    }
    if (values[2] <= 0 || values[3] <= 0) {
        if (error) *error = QStringLiteral("size not positive: '%1'").arg(text);
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

QString format(const QRect& rect) {
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

bool on_some_screen(const QPoint& point) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(point)) return true;
    return false;
}

QRect centred_default() {
    QRect rect(0, 0, 1250, 750);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        rect.moveTo((area.width() - 1250) / 2, (area.height() - 750) / 2);
    }
    return rect;
}

}  // namespace window_geometry
