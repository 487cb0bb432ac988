#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Files that stopped the PDF reader (it crashed, hit its memory or time limit),
// remembered by the SHA-256 of their content in "pdf_reader_refusals.txt" of
// the data folder, one "<hash> TAB <file name> TAB <cause> TAB <UTC time noted>"
// line each: such a file is refused at once, at this start and every later
// one, instead of being read (and stopping a reader) again. A file renamed or
// copied keeps its content and so its refusal; a file written anew is read anew.
// A refusal lasts KEEP_DAYS and the list keeps the newest MAX_ENTRIES: a fault
// that was not the file's is never held against it for ever. A line without
// its time (an older list) is not honoured.
namespace pdf_reader_refusals {

constexpr const char* FILE_NAME = "pdf_reader_refusals.txt";
constexpr int KEEP_DAYS = 30;
constexpr int MAX_ENTRIES = 1000;

struct Refusal {
    QByteArray hash;
    QString name;
    QString cause;
    QDateTime noted;  // UTC
};

// Hex SHA-256 of the file's content; empty when it cannot be read.
QByteArray content_hash(const QString& path);
// The cause noted for the content `hash`, or nullopt when it is not known (or expired).
std::optional<QString> find(const QByteArray& hash);
// Notes the content `hash` of `path` with the `cause` it stopped the reader.
void remember(const QByteArray& hash, const QString& path, const QString& cause);
// The refusals in force, oldest first.
std::vector<Refusal> list();
// Forgets the content `hash`; false when it was not noted (or the list cannot be written).
bool forget(const QByteArray& hash);
// Forgets every refusal; the number forgotten, or -1 when the list cannot be removed.
int clear();

}  // namespace pdf_reader_refusals
