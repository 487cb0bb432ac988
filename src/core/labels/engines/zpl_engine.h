#pragma once

#include "core/labels/engines/language_engine.h"

// ZPL II for Zebra printers (and printers that understand ZPL II): scalable
// font 0 for texts, Code 128 in automatic mode for barcodes. Lines joined by
// CR LF without a final one, UTF-8 (^CI28).
class ZPLEngine : public LanguageEngine {
public:
    const char* technology() const override { return "zpl"; }

    // Appends "^FD" + value, or "^FH^FD" + value with ^, ~ and the escape character _
    // written as _5E, _7E, _5F when the value holds a caret or a tilde, so that
    // field data can never start a command. Other values stay as they are.
    static void append_field_data(std::string& out, std::string_view value);

protected:
    void write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const override;
    void write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                    const LabelSettings& s) const override;
    void write_label_end(LineWriter& w, bool in_batch, bool last) const override;
    bool ends_with_line_break() const override { return false; }
    QByteArray encode(const std::string& program) const override { return encode_utf8(program); }
};
