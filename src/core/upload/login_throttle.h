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
// In all: failures from every address together draw on one budget that refills
// at GLOBAL_FAILURES_PER_SECOND (up to GLOBAL_BURST). While it is empty, attempts
// are refused unheard from every address that has not logged in lately, so
// guessing from thousands of addresses gains nothing over a few, and a full
// table is no open door. Addresses that logged in lately (up to MAX_TRUSTED) are
// still heard then, so the practice's own clients keep working.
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
    static constexpr int GLOBAL_FAILURES_PER_SECOND = 10;
    static constexpr int GLOBAL_BURST = 20;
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

    // True once each time the budget of all addresses runs dry (the moment to log it).
    bool take_global_limit_notice();

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
        Clock::time_point locked_until;
    };
    Clock::time_point now() const;
    void forget_stale(Clock::time_point now);
    void refill(Clock::time_point now);

    Now now_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, Clock::time_point> trusted_;  // address -> its last login
    double budget_ = GLOBAL_BURST;
    Clock::time_point refilled_;
    bool budget_started_ = false;
    bool dry_ = false;
    bool dry_notice_ = false;
};
