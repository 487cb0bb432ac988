/*
 * Keeps count of the checkpoints, glyphs and time that reading one file has used. Time is added up
 * between start_reading and stop_reading, and the charge methods tell the reader when to stop.
 * Exhaustion is permanent: the first cause sets the flag and its detail, and later charges do not
 * replace them.
 */
#include "core/pdf/pdf_read.h"

namespace pdf_text {

// --- ReadBudget --------------------------------------------------------------------

void ReadBudget::start_reading() { reading_.start(); }

// Invalidating the timer makes a second call harmless. Time adds up over attempts: two of 1600 ms
// exceed a limit of 3000.
void ReadBudget::stop_reading() {
    if (!reading_.isValid()) return;
    spent_ms_ += reading_.elapsed();
    reading_.invalidate();
    if (!exhausted_ && spent_ms_ > max_read_ms_) {
        exhausted_ = true;
        by_time_ = true;
        exhausted_detail_ = QStringLiteral("reading took longer than %1 ms").arg(max_read_ms_);
    }
}

bool ReadBudget::over_time() const {
    return spent_ms_ + (reading_.isValid() ? reading_.elapsed() : 0) > max_read_ms_;
}

// Limits are inclusive: with 2000 allowed per page, the 2001st checkpoint exhausts the budget. The
// clock is consulted only at every 256th checkpoint, to keep this call cheap.
bool ReadBudget::charge_checkpoint() {
    if (exhausted_) return true;
    ++checkpoints_;
    ++page_checkpoints_;
    if (page_checkpoints_ > max_page_checkpoints_) {
        exhausted_ = true;
        exhausted_detail_ = QStringLiteral("more than %1 content checkpoints on one page (form objects drawn too often?)")
                                .arg(max_page_checkpoints_);
    } else if (checkpoints_ > max_checkpoints_) {
        exhausted_ = true;
        exhausted_detail_ = QStringLiteral("more than %1 content checkpoints in the file").arg(max_checkpoints_);
    } else if ((checkpoints_ & 255) == 0 && over_time()) {
        exhausted_ = true;
        by_time_ = true;
        exhausted_detail_ = QStringLiteral("reading took longer than %1 ms").arg(max_read_ms_);
    }
    return exhausted_;
}

bool ReadBudget::charge_glyphs(qint64 count) {
    glyphs_ += count;
    if (!exhausted_ && glyphs_ > max_glyphs_) {
        exhausted_ = true;
        exhausted_detail_ = QStringLiteral("more than %1 glyphs").arg(max_glyphs_);
    }
    return exhausted_;
}

QString ReadBudget::exhausted_detail() const { return exhausted_detail_; }

// restore() must read the same fields in the same order. A running timer is not written, so
// stop_reading() has to come first or its time is lost.
void ReadBudget::save(QDataStream& out) const {
    out << qint64(max_checkpoints_) << qint64(max_page_checkpoints_) << qint64(max_glyphs_) << qint64(max_read_ms_)
        << qint64(checkpoints_) << qint64(page_checkpoints_) << qint64(glyphs_) << qint64(spent_ms_) << exhausted_
        << by_time_ << exhausted_detail_;
}

void ReadBudget::restore(QDataStream& in) {
    in >> max_checkpoints_ >> max_page_checkpoints_ >> max_glyphs_ >> max_read_ms_ >> checkpoints_ >>
        page_checkpoints_ >> glyphs_ >> spent_ms_ >> exhausted_ >> by_time_ >> exhausted_detail_;
    reading_.invalidate();
}

}  // namespace pdf_text
