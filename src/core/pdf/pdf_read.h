#pragma once

#include <QDataStream>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>

namespace pdf_text {

// What went wrong while reading a PDF, by kind. `detail` keeps the PDF
// library's own wording (or ours in its style) for the log; the user is shown
// a reason chosen by the kind.
enum class FailureKind {
    Missing,       // no file at that path
    CannotOpen,    // a folder, no permission, read error
    Empty,         // zero bytes
    NotPdf,        // no "%PDF-" header
    Unterminated,  // no end-of-file marker: still being written, or cut short
    Structure,     // trailer, cross-reference table, root object or page tree damaged
    PageDamaged,   // a page's objects or content cannot be read
    Encrypted,     // password protected
    TooCostly,     // reading the text needs more work than one file is allowed
    OutOfMemory,
    ReaderStopped,  // the reader process crashed, hit a limit or was stopped for taking too long
    ReaderMissing,  // no reader to read with: not installed, did not start or answer, ended from outside
    Closing,        // the program is ending: reads in progress are given up
};

struct ReadFailure {
    FailureKind kind = FailureKind::CannotOpen;
    QString detail;
    // ReaderStopped because the read ran out of its time (this process's
    // side only: never sent between the processes).
    bool out_of_time = false;
    // A costly file stays costly and a locked one stays locked: trying them
    // again only holds up the files behind them.
    // A file that stopped the reader would stop it again.
    bool worth_retrying() const {
        return kind != FailureKind::TooCostly && kind != FailureKind::Encrypted && kind != FailureKind::ReaderStopped &&
               kind != FailureKind::ReaderMissing && kind != FailureKind::Closing;
    }
};

// The work one validation or extraction of one file may cost, over all its
// pages and all its attempts (the pauses between attempts do not count).
// Hostile files (form objects drawing each other thousands of times, pages of
// endless glyphs) would otherwise hold a reader for seconds, while a 30-page
// label file costs a few thousand checkpoints and about a tenth of a second.
// The reader process's own limits (memory, processor time, the client's
// deadline) stop what this budget cannot see; the budget stays because it
// stops the common costly files early and cheaply: the reader answers with a
// reason and lives on, instead of being killed after its whole deadline while
// the files behind it wait. It is kept by the reader and travels with every
// request and reply, so it still covers all the attempts of one call.
class ReadBudget {
public:
    // Content checkpoints of the PDF library on one page (one reading pass):
    // it stops by every dozen operators, after every operator that shows
    // text and at the start of every form object it draws, so a writer that
    // places every glyph with an operator of its own (Qt's writer does) takes
    // about one per glyph: some seventy for a five-line label. The text of
    // everything drawn on a page is gathered and sorted after the page ends
    // (no checkpoints there, and the cost grows faster than the glyph count:
    // text drawn 2000 times over on one spot takes 0.8 s to sort, 10000 times
    // 8 s), so this bound must hold for each page before that.
    static constexpr qint64 MAX_PAGE_CHECKPOINTS = 2000;
    // Checkpoints over the whole call: room for every page of a 30-page file
    // at the page bound, read twice when turned. It keeps the bound of the
    // whole call independent of how fast or busy the machine is.
    static constexpr qint64 MAX_CHECKPOINTS = 120000;
    // Glyphs over all pages read.
    static constexpr qint64 MAX_GLYPHS = 100000;
    // Time spent reading, a backstop for work the checkpoints do not see.
    static constexpr qint64 MAX_READ_MS = 3000;

    ReadBudget() = default;
    ReadBudget(qint64 max_checkpoints, qint64 max_glyphs, qint64 max_read_ms,
               qint64 max_page_checkpoints = MAX_PAGE_CHECKPOINTS)
        : max_checkpoints_(max_checkpoints),
          max_page_checkpoints_(max_page_checkpoints),
          max_glyphs_(max_glyphs),
          max_read_ms_(max_read_ms) {}

    bool exhausted() const { return exhausted_; }
    // Exhausted by reading time, not by the file's size of work: the same
    // file may still be read with more time.
    bool exhausted_by_time() const { return exhausted_ && by_time_; }
    // This budget with its reading time cut to at most `ms`.
    ReadBudget with_read_ms_at_most(qint64 ms) const {
        ReadBudget copy = *this;
        copy.max_read_ms_ = std::min(copy.max_read_ms_, ms);
        return copy;
    }
    qint64 checkpoints() const { return checkpoints_; }
    qint64 glyphs() const { return glyphs_; }

    // Reading starts or stops: only the time in between is charged.
    void start_reading();
    void stop_reading();
    // A reading pass over one page begins: its own checkpoint bound starts over.
    void start_page_pass() { page_checkpoints_ = 0; }
    // One checkpoint of the library; true when reading must stop.
    bool charge_checkpoint();
    // Glyphs of a page that was read; true when over the limit.
    bool charge_glyphs(qint64 count);
    // Why reading stopped, for the log.
    QString exhausted_detail() const;

    // The whole state, to carry a call's budget to the reader process and back.
    void save(QDataStream& out) const;
    void restore(QDataStream& in);

private:
    bool over_time() const;

    qint64 max_checkpoints_ = MAX_CHECKPOINTS;
    qint64 max_page_checkpoints_ = MAX_PAGE_CHECKPOINTS;
    qint64 max_glyphs_ = MAX_GLYPHS;
    qint64 max_read_ms_ = MAX_READ_MS;
    qint64 checkpoints_ = 0;
    qint64 page_checkpoints_ = 0;
    qint64 glyphs_ = 0;
    qint64 spent_ms_ = 0;
    QElapsedTimer reading_;
    bool exhausted_ = false;
    bool by_time_ = false;
    QString exhausted_detail_;
};

}  // namespace pdf_text
