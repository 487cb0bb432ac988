/*
 * Tells how long a login attempt from an address must wait, using a table of failures per address
 * and two shared budgets that refill with time. wait_time is the question before an attempt;
 * record_failure and record_success report how it ended, and budget_of picks the budget for the
 * first two. These functions and take_global_limit_notice hold mutex_ for their whole run, while
 * the private helpers take no lock and count on the caller holding it.
 */
#include "core/upload/login_throttle.h"

#include <algorithm>
#include <cmath>

LoginThrottle::LoginThrottle(Now now) : now_(std::move(now)) {}

std::shared_ptr<LoginThrottle> LoginThrottle::shared() {
    // A local static is initialised once even when several threads get here together.
    static const std::shared_ptr<LoginThrottle> instance = std::make_shared<LoginThrottle>();
    return instance;
}

LoginThrottle::Clock::time_point LoginThrottle::now() const { return now_ ? now_() : Clock::now(); }

void LoginThrottle::forget_stale(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The lockout test keeps a running lockout from being dropped with its entry. live_entry
        // applies the same rule, so change both together.
        const bool stale = now - it->second.last_failure >= FORGET_AFTER && now >= it->second.locked_until;
        // erase hands back the next iterator; advancing the erased one would be undefined.
        it = stale ? entries_.erase(it) : std::next(it);
    }
}

void LoginThrottle::Budget::refill(Clock::time_point now) {
    // The first call only sets the starting time: left already holds the full burst.
    if (!started) {
        started = true;
        refilled = now;
        return;
    }
    if (now <= refilled) return;
    const double seconds = std::chrono::duration<double>(now - refilled).count();
    // With left at 0.4, 0.2 s adds 1 and gives 1.4; a long quiet time stops at 10.
    left = std::min<double>(GLOBAL_BURST, left + seconds * GLOBAL_FAILURES_PER_SECOND);
    refilled = now;
    if (left >= 1) dry = false;
}

std::chrono::milliseconds LoginThrottle::Budget::wait() const {
    if (left >= 1) return std::chrono::milliseconds(0);
    // With left at 0.5 the missing half takes 0.5 * 1000 / 5 = 100 ms. Rounding up avoids a retry
    // just before the budget reaches 1.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil((1 - left) * 1000 / GLOBAL_FAILURES_PER_SECOND)));
}

std::map<std::string, LoginThrottle::Entry>::iterator LoginThrottle::live_entry(const std::string& address,
                                                                                Clock::time_point now) {
    auto it = entries_.find(address);
    if (it != entries_.end() && now - it->second.last_failure >= FORGET_AFTER && now >= it->second.locked_until) {
        entries_.erase(it);
        return entries_.end();
    }
    return it;
}

LoginThrottle::Budget& LoginThrottle::budget_of(const std::string& address, Clock::time_point now) {
    if (live_entry(address, now) != entries_.end()) return known_;
    // With the table full an address it does not hold may have been forgotten to
    // make room: it is not taken for a newcomer. (Stale entries are swept at most
    // once a second here: this runs for every attempt.)
    if (entries_.size() >= MAX_ADDRESSES && now - last_sweep_ >= std::chrono::seconds(1)) {
        last_sweep_ = now;
        forget_stale(now);
    }
    return entries_.size() >= MAX_ADDRESSES ? known_ : newcomers_;
}

std::chrono::milliseconds LoginThrottle::wait_time(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    std::chrono::milliseconds wait(0);
    const auto it = entries_.find(address);
    if (it != entries_.end() && t < it->second.locked_until)
        // Rounded up, so that a client that waits this long is heard.
        wait = std::chrono::ceil<std::chrono::milliseconds>(it->second.locked_until - t);
    // A trusted address skips only the shared budget; its own lockout above still counts.
    if (wait.count() == 0 && trusted_.count(address) == 0) {
        Budget& budget = budget_of(address, t);
        budget.refill(t);
        wait = budget.wait();
    }
    return wait;
}

std::chrono::milliseconds LoginThrottle::record_failure(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    // Must come before the entry is created below: otherwise a first failure would be charged to
    // known_ instead of newcomers_.
    Budget& budget = budget_of(address, t);
    budget.refill(t);
    // May go below zero when several attempts were let in before their failures were recorded; the
    // debt lengthens the next wait.
    budget.left -= 1;
    // The notice is raised once per dry spell, as dry stays set until refill brings left back to
    // 1.
    if (budget.left < 1 && !budget.dry) {
        budget.dry = true;
        dry_notice_ = true;
    }
    auto it = live_entry(address, t);
    if (it == entries_.end()) {
        if (entries_.size() >= MAX_ADDRESSES) forget_stale(t);
        if (entries_.size() >= MAX_ADDRESSES) {
            // The budget of all addresses still holds whoever is forgotten here.
            const auto stalest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.last_failure < b.second.last_failure;
            });
            entries_.erase(stalest);
        }
        it = entries_.emplace(address, Entry{}).first;
    }
    Entry& e = it->second;
    ++e.failures;
    e.last_failure = t;
    // Failures 1 to 5 cost nothing. The 6th has over 1 and locks for 1 s, the 7th for 2 s, and the
    // 12th would get 64 s but is held to 60. Only the 6th returns its lockout.
    const int over = e.failures - FREE_FAILURES;
    if (over <= 0) return std::chrono::milliseconds(0);
    const int doublings = std::min(over - 1, 6);  // 1 s * 2^6 already passes MAX_LOCKOUT
    const auto lockout = std::min<std::chrono::milliseconds>(FIRST_LOCKOUT * (1 << doublings), MAX_LOCKOUT);
    e.locked_until = t + lockout;
    return over == 1 ? lockout : std::chrono::milliseconds(0);
}

void LoginThrottle::record_success(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(address);
    const Clock::time_point t = now();
    trusted_[address] = t;
    // Checked after the insert, so a login that only refreshes a known address evicts nobody.
    if (trusted_.size() > MAX_TRUSTED) {
        const auto stalest = std::min_element(trusted_.begin(), trusted_.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        trusted_.erase(stalest);
    }
}

bool LoginThrottle::take_global_limit_notice() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read and cleared under one lock, so each notice reaches a single caller.
    const bool notice = dry_notice_;
    dry_notice_ = false;
    return notice;
}
