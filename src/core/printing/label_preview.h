#pragma once

#include "core/pdf/label_record.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class ConfigManager;
class EngineManager;
class LabelPrinter;
class PDFParser;

// The label pictures of one file, as the configured printer would get them.
struct LabelPreview {
    QList<QImage> pages;     // one picture per printed page, at `dpi`
    QList<int> page_numbers; // the PDF page of each picture
    int dpi = 0;
    QString technology;      // "normal", "zpl", ... or "sanal" for the virtual printer
    QString page_info;       // "1. Sayfa", "Tamamı" or the range text
    QString error;           // why there is no picture (Turkish); empty when there are pages

    bool ok() const { return error.isEmpty() && !pages.isEmpty(); }
};

// Draws the pages the next print of a file would use, without printing:
// the raster engine's one-bit picture for "normal" (at the printer's own
// resolution when the spooler reports one, as the print does); for printer
// languages the same design drawn at the configured resolution with the real
// barcode symbols; for the virtual printer the picture of its PDF page. No
// widgets: it runs on any thread, each call with its own parser document.
class LabelPreviewRenderer {
public:
    LabelPreviewRenderer(ConfigManager* config, const PDFParser* parser, const LabelPrinter* printer);
    ~LabelPreviewRenderer();
    LabelPreviewRenderer(const LabelPreviewRenderer&) = delete;
    LabelPreviewRenderer& operator=(const LabelPreviewRenderer&) = delete;

    // The file's pages chosen by the configured page mode (or `print_mode_override`).
    LabelPreview render_file(const QString& filepath, const QString& print_mode_override = QString()) const;
    // One record drawn as the configured printer gets it; on failure a null
    // image and the reason in `error`. `dpi` and `technology` say how it was drawn.
    QImage render_record(const LabelRecord& record, int* dpi = nullptr, QString* technology = nullptr,
                         QString* error = nullptr) const;

private:
    ConfigManager* config_;
    const PDFParser* parser_;
    const LabelPrinter* printer_;
    std::unique_ptr<EngineManager> engines_;  // its own: a preview never shares an engine with a print
};
