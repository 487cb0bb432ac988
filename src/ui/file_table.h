#pragma once

#include "core/intake/intake_state.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

// Layout facts and pure decisions of the main window's file table: the fixed
// column indices, their widths, the proportional scaling, the row filter and
// the look of each state. Kept free of widgets so the rules can be checked on
// their own.
namespace file_table {

enum Column {
    COL_NAME = 0,
    COL_BARCODE = 1,
    COL_FILE_TIME = 2,
    COL_PAGES = 3,
    COL_PAGE_INFO = 4,
    COL_PRINT_TIME = 5,
    COL_STATUS = 6,
    COL_ACTIONS = 7,
};
inline constexpr int COLUMN_COUNT = 8;
inline constexpr int ACTION_MIN_WIDTH = 280;
inline constexpr int ACTION_FIXED_WIDTH = 360;
inline constexpr int ROW_HEIGHT = 48;
inline constexpr int HEADER_MIN_HEIGHT = 44;
inline constexpr int MIN_SECTION_SIZE = 60;

QStringList header_titles();
// Default widths of columns 0 to 7.
const QVector<int>& default_widths();
// Smallest widths of columns 0 to 6 in proportional scaling.
const QVector<int>& scaling_minimums();

// Row colours.
inline const QColor COLOR_WHITE(255, 255, 255);
inline const QColor COLOR_PRINTED(220, 255, 220);
inline const QColor COLOR_PROBLEM(255, 230, 230);
inline const QColor COLOR_WARNING(255, 243, 205);  // printed, but not where the user waits for it

// New widths of all eight columns after the viewport changed to `viewport_width`,
// keeping the proportions of columns 0 to 6 (see scale_columns_proportionally).
// Empty when there is nothing to scale.
QVector<int> scaled_widths(const QVector<int>& current, int viewport_width);
// Width of column 0 that fills the viewport (at least its scaling minimum),
// or -1 when the room left is 100 px or less.
// `current[7]` is taken raised to the action minimum.
int fill_width(const QVector<int>& current, int viewport_width);

// `current` with the widths over the viewport taken back from columns 0 to 6,
// in that order, none below its scaling minimum (the action column keeps its
// width): the list scrolls sideways only when every column is at its minimum.
QVector<int> fitted_widths(const QVector<int>& current, int viewport_width);

// Whether a row is shown: search text against the name (letter case ignored),
// then the two state filters (a printed file, also one gone from the folder
// since, against the rest).
bool row_visible(const QString& name, FileState state, const QString& search, bool show_printed, bool show_pending);

// How a state shows in its row. WholeRow paints every cell, StatusCell only the
// status cell, None leaves the status cell without a colour of its own; the
// cells a state does not paint keep the colour they had.
enum class Paint { WholeRow, StatusCell, None };
// Bold: ByText is the rule of job reports (bold when the text contains
// "Uygun olmayan", "Hata" or "LİMİT"); AsBefore changes only the status
// cell's words, which keep their font and tool tip.
enum class Bold { No, Yes, ByText, AsBefore };
struct StateLook {
    Paint paint;
    QColor color;     // for WholeRow and StatusCell
    Bold bold;
    bool set_buttons;  // false: the action cell stays as it is
};
// The look of each state. A job report takes its colour from the job (a status
// cell in that colour, or none); the text of a state is status_text().
StateLook state_look(const IntakeFile& file);
// Whether a status text is shown bold when a job reports it.
bool bold_by_text(const QString& text);

}  // namespace file_table
