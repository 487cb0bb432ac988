/*
 * Holds the rows of the file table and answers the view's questions about them by role; the proxy
 * at the end sorts and filters those rows. Files are found by name: add inserts a new one, change
 * and remove look up an existing one. A changed file passes through take_state, which turns its
 * state into colours, font and button values kept in the row, and data() then reads these back.
 * Changes are announced to the attached views through the model's signals.
 */
#include "ui/file_table_model.h"

#include "ui/file_table.h"

#include <QBrush>
#include <QFont>

using namespace file_table;

namespace {

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

QString time_or_dash(const QDateTime& time) { return time.isValid() ? time_text(time) : QStringLiteral("-"); }

// Times order by the second they show; a row without one sorts as the oldest.
qint64 time_key(const QDateTime& time) { return time.isValid() ? time.toSecsSinceEpoch() : 0; }

// An invalid colour becomes an empty variant, which leaves the cell to the view's default
// background.
QVariant brush_of(const QColor& color) { return color.isValid() ? QVariant(QBrush(color)) : QVariant(); }

}  // namespace

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows have no children, so a valid parent gets 0; Qt expects this of a table model.
int FileTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    return header_titles().at(section);
}

QVariant FileTableModel::display(const IntakeFile& file, int column) const {
    switch (column) {
        case COL_NAME:
            return file.name;
        case COL_BARCODE:
            return or_dash(file.barcode);
        case COL_FILE_TIME:
            return time_or_dash(file.file_time);
        case COL_PAGES:
            return file.pages > 0 ? QString::number(file.pages) : QStringLiteral("-");
        case COL_PAGE_INFO:
            return or_dash(file.page_info);
        case COL_PRINT_TIME:
            return time_or_dash(file.print_time);
        case COL_STATUS:
            return status_text(file);
        default:
            return QString();
    }
}

// Times and page counts sort as numbers, since as text "10" would come before "9". The other
// columns sort by what they display.
QVariant FileTableModel::sort_key(const IntakeFile& file, int column) const {
    switch (column) {
        case COL_FILE_TIME:
            return time_key(file.file_time);
        case COL_PRINT_TIME:
            return time_key(file.print_time);
        case COL_PAGES:
            return file.pages;
        default:
            return display(file, column);
    }
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return QVariant();
    const Row& row = rows_[index.row()];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return display(row.file, column);
        case SortRole:
            return sort_key(row.file, column);
        case Qt::TextAlignmentRole:
            return column == COL_NAME ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
        case Qt::BackgroundRole:
            // The status cell has its own colour and does not fall back to the row's when it has
            // none.
            return brush_of(column == COL_STATUS ? row.status_color : row.row_color);
        case Qt::FontRole:
            if (column == COL_STATUS && row.status_bold) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return QVariant();
        case Qt::ToolTipRole:
            return column == COL_STATUS ? QVariant(status_tip(row)) : QVariant();
        case NameRole:
            return row.file.name;
        case StateRole:
            return int(row.file.state);
        case ActionPathRole:
            return row.action_path;
        case ActionPrintedRole:
            return row.action_printed;
        case ActionEnabledRole:
            return row.action_enabled;
        case ActionRetryRole:
            return row.action_retry;
        default:
            return QVariant();
    }
}

QString FileTableModel::status_tip(const Row& row) {
    // The whole status, as a narrow column may cut it, and the spooler's own words when there are any.
    const QString status = status_text(row.file);
    return row.status_tip.isEmpty() ? status : status + QLatin1Char('\n') + row.status_tip;
}

// A linear search for the exact name. add() relies on it to keep a name from being listed twice.
int FileTableModel::row_of(const QString& name) const {
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_[row].file.name == name) return row;
    return -1;
}

void FileTableModel::set_buttons(Row& row, const IntakeFile& file) {
    row.action_path = file.path;
    row.action_printed = file.printed;
    // A file with a job pending cannot be printed again until that job is gone.
    row.action_enabled = file.printable && !file.job_pending;
    row.action_retry = offers_reader_retry(file);
}

