#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Slows down password guessing, in memory only.
//
// Per address: an address may fail FREE_FAILURES times in a row without delay.
// Every further failure locks it out for a time that doubles from FIRST_LOCKOUT
// up to MAX_LOCKOUT; while locked out its attempts are refused unheard. A success
// clears the address; so does FORGET_AFTER without a failure. At most
// MAX_ADDRESSES addresses are remembered.
//
// In all: failures of addresses that already failed lately draw on one budget
// that refills at GLOBAL_FAILURES_PER_SECOND (up to GLOBAL_BURST); the first
// failure of an address without such a record draws on a second budget of the
// same size. While a budget is empty, attempts of the addresses it serves are
// refused unheard, so guessing from thousands of addresses gains nothing over a
// few, and a full table is no open door. Addresses that keep guessing spend only
// their own budget: a client that has not failed lately (a new one, or one that
// has not logged in for long) is still heard while they do. Addresses that
// logged in lately (up to MAX_TRUSTED) are always heard. When the table is full,
// an address it does not hold counts as one that failed lately.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr int FREE_FAILURES = 5;
    static constexpr std::chrono::seconds FIRST_LOCKOUT{1};
    static constexpr std::chrono::seconds MAX_LOCKOUT{60};
    static constexpr std::chrono::minutes FORGET_AFTER{15};
    // Addresses remembered at most; the stalest one is forgotten first.
    static constexpr size_t MAX_ADDRESSES = 4096;
    // Each of the two budgets: together they hear at most 10 failures a second (20 at once).
    static constexpr int GLOBAL_FAILURES_PER_SECOND = 5;
    static constexpr int GLOBAL_BURST = 10;
    // Addresses that logged in, remembered at most (the stalest is forgotten first).
    static constexpr size_t MAX_TRUSTED = 256;

    // `now` is the clock (the steady clock when empty); tests pass their own.
    explicit LoginThrottle(Now now = {});

    // The process's throttle on the steady clock: every upload server of the
    // process shares it, so a restarted server forgets no lock-out.
    static std::shared_ptr<LoginThrottle> shared();

    // How long `address` must still wait before an attempt is heard; zero when it may try now.
    std::chrono::milliseconds wait_time(const std::string& address);

    // Records a failed attempt. Returns the lockout it starts when this failure
    // begins a burst of lockouts (the moment to log it once), else zero.
    std::chrono::milliseconds record_failure(const std::string& address);
    void record_success(const std::string& address);

    // True once each time a budget of all addresses runs dry (the moment to log it).
    bool take_global_limit_notice();

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
        Clock::time_point locked_until;
    };
    // A budget shared by many addresses, refilled with time.
    struct Budget {
        double left = GLOBAL_BURST;
        Clock::time_point refilled;
        bool started = false;
        bool dry = false;
        void refill(Clock::time_point now);
        // How long until one more attempt may be heard; zero when one may now.
        std::chrono::milliseconds wait() const;
    };
    Clock::time_point now() const;
    void forget_stale(Clock::time_point now);
    // The entry of an address that failed lately, or end().
    std::map<std::string, Entry>::iterator live_entry(const std::string& address, Clock::time_point now);
    // The budget an attempt of `address` draws on.
    Budget& budget_of(const std::string& address, Clock::time_point now);

    Now now_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, Clock::time_point> trusted_;  // address -> its last login
    Budget known_;                                      // addresses that failed lately
    Budget newcomers_;                                  // addresses that did not
    bool dry_notice_ = false;
    Clock::time_point last_sweep_;
};
