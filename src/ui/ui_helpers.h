#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QWidget>

class QApplication;

// Shared look and dialogs of every window: the light theme, the Turkish message
// boxes (every caption Turkish, fixed defaults) and the embedded icons.

// Font, widget style (ModernStyle), palette and style sheet. Call once, before the first window.
void apply_light_theme(QApplication& app);

// The application style sheet that apply_light_theme installs.
QString light_style_sheet();

// "Evet"/"Hayır", default "Hayır". Yes only when "Evet" was clicked, otherwise No.
QMessageBox::StandardButton turkish_question(QWidget* parent, const QString& title, const QString& text);
// "Evet"/"Hayır"/"İptal", default "Evet". Yes, No, or Cancel for anything else (Escape, close).
QMessageBox::StandardButton turkish_confirm_cancel(QWidget* parent, const QString& title, const QString& text);
// One "Tamam" button each.
void turkish_info(QWidget* parent, const QString& title, const QString& text);
void turkish_warning(QWidget* parent, const QString& title, const QString& text);
void turkish_error(QWidget* parent, const QString& title, const QString& text);

// The application icon, decoded anew on every call; the style's computer icon if that fails.
QIcon get_app_icon();
// An icon from base64 image data (SVG or any format Qt reads).

// A picture shipped inside the program (resources/icons/<name>.svg), e.g.
// "status_on"; a null icon for an unknown name.
QIcon program_icon(const QString& name);

// Keeps a window's title bar light on Windows even in the system's dark mode; nothing elsewhere.
void apply_windows_theme_fix(WId win_id);
