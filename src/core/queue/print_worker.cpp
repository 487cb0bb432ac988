/*
 * Carries one PDF from file to printer on the job thread. run() wraps run_job(), which obtains the
 * label records, narrows them to the wanted pages, prints them as a batch or singly, and turns the
 * Outcome into signals. Cancellation and exceptions also end in `finished`, which the queue needs
 * because that signal makes the job's thread quit. The setters belong before the thread starts,
 * since their members are read here without a lock.
 */
#include "core/queue/print_worker.h"

#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <exception>

const QColor PrintWorker::FAILURE_COLOR = QColor(255, 230, 230);
const char* const PrintWorker::NO_PAGE_CODE = "P?";

PrintWorker::PrintWorker(const QString& filepath, int row, std::shared_ptr<PDFParser> parser,
                         std::shared_ptr<LabelPrinter> printer, std::shared_ptr<ConfigManager> config,
                         std::optional<QString> print_mode_override, bool silent)
    : filepath_(filepath),
      filename_(QFileInfo(filepath).fileName()),
      row_(row),
      parser_(std::move(parser)),
      printer_(std::move(printer)),
      config_(std::move(config)),
      print_mode_override_(std::move(print_mode_override)),
      silent_(silent) {}

void PrintWorker::report_status(const QString& status, const QVariant& color) { emit row_status_updated(filename_, status, color); }

// Ends a job that has no page errors to pass on. The coloured status goes out before `finished`,
// whose empty page info, time and error list go with a count of 0.
void PrintWorker::report_failure(const QString& status) {
    report_status(status, QVariant::fromValue(FAILURE_COLOR));
    emit finished(filename_, QString(), QString(), false, QStringList(), 0);
}

// Sleeps at most 50 ms at a time: a wait of 120 ms takes slices of about 50, 50 and 20. The
// interruption check comes before the time check, so even a wait of 0 ms notices a stop request.
void PrintWorker::pause_for(int ms) {
    // Small slices, so a stopping queue does not wait for a whole second.
    QElapsedTimer timer;
    timer.start();
    QThread* self = QThread::currentThread();
    for (;;) {
        if (self->isInterruptionRequested()) throw Cancelled{};
        const qint64 left = ms - timer.elapsed();
        if (left <= 0) return;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 50)));
    }
}

// An integer page 3 gives "P3"; a page that is missing, a string or a fraction gives "P?".
QString PrintWorker::page_code(const LabelRecord& record) {
    if (record.is_object()) {
        const auto it = record.find("page");
        if (it != record.end() && it->is_number_integer()) return QStringLiteral("P%1").arg(it->get<long long>());
    }
    return QString::fromLatin1(NO_PAGE_CODE);
}

// Called before every printer call, but the callback runs only the first time, because later calls
// find the member empty.
void PrintWorker::handing_over() {
    if (!before_handover_) return;
    const std::function<void()> before = std::move(before_handover_);
    // A moved-from std::function may still hold something, so it is cleared explicitly. Doing so
    // before the call also means a callback that throws is not run again.
    before_handover_ = nullptr;
    before();
}

void PrintWorker::run() {
    try {
        run_job();
    } catch (const Cancelled&) {
        // A cancelled job leaves its row's status as it was; only `finished` is sent.
        log_info(QStringLiteral("[Worker] Job cancelled for shutdown: %1").arg(filename_));
        emit finished(filename_, QString(), QString(), false, QStringList(), 0);
    } catch (...) {
        log_error(QStringLiteral("[Worker] Kritik Hata: %1").arg(current_exception_text()));
        report_failure(QStringLiteral("Sistem Hatası"));
    }
}

void PrintWorker::run_job() {
    log_info(QStringLiteral("[Worker] Thread started for: %1").arg(filename_));
    report_status(QStringLiteral("Başlatılıyor..."));
    pause_for(wait_ms_);  // the file may still be being written

    const std::optional<LabelRecords> records = read_records();
    if (!records) {
        emit error_occurred(QStringLiteral("PDF dosyası okunamadı: %1").arg(filename_));
        report_failure(QStringLiteral("Hata: Veri Yok"));
        return;
    }
    const PageSelection selection = choose_pages(*records);
    if (selection.records.empty()) {
        report_failure(QStringLiteral("Hata: Filtre"));
        return;
    }
    // Settings are read at each job.
    const QString technology = config_->value(Settings::printer_technology);
    const bool native = technology == QLatin1String("zpl") || technology == QLatin1String("tspl") ||
                        technology == QLatin1String("pplb") || technology == QLatin1String("ezpl");
    // Three "zpl" labels go out in one batch call. A single "zpl" label, or three labels under a
    // technology not listed above, take the one-by-one path.
    const Outcome outcome = native && selection.records.size() > 1 ? print_as_batch(selection.records, technology)
                                                                   : print_one_by_one(selection.records);
    report_outcome(outcome, selection);
}

