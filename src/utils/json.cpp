#include "utils/json.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

namespace json_io {

namespace {

// Offset of the first array or object opened beyond `limit` levels, or npos.
// One linear pass; brackets inside strings do not count. The parser reaches
// no deeper than this count before it meets its first syntax error.
size_t first_offset_beyond_depth(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return i;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string dump_pretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

bool parse(std::string_view text, Json* out, std::string* error) {
    const size_t too_deep = first_offset_beyond_depth(text, MAX_DEPTH);
    if (too_deep != std::string_view::npos) {
        if (error)
            *error = "nested deeper than " + std::to_string(MAX_DEPTH) + " levels at byte " +
                     std::to_string(too_deep + 1);
        return false;
    }
    try {
        *out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool parse(const QByteArray& text, Json* out, QString* error) {
    std::string why;
    if (parse(std::string_view(text.constData(), static_cast<size_t>(text.size())), out, &why)) return true;
    if (error) *error = QString::fromStdString(why);
    return false;
}

bool read_file(const QString& path, Json* out, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    return parse(f.readAll(), out, error);
}

bool write_file_atomic(const QString& path, const QByteArray& content, QString* error, Access access) {
    // QSaveFile writes a uniquely named temporary file beside the target, syncs
    // it to disk and renames it over the target on commit. Unbuffered, because
    // commit() does not notice a write that fails while it flushes a buffer
    // (a full disk): it would rename a truncated file over the good one.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error) *error = f.errorString();
        return false;
    }
    // Before any byte goes in, so a secret is never readable by others.
    if (access == Access::OwnerOnly && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (f.write(content) != content.size()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool create_file_atomic(const QString& path, const QByteArray& content, QString* error) {
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));  // owner-only, unique
    if (!temp.open()) {
        if (error) *error = temp.errorString();
        return false;
    }
    if (temp.write(content) != content.size() || !temp.flush()) {
        if (error) *error = temp.errorString();
        return false;
    }
    temp.close();
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(temp.fileName(), path)) {
        if (error) *error = QFile::exists(path) ? QStringLiteral("%1 exists already").arg(path) : temp.errorString();
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

bool write_json_atomic(const QString& path, const Json& value, int indent, QString* error) {
    return write_file_atomic(path, QByteArray::fromStdString(dump_pretty(value, indent)), error);
}

}  // namespace json_io
