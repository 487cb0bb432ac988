#pragma once

// What the files of the settings store share (config*.cpp, secret_key.cpp);
// nothing outside the store includes it.

#include <QString>
#include <QStringList>

#include <string>

namespace config_files {

// The mark of an encrypted value in config.json.
inline constexpr char kEncPrefix[] = "enc:";

inline std::string utf8(const QString& s) { return s.toStdString(); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Whether a file name ends in ".json" (letter case ignored where the file system ignores it).
bool is_json_name(const QString& file_name);
// Copies through a temporary file of a unique name beside the target, renamed
// over it in one step, so a backup or carried-over file is never half written.
// The modification time of the source is kept, as the backups' dates tell when
// a state was saved.
bool copy_keep_mtime(const QString& source, const QString& target);
// The ".json" files of a folder, sorted by name with letter case ignored.
QStringList json_files_in(const QString& dir);

}  // namespace config_files
