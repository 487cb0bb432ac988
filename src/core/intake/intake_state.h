#pragma once

#include "utils/time_text.h"

#include "core/printing/job_state.h"

#include <QColor>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

// Where a file of the watched folder stands on its road through the intake.
enum class FileState {
    New,             // admitted, waiting for a print request
    Printed,         // the history knows it, or a print job printed it
    Refused,         // the PDF rules refused it, or extraction returned an error marker
    Unreadable,      // extraction gave no page
    WrongFormat,     // the first page has no barcode line
    Queued,          // a print request is waiting in the print queue
    FileMissing,     // a print request found the file gone
    JobReport,       // the running job's progress or failure, in the job's own words
    Missing,         // the file left the folder before it was printed
    PrintedDeleted,  // the file left the folder after it was printed
    RenamedNew,      // renamed, and the new name passes the rules
    RenamedRefused,  // renamed, and the new name fails the rules
    PrinterFailed,   // delivered, but the printer stopped, held or cancelled the job
    PrintedToStandIn,  // the configured printer was missing: the virtual printer took the labels
    PrintUnknown,    // the last run stopped while handing it to the printer: it may or may not have printed
    Reading,         // just arrived: its admission check is still reading it (views only, never in the intake's list)
};

// A file as the intake knows it: its state and the facts a listing shows.
struct IntakeFile {
    QString name;  // base name: the key of the file everywhere
    QString path;  // the path print and delete requests act on
    FileState state = FileState::New;
    QString reason;         // Refused, RenamedRefused: the rules' reason (empty for a marker)
    QString marker;         // Refused by extraction: the error marker, e.g. "PAGE_LIMIT_EXCEEDED"
    QString barcode;        // first page's barcode; empty when none was read
    QDateTime file_time;    // modification time; invalid when it could not be read
    int pages = 0;          // 0 when unknown
    QString page_info;      // pages the last print used; empty when none
    QDateTime print_time;   // moment of the last print; invalid when none
    bool printed = false;   // a print request now means printing again
    bool printable = false; // print requests are offered
    bool job_pending = false;  // a print job for it is queued or running: no second one is taken
    QString job_status;               // JobReport: the job's text
    std::optional<QColor> job_color;  // JobReport: the colour the job gave it, if any
    // JobReport of a job that printed nothing because the spooler could not
    // list its printers (the print system is down): the spooler's own words.
    QString spooler_error;
    PrinterJobOutcome printer_outcome;  // PrinterFailed: what the printer said
    QString missing_printer;            // PrintedToStandIn: the configured printer that was not found
};
Q_DECLARE_METATYPE(IntakeFile)

// The day's four counters.
struct IntakeCounters {
    long long jobs_printed = 0;
    long long labels_printed = 0;
    long long files_deleted = 0;
    long long failed_prints = 0;
};
Q_DECLARE_METATYPE(IntakeCounters)

// The words of a file's state, as every front end shows and logs them.
QString status_text(const IntakeFile& file);
// Whether the row offers "Yeniden dene": the file was refused because it
// stopped the PDF reader (the reader may have failed for its own reasons).
bool offers_reader_retry(const IntakeFile& file);
// Whether the state counts as printed (also after the file left the folder).
bool is_printed_state(FileState state);
