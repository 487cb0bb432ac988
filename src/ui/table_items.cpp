#include "ui/table_items.h"

namespace {
const QString TIME_FORMAT = QStringLiteral("dd.MM.yyyy HH:mm:ss");
}

QString format_time_text(const QDateTime& time) { return time.toLocalTime().toString(TIME_FORMAT); }

qint64 parse_time_text(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), TIME_FORMAT);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}

DateTableWidgetItem::DateTableWidgetItem(const QString& text)
    : QTableWidgetItem(text), timestamp_(parse_time_text(text)) {}

bool DateTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    if (const auto* date = dynamic_cast<const DateTableWidgetItem*>(&other)) return timestamp_ < date->timestamp_;
    return QTableWidgetItem::operator<(other);
}
