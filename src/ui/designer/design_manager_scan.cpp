// The PDF scan: the first page of a sample PDF becomes a new design profile
// named TARATILAN_{stamp}, kept marked until the user saves it.
#include <QApplication>
#include <stdexcept>

#include "core/labels/design_document.h"
#include "core/labels/design_scan.h"
#include "core/pdf/pdf_parser.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

void DesignManagerDialog::scan_pdf_and_generate_design() {
    try {
        const QString path = pdf_picker_(this);
        if (path.isEmpty()) return;

        std::optional<LabelRecords> records;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            records = PDFParser().extract_data(path);
            QApplication::restoreOverrideCursor();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            turkish_error(this, QStringLiteral("Hata"),
                          QStringLiteral("PDF parse edilemedi:\n%1").arg(current_exception_text()));
            return;
        }
        if (!records || records->empty()) {
            turkish_warning(this, QStringLiteral("Uyarı"), QStringLiteral("PDF'de barkod verisi bulunamadı."));
            return;
        }

        try {
            const LabelRecord& first = records->front();
            const Json design = design_scan::build_design(first, design_document::configured_label_width(config_),
                                                          design_document::configured_label_height(config_));
            const QString name = design_scan::profile_name(clock_());
            if (!config_->save_profile_file(name, design_document::dump(design)))
                throw std::runtime_error("profil dosyası yazılamadı");
            temp_scanned_profile_ = name;
            log_info(QStringLiteral("Design profile %1 created from %2").arg(name, path));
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
    } catch (...) {
        turkish_error(this, QStringLiteral("Hata"),
                      QStringLiteral("Beklenmeyen hata:\n%1").arg(current_exception_text()));
    }
}
