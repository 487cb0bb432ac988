#pragma once

#include "core/pdf/label_record.h"

#include <QDateTime>
#include <QString>

#include <memory>

class PDFParser;

// What reading a new file for admission found out. Built off the GUI thread.
struct AdmissionCheck {
    bool passed = false;    // the PDF rules accepted the file
    QString reason;         // why the rules refused it
    bool has_records = false;
    int pages = 0;
    QString barcode;        // first page's barcode; empty when none
    QString marker;         // first page's error marker, when it has no barcode
    QDateTime file_time;    // invalid when unreadable
    // The records the read gave, with the file's size and time when it was
    // read: a print of the same file (unchanged) uses them instead of reading it again.
    std::shared_ptr<const LabelRecords> records;
    qint64 file_size = -1;

    // The check of a file from what one read of it gave.
    static AdmissionCheck from_records(const QString& path, bool passed, const QString& reason,
                                       const LabelRecords& records);
    // Whether `records` were read from the file at `path` as it is now.
    bool still_matches(const QString& path) const;
};
