/*
 * Reads queued files for admission on background threads in two lanes. A new file enters the quick
 * lane; a thread takes it, checks it, lets the parser read it and passes the outcome to settle(),
 * which calls the file's callback or queues the file again. A file that turns out too slow moves
 * to the slow lane, which has its own thread. One mutex guards the queues, busy counts, stop flag
 * and the pause for a missing reader; it is not held during reads and callbacks.
 */
#include "core/intake/admission_reader.h"

#include "core/intake/intake_file_check.h"

#include "utils/error_text.h"
#include "utils/logger.h"

#include <QFileInfo>

#include <algorithm>

// The threads use the other members as soon as they run, so they are started in the body, when
// every member has been built.
AdmissionReader::AdmissionReader(std::shared_ptr<PDFParser> parser) : parser_(std::move(parser)) {
    for (int i = 0; i < QUICK_THREADS; ++i) threads_.emplace_back([this] { loop(false); });
    threads_.emplace_back([this] { loop(true); });
}

AdmissionReader::~AdmissionReader() { stop(); }

// The callback runs on a reading thread. After stop() the file is dropped and the callback is not
// called.
void AdmissionReader::submit(const QString& path, Done done) {
    Entry entry;
    entry.path = path;
    entry.done = std::move(done);
    entry.joined = entry.not_before = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    quick_.push_back(std::move(entry));
    quick_wake_.notify_one();
}

// Waiting files are dropped without their callbacks, and a read under way is finished but its
// result discarded. It joins the reading threads, so it must not be called from a callback, which
// runs on one of them. A second call finds no threads left.
void AdmissionReader::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        quick_.clear();
        slow_.clear();
    }
    quick_wake_.notify_all();
    slow_wake_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

int AdmissionReader::quick_lane_files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(quick_.size()) + quick_busy_;
}

int AdmissionReader::slow_lane_files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(slow_.size()) + slow_busy_;
}

int AdmissionReader::files_waiting_for_a_reader() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto waiting = [](const Entry& e) { return e.waiting_for_reader; };
    return int(std::count_if(quick_.begin(), quick_.end(), waiting) + std::count_if(slow_.begin(), slow_.end(), waiting));
}

// Needs mutex_ held. On false, wake is the earliest time worth trying again; the maximum means
// that nothing is scheduled and only a notification can bring work.
bool AdmissionReader::take(bool slow, Entry* entry, Clock::time_point* wake) {
    std::deque<Entry>& lane = slow ? slow_ : quick_;
    const Clock::time_point now = Clock::now();
    *wake = Clock::time_point::max();
    if (now < no_reader_until_) {
        *wake = no_reader_until_;
        return false;
    }
    auto chosen = lane.end();
    // The first due entry is the fallback, and the first fresh one wins. With a stale A ahead of
    // fresh B and C, A is remembered, then B is chosen and the scan stops; without B and C, A is
    // read.
    for (auto it = lane.begin(); it != lane.end(); ++it) {
        if (it->not_before > now) {
            *wake = std::min(*wake, it->not_before);
            continue;
        }
        // A file that waited long yields to the oldest file that is still fresh.
        const bool fresh =
            !it->retried && now - it->joined < std::chrono::milliseconds(slow ? SLOW_FRESH_MS : FRESH_MS);
        if (chosen == lane.end()) chosen = it;
        if (fresh) {
            chosen = it;
            break;
        }
    }
    if (chosen == lane.end()) return false;
    *entry = std::move(*chosen);
    lane.erase(chosen);
    // Counted under the lock that removed the entry, so the lane totals never miss a file between
    // queue and reader. settle() or refuse_unread() takes it back.
    ++(slow ? slow_busy_ : quick_busy_);
    return true;
}

void AdmissionReader::loop(bool slow) {
    std::condition_variable& wake_me = slow ? slow_wake_ : quick_wake_;
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Looks again after every wake-up, because a wait can end without cause or another
            // thread may have taken the file.
            for (;;) {
                if (stopping_) return;
                Clock::time_point wake;
                if (take(slow, &entry, &wake)) break;
                if (wake == Clock::time_point::max())
                    wake_me.wait(lock);
                else
                    wake_me.wait_until(lock, wake);
            }
        }
        // A pipe, a device or a file over the size cap is never given to a reader.
        if (const QString refusal = intake_file_check::refusal(entry.path); !refusal.isEmpty()) {
            refuse_unread(std::move(entry), refusal, slow);
            continue;
        }
        PDFParser::FileReading reading;
        try {
            // tries counts the earlier Retry outcomes. With a limit of 3, the read that starts
            // with tries at 2 is the last.
            const bool last_try = entry.tries + 1 >= PDFParser::VALIDATE_ATTEMPTS;
            reading = parser_->read_for_admission(entry.path, slow ? PDFParser::Lane::Slow : PDFParser::Lane::Quick,
                                                  last_try);
        } catch (...) {
            log_error(QStringLiteral("[Intake] %1: %2").arg(entry.path, current_exception_text()));
            // A thrown error is turned into a finished, refused reading, so settle() still runs,
            // lowers the busy count and reports the file.
            reading.outcome = PDFParser::FileReading::Outcome::Done;
            reading.verdict = {false, PDFParser::get_localized_error({pdf_text::FailureKind::PageDamaged, {}})};
        }
        settle(std::move(entry), reading, slow);
    }
}

