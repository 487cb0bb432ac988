#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Counts the requests the upload server refuses before it hears any credentials
// (unknown paths, wrong methods, bad or late heads, uploads without credentials,
// locked-out addresses) and hands them out as one summary per address and
// minute. A flood of such requests then costs the log a line a minute per
// address instead of a line per request, and cannot push a day's records out.
//
// An address's minute starts with its first refusal; its summary is due a
// minute later (or at once with take_all, when the server stops). At most
// MAX_ADDRESSES addresses are counted one by one; refusals of further addresses
// go into one summary for all of them.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds WINDOW{60};
    static constexpr std::size_t MAX_ADDRESSES = 1024;

    struct Summary {
        std::string address;  // empty: every address past MAX_ADDRESSES
        unsigned long long total = 0;
        std::map<int, unsigned long long> by_status;
        std::chrono::seconds span{0};  // from the first refusal to the summary, whole seconds, at least 1
    };

    // `now` is the clock (the steady clock when empty); tests pass their own.
    explicit RefusalLog(Now now = {});

    void count(const std::string& address, int status);
    // The summaries whose minute has passed, oldest first; they are forgotten here.
    std::vector<Summary> take_due();
    // Every summary, due or not (the server stops).
    std::vector<Summary> take_all();

    // "{address}: {total} istek ({status}: {n}, ...), {span} sn içinde" as the log writes it.
    static std::string describe(const Summary& s);

private:
    struct Window {
        Clock::time_point started;
        unsigned long long total = 0;
        std::map<int, unsigned long long> by_status;
    };
    Clock::time_point now() const;
    std::vector<Summary> take(bool all);

    Now now_;
    std::mutex mutex_;
    std::map<std::string, Window> windows_;  // the key "" holds the addresses past MAX_ADDRESSES
};
