#pragma once

#include "core/labels/engines/language_engine.h"

// EZPL for Godex printers: bitmap fonts chosen by size (texts never centred),
// Code 128 barcodes with a fixed 2-dot module and no human-readable line. Each
// label is a block from "^L" to "E". Lines end with CR LF; ISO-8859-1 without
// replacement: a character outside it makes the render fail.
class EZPLEngine : public LanguageEngine {
public:
    const char* technology() const override { return "ezpl"; }

protected:
    void write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const override;
    void write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                    const LabelSettings& s) const override;
    QByteArray encode(const std::string& program) const override { return encode_latin1_strict(program); }
};
