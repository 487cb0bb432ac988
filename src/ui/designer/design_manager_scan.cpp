// The PDF scan: the first page of a sample PDF becomes a new design profile
// named TARATILAN_{stamp}, kept marked until the user saves it. The PDF is
// read on a job (DesignScanJob); the window stays usable meanwhile.
#include <QPushButton>
#include <stdexcept>

#include "core/labels/design_document.h"
#include "core/labels/design_scan.h"
#include "core/labels/design_scan_job.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

// Turns a PDF the user picks into a saved design profile, in three stages: this method starts the
// job, on_scanned() receives its result, and create_scanned_profile() writes the profile. A
// non-null scan_job_ marks a running scan. Each start takes a new ticket, and scan_ticket_ holds
// the one still awaited or 0, so a result from an abandoned scan is told apart from a current one.
// The signal is connected and the ticket stored before start(), so the result finds both in place.
// end_scan() undoes this state on success and on failure alike.
void DesignManagerDialog::scan_pdf_and_generate_design() {
    if (scan_job_) return;  // one scan at a time
    try {
        const QString path = pdf_picker_(this);
        if (path.isEmpty()) return;
        const int ticket = ++last_ticket_;
        scan_job_ = std::make_unique<DesignScanJob>(path, pdf_readers_);
        scan_ticket_ = ticket;
        connect(scan_job_.get(), &DesignScanJob::scanned, this,
                [this, ticket, path](const DesignScanResult& result) { on_scanned(ticket, path, result); });
        btn_scan_->setEnabled(false);
        setCursor(Qt::BusyCursor);
        scan_job_->start();
    } catch (...) {
        end_scan();
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Beklenmeyen hata:\n%1").arg(current_exception_text()));
    }
}

// Works from any half-finished start: resetting an empty scan_job_ does nothing, so the catch
// block can call this even when the picker threw before a job existed.
void DesignManagerDialog::end_scan() {
    scan_job_.reset();
    scan_ticket_ = 0;
    if (btn_scan_) btn_scan_->setEnabled(true);
    unsetCursor();
}

void DesignManagerDialog::on_scanned(int ticket, const QString& path, const DesignScanResult& result) {
    if (ticket != scan_ticket_) return;  // given up when the window closed
    // The job, button and cursor are reset before the profile is made, so the window is usable
    // again by the time a message appears, whatever the outcome.
    end_scan();
    try {
        create_scanned_profile(path, result);
    } catch (...) {
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Beklenmeyen hata:\n%1").arg(current_exception_text()));
    }
}

// Checks the outcomes in order: a failure text, then missing or empty records, then the build. The
// first two end with a message and leave the profiles untouched.
void DesignManagerDialog::create_scanned_profile(const QString& path, const DesignScanResult& result) {
    if (!result.failure.isEmpty()) {
        turkish_error(this, QStringLiteral("Hata"), QStringLiteral("PDF parse edilemedi:\n%1").arg(result.failure));
        return;
    }
    const std::optional<LabelRecords>& records = result.records;
    if (!records || records->empty()) {
        turkish_warning(this, QStringLiteral("Uyarı"), QStringLiteral("PDF'de barkod verisi bulunamadı."));
        return;
    }

    try {
        // Only the first label of the PDF shapes the design; records->front() is valid because the
        // empty case has returned above.
        const LabelRecord& first = records->front();
        const Json design = design_scan::build_design(first, design_document::configured_label_width(config_),
                                                      design_document::configured_label_height(config_));
        const QString name = design_scan::profile_name(clock_());
        // A false return becomes an exception, so a failed write is reported by the same handler
        // as a failed build.
        if (!config_->save_profile_file(name, design_document::dump(design)))
            throw std::runtime_error("profil dosyası yazılamadı");
        // Set only once the file is written, so a failed save marks no profile as temporary.
        temp_scanned_profile_ = name;
        log_info(QStringLiteral("Design profile %1 created from %2").arg(name, path));
        // The new name can be selected only after the list has been reloaded with it.
        if (load_profiles()) select_profile(name);
        turkish_info(this, QStringLiteral("Başarılı"),
                     QStringLiteral("PDF analizi tamamlandı ve yeni bir tasarım şablonu oluşturuldu!\n\nTespit "
                                    "edilen veriler:\n%1\n\nTasarım otomatik olarak yerleştirildi. Editörden "
                                    "koordinatları değiştirebilirsiniz.")
                         .arg(design_scan::summary(first)));
    } catch (...) {
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Tasarım oluşturulurken hata:\n%1").arg(current_exception_text()));
    }
}
