#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The help page "help.html" in the user's web browser.

// The places looked at, in order, for the executable's folder `executable_dir`:
// beside the executable (the Windows installation, a build tree), its
// "resources" folder, and the installed data folder ../share/orvella.
QStringList help_page_candidates(const QString& executable_dir);

// Opens the first help page that exists with the desktop's default handler, not
// waiting for it; with none, logs "Yardım dosyası bulunamadı: {path}". Empty
// when the page was handed to the desktop; else why not, in Turkish for the user.
QString open_help();

// Test hooks: the executable's folder to look in, and what opens a URL (an
// empty text and an empty function restore the real ones).
void set_help_location_for_tests(const QString& executable_dir);
void set_help_opener_for_tests(std::function<bool(const QUrl&)> opener);

// Kept for the window's "Yardım" button: constructing it opens the help page;
// it shows no window of its own.
class HelpDialog : public QObject {
    Q_OBJECT
public:
    explicit HelpDialog(QObject* parent = nullptr);
};
