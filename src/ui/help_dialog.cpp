#include "ui/help_dialog.h"

#include "platform/executable_path.h"
#include "utils/logger.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

QString& executable_dir_override() {
    static QString folder;
    return folder;
}

QString& source_dir_override() {
    static QString folder;
    return folder;
}

std::function<bool(const QUrl&)>& opener_override() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

QString executable_dir() {
    if (!executable_dir_override().isEmpty()) return executable_dir_override();
    const QString path = QString::fromStdString(platform::executable_path());
    return path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absolutePath();
}

// The source tree's resources folder: two folders above this file's own (src/ui).
QString development_help_page() {
    if (!source_dir_override().isEmpty())
        return QDir(source_dir_override()).absoluteFilePath(QStringLiteral("resources/help.html"));
    QDir source = QFileInfo(QStringLiteral(__FILE__)).absoluteDir();
    return source.cdUp() && source.cdUp() ? source.absoluteFilePath(QStringLiteral("resources/help.html")) : QString();
}

}  // namespace

QStringList help_page_candidates(const QString& folder) {
    const QDir dir(folder);
    QStringList candidates{dir.absoluteFilePath(QStringLiteral("help.html")),
                           dir.absoluteFilePath(QStringLiteral("resources/help.html"))};
    const QString development = development_help_page();
    if (!development.isEmpty()) candidates << development;
    candidates << QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/orvella/help.html")));
    return candidates;
}

void open_help() {
    const QStringList candidates = help_page_candidates(executable_dir());
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isFile()) continue;
        const QUrl url = QUrl::fromLocalFile(candidate);
        const bool opened = opener_override() ? opener_override()(url) : QDesktopServices::openUrl(url);
        if (!opened) log_warning(QStringLiteral("Yardım dosyası açılamadı: %1").arg(candidate));
        return;
    }
    // The path named is the last one tried of the two beside the program.
    log_warning(QStringLiteral("Yardım dosyası bulunamadı: %1").arg(QDir::toNativeSeparators(candidates.at(1))));
}

void set_help_locations_for_tests(const QString& executable_dir, const QString& source_dir) {
    executable_dir_override() = executable_dir;
    source_dir_override() = source_dir;
}
void set_help_opener_for_tests(std::function<bool(const QUrl&)> opener) { opener_override() = std::move(opener); }

HelpDialog::HelpDialog(QObject* parent) : QObject(parent) { open_help(); }
