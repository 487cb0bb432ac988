#pragma once

#include <QDate>
#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QObject;

// Where the program reads the time of day and schedules its delays. Services
// take a Clock* (nullptr means the system clock) so that tests can set the time
// and run due timers instead of waiting for them: the change of day, file
// stamps in names, time texts in the history, the admission delay.
class Clock {
public:
    virtual ~Clock() = default;

    // Local date and time.
    virtual QDateTime now() const = 0;

    QDate today() const { return now().date(); }
    qint64 now_seconds() const { return now().toSecsSinceEpoch(); }

    // Runs `fn` once, `ms` milliseconds from now, on the thread of `context`;
    // nothing runs when `context` is gone by then. Call it on that thread.
    virtual void call_after(int ms, QObject* context, std::function<void()> fn) const = 0;

    // The process-wide system clock.
    static const Clock& system();
    // `clock` when given, else the system clock.
    static const Clock& or_system(const Clock* clock) { return clock ? *clock : system(); }
};

// The machine's clock; delays are Qt timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void call_after(int ms, QObject* context, std::function<void()> fn) const override;
};

// A clock that stands still until told otherwise. The time is safe to read
// from any thread. Delays wait until advance_ms/advance_secs/set moves the time
// past them; they then run inside that call, in the order they fall due, so
// advance the clock on the thread of the timers' contexts.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start) : msecs_(start.toMSecsSinceEpoch()) {}

    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(msecs_.load()); }
    void call_after(int ms, QObject* context, std::function<void()> fn) const override;

    void set(const QDateTime& time);
    void advance_ms(qint64 ms);
    void advance_secs(qint64 secs) { advance_ms(secs * 1000); }

    // Delays not yet run (those whose context is gone included).
    int pending_timers() const;

private:
    struct Timer {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    void run_due();

    std::atomic<qint64> msecs_;
    mutable std::mutex mutex_;
    mutable std::vector<Timer> timers_;
    mutable quint64 next_order_ = 0;
};
