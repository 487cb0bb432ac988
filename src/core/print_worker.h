#pragma once

#include "core/job_state.h"
#include "core/label_record.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConfigManager;
class LabelPrinter;
class PDFParser;

// The pages of a file chosen for printing, and the text that names the choice.
struct PageSelection {
    LabelRecords records;
    QString page_info;
};

// Reading of the page-range text "1-3,5": every part is a page or a
// start-end pair; at the first part that cannot be read that way page 1 is
// added and reading stops (pages added before stay). Kept as intervals, so a
// range like 1-2000000000 costs nothing.
class PageRange {
public:
    static PageRange parse(const QString& range);
    bool contains(int page) const;
    // The pages of the range that lie in [first, last], ascending (for tests and display).
    std::vector<int> pages_between(int first, int last) const;

private:
    std::vector<std::pair<int, int>> intervals_;
};

// Page selection by mode ("first", "all", "range"); `range` is used only by "range".
PageSelection select_pages(const LabelRecords& records, const QString& mode, const QString& range);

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
    void run_job();
    void pause_for(int ms);  // throws Cancelled when the thread is asked to stop
    void report_status(const QString& status, const QVariant& color = QVariant());
    void report_failure(const QString& status);
    static QString page_code(const LabelRecord& record);

    QString filepath_;
    QString filename_;
    int row_;
    std::shared_ptr<PDFParser> parser_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<ConfigManager> config_;
    std::optional<QString> print_mode_override_;
    bool silent_;
    int wait_ms_ = 1000;
};
