#pragma once

#include "core/intake/intake_state.h"

#include <QDateTime>
#include <QString>
#include <QTableWidgetItem>

// Time texts of the file table: local time as DD.MM.YYYY HH:MM:SS.
inline QString format_time_text(const QDateTime& time) { return time_text(time); }

// A table cell holding a time text that sorts by the time it names rather than
// by its letters; a cell whose text is not a time sorts as the oldest.
class DateTableWidgetItem : public QTableWidgetItem {
public:
    explicit DateTableWidgetItem(const QString& text);

    qint64 timestamp() const { return timestamp_; }
    bool operator<(const QTableWidgetItem& other) const override;

private:
    qint64 timestamp_;
};
