/*
 * Turns a spooler report on a print job into an outcome, and the outcome into words for the user.
 * outcome_of reads the phase of the report first; only a failed outcome goes on to fault_of, which
 * passes each reason keyword through fault_of_keyword. outcome_text then prefers the words of the
 * fault and falls back to those of the state. The functions share no state and work from their
 * arguments alone.
 */
#include "core/printing/job_state.h"

#include "platform/spooler.h"

#include <algorithm>

namespace {

// A keyword without its severity suffix: "media-empty-error" -> "media-empty".
std::string bare_keyword(std::string keyword) {
    for (const char* suffix : {"-error", "-warning", "-report"}) {
        const std::string s(suffix);
        // The strict size test keeps the subtraction from wrapping below zero, and leaves a
        // keyword that is nothing but a suffix as it is.
        if (keyword.size() > s.size() && keyword.compare(keyword.size() - s.size(), s.size(), s) == 0) {
            keyword.erase(keyword.size() - s.size());
            // At most one suffix comes off: "a-warning-error" becomes "a-warning", not "a".
            break;
        }
    }
    return keyword;
}

// Compares whole keywords, case-sensitively, once the suffix is gone, so "media-jam" and
// "media-jam-warning" give the same fault. A keyword outside this table gives None, which fault_of
// skips.
PrinterFault fault_of_keyword(const std::string& keyword) {
    const std::string k = bare_keyword(keyword);
    if (k == "media-empty" || k == "input-tray-missing") return PrinterFault::MediaEmpty;
    if (k == "media-jam") return PrinterFault::MediaJam;
    if (k == "media-needed" || k == "media-low") return PrinterFault::MediaNeeded;
    if (k == "offline" || k == "connecting-to-device" || k == "shutdown" || k == "timed-out")
        return PrinterFault::Offline;
    if (k == "cover-open" || k == "door-open" || k == "interlock-open") return PrinterFault::CoverOpen;
    if (k == "marker-supply-empty" || k == "toner-empty" || k == "marker-waste-full") return PrinterFault::MarkerEmpty;
    if (k == "paused" || k == "moving-to-paused") return PrinterFault::Paused;
    return PrinterFault::None;
}

}  // namespace

// Unconfirmed is left out, because a missing answer does not show that the label failed.
// outcome_of uses this test to decide whether reasons are read, outcome_text to decide whether the
// message is shown.
bool PrinterJobOutcome::is_failure() const {
    return state == PrinterJobState::Stopped || state == PrinterJobState::Held || state == PrinterJobState::Canceled ||
           state == PrinterJobState::Aborted;
}

PrinterFault fault_of(const std::vector<std::string>& reasons) {
    // The severest standard reason wins: a paused queue with an empty paper tray is out of paper.
    PrinterFault found = PrinterFault::None;
    for (const std::string& reason : reasons) {
        const PrinterFault fault = fault_of_keyword(reason);
        if (fault == PrinterFault::None) continue;
        // The first fault found stays, except that Paused gives way to a later one. {"paused",
        // "media-empty-error", "media-jam"} goes from Paused to MediaEmpty and remains there; a
        // "paused" further down the list changes nothing.
        if (found == PrinterFault::None || found == PrinterFault::Paused) found = fault;
    }
    return found;
}

