#pragma once

#include "core/label_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Decides whether a file is a label PDF the program accepts, and turns an
// accepted file into one LabelRecord per page. Holds no data between calls:
// one instance serves the GUI thread, the print worker and the standalone intake.
class PDFParser {
public:
    static constexpr int MAX_PAGES = 30;
    static constexpr int MAX_FIRST_PAGE_CHARS = 500;
    static constexpr int VALIDATE_ATTEMPTS = 10;
    static constexpr int EXTRACT_ATTEMPTS = 3;

    // (accepted, reason); reason is "" when accepted.
    std::pair<bool, QString> validate_rules(const QString& pdf_path) const;
    // Records in page order (possibly empty), the page-limit marker, or nullopt
    // when the file does not exist or cannot be read.
    std::optional<LabelRecords> extract_data(const QString& pdf_path) const;
    // Turns the extractor's failure text into a Turkish reason.
    static QString _get_localized_error(const QString& failure);

    // The pause between read attempts (1000 ms). Tests shorten it.
    void set_retry_delay_ms(int ms) { retry_delay_ms_ = ms; }
    int retry_delay_ms() const { return retry_delay_ms_; }
    // Test hook: called after a failed attempt, before the pause that precedes
    // the next one, with the attempt number (from 1) and the failure text.
    using RetryHook = std::function<void(int attempt, const QString& failure)>;
    void set_retry_hook(RetryHook hook) { retry_hook_ = std::move(hook); }

private:
    // One read of the file: the records, or the page-limit marker; false with
    // `failure` when the file cannot be opened or a page cannot be read.
    static bool _read_records(const QString& path, LabelRecords* records, QString* failure);
    void _before_retry(int attempt, const QString& failure) const;

    int retry_delay_ms_ = 1000;
    RetryHook retry_hook_;
};
