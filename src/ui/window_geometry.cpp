/*
 * Converts a window's client rectangle to and from its saved text and finds a place for it on the
 * screens present now. fitted_into does the shared arithmetic: centred_default uses it for the
 * default size and placed_on_screen for a saved rectangle. The functions that ask for screens need
 * a QGuiApplication to exist.
 */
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
        // Blanks around a number are accepted, so "100, 80,1250,750" parses although format()
        // writes none.
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            if (error) *error = QStringLiteral("not an integer: '%1'").arg(parts[i]);
            return std::nullopt;
        }
    }
    // Only the size is checked: x and y may be negative, as on a screen left of the primary one.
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

QRect fitted_into(const QRect& client, const QRect& area) {
    // The client area that the available area can hold with a frame around it.
    const QRect room = area.adjusted(FRAME_SIDE, FRAME_TOP, -FRAME_SIDE, -FRAME_SIDE);
    if (room.isEmpty()) return client;
    // Shrinking comes first. Once the rectangle is no larger than the room, the moves below cannot
    // push it out at the opposite edge. Example: area 0,0 1920×1040 leaves room 8,30 1904×1002; a
    // client at 1000,500 of 1250×750 keeps its size and moves to 662,282.
    QRect rect(client.topLeft(), client.size().boundedTo(room.size()));
    if (rect.right() > room.right()) rect.moveRight(room.right());
    if (rect.bottom() > room.bottom()) rect.moveBottom(room.bottom());
    if (rect.left() < room.left()) rect.moveLeft(room.left());
    if (rect.top() < room.top()) rect.moveTop(room.top());
    return rect;
}

namespace {
QRect primary_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

QRect centred_default() {
    const QRect area = primary_area();
    QRect rect(0, 0, DEFAULT_WIDTH, DEFAULT_HEIGHT);
    // Without a primary screen there is nothing to fit or centre in, so the plain default at 0,0
    // is returned.
    if (area.isEmpty()) return rect;
    rect = fitted_into(rect, area);
    // The frame's outer rectangle centred in the area; the client sits inside it.
    const QSize outer = rect.size() + QSize(2 * FRAME_SIDE, FRAME_TOP + FRAME_SIDE);
    // For an area of 1920×1040 at 0,0 the outer size is 1266×788, which puts the client at
    // 335,156.
    rect.moveTo(area.left() + (area.width() - outer.width()) / 2 + FRAME_SIDE,
                area.top() + (area.height() - outer.height()) / 2 + FRAME_TOP);
    return rect;
}

bool default_fits() {
    const QRect area = primary_area();
    // No known area counts as fitting. In an area of 1280×720 only 682 of the 750 rows remain, so
    // the answer is false.
    return area.isEmpty() || centred_default().size() == QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
}

std::optional<QRect> placed_on_screen(const QRect& saved) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The full geometry picks the screen, so a corner under a task bar still finds it.
        if (!screen->geometry().contains(saved.topLeft())) continue;
        const QRect area = screen->availableGeometry();
        // A window that lies in the area as it is stays exactly where it was left.
        if (area.contains(saved)) return saved;
        return fitted_into(saved, area);
    }
    return std::nullopt;
}

}  // namespace window_geometry
