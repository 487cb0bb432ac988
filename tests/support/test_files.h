#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small file helpers shared by the test areas. Reads return empty on failure:
// the assertions that follow then fail with the missing content in view.

// Whole content of a file; empty when it cannot be read.
// A TCP port nobody listens on right now (0 when none could be found).
int free_port();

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

// A one-page PDF that stops the PDF reader: its content stream holds a string
// of `megabytes` MB (a few hundred KB compressed), which the PDF library
// gathers in memory until the reader's memory limit or deadline ends it.
// `variant` changes the bytes (not the effect), for files of distinct content.
bool write_reader_stopping_pdf(const QString& path, int megabytes = 300, int variant = 0);
// A one-page PDF whose content stream is `content` (Flate-compressed).
QByteArray pdf_with_content(const QByteArray& deflated_content);
// Flate of `head`, then `unit` `repeat` times, then `tail`, without holding it all.
QByteArray deflate_repeated(const QByteArray& head, const QByteArray& unit, int repeat, const QByteArray& tail);
