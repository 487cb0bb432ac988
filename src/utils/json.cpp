#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace json_io {

std::string dump_pretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

bool parse(const QByteArray& text, Json* out, QString* error) {
    try {
        *out = Json::parse(text.constBegin(), text.constEnd());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool read_file(const QString& path, Json* out, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    return parse(f.readAll(), out, error);
}

bool write_file_atomic(const QString& path, const QByteArray& content, QString* error, const QString& temp_path) {
    if (temp_path.isEmpty()) {
        // QSaveFile writes to a unique temporary file beside the target and renames it on commit.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            if (error) *error = f.errorString();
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
    // A named temporary file (config.tmp), flushed and renamed over the target.
    QFile tmp(temp_path);
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        tmp.close();
        QFile::remove(temp_path);
        return false;
    };
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(tmp.errorString());
    if (tmp.write(content) != content.size() || !tmp.flush()) return fail(tmp.errorString());
    tmp.close();
    // std::rename replaces the target in one step on POSIX; on Windows QFile::rename would refuse an existing target.
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(temp_path).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(QStringLiteral("rename failed"));
#else
    if (std::rename(QFile::encodeName(temp_path).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return true;
}

bool write_json_atomic(const QString& path, const Json& value, int indent, QString* error, const QString& temp_path) {
    return write_file_atomic(path, QByteArray::fromStdString(dump_pretty(value, indent)), error, temp_path);
}

}  // namespace json_io
