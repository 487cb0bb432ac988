#pragma once

#include <QDateTime>
#include <QString>

// The one time format of the file table, the history and the clean-up:
// local time as DD.MM.YYYY HH:MM:SS.
QString time_text(const QDateTime& time);
// Seconds since the epoch of a time text, or 0 when the text is not one.
qint64 parse_time_text(const QString& text);
// The moment a print time text names: a time text, or HH:MM:SS of the day of
// `now` (of the day before when that lies after `now`, as in older histories);
// invalid when it is neither.
QDateTime print_time_from_text(const QString& text, const QDateTime& now);
