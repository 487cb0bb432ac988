#pragma once

#include "core/pdf/label_record.h"

#include <string>

// A page record as the PDF parser makes it (all keys and aliases), for tests
// that print or render one label.
inline LabelRecord sample_label_record(const std::string& barcode, int page = 1,
                                       const std::string& filename = "etiket.pdf") {
    LabelRecord r = Json::object();
    r["filename"] = filename;
    r["page"] = page;
    r["ad_soyad"] = "AYŞE YILMAZ";
    r["tarih_saat"] = "15.12.2026 10:22";
    r["barkod"] = barcode;
    r["lab_adi"] = "Merkez Laboratuvarı";
    r["dr_adi"] = "Dr. Ali Veli";
    r["barcode"] = barcode;
    r["patient_name"] = "AYŞE YILMAZ";
    r["date"] = "15.12.2026 10:22";
    r["tarih"] = "15.12.2026 10:22";
    r["isim"] = "AYŞE YILMAZ";
    return r;
}
