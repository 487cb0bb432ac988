#pragma once

#include "core/engines/base_engine.h"

#include <QByteArray>

#include <string>
#include <string_view>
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

    // The header lines (built from `design`) and the lines of one label, without separators.
    LabelLines _get_header(const LabelDesign& design, int dpi) const;
    LabelLines _get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi) const;

protected:
    // Configuration values of one render (or one batch), read once.
    struct RenderSettings {
        Json label_width;   // etiket_genislik_mm (45)
        Json label_height;  // etiket_yukseklik_mm (25)
        std::string speed;  // yazici_hizi as stored (2)
        double darkness = 150;  // yazici_koyuluk read as a number (150)
        bool fold = false;      // turkce_karakter_donusumu (false)
    };
    RenderSettings read_settings() const;
    // The design's width_mm / height_mm, else the configured size.
    static const Json& width_of(const LabelDesign& design, const RenderSettings& s);
    static const Json& height_of(const LabelDesign& design, const RenderSettings& s);
    // trunc(darkness / 255 * max) limited to 0..max.
    static int scaled_darkness(double darkness, int max_level);

    // The keys of one element, found in one pass over it.
    struct ElementFields {
        explicit ElementFields(const Json& element);
        bool object = false;
        const Json* type = nullptr;
        const Json* x = nullptr;
        const Json* y = nullptr;
        const Json* value = nullptr;
        const Json* font_size_mm = nullptr;
        const Json* align = nullptr;
        const Json* width_mm = nullptr;
        const Json* height_mm = nullptr;
        const Json* module_width = nullptr;
        const Json* show_text = nullptr;
        const Json* hri_font_size_mm = nullptr;

        enum class Kind { Text, Barcode, Raw, Other };
        Kind kind() const;
        bool centered() const;
        bool show(bool fallback) const;
        // The number under a key, `fallback` when absent; throws when it is not a number.
        static double number(const Json* v, const char* key, double fallback);
        // Text of the raw value for the font boost.
        double boost(std::string_view tech) const;
    };

    // Collects lines either into one CR LF separated program or into a list.
    class LineWriter {
    public:
        explicit LineWriter(LabelLines* lines = nullptr) : lines_(lines) {}
        std::string& buf() { return buf_; }
        void end_line() {
            if (lines_) {
                lines_->push_back(std::move(buf_));
                buf_.clear();
            } else {
                buf_ += "\r\n";
            }
        }
        void line(std::string_view text) {
            buf_ += text;
            end_line();
        }
        std::string take() { return std::move(buf_); }
        // The design's elements with their keys found, read once per render:
        // the labels of a batch usually share one design document.
        const std::vector<ElementFields>& elements(const LabelDesign& design);

    private:
        LabelLines* lines_;
        std::string buf_;
        const Json* elements_doc_ = nullptr;
        std::vector<ElementFields> elements_;
    };

    virtual void write_header(LineWriter& w, const LabelDesign& design, int dpi, const RenderSettings& s) const = 0;
    virtual void write_body(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                            const RenderSettings& s) const = 0;

    // Runs body(element, kind, x, y, box) for every text and barcode element of
    // the design in order: x and y in dots, box the width it is centred in (its
    // width_mm, else the label width). Raw elements are written as filled lines
    // when `write_raw`, else skipped; elements of any other type are skipped.
    template <class Body>
    static void for_each_element(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                                 const Json& width, bool write_raw, Body&& body) {
        static const Json zero = 0;
        for (const ElementFields& e : w.elements(design)) {
            if (!e.object) continue;
            const ElementFields::Kind kind = e.kind();
            if (kind == ElementFields::Kind::Other) continue;
            if (kind == ElementFields::Kind::Raw) {
                if (write_raw) {
                    // Raw elements exist to pass commands: written as filled, unchanged.
                    append_raw_value(w.buf(), e, record);
                    w.end_line();
                }
                continue;
            }
            body(e, kind, _mm_to_dots(e.x ? *e.x : zero, dpi), _mm_to_dots(e.y ? *e.y : zero, dpi),
                 e.width_mm ? *e.width_mm : width);
        }
    }

    // The element's value with placeholders filled from the record, carriage
    // returns, line feeds and other control characters removed: a value from a
    // PDF or an upload must never end a line of the printer program.
    static std::string filled_value(const ElementFields& element, const LabelRecord& record);
    // The raw element's value, filled and otherwise unchanged.
    static std::string raw_value(const ElementFields& element, const LabelRecord& record);
    static void append_raw_value(std::string& out, const ElementFields& element, const LabelRecord& record);
    // filled_value into `out` (cleared first), so one buffer serves every element.
    static void fill_value(const ElementFields& element, const LabelRecord& record, std::string& out);
    // fill_value, then white space at both ends removed.
    static void fill_trimmed_value(const ElementFields& element, const LabelRecord& record, std::string& out);
    // Removes C0 controls, DEL and C1 controls (U+0080..U+009F).
    static std::string drop_controls(std::string text);
    // The same on text[from..] in place.
    static void drop_controls_in_place(std::string& text, std::size_t from);

    static void append_int(std::string& out, long long v);

    // Encodings of the finished program.
    static QByteArray encode_utf8(const std::string& text);              // invalid UTF-8 -> "?"
    static QByteArray encode_latin1_replace(const std::string& text);    // outside ISO-8859-1 -> "?"
    static QByteArray encode_latin1_strict(const std::string& text);     // throws std::runtime_error
};
