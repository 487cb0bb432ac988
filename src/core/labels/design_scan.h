#pragma once

#include <QDateTime>
#include <QString>

#include "core/pdf/label_record.h"
#include "utils/json.h"

// The automatic template made from a sample PDF: the fields found on its first
// page become centred elements stacked from the label's top.
namespace design_scan {

// The design for a first-page record: only the fields the record holds
// (patient name, date, barcode, laboratory, doctor, in that order) become
// elements, at x 0, centred, y from 1.0 mm on. A record without them (the
// page-limit marker) gives a design without elements.
Json build_design(const LabelRecord& first_page, double label_width_mm, double label_height_mm);

// "• Barkod: …", "• İsim: …", "• Doktor: …", "• Tarih: …" (those found, one a
// line), or "Önemli alan tespit edilemedi." when none is.
QString summary(const LabelRecord& first_page);

// "TARATILAN_yyyyMMdd_HHmmss" of a local time.
QString profile_name(const QDateTime& local_time);

}  // namespace design_scan
