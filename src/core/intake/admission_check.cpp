#include "core/intake/admission_check.h"

#include "core/pdf/pdf_parser.h"

#include <QFileInfo>
#include <QThread>

namespace {

constexpr int EXTRACT_TRIES = 2;
constexpr int EXTRACT_PAUSE_MS = 150;

}  // namespace

AdmissionCheck AdmissionCheck::run(const PDFParser& parser, const QString& path) {
    AdmissionCheck check;
    check.file_time = QFileInfo(path).lastModified();
    const auto [passed, reason] = parser.validate_rules(path);
    check.passed = passed;
    check.reason = reason;
    if (!passed) return check;

    LabelRecords records;
    for (int attempt = 1; attempt <= EXTRACT_TRIES; ++attempt) {
        records.clear();
        try {
            if (auto result = parser.extract_data(path)) records = std::move(*result);
        } catch (...) {
            records.clear();
        }
        if (!records.empty()) {
            check.pages = int(records.size());
            check.barcode = record_text(records.front(), "barcode");
            if (!check.barcode.isEmpty()) break;
        }
        if (attempt < EXTRACT_TRIES) QThread::msleep(EXTRACT_PAUSE_MS);
    }
    check.has_records = !records.empty();
    if (check.has_records && check.barcode.isEmpty()) check.marker = record_text(records.front(), "error");
    return check;
}
