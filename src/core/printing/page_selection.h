#pragma once

#include "core/pdf/label_record.h"

#include <QString>

#include <utility>
#include <vector>

// The pages of a file chosen for printing, and the text that names the choice.
struct PageSelection {
    LabelRecords records;
    QString page_info;
};

// Reading of the page-range text "1-3,5": every part is a page or a
// start-end pair; at the first part that cannot be read that way page 1 is
// added and reading stops (pages added before stay). Kept as intervals, so a
// range like 1-2000000000 costs nothing.
class PageRange {
public:
    static PageRange parse(const QString& range);
    bool contains(int page) const;
    // The pages of the range that lie in [first, last], ascending (for tests and display).
    std::vector<int> pages_between(int first, int last) const;

private:
    std::vector<std::pair<int, int>> intervals_;
};

// Page selection by mode ("first", "all", "range"); `range` is used only by "range".
PageSelection select_pages(const LabelRecords& records, const QString& mode, const QString& range);
