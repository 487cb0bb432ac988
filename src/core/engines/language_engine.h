#pragma once

#include "core/engines/base_engine.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

// One label of a batch: its design and its enriched record.
using LabelPair = std::pair<LabelDesign, LabelRecord>;
using LabelLines = std::vector<std::string>;

// Base of the printer-language engines (ZPL, TSPL, PPLB, EZPL): they turn a
// design and a record into a byte stream for the printer, one label or a batch
// sharing one hardware header.
class LanguageEngine : public BaseEngine {
public:
    using BaseEngine::BaseEngine;

    bool is_language_engine() const override { return true; }

    // The program for one label. Throws (std::runtime_error) when a size key is
    // not a number, or, for EZPL, when a character cannot be encoded.
    virtual QByteArray render(const LabelDesign& design, const LabelRecord& record, int dpi = 203) const = 0;
    // One stream for every label in order, the header built once from the first
    // pair's design; empty for an empty list.
    virtual QByteArray render_batch(const std::vector<LabelPair>& labels, int dpi = 203) const = 0;

    virtual LabelLines _get_header(const LabelDesign& design, int dpi) const = 0;
    virtual LabelLines _get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const = 0;

protected:
    // The element's value with placeholders filled from the record, carriage
    // returns, line feeds and other control characters removed: a value from a
    // PDF or an upload must never end a line of the printer program.
    static std::string filled_value(const DesignElement& element, const LabelRecord& record);
    // Removes C0 controls, DEL and C1 controls (U+0080..U+009F).
    static std::string drop_controls(std::string text);

    // Configuration reads shared by the four languages.
    bool folding_enabled() const;                   // turkce_karakter_donusumu (false)
    std::string speed_text() const;                 // yazici_hizi as stored (2)
    int scaled_darkness(int max_level) const;       // trunc(yazici_koyuluk / 255 * max), 0..max (150)

    // Lines joined with CR LF, with or without a final CR LF.
    static std::string join_lines(const LabelLines& lines, bool final_crlf, std::size_t reserve = 0);
    static void append_lines(std::string& out, const LabelLines& lines);

    // Encodings of the finished program.
    static QByteArray encode_utf8(const std::string& text);              // invalid UTF-8 -> "?"
    static QByteArray encode_latin1_replace(const std::string& text);    // outside ISO-8859-1 -> "?"
    static QByteArray encode_latin1_strict(const std::string& text);     // throws std::runtime_error
};
