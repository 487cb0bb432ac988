#pragma once

#include "utils/json.h"

#include <vector>

// One PDF page as a map from text keys to values, in key order: filename,
// page, ad_soyad, tarih_saat, barkod, lab_adi, dr_adi and the aliases barcode,
// patient_name, date, tarih, isim. A JSON object keeps the order and the kinds
// (page is an integer) and prints as-is for the command line.
using LabelRecord = Json;
using LabelRecords = std::vector<LabelRecord>;
