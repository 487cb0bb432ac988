#pragma once

#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"
#include "core/printing/job_state.h"
#include "core/pdf/label_record.h"
#include "utils/settings.h"

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <memory>
#include <mutex>

class Clock;
class ConfigManager;
namespace platform {
struct SpoolerCall;
}
class EngineManager;

// The one place where labels leave the program: loads the active design,
// renders it with the engine of the configured printer language and delivers
// the result raw to a printer queue, as a raster page through the OS printer
// driver, or to the virtual printer (a PDF plus the printer-language text).
// One instance serves every print job; settings are read again at every call.
class LabelPrinter {
public:
    static const QString VIRTUAL_PRINTER;  // "Sanal PDF Yazıcı (Test)"

    // `clock` gives the time of day in the virtual printer's file names (nullptr: the system clock).
    explicit LabelPrinter(ConfigManager* config, const Clock* clock = nullptr);
    ~LabelPrinter();
    LabelPrinter(const LabelPrinter&) = delete;
    LabelPrinter& operator=(const LabelPrinter&) = delete;

    // Installed printers sorted by character code, the virtual printer first.
    QStringList get_printers() const;
    // True when the label was delivered (to the named printer, or to the virtual
    // printer when that name is not installed). The spooler jobs it made are
    // added to `jobs` when given (none for the virtual printer).
    bool print_label(const LabelRecord& record, const QString& printer_name = QString(), SpoolerJobs* jobs = nullptr);
    // True when every label was delivered; a printer language sends them as one job.
    bool print_batch_labels(const LabelRecords& records, const QString& printer_name = QString(),
                            SpoolerJobs* jobs = nullptr);

    // For shutdown: spooler calls in progress give up at once and later ones
    // fail, so a print system that does not answer holds no thread past the stop.
    void abandon_spooler_calls() { abandoned_ = true; }

    EngineManager& engines();
    // The active design profile as the printers get it (elements sorted by y;
    // the legacy fallback design for a text that is no JSON design).
    LabelDesign active_design() const { return read_design(false); }

private:
    // Tests drive the delivery paths and the naming rules directly.
    friend class LabelPrinterTestSeam;

    bool spool_raw(const QString& printer_name, const QByteArray& data, SpoolerJobs* jobs = nullptr);
    bool print_image(const QString& printer_name, const QImage& image, SpoolerJobs* jobs = nullptr);
    bool write_virtual_pdf(const LabelRecord& record);

    // The active design profile as a design, elements sorted by y. A text that
    // begins with "{" but is no JSON design throws when `strict`, else gives the
    // legacy fallback design; any other text gives the fallback design.
    LabelDesign read_design(bool strict) const;

    // File stem of the virtual printer's output, {barcode}_P{page}_{HHMMSS}, a
    // visible name of its own for every barcode and page: "/" and "\" become
    // "_"; other characters no file system takes, control characters and a
    // leading dot become "_" as well and an over-long text is cut, and a part
    // changed in one of these ways ends in "~" and a short hash of its
    // original text, so that such barcodes never share a file.
    static QString compose_virtual_stem(const LabelRecord& record, const QTime& time);
    // `stem`, or `stem`_2, _3 ... when a label of that name is already in
    // `folder` (same barcode and page within one second): creates the empty PDF
    // so the name is taken, and never replaces an earlier label. Throws when
    // nothing can be created there.
    static QString claim_virtual_stem(const QString& folder, const QString& stem);
    // Page orientation the virtual printer asks for: yazici_yonlendirme
    // "portrait"/"landscape", anything else by the label's shape.
    static QPageLayout::Orientation choose_virtual_orientation(const QString& setting, double width_mm, double height_mm);

    // Every spooler call: the usual time limit and this printer's stop switch.
    platform::SpoolerCall spooler_call() const;
    // Installed printers; false (and `error`) when the spooler could not be asked.
    bool query_printers(QStringList* names, QString* error) const;
    // yazici_dpi as an integer, `fallback` when absent; throws when it is no number.
    int dpi_setting(int fallback) const;
    QString setting_text(SettingKey<QString> key, const QString& fallback) const;
    // The settings of a render as the store holds them now (the defaults
    // without a store); throws when the darkness is no number.
    LabelSettings label_settings() const;

    ConfigManager* config_;
    const Clock* clock_;
    std::unique_ptr<EngineManager> engines_;
    std::mutex delivery_mutex_;  // one raw document or one raster page at a time
    std::atomic<bool> abandoned_{false};
};
