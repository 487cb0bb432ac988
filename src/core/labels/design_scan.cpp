/*
 * Turns the record read from a sample PDF's first page into a label design, a readable summary and
 * a profile name. build_design tests the fields one after another and appends an element for each
 * one found; the steps share a vertical cursor, so their order is the order on the label. Elements
 * hold placeholders, not the record's text, so one design can be filled from other records.
 */
#include "core/labels/design_scan.h"

#include <cmath>

namespace design_scan {

namespace {

Json text_element(const char* value, double y, double font_size_mm) {
    Json e = Json::object();
    e["type"] = "text";
    e["x"] = 0;
    e["y"] = y;
    e["value"] = value;
    e["font_size_mm"] = font_size_mm;
    e["align"] = "center";
    return e;
}

}  // namespace

// With all five fields present the name lands at y 1.0, the date at 4.0, the barcode at 6.0, the
// laboratory at 19.5 and the doctor at 21.7. A missing field takes no space: without a date the
// barcode starts at 4.0.
Json build_design(const LabelRecord& record, double label_width_mm, double label_height_mm) {
    Json design = Json::object();
    design["width_mm"] = label_width_mm;
    design["height_mm"] = label_height_mm;
    Json elements = Json::array();
    double y = 1.0;
    auto present = [&](const char* key) { return !record_text(record, key).isEmpty(); };
    // The cursor is rounded to a thousandth of a millimetre so that the stored
    // positions read as typed (4.0, not 4.000000000000001).
    auto advance = [&](double by) { y = std::round((y + by) * 1000.0) / 1000.0; };
    if (present("patient_name")) {
        elements.push_back(text_element("{patient_name}", y, 2.5));
        advance(3.0);
    }
    if (present("tarih")) {
        elements.push_back(text_element("{tarih}", y, 1.4));
        advance(2.0);
    }
    if (present("barcode")) {
        Json e = Json::object();
        e["type"] = "barcode";
        e["x"] = 0;
        e["y"] = y;
        e["value"] = "{barkod}";
        e["height_mm"] = 11;
        e["module_width"] = 2.0;
        e["align"] = "center";
        e["show_text"] = true;
        e["hri_font_size_mm"] = 2.0;
        elements.push_back(e);
        advance(13.5);
    }
    if (present("lab_adi")) {
        elements.push_back(text_element("{lab_adi}", y, 2.0));
        advance(2.2);
    }
    if (present("dr_adi")) elements.push_back(text_element("{dr_adi}", y, 1.8));
    design["elements"] = elements;
    return design;
}

QString summary(const LabelRecord& record) {
    QStringList lines;
    auto add = [&](const QString& caption, QString value) {
        // The two-argument arg() fills both places in one pass, so a value that itself contains %1
        // is kept as it is.
        if (!value.isEmpty()) lines << QStringLiteral("• %1: %2").arg(caption, value);
    };
    add(QStringLiteral("Barkod"), record_text(record, "barcode"));
    QString name = record_text(record, "patient_name");
    if (name.isEmpty()) name = record_text(record, "ad_soyad");
    add(QStringLiteral("İsim"), name);
    add(QStringLiteral("Doktor"), record_text(record, "dr_adi"));
    add(QStringLiteral("Tarih"), record_text(record, "tarih"));
    if (lines.isEmpty()) return QStringLiteral("Önemli alan tespit edilemedi.");
    return lines.join(QLatin1Char('\n'));
}

QString profile_name(const QDateTime& local_time) {
    // The prefix stays outside the format string, where its letters could be read as date codes.
    return QStringLiteral("TARATILAN_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

}  // namespace design_scan
