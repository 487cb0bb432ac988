/*
 * Remembers refused file names in a set and mirrors them in a text file so that they outlast a
 * restart. Call load before the first use, as the constructor only works out the path. Adding
 * appends one line, while removing writes the whole list anew from the set.
 */
#include "core/intake/ignored_files.h"

#include "platform/text_file.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString IgnoredFiles::file_path(const QString& data_dir) {
    return QDir(data_dir).filePath(QStringLiteral("ignored_files.txt"));
}

IgnoredFiles::IgnoredFiles(const QString& data_dir) : path_(file_path(data_dir)) {}

void IgnoredFiles::load() {
    names_.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Trimming also drops the carriage return left by a Windows line end, which would
        // otherwise make the name differ.
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty()) names_.insert(name);
    }
}

bool IgnoredFiles::add(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The base name alone is the key, so files of the same name in different folders share one
    // entry.
    if (name.isEmpty() || names_.contains(name)) return false;
    names_.insert(name);
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(name.toUtf8());
        file.write(platform::native_line_end());
    }
    return true;
}

bool IgnoredFiles::remove(const QString& name) {
    if (!names_.remove(name)) return false;
    // QSaveFile replaces the list at commit, so an interrupted write leaves the old list in place.
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString& kept : std::as_const(names_)) {
            file.write(kept.toUtf8());
            file.write(platform::native_line_end());
        }
        file.commit();
    }
    return true;
}

void IgnoredFiles::clear() {
    names_.clear();
    QFile::remove(path_);
    log_info(QStringLiteral("[Cleanup] Ignored files list cleared."));
}
