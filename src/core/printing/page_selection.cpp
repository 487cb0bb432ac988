/*
 * Narrows a file's label records down to those to be printed. The range text becomes a list of
 * inclusive intervals, and each record's page number is tested against them, so the records keep
 * their order and overlapping ranges do not repeat a label.
 */
#include "core/printing/page_selection.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// Takes ASCII digits with blanks around them. Values above the int range are clamped, so
// "3000000000" gives 2147483647; a number too long for 64 bits fails like other unreadable text.
bool read_int(const QString& text, int* out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    for (const QChar c : t)
        if (!c.isDigit() || c.unicode() > 127) return false;  // no sign: "-" is the range mark
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) return false;
    *out = static_cast<int>(std::min<qlonglong>(v, std::numeric_limits<int>::max()));
    return true;
}

// A record without a whole-number page counts as page 1, so a range that covers 1 still picks it.
int record_page(const LabelRecord& record) {
    if (!record.is_object()) return 1;
    const auto it = record.find("page");
    if (it == record.end() || !it->is_number_integer()) return 1;
    return it->get<int>();
}

}  // namespace

PageRange PageRange::parse(const QString& range) {
    PageRange r;
    for (const QString& raw : range.split(QLatin1Char(','))) {
        const QString part = raw.trimmed();
        if (part.contains(QLatin1Char('-'))) {
            const QStringList ends = part.split(QLatin1Char('-'));
            int start = 0, end = 0;
            if (ends.size() == 2 && read_int(ends.at(0), &start) && read_int(ends.at(1), &end)) {
                // A reversed pair such as "5-3" is readable but selects nothing, and reading goes
                // on with the next part.
                if (end >= start) r.intervals_.emplace_back(start, end);
                continue;
            }
        } else {
            int page = 0;
            if (read_int(part, &page)) {
                r.intervals_.emplace_back(page, page);
                continue;
            }
        }
        // "2,x,7" ends as pages 2 and 1, with 7 unread; the empty part after the comma in "3,"
        // lands here too.
        r.intervals_.emplace_back(1, 1);  // unreadable part: page 1, and stop
        break;
    }
    return r;
}

bool PageRange::contains(int page) const {
    for (const auto& [start, end] : intervals_)
        if (page >= start && page <= end) return true;
    return false;
}

std::vector<int> PageRange::pages_between(int first, int last) const {
    std::vector<int> out;
    for (int p = first; p <= last; ++p)
        if (contains(p)) out.push_back(p);
    return out;
}

PageSelection select_pages(const LabelRecords& records, const QString& mode, const QString& range) {
    PageSelection s;
    if (mode == QLatin1String("all")) {
        s.records = records;
        s.page_info = QStringLiteral("Tamamı");
    } else if (mode == QLatin1String("range") && !range.isEmpty()) {
        s.page_info = range;
        const PageRange pages = PageRange::parse(range);
        for (const LabelRecord& r : records)
            if (pages.contains(record_page(r))) s.records.push_back(r);
    } else {
        // Also reached by "range" with an empty text; without records the selection stays empty.
        if (!records.empty()) s.records.push_back(records.front());
        s.page_info = QStringLiteral("1. Sayfa");
    }
    return s;
}