// Applies a state on top of what the row already shows. What the look does not cover keeps its
// value: a look that paints only the status cell, for example, leaves the row colour from the
// state before.
void FileTableModel::take_state(Row& row, const IntakeFile& file) {
    const StateLook look = state_look(file);
    if (look.paint == Paint::WholeRow) row.row_color = look.color;
    if (look.bold == Bold::AsBefore) {
        // Only the words change; a colour for the whole row covers this cell too.
        if (look.paint == Paint::WholeRow) row.status_color = look.color;
    } else {
        // A look without paint clears the status colour rather than keeping the old one.
        row.status_color = look.paint == Paint::None ? QColor() : look.color;
        row.status_bold = look.bold == Bold::Yes || (look.bold == Bold::ByText && bold_by_text(status_text(file)));
        row.status_tip = file.spooler_error;
    }
    if (look.set_buttons)
        set_buttons(row, file);
    else if (file.job_pending != row.file.job_pending)
        row.action_enabled = file.printable && !file.job_pending;  // a job came or went: the print buttons follow
    // Stored last, because the test above compares the new file's pending job with the old one's.
    row.file = file;
}

// Returns true when a row was inserted or a row still being read received its result. A name
// already listed in any other state is left untouched and gives false.
bool FileTableModel::add(const IntakeFile& file) {
    if (const int at = row_of(file.name); at >= 0) {
        // The row listed while the file was read takes its result.
        return rows_[at].file.state == FileState::Reading && file.state != FileState::Reading &&
               change(file.name, file);
    }
    Row row;
    row.file = file;
    // A new row has no earlier colour to keep, so the look's colour is used for the whole row,
    // whatever part the look would paint in a change.
    row.row_color = state_look(file).color;
    row.status_color = row.row_color;
    set_buttons(row, file);
    // Newest first while the table is not sorted.
    beginInsertRows(QModelIndex(), 0, 0);
    rows_.prepend(std::move(row));
    endInsertRows();
    return true;
}

// `name` is the name the row is listed under now. The file may carry another one, which the row
// then takes, so a rename goes through here as well. Returns false when no row has the old name.
bool FileTableModel::change(const QString& name, const IntakeFile& file) {
    const int at = row_of(name);
    if (at < 0) return false;
    Row& row = rows_[at];
    // Copied before take_state, which overwrites these fields in place through the reference.
    const QColor color_before = row.row_color;
    const QString path_before = row.action_path;
    const bool printed_before = row.action_printed;
    const bool enabled_before = row.action_enabled;
    const bool retry_before = row.action_retry;
    take_state(row, file);
    // Covers the columns up to the status; the action column is reported separately below. The row
    // colour counts there too, because it is also the action cell's background.
    emit dataChanged(index(at, 0), index(at, COL_STATUS));
    // The buttons are rebuilt only when what they show changed.
    if (row.row_color != color_before || row.action_path != path_before || row.action_printed != printed_before ||
        row.action_enabled != enabled_before || row.action_retry != retry_before)
        emit dataChanged(index(at, COL_ACTIONS), index(at, COL_ACTIONS));
    return true;
}

void FileTableModel::remove(const QString& name) {
    const int at = row_of(name);
    if (at < 0) return;
    beginRemoveRows(QModelIndex(), at, at);
    rows_.removeAt(at);
    endRemoveRows();
}

void FileTableModel::clear() {
    // An empty table is not reset, since a reset makes views drop their selection and current
    // cell.
    if (rows_.isEmpty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// ---------------------------------------------------------------------------

FileTableFilter::FileTableFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // Sorts by the raw keys from sort_key instead of the displayed text.
    setSortRole(FileTableModel::SortRole);
}

void FileTableFilter::set_filter(const QString& search, bool show_printed, bool show_pending) {
    // Filtering again looks at every row, so a call that changes nothing stops here.
    if (search == search_ && show_printed == show_printed_ && show_pending == show_pending_) return;
    search_ = search;
    show_printed_ = show_printed;
    show_pending_ = show_pending;
    invalidateFilter();
}

// Reads the name and state through the model's roles, with the state travelling as an int and
// turned back into the enum, and leaves the decision to row_visible.
bool FileTableFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    const QModelIndex index = sourceModel()->index(source_row, COL_NAME, source_parent);
    return row_visible(index.data(FileTableModel::NameRole).toString(),
                       FileState(index.data(FileTableModel::StateRole).toInt()), search_, show_printed_,
                       show_pending_);
}
