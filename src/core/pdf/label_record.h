#pragma once

#include "utils/json.h"

#include <QString>

#include <vector>

// One PDF page as a map from text keys to values, in key order: filename,
// page, ad_soyad, tarih_saat, barkod, lab_adi, dr_adi and the aliases barcode,
// patient_name, date, tarih, isim. A JSON object keeps the order and the kinds
// (page is an integer) and prints as-is for the command line.
using LabelRecord = Json;
using LabelRecords = std::vector<LabelRecord>;

// The record's value for `key` as text: a text as it is, another value as JSON,
// an empty text when the record has no such key (or is no object).
inline QString record_text(const LabelRecord& record, const char* key) {
    if (!record.is_object()) return QString();
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}
