#include "core/upload/login_throttle.h"

#include <algorithm>
#include <cmath>

LoginThrottle::LoginThrottle(Now now) : now_(std::move(now)) {}

std::shared_ptr<LoginThrottle> LoginThrottle::shared() {
    static const std::shared_ptr<LoginThrottle> instance = std::make_shared<LoginThrottle>();
    return instance;
}

LoginThrottle::Clock::time_point LoginThrottle::now() const { return now_ ? now_() : Clock::now(); }

void LoginThrottle::forget_stale(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool stale = now - it->second.last_failure >= FORGET_AFTER && now >= it->second.locked_until;
        it = stale ? entries_.erase(it) : std::next(it);
    }
}

void LoginThrottle::refill(Clock::time_point now) {
    if (!budget_started_) {
        budget_started_ = true;
        refilled_ = now;
        return;
    }
    if (now <= refilled_) return;
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    budget_ = std::min<double>(GLOBAL_BURST, budget_ + seconds * GLOBAL_FAILURES_PER_SECOND);
    refilled_ = now;
    if (budget_ >= 1) dry_ = false;
}

std::chrono::milliseconds LoginThrottle::wait_time(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    std::chrono::milliseconds wait(0);
    const auto it = entries_.find(address);
    if (it != entries_.end() && t < it->second.locked_until)
        // Rounded up, so that a client that waits this long is heard.
        wait = std::chrono::ceil<std::chrono::milliseconds>(it->second.locked_until - t);
    refill(t);
    if (wait.count() == 0 && budget_ < 1 && trusted_.count(address) == 0)
        wait = std::chrono::milliseconds(static_cast<long long>(std::ceil((1 - budget_) * 1000 / GLOBAL_FAILURES_PER_SECOND)));
    return wait;
}

std::chrono::milliseconds LoginThrottle::record_failure(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    refill(t);
    budget_ -= 1;
    if (budget_ < 1 && !dry_) {
        dry_ = true;
        dry_notice_ = true;
    }
    auto it = entries_.find(address);
    if (it != entries_.end() && t - it->second.last_failure >= FORGET_AFTER && t >= it->second.locked_until) {
        entries_.erase(it);
        it = entries_.end();
    }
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
    if (trusted_.size() > MAX_TRUSTED) {
        const auto stalest = std::min_element(trusted_.begin(), trusted_.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        trusted_.erase(stalest);
    }
}

bool LoginThrottle::take_global_limit_notice() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool notice = dry_notice_;
    dry_notice_ = false;
    return notice;
}
