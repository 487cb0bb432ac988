#pragma once

#include <QSet>
#include <QString>

// File names the intake no longer takes up (refused files), mirrored in
// ignored_files.txt of the data directory: UTF-8, one name per line. Errors of
// the file are ignored; the in-memory set always changes.
class IgnoredFiles {
public:
    // Path of the list inside `data_dir`.
    static QString file_path(const QString& data_dir);

    explicit IgnoredFiles(const QString& data_dir);

    // Reads the file into the set; a missing or unreadable file gives an empty set.
    void load();
    // Adds the base name of `path`; a new name is appended to the file. True when it was new.
    bool add(const QString& path);
    bool contains(const QString& name) const { return names_.contains(name); }
    // Takes `name` off the list (the file is written anew). True when it was there.
    bool remove(const QString& name);
    // Empties the set and deletes the file.
    void clear();

    const QSet<QString>& names() const { return names_; }

private:
    QString path_;
    QSet<QString> names_;
};
