#pragma once

#include <QRect>
#include <QString>

#include <optional>

// The window's saved position and size: "x,y,width,height", four integers
// joined by commas without blanks (e.g. "100,80,1250,750"): the client area
// (without the window manager's frame), saved and restored alike.
namespace window_geometry {

// The rectangle of a saved text; nullopt with `error` when the text is not
// exactly four comma-separated integers (or the size is not positive).
std::optional<QRect> parse(const QString& text, QString* error = nullptr);
QString format(const QRect& rect);
// Room kept for the window manager's frame around the client area (title bar
// above, border elsewhere) where the real frame is not known yet.
constexpr int FRAME_TOP = 30;
constexpr int FRAME_SIDE = 8;

// The size a first start opens with, where the screen has room for it.
constexpr int DEFAULT_WIDTH = 1250;
constexpr int DEFAULT_HEIGHT = 750;

// Whether some screen of the desktop contains the point.
bool on_some_screen(const QPoint& point);
// `client` moved and, where it must, made smaller so that it and the frame
// around it lie in `area` (a screen's area without its task bars).
QRect fitted_into(const QRect& client, const QRect& area);
// The default: 1250 × 750, or smaller where the primary screen's available
// area (without task bars) leaves no room for it with its frame, centred in
// that area.
QRect centred_default();
// Whether the default's full size fits the primary screen's available area;
// where it does not, the first window opens maximised.
bool default_fits();
// A saved client area as it may be restored: nullopt when its top-left corner
// is on no screen (a monitor since removed); otherwise fitted into the
// available area of the screen holding it (saved on a larger screen).
std::optional<QRect> placed_on_screen(const QRect& saved);

}  // namespace window_geometry
