#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Slows down password guessing, per client address, in memory only.
//
// An address may fail FREE_FAILURES times in a row without delay. Every further
// failure locks it out for a time that doubles from FIRST_LOCKOUT up to
// MAX_LOCKOUT; while locked out its attempts are refused unheard. A success
// clears the address; so does FORGET_AFTER without a failure. Other addresses
// are never affected, so a client that is not guessing is served at once.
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

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
        Clock::time_point locked_until;
    };
    Clock::time_point now() const;
    void forget_stale(Clock::time_point now);

    Now now_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};
