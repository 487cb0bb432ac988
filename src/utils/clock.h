#pragma once

#include <QDate>
#include <QDateTime>

#include <atomic>

// Where the program reads the time of day. Services take a Clock* (nullptr means
// the system clock) so that tests can set the time instead of waiting for it:
// the change of day, file stamps in names, time texts in the history.
//
// Only wall-clock time lives here. Delays (the 300 ms admission wait, retry
// pauses, time-outs) measure elapsed time and stay on QTimer/QElapsedTimer.
class Clock {
public:
    virtual ~Clock() = default;

    // Local date and time.
    virtual QDateTime now() const = 0;

    QDate today() const { return now().date(); }
    qint64 now_seconds() const { return now().toSecsSinceEpoch(); }

    // The process-wide system clock.
    static const Clock& system();
    // `clock` when given, else the system clock.
    static const Clock& or_system(const Clock* clock) { return clock ? *clock : system(); }
};

// The machine's clock.
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until told otherwise; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start) : msecs_(start.toMSecsSinceEpoch()) {}

    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(msecs_.load()); }
    void set(const QDateTime& time) { msecs_.store(time.toMSecsSinceEpoch()); }
    void advance_ms(qint64 ms) { msecs_.fetch_add(ms); }
    void advance_secs(qint64 secs) { advance_ms(secs * 1000); }

private:
    std::atomic<qint64> msecs_;
};
