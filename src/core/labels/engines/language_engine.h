#pragma once

#include "core/labels/engines/base_engine.h"

#include <QByteArray>

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One label of a batch: its design and its enriched record.
using LabelPair = std::pair<LabelDesign, LabelRecord>;
using LabelLines = std::vector<std::string>;

// Base of the printer-language engines (ZPL, TSPL, PPLB, EZPL): they turn a
// design and a record into a byte stream for the printer, one label or a batch
// sharing one hardware header. The flow is the same for every language: the
// header, then per label its body and the lines that close it, then the
// language's encoding; each language supplies those steps.
class LanguageEngine : public BaseEngine {
public:
    bool is_language_engine() const override { return true; }

    // The program for one label with `settings`. Throws (std::runtime_error)
    // when a position or size is not a number, or, for EZPL, when a character
    // cannot be encoded.
    QByteArray render(const LabelDesign& design, const LabelRecord& record, int dpi,
                      const LabelSettings& settings) const;
    // One stream for every label in order, the header built once from the first
    // pair's design; empty for an empty list.
    QByteArray render_batch(const std::vector<LabelPair>& labels, int dpi, const LabelSettings& settings) const;

    // The header lines (built from `design`) and the lines of one label, without separators.
    LabelLines get_header(const LabelDesign& design, int dpi, const LabelSettings& settings) const;
    LabelLines get_label_body(const LabelDesign& design, const LabelRecord& record, int dpi,
                              const LabelSettings& settings) const;

protected:
    // The label of one render: its size as the design or the settings give
    // it (always numbers) and in dots.
    struct LabelArea {
        const Json* width_mm = nullptr;
        const Json* height_mm = nullptr;
        int width = 0;   // dots
        int height = 0;  // dots
        // A position raised to 0 when negative; past the far edges it is kept.
        int clamp_x(long long x) const;
        int clamp_y(long long y) const;
    };

