#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that stopped the PDF reader (it crashed, hit its memory or time limit),
// remembered by the SHA-256 of their content in "pdf_reader_refusals.txt" of
// the data folder, one "<hash> TAB <file name> TAB <cause>" line each: such a
// file is refused at once, at this start and every later one, instead of
// being read (and stopping a reader) again. A file renamed or copied keeps
// its content and so its refusal; a file written anew is read anew.
namespace pdf_reader_refusals {

constexpr const char* FILE_NAME = "pdf_reader_refusals.txt";

// Hex SHA-256 of the file's content; empty when it cannot be read.
QByteArray content_hash(const QString& path);
// The cause noted for the content `hash`, or nullopt when it is not known.
std::optional<QString> find(const QByteArray& hash);
// Notes the content `hash` of `path` with the `cause` it stopped the reader.
void remember(const QByteArray& hash, const QString& path, const QString& cause);

}  // namespace pdf_reader_refusals
