/*
 * Keeps a failure count and a lock-out end for each address in one map guarded by a mutex. A
 * caller asks wait_time before hearing an attempt and then reports the outcome through
 * record_failure or record_success; nothing is refused in here. Only a failure creates an entry,
 * so asking about an unknown address costs no memory.
 */
#include "core/login_throttle.h"

#include <algorithm>

LoginThrottle::LoginThrottle(Now now) : now_(std::move(now)) {}

std::shared_ptr<LoginThrottle> LoginThrottle::shared() {
    static const std::shared_ptr<LoginThrottle> instance = std::make_shared<LoginThrottle>();
    return instance;
}

LoginThrottle::Clock::time_point LoginThrottle::now() const { return now_ ? now_() : Clock::now(); }

// Called with mutex_ held. An entry still locked out stays, however old its last failure is.
void LoginThrottle::forget_stale(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool stale = now - it->second.last_failure >= FORGET_AFTER && now >= it->second.locked_until;
        it = stale ? entries_.erase(it) : std::next(it);
    }
}

std::chrono::milliseconds LoginThrottle::wait_time(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(address);
    if (it == entries_.end()) return std::chrono::milliseconds(0);
    const Clock::time_point t = now();
    if (t >= it->second.locked_until) return std::chrono::milliseconds(0);
    // Rounded up, so that a client that waits this long is heard.
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.locked_until - t);
}

std::chrono::milliseconds LoginThrottle::record_failure(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    auto it = entries_.find(address);
    // A long quiet spell restarts the count, so this failure becomes number 1 instead of extending
    // the old run.
    if (it != entries_.end() && t - it->second.last_failure >= FORGET_AFTER && t >= it->second.locked_until) {
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        // The full scan runs only when the map is full. If nothing is stale, the entry with the
        // oldest failure makes room, so the map never grows past MAX_ADDRESSES.
        if (entries_.size() >= MAX_ADDRESSES) forget_stale(t);
        if (entries_.size() >= MAX_ADDRESSES) {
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
    const int over = e.failures - FREE_FAILURES;
    if (over <= 0) return std::chrono::milliseconds(0);
    // Failure 6 gives over = 1 and 1 s, failure 7 gives 2 s, failure 11 gives 32 s, and failure 12
    // gives 64 s, cut to 60. The cap on doublings also keeps the shift in range however long the
    // run gets.
    const int doublings = std::min(over - 1, 6);  // 1 s * 2^6 already passes MAX_LOCKOUT
    const auto lockout = std::min<std::chrono::milliseconds>(FIRST_LOCKOUT * (1 << doublings), MAX_LOCKOUT);
    e.locked_until = t + lockout;
    return over == 1 ? lockout : std::chrono::milliseconds(0);
}

void LoginThrottle::record_success(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(address);
}