    // The keys of one design element.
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
        // The number under a key, `fallback` when absent; throws when it is not
        // a number (text, null, a boolean): a position or size from the design
        // never reaches a printer command as text.
        static double number(const Json* v, const char* key, double fallback);
        // Font boost of the element's raw value for `tech`.
        double boost(std::string_view tech) const;
    };

    // One element as the language steps see it: its keys, its kind, its
    // position in dots (x and y of the design, not yet limited to the label),
    // the width in millimetres it is centred in (its width_mm, else the label
    // width), whether it asks to be centred, the font boost of its raw value
    // and that value split at its placeholders.
    struct PlacedElement {
        explicit PlacedElement(const Json& element) : e(element) {}
        ElementFields e;
        ValueTemplate value;
        ElementFields::Kind kind = ElementFields::Kind::Other;
        int x = 0;
        int y = 0;
        double box_mm = 0;
        bool centered = false;
        double boost = BOOST_DEFAULT_MULTIPLIER;  // texts only
    };

    // A design read once for every label that uses it: the label area and its
    // text, barcode and raw elements in order. Reading stops at the first
    // element whose position or width is not a number; that error is kept and
    // raised when a label reaches the element, after the elements before it,
    // just as when every label reads its design anew.
    struct PreparedDesign {
        const Json* document = nullptr;  // the design document it was read from
        LabelArea area;
        std::vector<PlacedElement> elements;
        std::exception_ptr failure;
        bool is_of(const LabelDesign& design) const { return document == &design.json(); }
    };

    // A text written into the program through an escaping step, without a
    // temporary copy: write(out, text) appends the escaped form to out.
    struct Escaped {
        std::string_view text;
        void (*write)(std::string& out, std::string_view text);
    };

    // Lines of a program, joined by CR LF, or collected into a list. A line
    // is written from its pieces: texts, escaped texts and whole numbers.
    class LineWriter {
    public:
        explicit LineWriter(LabelLines* lines = nullptr) : lines_(lines) {}
        template <class... Pieces>
        void line(const Pieces&... pieces) {
            (append(pieces), ...);
            end_line();
        }
        // The program written so far, moved out of the writer.
        std::string take() { return std::move(buf_); }
        void reserve(std::size_t bytes) { buf_.reserve(bytes); }

    private:
        void append(std::string_view text) { buf_ += text; }
        template <std::size_t N>
        void append(const char (&text)[N]) { buf_.append(text, N - 1); }  // a literal: its length is known
        void append(const Escaped& piece) { piece.write(buf_, piece.text); }
        void append(int number) { append(static_cast<long long>(number)); }
        void append(long long number);
        void end_line();

        LabelLines* lines_;
        std::string buf_;
    };

    // --- the steps of one language ---------------------------------------------
    virtual void write_header(LineWriter& w, const LabelDesign& design, int dpi, const LabelSettings& s) const = 0;
    virtual void write_body(LineWriter& w, const PreparedDesign& design, const LabelRecord& record, int dpi,
                            const LabelSettings& s) const = 0;
    // The lines that close one label; `in_batch` when it is part of a batch,
    // `last` for the final label of the stream.
    virtual void write_label_end(LineWriter& w, bool in_batch, bool last) const;
    // Whether the final line of a program ends with CR LF too.
    virtual bool ends_with_line_break() const { return true; }
    // The finished program text (UTF-8) as the language's bytes.
    virtual QByteArray encode(const std::string& program) const = 0;

    // --- helpers for the steps -------------------------------------------------
    // Throws when the design's (or the settings') label size is not a number.
    static LabelArea label_area(const LabelDesign& design, const LabelSettings& s, int dpi);
    // trunc(darkness / 255 * max) limited to 0..max.
    static int scaled_darkness(double darkness, int max_level);

    // The design's label area and elements, read for this engine's language.
    // Throws when the label size is not a number.
    PreparedDesign prepare(const LabelDesign& design, const LabelSettings& s, int dpi) const;

    // Runs body(element) for every text and barcode element of the design in
    // order. Raw elements are written as filled lines when `write_raw`, else
    // skipped; elements of any other type were dropped when the design was
    // read. Throws the design's reading error when the label reaches it.
    template <class Body>
    static void for_each_element(LineWriter& w, const PreparedDesign& design, const LabelRecord& record,
                                 bool write_raw, Body&& body) {
        for (const PlacedElement& p : design.elements) {
            if (p.kind == ElementFields::Kind::Raw) {
                // Raw elements exist to pass commands: written as filled, unchanged.
                if (write_raw) w.line(raw_value(p, record));
                continue;
            }
            body(p);
        }
        if (design.failure) std::rethrow_exception(design.failure);
    }

    // The element's value with placeholders filled from `record` (as
    // fill_source gives it), control characters (carriage returns and line
    // feeds among them) removed: a value from a PDF or an upload must never
    // end a line of the printer program.
    static std::string filled_value(const PlacedElement& element, const LabelRecord& record);
    // filled_value with white space at both ends removed.
    static std::string trimmed_value(const PlacedElement& element, const LabelRecord& record);
    // The raw element's value, filled and otherwise unchanged.
    static std::string raw_value(const PlacedElement& element, const LabelRecord& record);
    // Removes C0 controls, DEL and C1 controls (U+0080..U+009F).
    static std::string drop_controls(const std::string& text);
    // floor(a / 2) as an int, for a centred barcode's x.
    static int half_floor(double a);

    // Encodings of the finished program.
    static QByteArray encode_utf8(const std::string& text);              // invalid UTF-8 -> "?"
    static QByteArray encode_latin1_replace(const std::string& text);    // outside ISO-8859-1 -> "?"
    static QByteArray encode_latin1_strict(const std::string& text);     // throws std::runtime_error

private:
    struct LabelRef {
        const LabelDesign* design;
        const LabelRecord* record;
    };
    QByteArray write_program(const std::vector<LabelRef>& labels, bool in_batch, int dpi,
                             const LabelSettings& settings) const;
};
