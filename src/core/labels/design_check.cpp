/*
 * Collects Turkish warnings about a label design by measuring it and by a trial render whose
 * output is thrown away. check_text sorts out legacy, oversized and unreadable texts and passes
 * the parsed object to check. That settles label size and resolution, sends the elements through
 * check_element and ends with check_engine. Both helpers append to one list, so geometry warnings
 * come before the engine's refusal. Problems that make the later steps meaningless return early
 * with a single message.
 */
#include "core/labels/design_check.h"

#include "core/labels/design_document.h"
#include "core/labels/engines/base_engine.h"
#include "core/labels/engines/code128.h"
#include "core/labels/design_limits.h"
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/label_design.h"
#include "core/labels/label_settings.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/engine_manager.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/printer_resolution.h"

namespace design_check {

namespace {

// One decimal is for display only; the comparisons use the full values. A sum of 25.04 on a 25 mm
// label is therefore reported as "25.0 mm > 25.0 mm".
QString mm(double v) {
    return QString::number(v, 'f', 1);
}

// "2. öğe ({barkod})": how a warning names an element.
QString element_name(int index, const Json& element) {
    QString value;
    if (element.is_object()) {
        auto it = element.find("value");
        if (it != element.end()) value = QString::fromStdString(value_text(*it));
    }
    // A value of 25 or more UTF-16 units is cut to 23 plus the ellipsis, so the name shows at most
    // 24.
    if (value.size() > 24) value = value.left(23) + QStringLiteral("…");
    // The value is filled in last, so a percent sequence inside it is not taken for a placeholder
    // of the message.
    return value.isEmpty() ? QStringLiteral("%1. öğe").arg(index + 1)
                           : QStringLiteral("%1. öğe (%2)").arg(index + 1).arg(value);
}

// A missing key is fine and gives the fallback; a key of another type clears `ok`. The flag is not
// set back to true here, so one flag can gather the result of several calls.
double number_or(const Json& element, const char* key, double fallback, bool* ok) {
    auto it = element.find(key);
    if (it == element.end()) return fallback;
    if (!it->is_number()) {
        *ok = false;
        return fallback;
    }
    return it->get<double>();
}

// Appends nothing, one warning or several: running over the bottom edge does not end the check, so
// a barcode can also be reported as too wide.
void check_element(int index, const Json& element, double label_w, double label_h, int dpi, QStringList* out) {
    const QString name = element_name(index, element);
    if (!element.is_object()) {
        out->append(QStringLiteral("%1 bir JSON nesnesi değil.").arg(name));
        return;
    }
    const std::string type = DesignElement(element).type();
    if (type != "text" && type != "barcode") return;  // raw lines and unknown types draw nothing on the label
    bool numbers_ok = true;
    const double x = number_or(element, "x", 0.0, &numbers_ok);
    const double y = number_or(element, "y", 0.0, &numbers_ok);
    const bool barcode = type == "barcode";
    // For a text element the font size serves as its height in the bottom edge test.
    const double height = barcode ? number_or(element, "height_mm", 10.0, &numbers_ok)
                                  : number_or(element, "font_size_mm", 3.0, &numbers_ok);
    const double module = barcode ? number_or(element, "module_width", 2.0, &numbers_ok) : 0.0;
    if (!numbers_ok) return;  // the engine's own message says which key

    // The origin is inside and the far edges are outside: on a 45 mm wide label x = 0 passes and x
    // = 45 is refused. The later room calculation relies on this, since it makes label_w - x
    // positive.
    if (x < 0 || y < 0 || x >= label_w || y >= label_h) {
        out->append(QStringLiteral("%1 etiketin dışında: x %2 mm, y %3 mm (etiket %4 × %5 mm).")
                        .arg(name, mm(x), mm(y), mm(label_w), mm(label_h)));
        return;
    }
    // The tiny tolerance absorbs rounding in the floating-point sum, so an element that ends
    // exactly on the edge is not reported.
    if (y + height > label_h + 1e-9)
        out->append(QStringLiteral("%1 etiketin alt kenarından taşıyor: %2 mm + %3 mm > %4 mm.")
                        .arg(name, mm(y), mm(height), mm(label_h)));
    if (!barcode) return;

    // The barcode as it prints the sample value: zint's modules plus the quiet
    // zones, each module `module_width` printer dots wide.
    static const Json samples = sample_record();
    std::string value = BaseEngine::apply_mapping(element.value("value", Json("")), samples);
    // A value that is blank after filling has no width to measure, so the sample digits stand in
    // for it.
    if (engine_text::trim(value).empty()) value = design_document::SAMPLE_BARCODE;
    const Code128Modules symbol = code128_modules(value);
    if (!symbol.ok) {
        out->append(QStringLiteral("%1: barkod değeri kodlanamıyor: %2").arg(name, symbol.error));
        return;
    }
    // Fractions of a dot are dropped and the result is at least one dot: 2.9 becomes 2 and 0.4
    // becomes 1.
    const double module_dots = std::max(1.0, std::trunc(module));
    // A symbol of 79 modules becomes 99 with the quiet zones; at 2 dots each that is 198 dots, or
    // 198 * 25.4 / 203 = 24.8 mm at 203 DPI.
    const double symbol_dots = (static_cast<double>(symbol.dark.size()) + 20.0) * module_dots;
    const double symbol_mm = symbol_dots * 25.4 / dpi;
    const bool centered = DesignElement(element).centered();
    // Centring ignores x and has the whole label width; otherwise only the part right of x counts,
    // so x = 30 on a 45 mm label leaves 15 mm.
    const double room_mm = centered ? label_w : label_w - x;
    if (symbol_mm > room_mm + 1e-9)
        out->append(QStringLiteral("%1: barkod etikete sığmıyor (%2 mm gerekli, %3 mm var, %4 DPI).")
                        .arg(name, mm(symbol_mm), mm(room_mm))
                        .arg(dpi));
}

// Runs the engine that prints with the current settings; its refusal is the warning.
void check_engine(const Json& design, ConfigManager* config, int dpi, QStringList* out) {
    const std::string tech = config ? config->value(Settings::printer_technology).toStdString() : std::string("normal");
    EngineManager engines;
    BaseEngine* engine = engines.get_engine(tech);
    try {
        // A darkness printing would refuse is the warning too.
        const LabelSettings settings = config ? LabelSettings::from_store(*config) : LabelSettings{};
        // Sorting and filling the record stay inside the try block, so an exception from them
        // becomes a warning just like one from the render.
        const LabelDesign sorted = LabelDesign(design).sorted_by_y();
        const LabelRecord record = BaseEngine::enrich_mapping(sample_record());
        // The two engine families are told apart by cast. The render is called for its exceptions
        // alone, and an engine of neither family adds no warning.
        if (auto* language = dynamic_cast<LanguageEngine*>(engine))
            language->render(sorted, record, dpi, settings);
        else if (auto* raster = dynamic_cast<GraphicEngine*>(engine))
            raster->render(sorted, record, dpi, settings);
    } catch (...) {
        out->append(QStringLiteral("Yazıcı motoru (%1) bu tasarımı basamıyor: %2")
                        .arg(QString::fromLatin1(engine->technology()), current_exception_text()));
    }
}

// A size key that is missing or not a number quietly gives the configured size.
double size_of(const Json& design, const char* key, double fallback) {
    auto it = design.find(key);
    if (it != design.end() && it->is_number()) return it->get<double>();
    return fallback;
}

}  // namespace

Json sample_record() {
    // `s` is const, so reading a key cannot create it: each key read below must be one that
    // generic_samples sets.
    const Json s = design_document::generic_samples();
    Json r = Json::object();
    r["filename"] = "ornek.pdf";
    r["page"] = 1;
    r["ad_soyad"] = s["ad_soyad"];
    r["tarih_saat"] = s["tarih"];
    r["barkod"] = s["barkod"];
    r["lab_adi"] = s["lab_adi"];
    r["dr_adi"] = s["dr_adi"];
    r["barcode"] = s["barkod"];
    r["patient_name"] = s["ad_soyad"];
    r["date"] = s["tarih"];
    r["tarih"] = s["tarih"];
    r["isim"] = s["ad_soyad"];
    return r;
}

QStringList check(const Json& design, ConfigManager* config) {
    QStringList out;
    if (!design.is_object()) return {QStringLiteral("Tasarım bir JSON nesnesi değil.")};
    if (auto problem = design_size_problem(design)) return {QString::fromStdString(*problem)};
    const double label_w = size_of(design, "width_mm", design_document::configured_label_width(config));
    const double label_h = size_of(design, "height_mm", design_document::configured_label_height(config));
    const int dpi = design_document::configured_dpi(config);
    std::string dpi_error;
    // configured_dpi has already replaced an unreadable setting with 203, so the setting is parsed
    // again here to report it. The check then goes on at 203.
    if (config && !printer_resolution::parse(config->get(Settings::printer_dpi), 203, &dpi_error))
        out.append(QStringLiteral("Yazıcı çözünürlüğü (yazici_dpi) kullanılamıyor, etiket yazdırılamaz: %1")
                       .arg(QString::fromStdString(dpi_error)));
    // A design without an elements array skips this loop but still goes to the engine.
    auto elements = design.find("elements");
    if (elements != design.end() && elements->is_array())
        for (std::size_t i = 0; i < elements->size(); ++i)
            check_element(static_cast<int>(i), (*elements)[i], label_w, label_h, dpi, &out);
    check_engine(design, config, dpi, &out);
    return out;
}

QString size_problem(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The view points into `utf8`, which therefore has to be a named variable that outlives the
    // call.
    const auto problem = design_text_size_problem(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return problem ? QString::fromStdString(*problem) : QString();
}

QString parse_problem(const QString& text) {
    if (!design_document::is_json_design(text)) return QString();
    QString error;
    if (design_document::parse(text, &error)) return QString();
    return error;
}

QStringList check_text(const QString& text, ConfigManager* config) {
    if (!design_document::is_json_design(text)) return {};
    // parse would refuse the size as well, but its reason would come back wrapped in the "cannot
    // be read" message below; testing first returns the plain reason.
    if (const QString problem = size_problem(text); !problem.isEmpty()) return {problem};
    QString error;
    const auto design = design_document::parse(text, &error);
    if (!design) return {QStringLiteral("Tasarım okunamıyor; yazdırırken varsayılan düzen kullanılır: %1").arg(error)};
    return check(*design, config);
}

}  // namespace design_check
