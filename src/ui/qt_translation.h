#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Qt's own texts (the buttons of its dialogs, the editors' context menus, the
// file and folder choosers) in Turkish, whatever the system's language: every
// other text of the program is Turkish too.

// Where Qt's Turkish catalogue is looked for, first match wins: a
// "translations" folder beside the executable (where the Windows installer
// puts it), the executable's own folder, then Qt's translations folder
// (where Debian's qt6-translations-l10n installs it).
QStringList qt_translation_folders();

// Installs the first "qtbase_tr.qm" found in `folders` on the application;
// the translator lives as long as the application. Returns the file used, or
// an empty text (logged once) when none was found and Qt keeps its English.
QString install_qt_turkish_translation(QCoreApplication& app,
                                       const QStringList& folders = qt_translation_folders());
