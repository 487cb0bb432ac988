// orvella-cli render: what a printer-language engine would send for a design
// and one record (or a batch of records), for checking designs and settings
// without a printer.
#include "cli/command.h"
#include "cli/render_normal.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/language_engines.h"
#include "core/labels/label_settings.h"
#include "utils/config.h"
#include "utils/console_log.h"
#include "utils/json.h"
#include "utils/printer_resolution.h"

#include <QFile>

#include <exception>
#include <memory>
#include <optional>

namespace {

const char* const USAGE =
    "Kullanım: orvella-cli render --tech zpl|tspl|pplb|ezpl|normal --design TASARIM.json "
    "(--record KAYIT.json | --records KAYITLAR.json) [--dpi N] [--set ANAHTAR=JSON ...] [-o DOSYA]";

struct RenderOptions {
    QString tech;
    QString design_path;
    QString record_path;
    QString records_path;
    std::optional<int> dpi;
    std::vector<std::pair<std::string, Json>> overrides;
    QString output_path;
};

// Parses the arguments; an error text when they are not usable.
std::optional<QString> parse_options(const QStringList& args, RenderOptions* o) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString* out) -> bool {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        QString v;
        if (a == "--tech") {
            if (!value(&o->tech)) return QStringLiteral("--tech bir değer ister");
        } else if (a == "--design") {
            if (!value(&o->design_path)) return QStringLiteral("--design bir dosya ister");
        } else if (a == "--record") {
            if (!value(&o->record_path)) return QStringLiteral("--record bir dosya ister");
        } else if (a == "--records") {
            if (!value(&o->records_path)) return QStringLiteral("--records bir dosya ister");
        } else if (a == "-o" || a == "--output") {
            if (!value(&o->output_path)) return QStringLiteral("-o bir dosya ister");
        } else if (a == "--dpi") {
            const std::optional<int> dpi =
                value(&v) ? printer_resolution::parse(Json(v.toStdString()), 0) : std::nullopt;
            if (!dpi)
                return QStringLiteral("--dpi 1 ile %1 arasında bir tam sayı ister").arg(printer_resolution::MAX_DPI);
            o->dpi = *dpi;
        } else if (a == "--set") {
            if (!value(&v)) return QStringLiteral("--set ANAHTAR=JSON ister");
            const qsizetype eq = v.indexOf('=');
            if (eq <= 0) return QStringLiteral("--set ANAHTAR=JSON biçiminde olmalı: %1").arg(v);
            Json parsed;
            QString error;
            if (!json_io::parse(v.mid(eq + 1).toUtf8(), &parsed, &error))
                return QStringLiteral("--set %1: değer JSON değil (%2)").arg(v.left(eq), error);
            o->overrides.emplace_back(v.left(eq).toStdString(), std::move(parsed));
        } else {
            return QStringLiteral("Bilinmeyen seçenek: %1").arg(a);
        }
    }
    if (o->tech.isEmpty()) return QStringLiteral("--tech gerekli");
    if (o->design_path.isEmpty()) return QStringLiteral("--design gerekli");
    if (o->record_path.isEmpty() == o->records_path.isEmpty())
        return QStringLiteral("--record ya da --records (yalnız biri) gerekli");
    return std::nullopt;
}

// The design as printing loads it: a text that does not begin with "{" is a
// legacy design and gives the fixed fallback design on the settings' label
// size; the elements are sorted by y.
LabelDesign load_design(const QString& path, const LabelSettings& settings) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("tasarım dosyası okunamadı: " + path.toStdString());
    const QByteArray text = f.readAll();
    if (!text.trimmed().startsWith('{')) {
        cli_err(QStringLiteral("Not: tasarım JSON değil, sabit yedek tasarım kullanıldı."));
        return fallback_design(settings).sorted_by_y();
    }
    return LabelDesign::parse(text.toStdString()).sorted_by_y();
}

Json load_json(const QString& path) {
    Json out;
    QString error;
    if (!json_io::read_file(path, &out, &error))
        throw std::runtime_error(QStringLiteral("%1 okunamadı: %2").arg(path, error).toStdString());
    return out;
}

int run_render(const QStringList& args) {
    RenderOptions o;
    if (const auto error = parse_options(args, &o)) {
        cli_err(*error);
        cli_err(QString::fromUtf8(USAGE));
        return 2;
    }

    // A render reads the settings and writes only its output: the data
    // directory is left as it was found (no settings file, key, lock or log).
    log_to_console_only();
    ConfigManager config(ConfigManager::Access::ReadOnly);
    // Overrides live in memory for this run only: never saved.
    for (const auto& [key, value] : o.overrides) config.set(key, value, /*sync=*/false);
    const std::string tech = o.tech.toStdString();
    const std::unique_ptr<LanguageEngine> engine = make_language_engine(tech);
    if (!engine) {
        // The raster engine ("normal") gives a picture: written as PNG.
        if (tech == "normal")
            return render_normal_png(config, o.design_path, o.record_path, o.records_path, o.dpi, o.output_path);
        cli_err(QStringLiteral("Bilinmeyen teknoloji: %1 (zpl, tspl, pplb, ezpl, normal)").arg(o.tech));
        return 2;
    }

    QByteArray output;
    try {
        // As printing does: the configured resolution, refused as printing refuses it.
        const int dpi = o.dpi ? *o.dpi : printer_resolution::configured(&config, 203);
        const LabelSettings settings = LabelSettings::from_store(config);
        const LabelDesign design = load_design(o.design_path, settings);
        if (!o.record_path.isEmpty()) {
            const Json record = load_json(o.record_path);
            output = engine->render(design, engine->enrich_mapping(record), dpi, settings);
        } else {
            const Json records = load_json(o.records_path);
            if (!records.is_array()) throw std::runtime_error("--records bir JSON dizisi olmalı");
            std::vector<LabelPair> labels;
            labels.reserve(records.size());
            for (const Json& r : records) labels.emplace_back(design, engine->enrich_mapping(r));
            output = engine->render_batch(labels, dpi, settings);
        }
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("Etiket oluşturulamadı: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    if (o.output_path.isEmpty()) {
        cli_out_bytes(output);
        return 0;
    }
    QString error;
    if (!json_io::write_file_atomic(o.output_path, output, &error)) {
        cli_err(QStringLiteral("%1 yazılamadı: %2").arg(o.output_path, error));
        return 1;
    }
    return 0;
}

const CliCommand render_command(
    "render",
    "render --tech zpl|tspl|pplb|ezpl|normal --design TASARIM.json (--record KAYIT.json | --records KAYITLAR.json)\n"
    "         [--dpi N] [--set ANAHTAR=JSON ...] [-o DOSYA]   yazıcıya gidecek baytları yazar",
    run_render);

}  // namespace
