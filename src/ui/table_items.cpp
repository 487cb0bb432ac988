/*
 * Sorts time cells by a timestamp parsed once at construction, falling back to the base comparison
 * beside other cell types.
 */
#include "ui/table_items.h"

DateTableWidgetItem::DateTableWidgetItem(const QString& text)
    : QTableWidgetItem(text), timestamp_(parse_time_text(text)) {}

bool DateTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    if (const auto* date = dynamic_cast<const DateTableWidgetItem*>(&other)) return timestamp_ < date->timestamp_;
    return QTableWidgetItem::operator<(other);
}