std::optional<LabelRecords> PrintWorker::read_records() {
    // An empty list from admission counts as no list, so the file is read after all.
    if (known_records_ && !known_records_->empty()) {
        log_info(QStringLiteral("[Worker] Kabulde okunan %1 sayfa kullanılıyor: %2").arg(known_records_->size()).arg(filename_));
        return *known_records_;
    }
    // An empty result counts as a failed attempt just like an exception. A wait follows the last
    // attempt too, so with 1000 ms waits an unreadable file fails after about 6 s of waiting (1
    // before the first read, 5 here) plus the parsing time.
    for (int attempt = 1; attempt <= RETRY_COUNT; ++attempt) {
        report_status(QStringLiteral("Okunuyor (%1/%2)").arg(attempt).arg(RETRY_COUNT));
        log_info(QStringLiteral("[Worker] Okunuyor (%1/%2): %3").arg(attempt).arg(RETRY_COUNT).arg(filename_));
        std::optional<LabelRecords> records;
        try {
            records = parser_->extract_data(filepath_);
        } catch (...) {
            log_error(QStringLiteral("[Worker] Parse Error (Attempt %1): %2").arg(attempt).arg(current_exception_text()));
        }
        if (records && !records->empty()) {
            log_info(QStringLiteral("[Worker] Parse Successful: %1 pages").arg(records->size()));
            return records;
        }
        // Kept outside the try block: inside it, catch (...) would swallow Cancelled and the
        // retries would go on during a stop.
        pause_for(wait_ms_);
    }
    return std::nullopt;
}

PageSelection PrintWorker::choose_pages(const LabelRecords& records) const {
    const QString mode = print_mode_override_ ? *print_mode_override_ : config_->value(Settings::page_mode);
    // The override "all" also drops the configured range. With a different override the mode
    // changes but the configured range still applies.
    const QString range = (print_mode_override_ && *print_mode_override_ == QLatin1String("all"))
                              ? QString()
                              : config_->value(Settings::page_range);
    PageSelection selection = select_pages(records, mode, range);
    if (!selection.records.empty())
        log_info(QStringLiteral("[Worker] %1 pages selected for printing based on mode '%2' and range '%3'.")
                     .arg(selection.records.size())
                     .arg(mode, range));
    return selection;
}

// All or nothing: the count is either every selected label or 0, and a failure is recorded once
// for the batch, without page codes. Records are passed on without the barcode check of the
// one-by-one path.
PrintWorker::Outcome PrintWorker::print_as_batch(const LabelRecords& records, const QString& technology) {
    const int selected = static_cast<int>(records.size());
    log_info(QStringLiteral("[Worker] Native language '%1' detected. Using BATCH printing for %2 labels.")
                 .arg(technology)
                 .arg(selected));
    report_status(QStringLiteral("Toplu Yazdırılıyor (%1)").arg(selected));
    Outcome outcome;
    handing_over();
    if (printer_->print_batch_labels(records, QString(), &outcome.delivered)) {
        outcome.printed = selected;
        log_info(QStringLiteral("[Worker] Batch Print successful for %1 labels.").arg(selected));
    } else {
        log_error(QStringLiteral("[Worker] Batch Print FAILED."));
        outcome.errors << QStringLiteral("Batch_Failed");
    }
    return outcome;
}

// A page that is skipped or fails adds its code and the loop goes on. With pages 1 to 3 and no
// barcode on page 2, the result is 2 printed and the error "P2". There is no wait in the loop, so
// a stop request does not end it between labels.
PrintWorker::Outcome PrintWorker::print_one_by_one(const LabelRecords& records) {
    const int selected = static_cast<int>(records.size());
    Outcome outcome;
    for (int index = 1; index <= selected; ++index) {
        const LabelRecord& record = records.at(static_cast<size_t>(index - 1));
        report_status(QStringLiteral("Yazdırılıyor (%1/%2)").arg(index).arg(selected));
        log_info(QStringLiteral("[Worker] Yazdırılıyor (%1/%2)...").arg(index).arg(selected));
        const QString code = page_code(record);
        if (record_text(record, "barcode").isEmpty()) {
            // mid(1) drops the leading "P", so "P3" is logged as 3.
            log_warning(QStringLiteral("[Worker] Skipping Page %1: No Barcode found.").arg(code.mid(1)));
            outcome.errors << code;
            continue;
        }
        log_info(QStringLiteral("[Worker] Calling Printer for Page %1...").arg(index));
        // Comes after the barcode check, so a job whose pages are all skipped never reports a
        // handover.
        handing_over();
        if (printer_->print_label(record, QString(), &outcome.delivered)) {
            ++outcome.printed;
            log_info(QStringLiteral("[Worker] Page %1 Printed successfully.").arg(index));
        } else {
            log_error(QStringLiteral("[Worker] Page %1 Print FAILED.").arg(index));
            outcome.errors << code;
        }
    }
    return outcome;
}

// One printed label is enough for success: 2 of 3 gives success true, a count of 2 and the failed
// page's code in the errors.
void PrintWorker::report_outcome(const Outcome& outcome, const PageSelection& selection) {
    if (outcome.printed == 0) {
        // report_failure() is not used here because it would send an empty error list and lose the
        // page codes.
        report_status(QStringLiteral("Yazdırma Başarısız"), QVariant::fromValue(FAILURE_COLOR));
        emit finished(filename_, QString(), QString(), false, outcome.errors, 0);
        return;
    }
    const QString print_time = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    log_info(QStringLiteral("[Worker] Printing finished for %1. Success: %2/%3. Errors: %4")
                 .arg(filename_)
                 .arg(outcome.printed)
                 .arg(selection.records.size())
                 .arg(outcome.errors.isEmpty()
                          ? QStringLiteral("[]")
                          : QStringLiteral("['%1']").arg(outcome.errors.join(QStringLiteral("', '")))));
    // Must precede `finished`, which ends the job for its listeners and makes the thread quit.
    emit jobs_delivered(filename_, outcome.delivered);
    emit finished(filename_, selection.page_info, print_time, true, outcome.errors, outcome.printed);
}
