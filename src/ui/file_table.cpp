/*
 * Computes column widths, row visibility and row looks for the file table from plain values,
 * without touching a widget. The three width functions take the current widths and return new
 * ones: one scales the data columns to the viewport, one stretches the name column, and one takes
 * back what sticks out. They share the same minimums, so that one does not undo what another kept.
 * The action column is never scaled.
 */
#include "ui/file_table.h"

#include <algorithm>

namespace file_table {

QStringList header_titles() {
    return {QStringLiteral("Dosya Adı"),         QStringLiteral("Barkod"),
            QStringLiteral("Dosya\nZamanı"),      QStringLiteral("Toplam\nSayfa"),
            QStringLiteral("Sayfa\nBilgisi"),     QStringLiteral("Yazdırma\nZamanı"),
            QStringLiteral("Durum"),              QStringLiteral("İşlemler")};
}

const QVector<int>& default_widths() {
    // "Durum" gets room for two lines of a refusal reason; the name gives it up.
    static const QVector<int> widths{200, 100, 120, 60, 80, 120, 220, 320};
    return widths;
}

const QVector<int>& scaling_minimums() {
    static const QVector<int> minimums{140, 100, 140, 50, 60, 140, 140};
    return minimums;
}

// With the default widths and a viewport of 1220, the action column keeps 320, which leaves 900
// for data columns that total 900, so the scale is 1. The two time columns rise from 120 to their
// minimum of 140, and the sum ends 40 over the viewport; fitted_widths can take that back.
QVector<int> scaled_widths(const QVector<int>& current, int viewport_width) {
    if (current.size() < COLUMN_COUNT) return {};
    const int action = std::max(current[COL_ACTIONS], ACTION_MIN_WIDTH);
    const int available = viewport_width - action;
    int data_total = 0;
    for (int i = 0; i < COL_ACTIONS; ++i) data_total += current[i];
    if (data_total <= 0) return {};
    const double scale = double(available) / double(data_total);
    QVector<int> result(COLUMN_COUNT);
    int new_total = 0;
    for (int i = 0; i < COL_ACTIONS; ++i) {
        result[i] = std::max(int(current[i] * scale), scaling_minimums()[i]);
        new_total += result[i];
    }
    result[COL_ACTIONS] = action;
    // Rounding down loses pixels; the name column gets them, so the columns fill the viewport
    // exactly.
    if (new_total < available) result[COL_NAME] += available - new_total;
    return result;
}

// With the default widths the other columns need 1020: a viewport of 1220 gives 200, 1140 leaves
// 120 and gives the minimum of 140, and 1120 leaves 100 and gives -1.
int fill_width(const QVector<int>& current, int viewport_width) {
    if (current.size() < COLUMN_COUNT) return -1;
    int others = std::max(current[COL_ACTIONS], ACTION_MIN_WIDTH);
    for (int i = COL_BARCODE; i < COL_ACTIONS; ++i) others += current[i];
    const int width = viewport_width - others;
    // Never below column 0's own minimum: a fill that runs after a scaling must
    // not undo the minimum the scaling kept.
    return width > 100 ? std::max(width, scaling_minimums()[COL_NAME]) : -1;
}

QVector<int> fitted_widths(const QVector<int>& current, int viewport_width) {
    if (current.size() < COLUMN_COUNT) return current;
    QVector<int> result = current;
    // Starts negative, so columns that already fit end at zero or below and the loop changes
    // nothing.
    int excess = -viewport_width;
    for (int width : result) excess += width;
    for (int i = COL_NAME; i < COL_ACTIONS && excess > 0; ++i) {
        // A column already under its minimum gives nothing and is not widened. In the 1220 example
        // the name column gives up all 40 and goes from 200 to 160.
        const int take = std::min(excess, std::max(0, result[i] - scaling_minimums()[i]));
        result[i] -= take;
        excess -= take;
    }
    return result;
}

bool row_visible(const QString& name, FileState state, const QString& search, bool show_printed, bool show_pending) {
    const QString needle = search.trimmed().toLower();
    // A search of blanks only is trimmed to nothing and hides no row.
    if (!needle.isEmpty() && !name.toLower().contains(needle)) return false;
    return is_printed_state(state) ? show_printed : show_pending;
}

StateLook state_look(const IntakeFile& file) {
    switch (file.state) {
        case FileState::New:
            return {Paint::WholeRow, COLOR_WHITE, Bold::No, true};
        case FileState::Printed:
            return {Paint::WholeRow, COLOR_PRINTED, Bold::No, true};
        case FileState::Refused:
        case FileState::Unreadable:
        case FileState::WrongFormat:
            return {Paint::WholeRow, COLOR_PROBLEM, Bold::No, true};
        case FileState::Queued:
            return {Paint::None, QColor(), Bold::No, false};
        case FileState::FileMissing:
            return {Paint::StatusCell, COLOR_PROBLEM, Bold::Yes, false};
        case FileState::JobReport:
            // The job's colour is optional and is read only when set; without one the status cell
            // goes back to having no colour.
            if (file.job_color) return {Paint::StatusCell, *file.job_color, Bold::ByText, false};
            return {Paint::None, QColor(), Bold::ByText, false};
        case FileState::Missing:
        case FileState::PrintedDeleted:
            return {Paint::WholeRow, COLOR_PROBLEM, Bold::AsBefore, true};
        case FileState::RenamedNew:
            return {Paint::StatusCell, COLOR_WHITE, Bold::No, true};
        case FileState::RenamedRefused:
            return {Paint::StatusCell, COLOR_PROBLEM, Bold::Yes, true};
        case FileState::PrinterFailed:
            return {Paint::WholeRow, COLOR_PROBLEM, Bold::Yes, true};
        case FileState::PrintedToStandIn:
        case FileState::PrintUnknown:
            return {Paint::WholeRow, COLOR_WARNING, Bold::Yes, true};
        case FileState::Reading:
            return {Paint::WholeRow, COLOR_WHITE, Bold::No, true};
    }
    // Reached only by a value that has no case above.
    return {Paint::None, QColor(), Bold::No, false};
}

bool bold_by_text(const QString& text) {
    return text.contains(QStringLiteral("Uygun olmayan")) || text.contains(QStringLiteral("Hata")) ||
           text.contains(QStringLiteral("LİMİT"));
}

}  // namespace file_table
