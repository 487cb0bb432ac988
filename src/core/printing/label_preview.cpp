/*
 * Draws the labels of a PDF as pictures by following the same choices a print makes. render_file
 * extracts the records, applies the page selection and passes each record that has a barcode to
 * render_record. That method settles whether the printer is virtual, raster or driven by a printer
 * language, then takes the picture from the raster engine or from draw_vectors. Failures come back
 * as text beside an empty result, and one failed page empties the whole preview.
 */
#include "core/printing/label_preview.h"

#include "core/labels/design_renderer.h"
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "core/labels/label_settings.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/page_selection.h"
#include "core/printing/label_printer.h"
#include "platform/spooler.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/printer_resolution.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Searched for as a substring of the printer name, so a name that merely contains this text counts
// as virtual.
const QString kVirtualMarker = QStringLiteral("Sanal PDF");

int configured_dpi(const ConfigManager* config, int fallback) {
    return printer_resolution::configured(config, fallback);
}

// Gives the fallback for a null pointer, a JSON null, a value that is not readable as a number,
// and for zero or less. A NaN also fails the "out > 0" test.
double design_mm(const Json* value, double fallback) {
    double out = fallback;
    if (value && !value->is_null() && json_read_number(*value, &out) && out > 0) return out;
    return fallback;
}

// The design drawn as vectors on a white picture of width x height mm at dpi.
QImage draw_vectors(const LabelDesign& design, const LabelRecord& data, double width_mm, double height_mm, int dpi,
                    const QString& technology) {
    // Written as a negated conjunction so that NaN is refused too. The upper bound limits the
    // memory of the picture: 300 mm at 300 dpi is 3543 pixels a side.
    if (!(width_mm > 0 && height_mm > 0 && width_mm <= 300 && height_mm <= 300))
        throw std::runtime_error("invalid label size");
    // Fractions of a pixel are dropped, as write_virtual_pdf does for its page: 100 mm at 203 dpi
    // is 799.2, hence 799.
    const int w = static_cast<int>(std::trunc(width_mm / 25.4 * dpi));
    const int h = static_cast<int>(std::trunc(height_mm / 25.4 * dpi));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The picture carries its resolution in dots per metre, rounded to a whole number: 203 dpi is
    // stored as 7992.
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    QPainter painter(&image);
    // Window and viewport are equal, so one drawing unit is one pixel.
    painter.setViewport(0, 0, w, h);
    painter.setWindow(0, 0, w, h);
    // Barcodes where the printer language prints them, on the label width it centres on.
    PrintTarget target;
    // The width stored in the design wins over the width of the picture; the two can differ for
    // the virtual printer, whose picture has the configured label size.
    target.technology = technology;
    target.label_width_mm = design_mm(design.width_mm(), width_mm);
    for (const DesignElement& element : design.elements())
        SmartDesignRenderer::render_element(&painter, element.json(), dpi, data, dpi, target);
    // Painting has to end before the image is handed out, as a QPainter must not outlive the work
    // on its device.
    painter.end();
    return image;
}

}  // namespace

// The three pointers are borrowed and must outlive the renderer; only the engine manager is owned.
LabelPreviewRenderer::LabelPreviewRenderer(ConfigManager* config, const PDFParser* parser, const LabelPrinter* printer)
    : config_(config), parser_(parser), printer_(printer), engines_(std::make_unique<EngineManager>()) {}

// Defined here because the header only forward-declares EngineManager, and unique_ptr needs the
// complete type to delete it.
LabelPreviewRenderer::~LabelPreviewRenderer() = default;

