/*
 * Implements the delays of two clocks: the system's are Qt timers, the manual one's are kept in a
 * list. Each listed delay has a due time and an order number; set and advance_ms change the time
 * first and then let run_due work off what has fallen due.
 */
#include "utils/clock.h"

#include <QTimer>

#include <algorithm>
#include <tuple>

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}

void SystemClock::call_after(int ms, QObject* context, std::function<void()> fn) const {
    QTimer::singleShot(ms, context, std::move(fn));
}

void ManualClock::call_after(int ms, QObject* context, std::function<void()> fn) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative delay counts as zero, but still waits for the next run_due.
    timers_.push_back({msecs_.load() + std::max(0, ms), next_order_++, QPointer<QObject>(context), std::move(fn)});
}

void ManualClock::set(const QDateTime& time) {
    msecs_.store(time.toMSecsSinceEpoch());
    run_due();
}

void ManualClock::advance_ms(qint64 ms) {
    msecs_.fetch_add(ms);
    run_due();
}

int ManualClock::pending_timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(timers_.size());
}

void ManualClock::run_due() {
    // One at a time: a timer may schedule another that is already due.
    for (;;) {
        Timer next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const qint64 now = msecs_.load();
            auto due = timers_.end();
            // The earliest due time wins; equal times run in the order they were scheduled.
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->due <= now && (due == timers_.end() || std::tie(it->due, it->order) < std::tie(due->due, due->order)))
                    due = it;
            if (due == timers_.end()) return;
            next = std::move(*due);
            timers_.erase(due);
        }
        // Called with the mutex released, because fn may call call_after, which locks it again. A
        // timer whose context is gone is dropped unrun.
        if (next.context) next.fn();
    }
}
