/*
 * Writes labels as TSPL commands. The header sets up the media in millimetres and ends with CLS,
 * the body adds TEXT and BARCODE lines in dots, and PRINT 1,1 follows from the render methods, not
 * from write_body. Because the header is sent once per batch, render_batch has to clear the image
 * itself after each label. Raw elements are passed through at their place among the others.
 */
#include "core/engines/tspl_engine.h"

#include <cmath>

namespace {

// Rounds down also below zero, so -5 gives -3, and the result may be negative. NaN passes both
// range checks and would make the cast undefined, hence its own test.
int floor_half(double a) {
    const double v = std::floor(a / 2.0);
    if (std::isnan(v)) return 0;
    if (v >= 2e9) return 2000000000;
    if (v <= -2e9) return -2000000000;
    return static_cast<int>(v);
}

// The larger of 1 and trunc(size / divisor).
int factor(double size, double divisor) {
    // Font multipliers are whole numbers: a size of 4 with divisor 1.5 gives 2, and anything below
    // the divisor, or NaN, gives 1.
    const double v = std::trunc(size / divisor);
    if (!(v > 1)) return 1;
    return v >= 1e9 ? 1000000000 : static_cast<int>(v);
}

// A box width that is not a number counts as 0 mm instead of throwing.
double read_mm(const Json& v) {
    double mm = 0;
    return json_read_number(v, &mm) ? mm : 0.0;
}

}  // namespace

void TSPLEngine::append_quoted(std::string& out, const std::string& value) {
    out += '"';
    // Copied in runs between the quotes.
    std::size_t from = 0;
    for (std::size_t q = value.find('"'); q != std::string::npos; q = value.find('"', from)) {
        out.append(value, from, q - from);
        // Inside a TSPL string a quote is written as \["], so a"b becomes "a\["]b". Backslashes
        // are copied unchanged.
        out += "\\[\"]";
        from = q + 1;
    }
    out.append(value, from, std::string::npos);
    out += '"';
}

std::string TSPLEngine::quoted(const std::string& value) {
    std::string out;
    append_quoted(out, value);
    return out;
}

// The size goes out in mm, so the resolution is not needed here.
void TSPLEngine::write_header(LineWriter& w, const LabelDesign& design, int /*dpi*/, const RenderSettings& s) const {
    std::string& b = w.buf();
    b += "SIZE ";
    b += value_text(width_of(design, s));
    b += " mm,";
    b += value_text(height_of(design, s));
    b += " mm";
    w.end_line();
    w.line("GAP 3 mm,0");
    b += "SPEED ";
    b += s.speed;
    w.end_line();
    b += "OFFSET ";
    // The printer applies the native offset through OFFSET, which is why write_body uses the y of
    // the elements as it is.
    b += number_text(NATIVE_Y_OFFSET_MM);
    b += " mm,0";
    w.end_line();
    b += "DENSITY ";
    append_int(b, scaled_darkness(s.darkness, 15));
    w.end_line();
    w.line("DIRECTION 0");
    w.line("CODEPAGE 1254");
    // Clears the image for the first label; in a batch the later ones rely on the CLS after each
    // PRINT.
    w.line("CLS");
}

void TSPLEngine::write_body(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                            const RenderSettings& s) const {
    const Json& width = width_of(design, s);
    std::string value;  // one buffer for every element
    for_each_element(w, design, record, dpi, width, true,
                     [&](const ElementFields& e, ElementFields::Kind kind, int x, int y, const Json& box) {
        std::string& b = w.buf();

        if (kind == ElementFields::Kind::Text) {
            fill_value(e, record, value);
            if (s.fold) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * e.boost("tspl");
            int tx = x;
            // The centring shift is added to x, so x acts as the left edge of the box.
            if (e.centered()) tx += _calculate_center_x(value, size, read_mm(box), dpi, DEFAULT_CHAR_WIDTH_RATIO);
            // The TrueType font is scaled by a multiplier: 3 mm divided by 1.5 gives 2 in both
            // directions.
            const int n = factor(size, 1.5);
            b += "TEXT ";
            append_int(b, tx);
            b += ',';
            append_int(b, y);
            b += ",\"ROMAN.TTF\",0,";
            append_int(b, n);
            b += ',';
            append_int(b, n);
            b += ',';
            append_quoted(b, value);
            w.end_line();
        } else {
            fill_value(e, record, value);
            const int h = _mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
            // The number feeds the width estimate and the text goes into the command; both are 2
            // when the key is absent. A module_width that is not a number throws here, before any
            // part of the BARCODE line is written.
            const double mw = ElementFields::number(e.module_width, "module_width", 2);
            const std::string mw_text = e.module_width ? number_text(*e.module_width) : std::string("2");
            const bool centered = e.centered();
            int bx = x;
            if (centered) bx = floor_half(_mm_to_dots(box, dpi) - code128_width_estimate(value, mw));
            b += "BARCODE ";
            append_int(b, bx);
            b += ',';
            append_int(b, y);
            b += ",\"128\",";
            append_int(b, h);
            b += ",0,0,";
            b += mw_text;
            b += ',';
            b += mw_text;
            b += ',';
            append_quoted(b, value);
            w.end_line();
            if (e.show(true)) {
                // The bars are h dots high, so the caption begins two dots under them.
                const int ty = y + h + 2;
                const double hri = ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 2.0);
                // Captions use the built-in font "1" with its own divisor: 2.0 mm gives 1, 4.5 mm
                // gives 2.
                const int n = factor(hri, 2.0);
                int tx = x;
                if (centered) tx += _calculate_center_x(value, hri, read_mm(box), dpi, DEFAULT_CHAR_WIDTH_RATIO);
                b += "TEXT ";
                append_int(b, tx);
                b += ',';
                append_int(b, ty);
                b += ",\"1\",0,";
                append_int(b, n);
                b += ',';
                append_int(b, n);
                b += ',';
                append_quoted(b, value);
                w.end_line();
            }
        }
    });
}

QByteArray TSPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(640);
    write_header(w, design, dpi, s);
    write_body(w, design, record, dpi, s);
    w.line("PRINT 1,1");
    return encode_latin1_replace(w.buf());
}

QByteArray TSPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(labels.size() * 420 + 160);
    write_header(w, labels.front().first, dpi, s);
    for (const auto& [design, record] : labels) {
        write_body(w, design, record, dpi, s);
        // PRINT must come before CLS, or the label would be erased before it is printed. The pair
        // also follows the last label, which leaves the image empty.
        w.line("PRINT 1,1");
        w.line("CLS");
    }
    return encode_latin1_replace(w.buf());
}
