#pragma once

#include "core/intake/intake_state.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

// The rows of the main window's file table: one per file the intake lists,
// kept as the intake's own facts (state, times as QDateTime, page count) and
// worded only when a view asks. Everything a row shows, its sort key and its
// buttons' facts come from here; nothing is read back from a cell's text.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        SortRole = Qt::UserRole + 1,  // the column's value to order by (times and counts as such)
        NameRole,                     // the file's base name, the row's key
        StateRole,                    // FileState as int
        ActionPathRole,               // the path the row's buttons act on
        ActionPrintedRole,            // the print button offers printing again
        ActionEnabledRole,            // the print buttons are pressable
        ActionRetryRole,              // the row offers "Yeniden dene" instead of printing
    };

    explicit FileTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A new file; false (and nothing changes) when its name is listed already,
    // except that a row still being read (FileState::Reading) takes the file.
    bool add(const IntakeFile& file);
    // The file listed as `name` (its name before a rename) changed; false when it is not listed.
    bool change(const QString& name, const IntakeFile& file);
    void remove(const QString& name);
    void clear();

    // Row of the file named `name`, or -1.
    int row_of(const QString& name) const;
    const IntakeFile& file_at(int row) const { return rows_[row].file; }

private:
    // A row: the file as the intake last reported it, and the parts of its
    // look that a state keeps from the states before it (a state painting
    // only its status cell leaves the row's colour, and a report that leaves
    // the buttons alone keeps the ones of the state before).
    struct Row {
        IntakeFile file;
        QColor row_color;     // invalid: no colour of its own
        QColor status_color;  // invalid: no colour of its own
        bool status_bold = false;
        QString status_tip;
        QString action_path;
        bool action_printed = false;
        bool action_enabled = false;
        bool action_retry = false;
    };
    // Takes `file` into `row` by the look of its state.
    static void take_state(Row& row, const IntakeFile& file);
    static void set_buttons(Row& row, const IntakeFile& file);
    QVariant display(const IntakeFile& file, int column) const;
    static QString status_tip(const Row& row);
    QVariant sort_key(const IntakeFile& file, int column) const;

    QVector<Row> rows_;
};

// Sorting and filtering of the file table: the search text against the name
// (letter case ignored) and the two state filters ("Yazdırılanlar",
// "Bekleyen / Hatalılar"), decided on the rows' states.
class FileTableFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FileTableFilter(QObject* parent = nullptr);

    void set_filter(const QString& search, bool show_printed, bool show_pending);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QString search_;
    bool show_printed_ = true;
    bool show_pending_ = true;
};
