#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small file helpers shared by the test areas. Reads return empty on failure:
// the assertions that follow then fail with the missing content in view.

// Whole content of a file; empty when it cannot be read.
QByteArray read_all(const QString& path);
// Whole content of a UTF-8 text file.
QString read_text(const QString& path);
// Writes `bytes` (replacing the file), creating missing parent folders.
bool write_all(const QString& path, const QByteArray& bytes);
// Sets a file's modification time (for age rules and archive checks).
bool set_modified(const QString& path, const QDateTime& when);

// Copies the PDF `source` to `target` encrypted (AES-256) with qpdf, the way a
// writer protects a file: an empty `user_password` leaves it readable by
// anyone (only changing it needs the owner password).
bool write_encrypted_pdf(const QString& source, const QString& target, const QString& user_password);

// The application log of this process (the file the logger writes now).
QString read_log();
