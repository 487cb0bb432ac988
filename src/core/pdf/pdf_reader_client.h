#pragma once

#include "core/pdf/pdf_read.h"
#include "core/pdf/pdf_reader_protocol.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace platform {
class ChildProcess;
}

// Reads PDFs through the reader program (orvella-pdf-reader), the only code
// that runs the PDF library. A small pool of long-lived readers, each a child
// process with memory and processor limits of the operating system; a reader
// is started on first use and replaced after it crashed, hit a limit, was
// stopped for taking too long or answered something that is not a reply.
// A file costs at most `deadline_ms` of reading over all the attempts of one
// validation or extraction: then its reader is killed. Reads waiting for a
// reader get one in the order they asked. A new reader must answer a greeting
// before it is given a file: a reader that cannot be started, ends at its
// start or is slow to start is the reader's fault, never the file's.
// Thread-safe: every thread that reads a PDF shares one client (shared()).
class PdfReaderClient {
    struct Reader;  // one reader process and what it has said so far

public:
    static constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return true;
#else
        return false;
#endif
#else
        return false;
#endif
    }

    struct Options {
        QString program;  // empty: the reader installed beside this program
        int pool_size = 2;
        qint64 deadline_ms = 5000;
        // Address space of a reader. The address sanitizer reserves terabytes
        // of it at a program's start, so a sanitized build sets none.
        std::uint64_t memory_bytes = sanitized_build() ? 0 : 512ull * 1024 * 1024;
        // Processor time over a reader's whole life, a backstop for a reader
        // the deadline somehow missed: a reader retires long before it
        // (RETIRE_AFTER_BUSY_MS), so a healthy one never meets it.
        int cpu_seconds = 120;
        // A new reader must answer its greeting within this time.
        qint64 start_ms = 10000;
    };
    static constexpr qint64 RETIRE_AFTER_BUSY_MS = 60000;

    explicit PdfReaderClient(Options options);
    ~PdfReaderClient();  // kills every reader
    PdfReaderClient(const PdfReaderClient&) = delete;
    PdfReaderClient& operator=(const PdfReaderClient&) = delete;

    // The process's client, with the default options.
    static std::shared_ptr<PdfReaderClient> shared();
    // orvella-pdf-reader beside the running program, or where the installation
    // puts it relative to the programs' folder.
    static QString installed_program();

    // The time one file may spend being read, over all its attempts.
    class Deadline {
    public:
        explicit Deadline(qint64 ms) : limit_ms_(ms), left_ms_(ms) {}
        qint64 limit_ms() const { return limit_ms_; }
        qint64 left_ms() const { return left_ms_; }
        void spend(qint64 ms) { left_ms_ -= ms; }

    private:
        qint64 limit_ms_;
        qint64 left_ms_;
    };
    Deadline new_deadline() const;

    // One attempt at reading one file: holds a reader from open to destruction.
    // `budget` (not owned) goes to the reader with every open and comes back
    // with every reply; `stop` (not owned, may be null) gives the read up at
    // once when set, see abandon().
    class Document {
    public:
        Document(PdfReaderClient& client, Deadline* deadline, pdf_text::ReadBudget* budget,
                 const std::atomic<bool>* stop);
        ~Document();
        Document(const Document&) = delete;
        Document& operator=(const Document&) = delete;

        bool open(const QString& path, pdf_text::ReadFailure* failure);
        // Pages up to `limit` + 1, as PdfTextReader::count_pages.
        bool count_pages(int limit, int* pages, pdf_text::ReadFailure* failure);
        bool page_text(int index, QString* text, pdf_text::ReadFailure* failure);
        // The texts of `count` pages from `first`, in one round trip.
        bool page_texts(int first, int count, QStringList* texts, pdf_text::ReadFailure* failure);

    private:
        bool call(const pdf_reader_protocol::Request& request, pdf_reader_protocol::Reply* reply,
                  pdf_text::ReadFailure* failure);
        // Sends the request and waits, within the deadline, for one whole
        // answer; false with the cause when the reader gave none.
        bool exchange(const pdf_reader_protocol::Request& request, QByteArray* body, QString* cause);
        // Ends the use of a reader that failed, with the failure its end explains.
        void give_up_reader(QString cause, pdf_text::ReadFailure* failure);

        PdfReaderClient& client_;
        Deadline* deadline_;
        pdf_text::ReadBudget* budget_;
        const std::atomic<bool>* stop_;
        Reader* reader_ = nullptr;
    };

    // Kills the readers busy for reads given `stop`: they end at once with a
    // Closing failure (the program is ending; nothing is held against the file).
    void abandon(const std::atomic<bool>* stop);

    const Options& options() const { return options_; }
    // Readers running now (busy or idle), for tests.
    int running_readers() const;
    // Readers started so far, for tests: a replaced reader counts again.
    int started_readers() const { return started_.load(); }
    // Reads waiting for a reader now, for tests.
    int waiting_reads() const;

private:
    friend class Document;
    // A reader for `stop`'s read, or null with `failure` set. Waiting reads
    // are served first come, first served.
    Reader* acquire(const std::atomic<bool>* stop, pdf_text::ReadFailure* failure);
    // Starts a reader and waits for its greeting; false with `failure` when it gave none.
    bool start_reader(Reader* reader, pdf_text::ReadFailure* failure);
    // Back to the pool, or ended when `healthy` is false.
    void release(Reader* reader, bool healthy);
    bool abandoned(Reader* reader) const;

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::list<std::unique_ptr<Reader>> readers_;  // all of them, idle and busy
    int starting_ = 0;                             // readers being started (they count in the pool)
    std::list<quint64> waiting_;                   // tickets of the reads waiting for a reader, in order
    quint64 next_ticket_ = 0;
    std::atomic<int> started_{0};
};
