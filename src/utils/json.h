#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <string>

// One JSON type for the whole program: keeps key order and keeps integers and
// reals apart (45 vs 45.0), which Qt's JSON classes do not.
using Json = nlohmann::ordered_json;

namespace json_io {

// Text as the earlier version of the program wrote its files: the given indent,
// non-ASCII characters unescaped, invalid UTF-8 replaced rather than thrown.
std::string dump_pretty(const Json& value, int indent);

// Parses UTF-8 text; false (and `error`) when it is not valid JSON.
bool parse(const QByteArray& text, Json* out, QString* error = nullptr);

// Reads and parses a whole file; false when it is missing, unreadable or not JSON.
bool read_file(const QString& path, Json* out, QString* error = nullptr);

// Writes bytes to `path` atomically: a temporary file in the same folder is
// written, flushed and renamed over the target, so a crash or a full disk never
// leaves a half-written file. `temp_path` names the temporary file ("" = automatic).
bool write_file_atomic(const QString& path, const QByteArray& content, QString* error = nullptr,
                       const QString& temp_path = QString());

// Serialises with dump_pretty (no final line feed, like the earlier version of the
// program) and writes the result atomically.
bool write_json_atomic(const QString& path, const Json& value, int indent, QString* error = nullptr,
                       const QString& temp_path = QString());

inline QString to_qstring(const std::string& s) { return QString::fromStdString(s); }
inline std::string to_std(const QString& s) { return s.toStdString(); }

}  // namespace json_io