// Catches whatever is thrown on the way and reports it as a null image with a text. The resolution
// and technology may already be set when the drawing itself fails, so the image is what tells
// success.
QImage LabelPreviewRenderer::render_record(const LabelRecord& record, int* dpi_out, QString* technology_out,
                                           QString* error) const {
    try {
        const QString name = config_->value(Settings::printer_name);
        if (name.isEmpty()) throw std::runtime_error("Yazıcı seçilmedi.");
        const QString tech = config_->value(Settings::printer_technology);
        // A printer that is not installed prints to the virtual printer, and so does its preview.
        bool is_virtual = name.contains(kVirtualMarker);
        if (!is_virtual && platform::printing_available()) {
            std::string list_error;
            const std::vector<std::string> installed = platform::local_printers(&list_error);
            // A failed listing does not make the printer virtual: print_label does not divert the
            // label in that case either.
            is_virtual = list_error.empty() &&
                         std::find(installed.begin(), installed.end(), name.toStdString()) == installed.end();
        } else if (!platform::printing_available()) {
            is_virtual = true;
        }
        const LabelDesign design = printer_->active_design();

        if (is_virtual) {
            // The virtual printer falls back to 300 dpi, the printer paths below to 203, matching
            // the defaults in LabelPrinter.
            const int dpi = configured_dpi(config_, 300);
            if (dpi_out) *dpi_out = dpi;
            if (technology_out) *technology_out = QStringLiteral("sanal");
            // The record goes in without enrich_mapping and the configured technology still steers
            // the barcode placement, both as in write_virtual_pdf, although the technology
            // reported is "sanal".
            return draw_vectors(design, record, LabelSettings::configured_size_mm(config_, Settings::label_width_mm),
                                LabelSettings::configured_size_mm(config_, Settings::label_height_mm), dpi, tech);
        }
        BaseEngine* engine = engines_->get_engine(tech.toStdString());
        if (!engine) throw std::runtime_error("Desteklenmeyen yazıcı teknolojisi: " + tech.toStdString());
        const LabelRecord mapping = engine->enrich_mapping(record);
        if (technology_out) *technology_out = tech;
        if (tech == QLatin1String("normal")) {
            int dpi = configured_dpi(config_, 203);
            const platform::ResolutionResult native = platform::printer_resolution(name.toStdString());
            // The resolution the printer reports replaces the configured one only when the query
            // succeeded with a positive number.
            if (native.ok && native.dpi > 0) dpi = native.dpi;
            if (dpi_out) *dpi_out = dpi;
            auto* graphic = dynamic_cast<GraphicEngine*>(engine);
            if (!graphic) throw std::runtime_error("the raster engine is not available");
            return graphic->render(design, mapping, dpi, LabelSettings::from_store(*config_));
        }
        const int dpi = configured_dpi(config_, 203);
        if (dpi_out) *dpi_out = dpi;
        // For printer languages the size in the design comes first and the configured size only
        // fills in for a missing or unusable one.
        const double width =
            design_mm(design.width_mm(), LabelSettings::configured_size_mm(config_, Settings::label_width_mm));
        const double height =
            design_mm(design.height_mm(), LabelSettings::configured_size_mm(config_, Settings::label_height_mm));
        return draw_vectors(design, mapping, width, height, dpi, tech);
    } catch (...) {
        if (error) *error = QStringLiteral("Etiket çizilemedi: %1").arg(current_exception_text());
        return QImage();
    }
}

LabelPreview LabelPreviewRenderer::render_file(const QString& filepath, const QString& print_mode_override) const {
    LabelPreview preview;
    if (!QFileInfo(filepath).isFile()) {
        preview.error = QStringLiteral("Dosya bulunamadı.");
        return preview;
    }
    std::optional<LabelRecords> records;
    try {
        records = parser_->extract_data(filepath);
    } catch (...) {
        // An exception ends up like an unreadable file, so the check below covers both.
        records.reset();
    }
    if (!records || records->empty()) {
        preview.error = QStringLiteral("PDF okunamadı.");
        return preview;
    }
    const LabelRecord& first = records->front();
    // An error marker counts only when the first record has no barcode; a record with both is
    // drawn normally.
    if (first.is_object() && first.contains("error") && record_text(first, "barcode").isEmpty()) {
        const QString marker = record_text(first, "error");
        preview.error = marker == QLatin1String("PAGE_LIMIT_EXCEEDED")
                            ? QStringLiteral("Uygun olmayan PDF (30+ sayfa)")
                            : QStringLiteral("Uygun olmayan PDF (%1)").arg(marker);
        return preview;
    }
    // The override "all" also drops the configured page range. Any other override keeps that
    // range.
    const QString mode = !print_mode_override.isEmpty() ? print_mode_override : config_->value(Settings::page_mode);
    const QString range =
        print_mode_override == QLatin1String("all") ? QString() : config_->value(Settings::page_range);
    const PageSelection selection = select_pages(*records, mode, range);
    preview.page_info = selection.page_info;
    for (const LabelRecord& record : selection.records) {
        // Pages without a barcode are skipped by the print too.
        if (record_text(record, "barcode").isEmpty()) continue;
        QString error;
        const QImage image = render_record(record, &preview.dpi, &preview.technology, &error);
        // A preview is complete or empty. Pages already drawn are dropped so that the caller
        // cannot take part of the file for the whole.
        if (image.isNull()) {
            preview.pages.clear();
            preview.page_numbers.clear();
            preview.error = error;
            return preview;
        }
        preview.pages.append(image);
        const auto page = record.find("page");
        // A record without an integer "page" is shown as page 1, keeping the numbers in step with
        // the pictures.
        preview.page_numbers.append(page != record.end() && page->is_number_integer() ? page->get<int>() : 1);
    }
    // Two causes lead here: the selection left no record at all, or it left records of which none
    // has a barcode.
    if (preview.pages.isEmpty())
        preview.error = selection.records.empty() ? QStringLiteral("Sayfa seçimi hiçbir sayfa bırakmadı.")
                                                  : QStringLiteral("Uygun formatta değil: sayfada barkod yok.");
    return preview;
}
