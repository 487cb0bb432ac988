#pragma once

#include "core/printing/job_state.h"
#include "core/pdf/label_record.h"
#include "core/printing/page_selection.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConfigManager;
class LabelPrinter;
class PDFParser;

// One print job, run on a thread of its own: reads the PDF with retries,
// selects the pages and prints them one by one or, for printer languages, as
// one batch. Reports only through signals; touches no widget. The waits check
// the thread's interruption request, so a stopping queue ends the job at its
// next wait instead of cutting the thread off.
class PrintWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int RETRY_COUNT = 5;
    static const QColor FAILURE_COLOR;  // light red 255, 230, 230
    // Error code of a record without page number (the page-limit marker).
    static const char* const NO_PAGE_CODE;  // "P?"

    PrintWorker(const QString& filepath, int row, std::shared_ptr<PDFParser> parser,
                std::shared_ptr<LabelPrinter> printer, std::shared_ptr<ConfigManager> config,
                std::optional<QString> print_mode_override = std::nullopt, bool silent = false);

    // The 1.0 s waits (before the first read and after each failed one). Tests shorten them.
    void set_wait_ms(int ms) { wait_ms_ = ms; }
    // The file's records as its admission read them: used instead of reading the file again.
    void set_known_records(std::shared_ptr<const LabelRecords> records) { known_records_ = std::move(records); }
    // Runs on the job's thread once, just before the first label goes to the printer.
    void set_before_handover(std::function<void()> before) { before_handover_ = std::move(before); }
    QString filename() const { return filename_; }
    int row() const { return row_; }
    bool silent() const { return silent_; }

public slots:
    void run();

signals:
    // colour: a QColor, or an invalid QVariant when the row keeps its colour.
    void row_status_updated(const QString& filename, const QString& status, const QVariant& color);
    void finished(const QString& filename, const QString& page_info, const QString& print_time, bool success,
                  const QStringList& errors, int success_count);
    void error_occurred(const QString& message);
    // The spooler jobs the printed labels went out as; sent just before a
    // `finished` that reports printed labels (none for the virtual printer).
    void jobs_delivered(const QString& filename, const SpoolerJobs& jobs);

private:
    struct Cancelled {};
    // What printing the selected pages came to.
    struct Outcome {
        int printed = 0;
        QStringList errors;  // page codes ("P3"), or "Batch_Failed"
        SpoolerJobs delivered;
    };
    void run_job();
    // The records of the PDF, read with retries; nullopt when no read gave any.
    std::optional<LabelRecords> read_records();
    PageSelection choose_pages(const LabelRecords& records) const;
    Outcome print_as_batch(const LabelRecords& records, const QString& technology);
    Outcome print_one_by_one(const LabelRecords& records);
    void report_outcome(const Outcome& outcome, const PageSelection& selection);
    void pause_for(int ms);  // throws Cancelled when the thread is asked to stop
    void report_status(const QString& status, const QVariant& color = QVariant());
    void report_failure(const QString& status);
    static QString page_code(const LabelRecord& record);
    void handing_over();

    QString filepath_;
    QString filename_;
    int row_;
    std::shared_ptr<PDFParser> parser_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<ConfigManager> config_;
    std::optional<QString> print_mode_override_;
    bool silent_;
    int wait_ms_ = 1000;
    std::shared_ptr<const LabelRecords> known_records_;
    std::function<void()> before_handover_;
};
