/*
 * Condenses one read of a file into a result that can be kept, and later compares the file on disk
 * with it by size and modification time, not by content.
 */
#include "core/intake/admission_check.h"

#include <QFileInfo>

AdmissionCheck AdmissionCheck::from_records(const QString& path, bool passed, const QString& reason,
                                            const LabelRecords& records) {
    AdmissionCheck check;
    const QFileInfo info(path);
    check.file_time = info.lastModified();
    check.file_size = info.exists() ? info.size() : -1;
    check.passed = passed;
    check.reason = reason;
    // A refused file keeps its time, size and reason, but records stays null, so still_matches()
    // answers false for it.
    if (!passed) return check;
    check.has_records = !records.empty();
    if (check.has_records) {
        check.pages = int(records.size());
        check.barcode = record_text(records.front(), "barcode");
        if (check.barcode.isEmpty()) check.marker = record_text(records.front(), "error");
        check.records = std::make_shared<const LabelRecords>(records);
    }
    return check;
}

bool AdmissionCheck::still_matches(const QString& path) const {
    if (!records || !file_time.isValid()) return false;
    const QFileInfo info(path);
    return info.exists() && info.size() == file_size && info.lastModified() == file_time;
}
