/*
 * Turns profile text into a JSON design and back, and supplies the fixed designs, elements and
 * sample values the designer starts from. parse refuses oversized text first, then reads it and
 * rewords the library's error through readable_parse_error. Saving goes through
 * normalized_for_save, which chains is_json_design, parse, sort_elements_by_y and dump, and
 * returns the text untouched when parsing or sorting fails. The configured_ functions accept a
 * null config and then give fixed defaults.
 */
#include "core/labels/design_document.h"

#include <QRegularExpression>
#include <algorithm>
#include <numeric>

#include "core/labels/design_limits.h"
#include "core/labels/label_design.h"
#include "utils/config.h"
#include "utils/printer_resolution.h"

namespace design_document {

// Only the first visible character counts: broken JSON that starts with "{" is still a design and
// gets a parse error, while text starting with "[" is legacy.
bool is_json_design(const QString& text) {
    return text.trimmed().startsWith(QLatin1Char('{'));
}

namespace {

// What went wrong, from the wording of the library's message (most specific first).
QString problem_of(const QString& library_error) {
    const struct {
        const char* phrase;
        const char* problem;
    } kinds[] = {
        {"nested deeper than", "iç içe çok fazla düzey"},
        {"unexpected end of input", "metin beklenmeden bitiyor (eksik parantez veya tırnak)"},
        {"expected end of input", "tasarımın bittiği yerden sonra fazladan karakter"},
        {"missing closing quote", "tırnak kapanmamış"},
        {"must be escaped", "metin içinde kaçışsız denetim karakteri"},
        {"invalid string", "geçersiz metin"},
        {"invalid number", "geçersiz sayı"},
        {"ill-formed UTF-8", "geçersiz UTF-8 karakteri"},
    };
    // The first match wins, so the order of the table matters: "unexpected end of input" contains
    // "expected end of input" and has to be tried before it.
    for (const auto& kind : kinds)
        if (library_error.contains(QLatin1String(kind.phrase))) return QString::fromUtf8(kind.problem);
    return QStringLiteral("beklenmeyen karakter");
}

}  // namespace

QString readable_parse_error(const QByteArray& text, const QString& library_error) {
    // The library counts lines from 1 and columns in bytes of the line; the
    // depth guard gives a byte number of the whole text.
    qsizetype line = 0, column_bytes = 0;
    static const QRegularExpression at_line(QStringLiteral("line (\\d+), column (\\d+)"));
    static const QRegularExpression at_byte(QStringLiteral("at byte (\\d+)"));
    if (const auto m = at_line.match(library_error); m.hasMatch()) {
        line = m.captured(1).toLongLong();
        column_bytes = m.captured(2).toLongLong();
    } else if (const auto b = at_byte.match(library_error); b.hasMatch()) {
        const QByteArray before = text.left(b.captured(1).toLongLong());
        line = before.count('\n') + 1;
        column_bytes = before.size() - (before.lastIndexOf('\n') + 1);
    }
    const QString problem = problem_of(library_error);
    // A message without a position still yields the plain problem.
    if (line <= 0) return problem;
    // The column in characters: the line's first `column_bytes` bytes, decoded.
    qsizetype start = 0;
    // Moves `start` to the first byte of the wanted line. It becomes -1 when the text has fewer
    // lines, and the column then stays a byte count.
    for (qsizetype l = 1; l < line && start >= 0; ++l) {
        start = text.indexOf('\n', start);
        if (start >= 0) ++start;
    }
    qsizetype column = column_bytes;
    // Counting UCS-4 code points makes a multi-byte character one column: the six bytes of "abcdö"
    // give column 5.
    if (start >= 0) column = QString::fromUtf8(text.mid(start, column_bytes)).toUcs4().size();
    return QStringLiteral("Satır %1, sütun %2: %3").arg(line).arg(std::max<qsizetype>(column, 1)).arg(problem);
}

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
        if (error) *error = readable_parse_error(utf8, why);
        return std::nullopt;
    }
    // parse does not ask is_json_design, so valid JSON such as an array or a bare number gets this
    // far and is refused here.
    if (!doc.is_object()) {
        if (error) *error = QStringLiteral("tasarım bir JSON nesnesi değil");
        return std::nullopt;
    }
    return doc;
}

QString dump(const Json& design) {
    return QString::fromStdString(json_io::dump_pretty(design, 2));
}

std::vector<int> sort_elements_by_y(Json& design) {
    std::vector<int> new_index;
    auto it = design.find("elements");
    // The empty result means that there was no array to sort, so a caller must not index into it
    // without checking.
    if (it == design.end() || !it->is_array()) return new_index;
    Json& elements = *it;
    const int n = static_cast<int>(elements.size());
    std::vector<double> keys(n);
    // The keys are read before an element is moved, so an exception here leaves the design as it
    // was.
    for (int i = 0; i < n; ++i) keys[i] = LabelDesign::sort_key_y(elements[i]);  // throws on a bad y
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    Json sorted = Json::array();
    new_index.assign(n, 0);
    for (int pos = 0; pos < n; ++pos) {
        sorted.push_back(std::move(elements[order[pos]]));
        // `order` maps new to old and `new_index` old to new: y values 15, 5, 10 give the order 1,
        // 2, 0 and the new indexes 2, 0, 1.
        new_index[order[pos]] = pos;
    }
    // The loop has moved the contents out of the old array, so it is replaced as a whole.
    elements = std::move(sorted);
    return new_index;
}

QString normalized_for_save(const QString& text) {
    if (!is_json_design(text)) return text;
    auto design = parse(text);
    if (!design) return text;
    try {
        sort_elements_by_y(*design);
    } catch (const std::exception&) {
        return text;  // stored as typed; the designer shows why it cannot print
    }
    // The text is rewritten in dump's layout even when the elements were already in order.
    return dump(*design);
}

// The barcode's box starts at x = 0 and is as wide as the label, so centring in the box and
// centring on the label come to the same place. Change both widths together.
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
    // generic_samples has no key of this name, so with those values the placeholder stays unfilled
    // and the renderer shows its sample barcode instead.
    e["value"] = "{barcode}";
    e["height_mm"] = 10.0;
    e["module_width"] = 2.0;
    return e;
}

double configured_label_width(const ConfigManager* config) {
    return config ? config->value(Settings::label_width_mm) : 45.0;
}

double configured_label_height(const ConfigManager* config) {
    return config ? config->value(Settings::label_height_mm) : 25.0;
}

int configured_dpi(const ConfigManager* config) {
    // The canvas is drawn whatever the setting holds; the pre-save check names
    // a resolution printing would refuse.
    if (!config) return 203;
    return printer_resolution::parse(config->get(Settings::printer_dpi), 203).value_or(203);
}

// The keys are placeholder names; design_check::sample_record copies each of the five, so one
// removed here has to go there too.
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
