#pragma once

#include "core/labels/engines/language_engine.h"

// PPLB for Argox printers (EPL2-style): bitmap fonts 1 to 5 chosen by size,
// Code 128 barcodes with the human-readable line as a separate text. Each
// label is a block from "N" to "P1". Lines end with CR LF; ISO-8859-1 with "?"
// for other characters.
class PPLBEngine : public LanguageEngine {
public:
    const char* technology() const override { return "pplb"; }

    // Appends a value between double quotes with \" for a double quote and \\ for a
    // backslash (the EPL2 rule: a backslash makes the next character literal).
    static void append_quoted(std::string& out, std::string_view value);
    // The human-readable text of a barcode: letters, digits (any script) and underscores only.
    static std::string readable_text(const std::string& value);

protected:
    void write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const override;
    void write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                    const LabelSettings& s) const override;
    QByteArray encode(const std::string& program) const override { return encode_latin1_replace(program); }
};
