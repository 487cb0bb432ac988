/*
 * Tallies refusals per address in windows_ and turns finished tallies into summaries. count opens
 * or extends a window, take moves windows out under the same mutex, and describe formats a summary
 * without touching shared state. No timer runs here: a window keeps counting past its minute until
 * a take call removes it.
 */
#include "core/upload/refusal_log.h"

#include <algorithm>

RefusalLog::RefusalLog(Now now) : now_(std::move(now)) {}

// Called with mutex_ held, so a supplied clock must not call back into count or take.
RefusalLog::Clock::time_point RefusalLog::now() const {
    return now_ ? now_() : Clock::now();
}

void RefusalLog::count(const std::string& address, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(address);
    if (it == windows_.end()) {
        // The shared "" entry uses no slot: with 1024 addresses plus "", size is 1025 and counted
        // is 1024, so a new address joins "".
        const std::size_t counted = windows_.size() - windows_.count(std::string());
        const std::string key = counted < MAX_ADDRESSES ? address : std::string();
        it = windows_.try_emplace(key, Window{now(), 0, {}}).first;
    }
    ++it->second.total;
    ++it->second.by_status[status];
}

std::vector<RefusalLog::Summary> RefusalLog::take(bool all) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point t = now();
    std::vector<std::pair<Clock::time_point, Summary>> due;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (!all && t - it->second.started < WINDOW) {
            ++it;
            continue;
        }
        Summary s;
        s.address = it->first;
        s.total = it->second.total;
        s.by_status = std::move(it->second.by_status);
        // Rounded up and capped: 12.3 s gives 13, a take after 75 s gives 60.
        const auto covered =
            std::chrono::ceil<std::chrono::seconds>(std::min<Clock::duration>(t - it->second.started, WINDOW));
        s.span = std::max(covered, std::chrono::seconds(1));
        due.emplace_back(it->second.started, std::move(s));
        it = windows_.erase(it);
    }
    // The map iterates in address order, so sorting by start time is needed.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Summary> out;
    out.reserve(due.size());
    for (auto& d : due) out.push_back(std::move(d.second));
    return out;
}

std::vector<RefusalLog::Summary> RefusalLog::take_due() {
    return take(false);
}

std::vector<RefusalLog::Summary> RefusalLog::take_all() {
    return take(true);
}

std::string RefusalLog::describe(const Summary& s) {
    std::string out = s.address.empty() ? std::string("diğer adresler") : s.address;
    out += ": " + std::to_string(s.total) + " istek (";
    bool first = true;
    for (const auto& [status, n] : s.by_status) {
        if (!first) out += ", ";
        first = false;
        out += std::to_string(status) + ": " + std::to_string(n);
    }
    out += "), " + std::to_string(s.span.count()) + " sn içinde";
    return out;
}
