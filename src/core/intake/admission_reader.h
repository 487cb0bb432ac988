#pragma once

#include "core/intake/admission_check.h"
#include "core/pdf/pdf_parser.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads the files the intake admits, fairly: a good label never waits long
// behind files that are slow to read, however many of those arrive.
//
// Every file is read once (verdict and records together). It is read first
// in the quick lane: QUICK_THREADS threads, each reading one file at a time
// through the parser's shared readers with a short time limit. A file that
// runs out of that time goes to the slow lane: one thread with a reader of
// its own and the whole time limit, so slow files wait for each other, never
// for a new one. Each lane takes files in the order they joined it; a file
// that has waited there longer than the lane's fresh time (FRESH_MS,
// SLOW_FRESH_MS) yields to newer ones, so a burst of files that each use up a
// lane's time cannot hold up the file that comes after it (a good label that
// a starved machine read too slowly for the quick lane included). A file
// that could not be read yet (still being written) is tried again after the
// parser's retry pause, and one that found no reader (not installed, not
// starting) when a reader starts again: they wait here, off the reading threads.
//
// `done` is called once per file, on a reading thread; never after stop().
class AdmissionReader {
public:
    using Done = std::function<void(const AdmissionCheck&)>;
    static constexpr int QUICK_THREADS = 2;
    static constexpr int FRESH_MS = 1000;
    static constexpr int SLOW_FRESH_MS = 10000;
    // A file that found no reader is tried again this often until one starts.
    static constexpr int NO_READER_RETRY_MS = 5000;
    // A file read whole whose first page gave no barcode is read once more after this.
    static constexpr int BARCODE_RETRY_MS = 150;

    explicit AdmissionReader(std::shared_ptr<PDFParser> parser);
    ~AdmissionReader();  // stop()
    AdmissionReader(const AdmissionReader&) = delete;
    AdmissionReader& operator=(const AdmissionReader&) = delete;

    void submit(const QString& path, Done done);
    // Ends the threads once their reads end; files not read yet are dropped.
    void stop();

    // For tests and the log: files waiting in or being read by each lane, and
    // files waiting for a reader to start.
    int quick_lane_files() const;
    int slow_lane_files() const;
    int files_waiting_for_a_reader() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        QString path;
        Done done;
        Clock::time_point joined;  // when it joined its lane
        Clock::time_point not_before;  // retries and files waiting for a reader
        int tries = 0;
        bool barcode_retried = false;
        bool retried = false;  // read before: never fresh, and queued from when it is due
        bool waiting_for_reader = false;
    };
    void loop(bool slow);
    // The next file of a lane due now, or false with the moment to look
    // again (Clock::time_point::max(): when woken).
    bool take(bool slow, Entry* entry, Clock::time_point* wake);
    // What became of one read; the entry is finished, moved or put back.
    void settle(Entry entry, const PDFParser::FileReading& reading, bool slow);
    // A file that is not read at all: refused as the rules refuse one, with its reason.
    void refuse_unread(Entry entry, const QString& refusal, bool slow);

    std::shared_ptr<PDFParser> parser_;
    mutable std::mutex mutex_;
    std::condition_variable quick_wake_;
    std::condition_variable slow_wake_;
    std::deque<Entry> quick_;  // in arrival order
    std::deque<Entry> slow_;
    int quick_busy_ = 0;
    int slow_busy_ = 0;
    // After a read found no reader, no file is read before this moment (then one tries again).
    Clock::time_point no_reader_until_{};
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
