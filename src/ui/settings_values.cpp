/*
 * Turns stored configuration values into list positions and typed text into numbers, answering
 * with a fixed default rather than an error when nothing fits. The technology, resolution and
 * orientation lists are pairs of values and captions joined only by position, so both functions of
 * a pair must change together. Stored JSON goes through stored_text first, which lets strings,
 * numbers and null share the same text matching.
 */
#include "ui/settings_values.h"

namespace settings_values {

namespace {

QString stored_text(const Json& stored) {
    if (stored.is_string()) return QString::fromStdString(stored.get<std::string>());
    if (stored.is_null()) return QString();
    return QString::fromStdString(stored.dump());  // a number left by an older configuration
}

int index_in(const QStringList& values, const QString& text) {
    // The match is exact and case-sensitive: for orientations "landscape" gives 2, while
    // "Landscape" and an empty text give 0.
    const int i = values.indexOf(text);
    return i < 0 ? 0 : i;
}

}  // namespace

QStringList technology_values() {
    return {QStringLiteral("normal"), QStringLiteral("zpl"), QStringLiteral("tspl"), QStringLiteral("pplb"),
            QStringLiteral("ezpl")};
}

QStringList technology_captions() {
    return {QStringLiteral("Windows Grafik Modu (GDI) - Tüm Markalar"),
            QStringLiteral("ZPL - Zebra / Intermec / Honeywell"),
            QStringLiteral("TSPL - TSC / Honeywell / Gprinter / Rollo"),
            QStringLiteral("PPLUS / EPL2 (Argox PPLB / Eski Zebra / Eltron)"),
            QStringLiteral("EZPL - Godex (Native)")};
}

int technology_index(const Json& stored) { return index_in(technology_values(), stored_text(stored).toLower()); }

QStringList dpi_values() {
    return {QStringLiteral("152"), QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("600")};
}

QStringList dpi_captions() {
    return {QStringLiteral("6 dpmm (152 dpi)"), QStringLiteral("8 dpmm (203 dpi)"), QStringLiteral("12 dpmm (300 dpi)"),
            QStringLiteral("24 dpmm (600 dpi)")};
}

int dpi_index(const Json& stored) {
    const QString text = stored_text(stored);
    const QStringList values = dpi_values();
    // A substring search, so the number 300 and the text "300 dpi" both give 2; null becomes an
    // empty text and ends at the 203 entry.
    for (int i = 0; i < values.size(); ++i)
        if (text.contains(values[i])) return i;
    return 1;
}

QString dpi_from_caption(const QString& caption) {
    for (const QString& value : dpi_values())
        if (caption.contains(value)) return value;
    return QStringLiteral("203");
}

QStringList orientation_values() {
    return {QStringLiteral("auto"), QStringLiteral("portrait"), QStringLiteral("landscape")};
}

QStringList orientation_captions() {
    return {QStringLiteral("Otomatik (Boyuta Göre)"), QStringLiteral("Dikey (Portrait)"),
            QStringLiteral("Yatay (Landscape)")};
}

int orientation_index(const Json& stored) { return index_in(orientation_values(), stored_text(stored)); }

QStringList page_mode_values() { return {QStringLiteral("first"), QStringLiteral("all"), QStringLiteral("range")}; }

int page_mode_index(const Json& stored) { return index_in(page_mode_values(), stored_text(stored)); }

bool parse_whole_number(const QString& text, long long* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    int i = 0;
    // A sign alone, such as "-", leaves i equal to the size and is refused below.
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
    if (i == t.size()) return false;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return false;  // ASCII digits only
    // Twenty nines pass the digit test but overflow here; *value is written only on success.
    bool ok = false;
    const long long v = t.toLongLong(&ok, 10);
    if (!ok) return false;  // beyond the range of a stored integer
    *value = v;
    return true;
}

long long minutes_from_text(const QString& text) {
    long long v = 0;
    return parse_whole_number(text, &v) ? v : 0;
}

int port_from_text(const QString& text) {
    long long v = 0;
    // The range is checked before the cast to int, so 4295000000 cannot wrap round to 32704 and
    // pass as a port; "999" and "70000" give 8080.
    if (!parse_whole_number(text, &v) || v < MIN_PORT || v > MAX_PORT) return DEFAULT_PORT;
    return static_cast<int>(v);
}

}  // namespace settings_values
