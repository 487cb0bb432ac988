#pragma once

#include <QObject>

#include <functional>
#include <utility>

class QModelIndex;
class QTableView;
class QTimer;
class QWidget;

// Keeps a column's cell widgets only in the rows on screen and a page either
// side of them. A widget costs tens of kilobytes; a table of hundreds of files
// with three buttons per row would spend most of its memory on rows nobody
// sees. The rows out of reach keep their facts in the model, and the factory
// builds the widget again from them when the row comes near the view or the
// facts of the column change; the widgets that exist are real buttons, so
// keyboard, mouse and assistive technology reach them as before.
class LazyCellWidgets : public QObject {
    Q_OBJECT
public:
    // Builds the widget of the view's `row` from what the model holds.
    using Factory = std::function<QWidget*(int row)>;

    // `view` has its model already.
    LazyCellWidgets(QTableView* view, int column, Factory factory);

    // The facts of `row` changed: rebuilds its widget when the row is in reach.
    void refresh_row(int row);
    // Brings the widgets in line with the view after the event loop settles
    // (several changes in a row cost one pass).
    void schedule_sync();

private:
    // The rows that carry a widget, as the half-open range [first, last).
    std::pair<int, int> reach() const;
    int row_count() const;
    QWidget* widget_at(int row) const;
    void set_widget(int row, QWidget* widget);
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right);
    void sync();

    QTableView* view_;
    int column_;
    Factory factory_;
    QTimer* pending_;
};
