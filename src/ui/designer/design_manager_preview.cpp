// The canvas rebuilt from the editor text (with sample data), the zoom
// controls and the list of what would keep the design from printing.
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QLabel>
#include <QSet>
#include <cmath>
#include <stdexcept>

#include "core/labels/design_check_job.h"
#include "core/labels/design_document.h"
#include "core/labels/label_design.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/designer/json_editor.h"
#include "ui/designer/smart_design_item.h"
#include "ui/designer/visual_canvas.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"

namespace {

// A missing key gives the fallback, but a key that is there with another type throws: "x": "5" is
// an error, not 5. update_preview catches it and turns it into a warning.
double number_or(const Json& element, const char* key, double fallback) {
    auto it = element.find(key);
    if (it == element.end()) return fallback;
    if (!it->is_number()) throw std::runtime_error(std::string("'") + key + "' bir sayı değil");
    return it->get<double>();
}

// The value as the design holds it, with no sample data put in, so a text with {ad_soyad} is
// measured by the placeholder's own letters.
QString raw_value(const Json& element) {
    auto it = element.find("value");
    return it == element.end() ? QString() : QString::fromStdString(value_text(*it));
}

// The item's size in scene units: the inverse of what a resize reports.
QSizeF item_size(const Json& element, double u, double configured_width) {
    const std::string type = element.is_object() ? DesignElement(element).type() : std::string("text");
    const bool centered = element.is_object() && DesignElement(element).centered();
    if (type == "text") {
        const double font_mm = number_or(element, "font_size_mm", 3.0);
        QFont font(QStringLiteral("Arial"));
        // The size is cut to whole pixels and kept at 1 or more, since setPixelSize refuses 0.
        // With u = 8, 3.3 mm gives 26.4 and so 26 px; the height below uses the uncut value.
        font.setPixelSize(std::max(1, static_cast<int>(std::trunc(font_mm * u))));
        double w = QFontMetricsF(font).horizontalAdvance(raw_value(element)) + 4;
        if (centered) w = number_or(element, "width_mm", configured_width) * u;
        return {w, font_mm * 1.2 * u};
    }
    if (type == "barcode") {
        QString value = raw_value(element);
        // An empty value, or one that is wholly a placeholder, says nothing about the printed
        // length: {barkod} would count as 8 characters. The sample barcode is measured in its
        // place.
        if (value.isEmpty() || (value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}'))))
            value = QString::fromLatin1(design_document::SAMPLE_BARCODE);
        const int n = static_cast<int>(value.size());
        // An odd length costs more than the next even one: n = 7 gives 3 * 11 + 22 + 55 = 110
        // modules, n = 8 gives 4 * 11 + 55 = 99. With module_width 2.0 the first is 110 * 2 * 3 =
        // 660 units wide.
        const int modules = (n / 2) * 11 + (n % 2 ? 22 : 0) + 35 + 20;
        double w = modules * number_or(element, "module_width", 2.0) * 3;
        if (centered) w = number_or(element, "width_mm", configured_width) * u;
        return {w, (number_or(element, "height_mm", 10.0) + 2.5) * u};
    }
    return {20 * u, 20 * u};
}

}  // namespace

// Draws at once and gets the print warnings later: the design goes to a DesignCheckJob, whose
// answer arrives in on_preview_checked. The number from preview_count_ goes along, so an answer
// for an older drawing can be told apart.
void DesignManagerDialog::update_preview() {
    if (is_updating) return;
    // A check of what was drawn before is out of date now.
    const int preview = ++preview_count_;
    waiting_preview_check_.reset();
    const QStringList shown = warnings_;
    std::optional<PreviewCheck> check;
    try {
        const double width = design_document::configured_label_width(config_);
        const double height = design_document::configured_label_height(config_);
        const int dpi = design_document::configured_dpi(config_);
        const QString text = editor_->toPlainText().trimmed();
        if (text.isEmpty()) return;  // the canvas keeps what it shows
        const bool json = design_document::is_json_design(text);
        // Selection is kept by position in the elements array and must be read before clear_items.
        // If an element is inserted at the front, the mark stays on the same index and so falls on
        // a neighbour.
        QSet<int> reselect;
        if (json)
            for (SmartDesignItem* item : canvas_->element_items())
                if (item->isSelected()) reselect.insert(element_index(item->element_id()));

        canvas_->set_label_size(width, height, dpi);
        canvas_->clear_items();
        item_to_element_.clear();
        warnings_.clear();
        if (json) {
            try {
                QString error;
                const auto design = design_document::parse(text, &error);
                if (!design) throw std::runtime_error(error.toStdString());
                // Set before the elements are drawn, so a design with one faulty element is still
                // checked; the drawing error travels along as a read warning.
                check = PreviewCheck{*design, {}, preview};
                double w = width, h = height;
                if (auto it = design->find("width_mm"); it != design->end() && it->is_number()) w = it->get<double>();
                if (auto it = design->find("height_mm"); it != design->end() && it->is_number()) h = it->get<double>();
                canvas_->set_label_size(w, h, dpi);
                const double u = dpi / 25.4 * VisualCanvas::UI_SCALE;
                // Barcodes are shown where the configured printer language prints them.
                PrintTarget target;
                target.technology = config_->value(Settings::printer_technology);
                target.label_width_mm = w;
                auto elements = design->find("elements");
                if (elements != design->end() && elements->is_array()) {
                    // The first element that throws ends the loop: those before it stay on the
                    // canvas, those after it are not drawn.
                    for (std::size_t i = 0; i < elements->size(); ++i) {
                        const Json& element = (*elements)[i];
                        const int index = static_cast<int>(i);
                        auto* item = new SmartDesignItem(index, element, 3, sample_data_);
                        const QSizeF size = item_size(element, u, width);
                        item->update_visual(QPixmap(), size.width(), size.height());
                        item->setPos(number_or(element, "x", 0.0) * u, number_or(element, "y", 0.0) * u);
                        item->set_print_target(target, dpi);
                        canvas_->scene()->addItem(item);
                        item_to_element_.push_back(index);
                        if (reselect.contains(index)) item->setSelected(true);
                    }
                }
            } catch (...) {
                note_unreadable_design(current_exception_text());
            }
        }
    } catch (...) {
        log_error(QStringLiteral("Canvas Update Error: %1").arg(current_exception_text()));
    }
    if (check) {
        // The list shown stays until the check's warnings come, which go first.
        check->read_warnings = warnings_;
        warnings_ = shown;
        check_preview_design(std::move(*check));
        return;
    }
    show_warnings();
}

void DesignManagerDialog::note_unreadable_design(const QString& why) {
    // The preview runs at every pause in typing: one log line per distinct error.
    if (!logged_preview_errors_.contains(why)) {
        logged_preview_errors_.insert(why);
        log_warning(QStringLiteral("[Designer] Önizleme: tasarım okunamıyor: %1").arg(why));
    }
    warnings_ << QStringLiteral("Tasarım okunamıyor: %1").arg(why);
}

// One job runs at a time and one design waits; a newer one replaces the waiting one. If 6 and 7
// arrive while 5 is running, 6 is dropped and 7 follows 5.
void DesignManagerDialog::check_preview_design(PreviewCheck check) {
    if (preview_check_) {
        waiting_preview_check_ = std::move(check);
        return;
    }
    const int ticket = ++last_ticket_;
    // Only the design is moved out, so check.preview and check.read_warnings are still whole for
    // the lambda. The connection is made before start(), or an early answer could be missed.
    preview_check_ = DesignCheckJob::for_design(std::move(check.design), config_);
    preview_check_ticket_ = ticket;
    connect(preview_check_.get(), &DesignCheckJob::checked, this,
            [this, ticket, preview = check.preview, read_warnings = check.read_warnings](const QStringList& warnings,
                                                                                         const QString& failure) {
                on_preview_checked(ticket, preview, read_warnings, warnings, failure);
            });
    preview_check_->start();
}

// Two numbers guard this: the ticket tells whether the answer is from the current job, the preview
// number whether its design is still the one drawn.
void DesignManagerDialog::on_preview_checked(int ticket, int preview, const QStringList& read_warnings,
                                             const QStringList& warnings, const QString& failure) {
    if (ticket != preview_check_ticket_) return;  // given up when the window closed
    // Must be cleared before check_preview_design is called below, which would otherwise see a
    // running job and park the next design again.
    preview_check_.reset();
    preview_check_ticket_ = 0;
    if (waiting_preview_check_) {
        PreviewCheck next = std::move(*waiting_preview_check_);
        waiting_preview_check_.reset();
        check_preview_design(std::move(next));
        return;
    }
    if (preview != preview_count_) return;
    warnings_.clear();
    if (failure.isEmpty())
        warnings_ = warnings;
    else
        note_unreadable_design(failure);
    warnings_ << read_warnings;
    show_warnings();
}

void DesignManagerDialog::show_warnings() {
    QStringList lines;
    for (const QString& w : warnings_) lines << QStringLiteral("⚠ ") + w;
    if (!unreadable_profiles_.isEmpty())
        lines << QStringLiteral("⚠ Okunamayan profiller (yazdırırken varsayılan düzen kullanılır): %1")
                     .arg(unreadable_profiles_.keys().join(QStringLiteral(", ")));
    warnings_label_->setText(lines.join(QLatin1Char('\n')));
    warnings_label_->setVisible(!lines.isEmpty());
}

// ---- Zoom ---------------------------------------------------------------------------------

void DesignManagerDialog::zoom_in() {
    preview_scale_ = std::min(MAX_ZOOM, preview_scale_ * ZOOM_STEP);
    update_zoom_label();
    canvas_->set_zoom(preview_scale_);
}

void DesignManagerDialog::zoom_out() {
    preview_scale_ = std::max(MIN_ZOOM, preview_scale_ / ZOOM_STEP);
    update_zoom_label();
    canvas_->set_zoom(preview_scale_);
}

void DesignManagerDialog::zoom_fit() {
    canvas_->fit_to_view();
}

void DesignManagerDialog::update_zoom_label() {
    // Cut, not rounded, with a tiny addition for binary fractions: 1.15 * 100 comes out just under
    // 115 and would be shown as 114%.
    zoom_label_->setText(QStringLiteral("%1%").arg(static_cast<int>(std::trunc(preview_scale_ * 100 + 1e-9))));
}

// Takes over the canvas's factor without calling set_zoom back. It is not clamped here: one above
// MAX_ZOOM is shown as it is, and the next zoom_in pulls it down to MAX_ZOOM.
void DesignManagerDialog::on_canvas_zoom_changed(double factor) {
    preview_scale_ = factor;
    update_zoom_label();
}
