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
// Whether some screen of the desktop contains the point.
bool on_some_screen(const QPoint& point);
// The default: 1250 × 750 at ((W − 1250) ÷ 2, (H − 750) ÷ 2) of the primary
// screen's available area, without that area's own offset.
QRect centred_default();

}  // namespace window_geometry
