#include "ui/lazy_cell_widgets.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace {

// Rows kept ready beyond each edge of the view, so that scrolling by a page
// shows buttons at once and a table that was never laid out (no size yet)
// still has widgets in its first rows.
constexpr int SPARE_ROWS = 24;

}  // namespace

LazyCellWidgets::LazyCellWidgets(QTableView* view, int column, Factory factory)
    : QObject(view), view_(view), column_(column), factory_(std::move(factory)), pending_(new QTimer(this)) {
    pending_->setSingleShot(true);
    pending_->setInterval(0);
    connect(pending_, &QTimer::timeout, this, &LazyCellWidgets::sync);

    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCellWidgets::schedule_sync);
    connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyCellWidgets::schedule_sync);
    QAbstractItemModel* model = view_->model();
    // New rows get their widgets at once, as a changed row does.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) refresh_row(row);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LazyCellWidgets::schedule_sync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LazyCellWidgets::schedule_sync);
    connect(model, &QAbstractItemModel::modelReset, this, &LazyCellWidgets::schedule_sync);
    connect(model, &QAbstractItemModel::dataChanged, this, &LazyCellWidgets::on_data_changed);
    connect(view_->verticalHeader(), &QHeaderView::sectionCountChanged, this, &LazyCellWidgets::schedule_sync);
}

int LazyCellWidgets::row_count() const { return view_->model()->rowCount(); }

QWidget* LazyCellWidgets::widget_at(int row) const { return view_->indexWidget(view_->model()->index(row, column_)); }

void LazyCellWidgets::set_widget(int row, QWidget* widget) {
    // A widget replaced or dropped is disposed of later, never in the middle
    // of its own click (the button may have asked to remove its own row).
    view_->setIndexWidget(view_->model()->index(row, column_), widget);
}

std::pair<int, int> LazyCellWidgets::reach() const {
    const int rows = row_count();
    if (rows == 0) return {0, 0};
    const int height = view_->viewport()->height();
    int top = std::max(0, view_->rowAt(0));
    int bottom = view_->rowAt(std::max(0, height - 1));
    if (bottom < 0) {
        // Either the rows end above the bottom edge, or the view has no
        // geometry yet (never shown): then only the first page counts.
        const int last = rows - 1;
        const int last_end = view_->rowViewportPosition(last) + view_->rowHeight(last);
        bottom = (height > 0 && last_end <= height) ? last : top;
    }
    const int page = std::max(SPARE_ROWS, bottom - top + 1);
    return {std::max(0, top - page), std::min(rows, bottom + 1 + page)};
}

void LazyCellWidgets::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right) {
    if (column_ < top_left.column() || column_ > bottom_right.column()) return;
    for (int row = top_left.row(); row <= bottom_right.row(); ++row) refresh_row(row);
}

void LazyCellWidgets::refresh_row(int row) {
    if (row < 0 || row >= row_count()) return;
    const auto [first, last] = reach();
    if (row >= first && row < last)
        set_widget(row, factory_(row));
    else if (widget_at(row))
        set_widget(row, nullptr);
    // A row put in near the top pushes the widgets below it down; the ones
    // pushed out of reach go now, not after a burst of hundreds of new rows.
    for (int below = last; below < row_count() && widget_at(below); ++below) set_widget(below, nullptr);
    schedule_sync();
}

void LazyCellWidgets::schedule_sync() { pending_->start(); }

void LazyCellWidgets::sync() {
    const auto [first, last] = reach();
    for (int row = 0; row < row_count(); ++row) {
        const bool wanted = row >= first && row < last;
        QWidget* widget = widget_at(row);
        if (wanted && !widget)
            set_widget(row, factory_(row));
        else if (!wanted && widget)
            set_widget(row, nullptr);
    }
}
