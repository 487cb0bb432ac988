/*
 * Turns moments into local-time text and back; both readers trim the text and share one format,
 * and the print time reader falls back to a bare clock time.
 */
#include "utils/time_text.h"

namespace {

const QString TIME_FORMAT = QStringLiteral("dd.MM.yyyy HH:mm:ss");

}  // namespace

QString time_text(const QDateTime& time) { return time.toLocalTime().toString(TIME_FORMAT); }

qint64 parse_time_text(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), TIME_FORMAT);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

QDateTime print_time_from_text(const QString& text, const QDateTime& now) {
    const QDateTime full = QDateTime::fromString(text.trimmed(), TIME_FORMAT);
    if (full.isValid()) return full;
    const QTime clock_time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!clock_time.isValid()) return QDateTime();
    const QDateTime local_now = now.toLocalTime();
    QDateTime when(local_now.date(), clock_time);
    // With now at 00:10, "23:50:00" would lie ahead on today's date, so it becomes yesterday's
    // 23:50.
    if (when > local_now) when = when.addDays(-1);
    return when;
}