void AdmissionReader::refuse_unread(Entry entry, const QString& refusal, bool slow) {
    log_warning(QStringLiteral("[Intake] %1 okunmadı: %2").arg(entry.path, refusal));
    AdmissionCheck check;
    check.reason = refusal;
    check.file_time = QFileInfo(entry.path).lastModified();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --(slow ? slow_busy_ : quick_busy_);
        if (stopping_) return;
    }
    // Called without the lock, so the callback may call submit() or the counting methods without a
    // deadlock.
    if (entry.done) entry.done(check);
}

void AdmissionReader::settle(Entry entry, const PDFParser::FileReading& reading, bool slow) {
    using Outcome = PDFParser::FileReading::Outcome;
    const Clock::time_point now = Clock::now();
    Done finished;
    AdmissionCheck check;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --(slow ? slow_busy_ : quick_busy_);
        if (stopping_) return;
        if (reading.outcome == Outcome::NoReader) {
            // Not the file's fault: it waits, and the lane pauses before anyone tries again.
            entry.waiting_for_reader = true;
            // The pause holds for both lanes, as take() tests it before looking at either queue.
            // tries is left alone, so a missing reader costs the file no attempt.
            no_reader_until_ = now + std::chrono::milliseconds(NO_READER_RETRY_MS);
            (slow ? slow_ : quick_).push_front(std::move(entry));
            return;
        }
        if (entry.waiting_for_reader || no_reader_until_ != Clock::time_point{}) {
            // A reader answered: every file that waited for one is due now.
            no_reader_until_ = {};
            for (std::deque<Entry>* lane : {&quick_, &slow_})
                for (Entry& e : *lane)
                    if (e.waiting_for_reader) e.not_before = now;
            entry.waiting_for_reader = false;
            // Threads of both lanes may be sleeping until the pause ends, so all are woken to see
            // the new due times.
            quick_wake_.notify_all();
            slow_wake_.notify_all();
        }
        // An accepted file whose first record has neither barcode nor error marker. It is read
        // once more; if the second read gives the same, that result goes out as it is.
        const bool no_barcode = reading.outcome == Outcome::Done && reading.verdict.first &&
                                !reading.records.empty() && record_text(reading.records.front(), "barcode").isEmpty() &&
                                record_text(reading.records.front(), "error").isEmpty();
        if (reading.outcome == Outcome::TooSlow) {
            // Freshness in the slow lane counts from arrival there; otherwise the time spent in
            // the quick lane would already make the file look old.
            entry.joined = now;
            slow_.push_back(std::move(entry));
            slow_wake_.notify_one();
            return;
        }
        if (reading.outcome == Outcome::Retry || (no_barcode && !entry.barcode_retried)) {
            // Perhaps still being written: read again after a pause, waiting
            // here instead of on a reading thread.
            if (reading.outcome == Outcome::Retry) {
                ++entry.tries;
                entry.not_before = now + std::chrono::milliseconds(std::max(0, parser_->retry_delay_ms()));
            } else {
                entry.barcode_retried = true;
                entry.not_before = now + std::chrono::milliseconds(BARCODE_RETRY_MS);
            }
            // A retry queues from the moment it is due, behind the files that
            // waited since before then, and never as a fresh file.
            entry.retried = true;
            entry.joined = entry.not_before;
            std::deque<Entry>& lane = slow ? slow_ : quick_;
            lane.push_back(std::move(entry));
            // A retry due at 900 ms lands behind a file that joined at 700 and ahead of one that
            // joined at 950. The stable sort keeps files with equal times in their order.
            std::stable_sort(lane.begin(), lane.end(), [](const Entry& a, const Entry& b) { return a.joined < b.joined; });
            (slow ? slow_wake_ : quick_wake_).notify_one();
            return;
        }
        finished = std::move(entry.done);
        check = AdmissionCheck::from_records(entry.path, reading.verdict.first, reading.verdict.second, reading.records);
    }
    // The callback was moved out under the lock but runs after its release, so it can submit
    // another file.
    if (finished) finished(check);
}
