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

std::function<bool(const QUrl&)>& opener_override() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

QString executable_dir() {
    if (!executable_dir_override().isEmpty()) return executable_dir_override();
    const QString path = QString::fromStdString(platform::executable_path());
    return path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absolutePath();
}

}  // namespace

// Only places relative to the running program: the folder the program was
// built in belongs to the build machine and means nothing on the user's (a
// build tree gets its copy beside the executables from the build).
QStringList help_page_candidates(const QString& folder) {
    const QDir dir(folder);
    return {dir.absoluteFilePath(QStringLiteral("help.html")),
            dir.absoluteFilePath(QStringLiteral("resources/help.html")),
            QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/orvella/help.html")))};
}

QString open_help() {
    const QStringList candidates = help_page_candidates(executable_dir());
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isFile()) continue;
        const QUrl url = QUrl::fromLocalFile(candidate);
        const bool opened = opener_override() ? opener_override()(url) : QDesktopServices::openUrl(url);
        if (opened) return QString();
        log_warning(QStringLiteral("Yardım dosyası açılamadı: %1").arg(candidate));
        return QStringLiteral(
                   "Yardım sayfası açılamadı: bu bilgisayarda HTML dosyalarını açacak bir web tarayıcısı "
                   "bulunamadı.\n\nSayfayı bir tarayıcıyla kendiniz açabilirsiniz:\n%1")
            .arg(QDir::toNativeSeparators(candidate));
    }
    // The path named is the last one tried of the two beside the program.
    const QString beside = QDir::toNativeSeparators(candidates.at(1));
    log_warning(QStringLiteral("Yardım dosyası bulunamadı: %1").arg(beside));
    return QStringLiteral(
               "Yardım sayfası bulunamadı: program klasöründe help.html yok (kurulum eksik olabilir).\n\n"
               "Aranan yer:\n%1")
        .arg(QDir::toNativeSeparators(candidates.join(QLatin1Char('\n'))));
}

void set_help_location_for_tests(const QString& executable_dir) { executable_dir_override() = executable_dir; }
void set_help_opener_for_tests(std::function<bool(const QUrl&)> opener) { opener_override() = std::move(opener); }

HelpDialog::HelpDialog(QObject* parent) : QObject(parent) { open_help(); }
