#include "ui/lazy_cell_widgets.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Rows kept ready beyond each edge of the view, so that scrolling by a page
// shows buttons at once and a table that was never laid out (no size yet)
// still has widgets in its first rows.
constexpr int SPARE_ROWS = 24;

}  // namespace

LazyCellWidgets::LazyCellWidgets(QTableWidget* table, int column, Factory factory)
    : QObject(table), table_(table), column_(column), factory_(std::move(factory)), pending_(new QTimer(this)) {
    pending_->setSingleShot(true);
    pending_->setInterval(0);
    connect(pending_, &QTimer::timeout, this, &LazyCellWidgets::sync);

    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCellWidgets::schedule_sync);
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyCellWidgets::schedule_sync);
    QAbstractItemModel* model = table_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &LazyCellWidgets::schedule_sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LazyCellWidgets::schedule_sync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LazyCellWidgets::schedule_sync);
    connect(table_->verticalHeader(), &QHeaderView::sectionCountChanged, this, &LazyCellWidgets::schedule_sync);
}

std::pair<int, int> LazyCellWidgets::reach() const {
    const int rows = table_->rowCount();
    if (rows == 0) return {0, 0};
    const int height = table_->viewport()->height();
    int top = std::max(0, table_->rowAt(0));
    int bottom = table_->rowAt(std::max(0, height - 1));
    if (bottom < 0) {
        // Either the rows end above the bottom edge, or the table has no
        // geometry yet (never shown): then only the first page counts.
        const int last = rows - 1;
        const int last_end = table_->rowViewportPosition(last) + table_->rowHeight(last);
        bottom = (height > 0 && last_end <= height) ? last : top;
    }
    const int page = std::max(SPARE_ROWS, bottom - top + 1);
    return {std::max(0, top - page), std::min(rows, bottom + 1 + page)};
}

void LazyCellWidgets::refresh_row(int row) {
    if (row < 0 || row >= table_->rowCount()) return;
    const auto [first, last] = reach();
    if (row >= first && row < last)
        table_->setCellWidget(row, column_, factory_(row));
    else if (table_->cellWidget(row, column_))
        table_->removeCellWidget(row, column_);
    // A row put in near the top pushes the widgets below it down; the ones
    // pushed out of reach go now, not after a burst of hundreds of new rows.
    for (int below = last; below < table_->rowCount() && table_->cellWidget(below, column_); ++below)
        table_->removeCellWidget(below, column_);
    schedule_sync();
}

void LazyCellWidgets::schedule_sync() { pending_->start(); }

void LazyCellWidgets::sync() {
    const auto [first, last] = reach();
    for (int row = 0; row < table_->rowCount(); ++row) {
        const bool wanted = row >= first && row < last;
        QWidget* widget = table_->cellWidget(row, column_);
        if (wanted && !widget)
            table_->setCellWidget(row, column_, factory_(row));
        else if (!wanted && widget)
            // The widget may be the button that asked to remove its own row;
            // the table disposes of it later, never in the middle of its click.
            table_->removeCellWidget(row, column_);
    }
}