PrinterJobOutcome outcome_of(const platform::JobStatus& status, int job_id) {
    PrinterJobOutcome outcome;
    outcome.job_id = job_id;
    // A failed query says nothing about the phase, so the switch is not reached. The error text
    // travels in the message, but outcome_text leaves it out because this state is not a failure.
    if (!status.ok) {
        outcome.state = PrinterJobState::Unconfirmed;
        outcome.message = QString::fromStdString(status.error);
        return outcome;
    }
    switch (status.phase) {
        case platform::JobPhase::Pending:
        case platform::JobPhase::Processing: outcome.state = PrinterJobState::Following; break;
        case platform::JobPhase::Held: outcome.state = PrinterJobState::Held; break;
        case platform::JobPhase::Stopped: outcome.state = PrinterJobState::Stopped; break;
        case platform::JobPhase::Canceled: outcome.state = PrinterJobState::Canceled; break;
        case platform::JobPhase::Aborted: outcome.state = PrinterJobState::Aborted; break;
        // A job that has left the spooler is taken as printed, so Gone ends the following just as
        // Completed does.
        case platform::JobPhase::Completed:
        case platform::JobPhase::Gone: outcome.state = PrinterJobState::Completed; break;
    }
    // Reasons on a running or finished job are ignored: a Processing job with "media-low-warning"
    // keeps the fault None.
    if (outcome.is_failure()) {
        outcome.fault = fault_of(status.reasons);
        // A device condition (a keyword with a severity) that has no standard meaning.
        const bool condition = std::any_of(status.reasons.begin(), status.reasons.end(),
                                           [](const std::string& r) { return bare_keyword(r) != r; });
        // A stopped job whose one reason is "fuser-over-temp-error" maps to None above, but the
        // keyword had a suffix, so it becomes Other. A bare keyword such as "none" leaves the
        // fault at None.
        if (outcome.fault == PrinterFault::None && condition) outcome.fault = PrinterFault::Other;
        outcome.message = QString::fromStdString(status.message).trimmed();
    }
    return outcome;
}

QString fault_text(PrinterFault fault) {
    switch (fault) {
        case PrinterFault::MediaEmpty: return QStringLiteral("Kağıt bitti");
        case PrinterFault::MediaJam: return QStringLiteral("Kağıt sıkıştı");
        case PrinterFault::MediaNeeded: return QStringLiteral("Kağıt takılmalı");
        case PrinterFault::Offline: return QStringLiteral("Yazıcı çevrim dışı");
        case PrinterFault::CoverOpen: return QStringLiteral("Kapak açık");
        case PrinterFault::MarkerEmpty: return QStringLiteral("Şerit veya toner bitti");
        case PrinterFault::Paused: return QStringLiteral("Yazıcı duraklatıldı");
        // These two have no words of their own; the empty string sends outcome_text on to the
        // state.
        case PrinterFault::None:
        case PrinterFault::Other: break;
    }
    return QString();
}

QString outcome_text(const PrinterJobOutcome& outcome) {
    const QString reason = fault_text(outcome.fault);
    // A known reason replaces the state altogether: a stopped job with MediaJam reads "Kağıt
    // sıkıştı", without "Yazıcı durdu" and without the message.
    if (!reason.isEmpty()) return reason;
    QString state;
    switch (outcome.state) {
        case PrinterJobState::Stopped: state = QStringLiteral("Yazıcı durdu"); break;
        case PrinterJobState::Held: state = QStringLiteral("İş bekletmede"); break;
        case PrinterJobState::Canceled: state = QStringLiteral("İş iptal edildi"); break;
        case PrinterJobState::Aborted: state = QStringLiteral("Yazıcı işi tamamlayamadı"); break;
        case PrinterJobState::Completed: state = QStringLiteral("Yazdırıldı"); break;
        case PrinterJobState::Following: state = QStringLiteral("Yazıcıda"); break;
        case PrinterJobState::Unconfirmed: state = QStringLiteral("Yazıcıdan sonuç alınamadı"); break;
    }
    // The printer's own words say more than the state, whatever language they are in.
    if (!outcome.message.isEmpty() && outcome.is_failure()) return QStringLiteral("%1 (%2)").arg(state, outcome.message);
    return state;
}

// Returns string literals, so the caller frees nothing. The last return is reached only by a value
// outside the enumerators.
const char* state_name(PrinterJobState state) {
    switch (state) {
        case PrinterJobState::Following: return "following";
        case PrinterJobState::Completed: return "completed";
        case PrinterJobState::Stopped: return "stopped";
        case PrinterJobState::Held: return "held";
        case PrinterJobState::Canceled: return "canceled";
        case PrinterJobState::Aborted: return "aborted";
        case PrinterJobState::Unconfirmed: return "unconfirmed";
    }
    return "unknown";
}
