/*
 * Draws one record with one design through the "normal" graphic engine and delivers the picture as
 * PNG. The design text becomes a LabelDesign sorted by y, the record is read and enriched, and the
 * engine renders both at the chosen resolution. The PNG bytes then go to the output file or to
 * standard output. Wrong arguments return 2, a later failure 1, success 0; messages go through
 * cli_err, so they never mix with PNG bytes on standard output.
 */
#include "cli/render_normal.h"

#include "cli/command.h"
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "core/labels/label_settings.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/printer_resolution.h"

#include <QBuffer>
#include <QFile>

#include <stdexcept>

int render_normal_png(ConfigManager& config, const QString& design_path, const QString& record_path,
                      const QString& records_path, std::optional<int> dpi, const QString& output_path) {
    if (!records_path.isEmpty() || record_path.isEmpty()) {
        cli_err(QStringLiteral("Teknoloji 'normal' tek etiket çizer: --record KAYIT.json verin."));
        return 2;
    }
    EngineManager engines;
    auto* engine = dynamic_cast<GraphicEngine*>(engines.get_engine("normal"));
    if (!engine) {
        cli_err(QStringLiteral("Grafik motoru yok."));
        return 1;
    }
    QImage image;
    try {
        // An explicit dpi wins over the configured one; 203 is the fallback handed to the lookup.
        const int resolution = dpi ? *dpi : printer_resolution::configured(&config, 203);
        const LabelSettings settings = LabelSettings::from_store(config);
        QFile f(design_path);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("tasarım dosyası okunamadı: " + design_path.toStdString());
        const QByteArray text = f.readAll();
        // A first non-blank character '{' marks a JSON design; any other text is converted by the
        // engine manager with the label settings.
        LabelDesign design = text.trimmed().startsWith('{') ? LabelDesign::parse(text.toStdString())
                                                            : engines.create_json_design(settings, text.toStdString());
        design = design.sorted_by_y();
        Json record;
        QString error;
        if (!json_io::read_file(record_path, &record, &error))
            throw std::runtime_error(QStringLiteral("%1 okunamadı: %2").arg(record_path, error).toStdString());
        image = engine->render(design, engine->enrich_mapping(record), resolution, settings);
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("Etiket oluşturulamadı: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so a failed encoding leaves the output file and standard output
    // untouched.
    if (!image.save(&buffer, "PNG")) {
        cli_err(QStringLiteral("PNG oluşturulamadı."));
        return 1;
    }
    if (output_path.isEmpty()) {
        cli_out_bytes(png);
        return 0;
    }
    QString error;
    if (!json_io::write_file_atomic(output_path, png, &error)) {
        cli_err(QStringLiteral("%1 yazılamadı: %2").arg(output_path, error));
        return 1;
    }
    return 0;
}
