/*
 * Reads, orders and writes label designs as JSON text and supplies the starting designs, elements,
 * sizes and sample values for editing them. Text enters through parse, which refuses it with a
 * reason or returns an object; sort_elements_by_y puts that object's elements into y order, and
 * dump writes it back. normalized_for_save chains the three and falls back to the untouched text
 * when one of them cannot go on. The functions share no state, and those that take a ConfigManager
 * accept null.
 */
#include "core/designer/design_document.h"

#include <algorithm>
#include <numeric>

#include "core/engines/design_limits.h"
#include "core/engines/label_design.h"
#include "utils/config.h"
#include "utils/printer_resolution.h"

namespace design_document {

// Looks at the first non-blank character only; text that passes can still fail in parse.
bool is_json_design(const QString& text) {
    return text.trimmed().startsWith(QLatin1Char('{'));
}

// Three checks in order: size of the text, JSON syntax, then an object at the top level. The first
// to fail fills `error`, which may be null, and gives nullopt.
std::optional<Json> parse(const QString& text, QString* error) {
    const QByteArray utf8 = text.toUtf8();
    // A design too large to print is refused before it is built or drawn.
    if (auto problem = design_text_size_problem(std::string_view(utf8.constData(), std::size_t(utf8.size())))) {
        if (error) *error = QString::fromStdString(*problem);
        return std::nullopt;
    }
    Json doc;
    QString why;
    if (!json_io::parse(utf8, &doc, &why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    if (!doc.is_object()) {
        if (error) *error = QStringLiteral("tasarım bir JSON nesnesi değil");
        return std::nullopt;
    }
    return doc;
}

QString dump(const Json& design) {
    return QString::fromStdString(json_io::dump_pretty(design, 2));
}

// Returns, for each old position, the new one, so a caller can follow an element through the sort.
// With y values 15, 5, 10 the order is 1, 2, 0 and the result 2, 0, 1: the element once at 0 is
// now at 2. The result is empty when the design has no "elements" array.
std::vector<int> sort_elements_by_y(Json& design) {
    std::vector<int> new_index;
    auto it = design.find("elements");
    if (it == design.end() || !it->is_array()) return new_index;
    Json& elements = *it;
    const int n = static_cast<int>(elements.size());
    std::vector<double> keys(n);
    // All keys are read before any element is moved, so a throw here leaves the design as it was.
    for (int i = 0; i < n; ++i) keys[i] = LabelDesign::sort_key_y(elements[i]);  // throws on a bad y
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so elements with equal y keep their relative order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    Json sorted = Json::array();
    new_index.assign(n, 0);
    for (int pos = 0; pos < n; ++pos) {
        // Moving empties the old slots; the old array is replaced as a whole after the loop.
        sorted.push_back(std::move(elements[order[pos]]));
        new_index[order[pos]] = pos;
    }
    elements = std::move(sorted);
    return new_index;
}

// Text that is not a JSON design, or does not parse, is returned unchanged. A valid design comes
// back in y order and with dump's indentation, even if it was already sorted.
QString normalized_for_save(const QString& text) {
    if (!is_json_design(text)) return text;
    auto design = parse(text);
    if (!design) return text;
    try {
        sort_elements_by_y(*design);
    } catch (const std::exception&) {
        return text;  // stored as typed; the designer shows why it cannot print
    }
    return dump(*design);
}

// The barcode spans the full 45 mm width and, from y 6.1 with 10 mm height, ends at 16.1 of the 25
// mm.
Json new_profile_template() {
    Json design = Json::object();
    design["width_mm"] = 45.0;
    design["height_mm"] = 25.0;
    Json barcode = Json::object();
    barcode["type"] = "barcode";
    barcode["x"] = 0.0;
    barcode["y"] = 6.1;
    barcode["value"] = "{barkod}";
    barcode["height_mm"] = 10.0;
    barcode["module_width"] = 2.0;
    barcode["align"] = "center";
    barcode["width_mm"] = 45.0;
    barcode["show_text"] = true;
    barcode["hri_font_size_mm"] = 2.5;
    design["elements"] = Json::array({barcode});
    return design;
}

Json empty_design() {
    Json design = Json::object();
    design["width_mm"] = 45;
    design["height_mm"] = 25;
    design["elements"] = Json::array();
    return design;
}

Json new_text_element() {
    Json e = Json::object();
    e["type"] = "text";
    e["x"] = 5;
    e["y"] = 5;
    e["value"] = "Yeni Metin";
    e["font_size_mm"] = 3.0;
    return e;
}

Json new_barcode_element() {
    Json e = Json::object();
    e["type"] = "barcode";
    e["x"] = 5;
    e["y"] = 15;
    e["value"] = "{barcode}";
    e["height_mm"] = 10.0;
    e["module_width"] = 2.0;
    return e;
}

double configured_label_width(const ConfigManager* config) {
    return config ? config->get_number("etiket_genislik_mm", 45.0) : 45.0;
}

double configured_label_height(const ConfigManager* config) {
    return config ? config->get_number("etiket_yukseklik_mm", 25.0) : 25.0;
}

int configured_dpi(const ConfigManager* config) {
    // The canvas is drawn whatever the setting holds; the pre-save check names
    // a resolution printing would refuse.
    if (!config) return 203;
    // A setting that parse rejects also ends as 203, so the caller gets a number in every case.
    return printer_resolution::parse(config->get("yazici_dpi", nullptr), 203).value_or(203);
}

// The "ad_soyad" key also lets BaseEngine::_append_mapping take such a record as it stands,
// without enriching it first.
Json generic_samples() {
    Json s = Json::object();
    s["barkod"] = SAMPLE_BARCODE;
    s["tarih"] = "25.03.2026 13:45";
    s["ad_soyad"] = "[AD SOYAD]";
    s["lab_adi"] = "[LABORATUVAR ADI]";
    s["dr_adi"] = "[DR. ADI SOYADI]";
    return s;
}

}  // namespace design_document
