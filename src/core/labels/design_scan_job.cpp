#include "core/labels/design_scan_job.h"

#include "utils/error_text.h"

DesignScanJob::DesignScanJob(const QString& pdf_path, std::shared_ptr<PdfReaderClient> readers) : path_(pdf_path) {
    // A parser of its own: stopping it stops no other read.
    if (readers) parser_.set_reader_client(std::move(readers));
}

void DesignScanJob::run() {
    DesignScanResult result;
    try {
        result.records = parser_.extract_data(path_);
    } catch (...) {
        result.failure = current_exception_text();
    }
    emit scanned(result);
}
