#include "utils/folder_path.h"

#include <QDir>
#include <QFileInfo>

namespace folder_path {

namespace {

QString clean(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

}  // namespace

bool directly_in(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString file = clean(path);
    const QString dir = clean(folder);
    if (file == dir) return false;  // the folder itself is not inside it
    return QFileInfo(file).path() == dir;
}

}  // namespace folder_path
