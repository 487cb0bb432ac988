#pragma once

#include "core/labels/engines/language_engine.h"

// TSPL for TSC printers (and printers that understand TSPL): label size in
// millimetres, resident TrueType font "ROMAN.TTF" for texts, Code 128 barcodes
// with the bitmap font "1" for the human-readable line. Lines end with CR LF;
// ISO-8859-1 with "?" for other characters (code page 1254 declared).
class TSPLEngine : public LanguageEngine {
public:
    const char* technology() const override { return "tspl"; }

    // Appends a value between double quotes, a double quote inside written as \["]
    // (the language's escape for it), so a value cannot close the string.
    static void append_quoted(std::string& out, std::string_view value);

protected:
    void write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const override;
    void write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                    const LabelSettings& s) const override;
    void write_label_end(LineWriter& w, bool in_batch, bool last) const override;
    QByteArray encode(const std::string& program) const override { return encode_latin1_replace(program); }
};
