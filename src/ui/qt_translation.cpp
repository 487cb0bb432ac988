/*
 * Looks for Qt's Turkish catalogue in an ordered list of folders and installs the first one that
 * loads as a translator owned by the application.
 */
#include "ui/qt_translation.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
constexpr const char* kCatalogue = "qtbase_tr.qm";
}  // namespace

QStringList qt_translation_folders() {
    const QString exe_dir = QCoreApplication::applicationDirPath();
    QStringList folders;
    // For an executable in /opt/app the order is /opt/app/translations, /opt/app, then Qt's own
    // folder, so a catalogue shipped with the program wins over the system's.
    if (!exe_dir.isEmpty()) folders << QDir(exe_dir).filePath(QStringLiteral("translations")) << exe_dir;
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return folders;
}

QString install_qt_turkish_translation(QCoreApplication& app, const QStringList& folders) {
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(QLatin1String(kCatalogue));
        if (!QFileInfo(path).isFile()) continue;
        auto* translator = new QTranslator(&app);
        // A catalogue that exists but cannot be loaded or installed does not end the search: its
        // translator is deleted and the next folder gets its turn.
        if (!translator->load(path) || !QCoreApplication::installTranslator(translator)) {
            log_warning(QStringLiteral("[App] Qt Türkçe çevirisi yüklenemedi: %1").arg(path));
            delete translator;
            continue;
        }
        return path;
    }
    log_warning(QStringLiteral("[App] Qt Türkçe çevirisi (%1) bulunamadı; Qt'nin kendi metinleri İngilizce kalır. "
                               "Aranan klasörler: %2")
                    .arg(QLatin1String(kCatalogue), folders.join(QStringLiteral(", "))));
    return QString();
}
