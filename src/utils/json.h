#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// One JSON type for the whole program: keeps key order and keeps integers and
// reals apart (45 vs 45.0), which Qt's JSON classes do not.
using Json = nlohmann::ordered_json;

// Every JSON text the program reads goes through json_io::parse (or read_file):
// it refuses nesting deeper than MAX_DEPTH before the parser builds anything,
// because a document of a hundred thousand nested arrays would otherwise
// exhaust the stack of whoever copies, compares or frees it.
namespace json_io {

constexpr int MAX_DEPTH = 64;

// Text as the earlier version of the program wrote its files: the given indent,
// non-ASCII characters unescaped, invalid UTF-8 replaced rather than thrown.
std::string dump_pretty(const Json& value, int indent);

// Parses UTF-8 text; false (and `error`) when it is not valid JSON or nests
// arrays and objects deeper than MAX_DEPTH.
bool parse(std::string_view text, Json* out, std::string* error = nullptr);
bool parse(const QByteArray& text, Json* out, QString* error = nullptr);

// Reads and parses a whole file; false when it is missing, unreadable or not JSON.
bool read_file(const QString& path, Json* out, QString* error = nullptr);

enum class Access { Default, OwnerOnly };

// Writes bytes to `path` atomically: a temporary file of a unique name in the
// same folder is written, flushed to disk and renamed over the target, so a
// crash or a full disk never leaves a half-written file and two writers never
// share a temporary file. OwnerOnly makes a new file readable by its owner only.
bool write_file_atomic(const QString& path, const QByteArray& content, QString* error = nullptr,
                       Access access = Access::Default);

// Like write_file_atomic, but only creates: false (with `error`) when `path`
// exists already, which is then left untouched. The new file is readable by
// its owner only.
bool create_file_atomic(const QString& path, const QByteArray& content, QString* error = nullptr);

// Serialises with dump_pretty (no final line feed, like the earlier version of the
// program) and writes the result atomically.
bool write_json_atomic(const QString& path, const Json& value, int indent, QString* error = nullptr);

inline QString to_qstring(const std::string& s) { return QString::fromStdString(s); }
inline std::string to_std(const QString& s) { return s.toStdString(); }

}  // namespace json_io
