#pragma once

#include "core/pdf/label_record.h"
#include "core/pdf/pdf_read.h"
#include "core/pdf/pdf_reader_client.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Decides whether a file is a label PDF the program accepts, and turns an
// accepted file into one LabelRecord per page. Holds no data between calls:
// one instance serves the GUI thread, the print worker and the standalone
// intake at once (each call reads the file with its own document). The PDF
// library runs only in the reader processes of a PdfReaderClient: a file that
// crashes it, spins or swallows memory is refused, and remembered so that it
// is not read again.
class PDFParser {
public:
    // What one read of a file for its admission came to.
    struct FileReading {
        enum class Outcome {
            Done,      // `verdict` (and, when accepted, `records`) is the answer
            TooSlow,   // not read within the quick lane's time: read it in the slow lane
            Retry,     // the file could not be read now (still being written?): try again later
            NoReader,  // no reader could be had: try again when one starts
        };
        Outcome outcome = Outcome::Done;
        std::pair<bool, QString> verdict;
        LabelRecords records;  // every page's record, or the page-limit marker
        pdf_text::ReadFailure failure;  // TooSlow, Retry, NoReader: why
    };
    enum class Lane {
        Quick,  // every new file first: the shared readers, a short time limit
        Slow,   // files the quick lane found slow: a reader of their own, the whole time limit
    };
    // The time a file may take in the quick lane: a label reads in well under
    // a tenth of a second, so a file that takes longer is no label of the
    // usual kind, and goes to the slow lane instead of holding up the next.
    static constexpr qint64 QUICK_READ_MS = 400;

    static constexpr int MAX_PAGES = 30;

    static constexpr int MAX_FIRST_PAGE_CHARS = 500;
    static constexpr int VALIDATE_ATTEMPTS = 10;
    static constexpr int EXTRACT_ATTEMPTS = 3;

    // (accepted, reason); reason is "" when accepted. Every page is read, so
    // a file accepted here is a file extract_data() gives records for.
    std::pair<bool, QString> validate_rules(const QString& pdf_path) const;
    // Records in page order (possibly empty), the page-limit marker, or nullopt
    // when the file does not exist or cannot be read.
    std::optional<LabelRecords> extract_data(const QString& pdf_path) const;
    // One read of the file in `lane` that gives both: the rules' verdict and,
    // for an accepted file, its records (a Retry is the caller's to repeat;
    // `last_try` makes a failure that would be retried the final answer).
    FileReading read_for_admission(const QString& pdf_path, Lane lane, bool last_try) const;
    // The Turkish reason shown for a read failure (the library's own text
    // goes to the log only).
    static QString get_localized_error(const pdf_text::ReadFailure& failure);

    // --- Test seams ---
    // The pause between read attempts (1000 ms).
    void set_retry_delay_ms(int ms) { retry_delay_ms_ = ms; }
    int retry_delay_ms() const { return retry_delay_ms_; }
    // Called after a failed attempt that will be tried again, before the
    // pause, with the attempt number (from 1) and the failure's detail.
    using RetryHook = std::function<void(int attempt, const QString& failure)>;
    void set_retry_hook(RetryHook hook) { retry_hook_ = std::move(hook); }
    // The budget each validation or extraction starts with (a fresh copy per call).
    void set_read_budget(const pdf_text::ReadBudget& budget) { budget_ = budget; }
    // The readers this parser reads through (by default the process's shared ones).
    void set_reader_client(std::shared_ptr<PdfReaderClient> client) { client_ = std::move(client); }
    // The slow lane's own reader (by default one started on first use).
    void set_slow_reader_client(std::shared_ptr<PdfReaderClient> client) {
        std::lock_guard<std::mutex> lock(slow_->mutex);
        slow_->client = std::move(client);
    }
    // The quick lane's time limit (QUICK_READ_MS).
    void set_quick_read_ms(qint64 ms) { quick_read_ms_ = ms; }

    // The program is ending: reads under way are given up at once (their
    // readers killed) and every later call of this parser and its copies
    // fails at once. Thread-safe.
    void stop_reading();

private:
    // One read of every page: true with the (accepted, reason) answer, or
    // false with `failure` when the file or a page cannot be read.
    // `texts` (may be null): every page's text of an accepted file.
    bool validate_once(const QString& path, PdfReaderClient::Document* reader, std::pair<bool, QString>* answer,
                        pdf_text::ReadFailure* failure, QStringList* texts = nullptr) const;
    // One read for both the verdict and, when accepted, the records.
    bool read_whole(const QString& path, PdfReaderClient::Document* reader, std::pair<bool, QString>* verdict,
                    LabelRecords* records, pdf_text::ReadFailure* failure) const;
    // One read of the file: the records, or the page-limit marker; false with
    // `failure` when the file cannot be opened or a page cannot be read.
    bool read_records(const QString& path, PdfReaderClient::Document* reader, LabelRecords* records,
                       pdf_text::ReadFailure* failure) const;
    // A file whose content stopped a reader before: its refusal, logged.
    std::optional<pdf_text::ReadFailure> known_reader_stopper(const QString& path, const QByteArray& hash) const;
    // Notes a file that stopped its reader, so that it is not read again; a
    // file whose content changed since `hash` was taken is not the file that
    // stopped it and is not noted.
    void remember_if_reader_stopped(const QString& path, const QByteArray& hash,
                                     const pdf_text::ReadFailure& failure) const;
    std::shared_ptr<PdfReaderClient> slow_client() const;
    void before_retry(int attempt, const pdf_text::ReadFailure& failure) const;

    int retry_delay_ms_ = 1000;
    RetryHook retry_hook_;
    pdf_text::ReadBudget budget_;
    std::shared_ptr<PdfReaderClient> client_ = PdfReaderClient::shared();
    // The slow lane's reader, started on first use and shared by copies.
    struct SlowReader {
        std::mutex mutex;
        std::shared_ptr<PdfReaderClient> client;
    };
    std::shared_ptr<SlowReader> slow_ = std::make_shared<SlowReader>();
    qint64 quick_read_ms_ = QUICK_READ_MS;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};
