#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

#include "core/pdf/label_record.h"
#include "core/pdf/pdf_parser.h"
#include "utils/background_job.h"

// What the designer's scan read from a sample PDF.
struct DesignScanResult {
    std::optional<LabelRecords> records;  // PDFParser::extract_data's answer
    QString failure;                      // an unexpected error's text, otherwise ""
};
Q_DECLARE_METATYPE(DesignScanResult)

// Reads the sample PDF of the designer's scan on a thread of its own: the
// read goes through the PDF reader processes and may take up to the readers'
// deadline. Ends with exactly one `scanned`, queued to the job's own thread.
class DesignScanJob : public BackgroundJob {
    Q_OBJECT
public:
    // `readers` null: the process's shared reader processes.
    DesignScanJob(const QString& pdf_path, std::shared_ptr<PdfReaderClient> readers);
    ~DesignScanJob() override { wait(); }

    // Safe from any thread: the read is given up at once (its reader is
    // killed) and the job ends soon, as with a file that cannot be read.
    void stop() { parser_.stop_reading(); }

signals:
    void scanned(const DesignScanResult& result);

protected:
    void run() override;

private:
    QString path_;
    PDFParser parser_;
};
