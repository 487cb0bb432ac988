/*
 * Helpers the settings store uses on its files: one name test decides what counts as a JSON file,
 * the folder listing filters through it, and the copy replaces its target only after the whole
 * content has been written.
 */
#include "utils/config_files.h"

#include "platform/file_names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace config_files {

bool is_json_name(const QString& file_name) {
    return file_name.endsWith(QLatin1String(".json"),
                              platform::file_names_ignore_case() ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool copy_keep_mtime(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = in.readAll();
    const QDateTime mtime = QFileInfo(source).lastModified();
    QSaveFile out(target);
    // Unbuffered: every failing write is seen here, never lost in a flush at commit.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(content) != content.size()) {
        out.cancelWriting();
        return false;
    }
    // The time goes onto the temporary file while it is still open, because commit() closes it and
    // renames it over the target.
    out.setFileTime(mtime, QFileDevice::FileModificationTime);
    return out.commit();
}

QStringList json_files_in(const QString& dir) {
    QStringList names;
    // A missing folder gives an empty list, and hidden files are left out, as QDir::Hidden is not
    // asked for.
    const auto entries = QDir(dir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries)
        if (is_json_name(fi.fileName())) names << fi.fileName();
    return names;
}

}  // namespace config_files
