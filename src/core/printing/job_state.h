#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

namespace platform {
struct JobStatus;
}

// One document the spooler accepted: the printer queue and the spooler's job id.
struct SpoolerJob {
    QString printer;
    int job_id = 0;
    // Not a spooler job: the virtual printer stood in for this configured
    // printer, which the print system no longer lists (job_id is 0).
    QString stand_in_for;
};
using SpoolerJobs = QList<SpoolerJob>;
Q_DECLARE_METATYPE(SpoolerJob)
Q_DECLARE_METATYPE(SpoolerJobs)

// What became of a delivered print job at the printer.
enum class PrinterJobState {
    Following,    // still waiting or printing
    Completed,    // the printer took every document (or the spooler let it go)
    Stopped,      // the printer stopped: the job waits on a stopped queue or device
    Held,         // the job is held in the spooler
    Canceled,     // cancelled by a user or at the device
    Aborted,      // the printer or the spooler gave the job up
    Unconfirmed,  // no final state within the follow time, or the spooler could not be asked
};

// The printer's reason, when it is one of the standard ones.
enum class PrinterFault {
    None,
    MediaEmpty,
    MediaJam,
    MediaNeeded,
    Offline,
    CoverOpen,
    MarkerEmpty,  // ribbon, ink or toner used up
    Paused,
    Other,        // a reason without a standard meaning (the printer's own words in `message`)
};

struct PrinterJobOutcome {
    PrinterJobState state = PrinterJobState::Following;
    PrinterFault fault = PrinterFault::None;
    QString message;  // the printer's own status text, may be empty
    int job_id = 0;   // the job the outcome is about

    bool is_final() const { return state != PrinterJobState::Following; }
    // A job the printer stopped, held, cancelled or gave up: the label did not come out.
    bool is_failure() const;
};
Q_DECLARE_METATYPE(PrinterJobOutcome)

// The outcome a spooler report means, judged for one job.
PrinterJobOutcome outcome_of(const platform::JobStatus& status, int job_id);
// The standard reason among IPP state-reason keywords ("media-empty-error" and
// the like; the -error/-warning/-report suffixes are ignored), None when none maps.
PrinterFault fault_of(const std::vector<std::string>& reasons);
// Turkish words of a reason ("Kağıt bitti"); empty for None and Other.
QString fault_text(PrinterFault fault);
// The words of a failed job for a status line: the reason in Turkish where a
// standard reason maps, else the state ("İş iptal edildi") with the printer's own message.
QString outcome_text(const PrinterJobOutcome& outcome);
// Stable English names for logs and the command line ("completed", "stopped", ...).
const char* state_name(PrinterJobState state);
