#pragma once

#include <QString>

// Whether the intake may read a file at all, decided before anything opens it
// for reading: only regular files (also through a link to one) up to the
// upload cap. A named pipe would hold a reading thread for ever, a device (or
// a link to /dev/zero) or a huge sparse file would keep a core busy.
namespace intake_file_check {

// The largest file the intake reads: the same as the largest upload.
qint64 max_bytes();

// Why `path` is not read, as a Turkish reason for the file's row (empty when
// it may be read, or when nothing is there: the reader then says so).
QString refusal(const QString& path);

}  // namespace intake_file_check
