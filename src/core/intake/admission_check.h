#pragma once

#include <QDateTime>
#include <QString>

class PDFParser;

// What reading a new file for admission found out. Built off the GUI thread:
// it may take seconds (the parser's retries on a file that cannot be opened).
struct AdmissionCheck {
    bool passed = false;    // the PDF rules accepted the file
    QString reason;         // why the rules refused it
    bool has_records = false;
    int pages = 0;
    QString barcode;        // first page's barcode; empty when none
    QString marker;         // first page's error marker, when it has no barcode
    QDateTime file_time;    // invalid when unreadable

    // The rules, then at most two extractions 150 ms apart until the first
    // page gives a barcode. A failing extraction counts as no records.
    static AdmissionCheck run(const PDFParser& parser, const QString& path);
};
