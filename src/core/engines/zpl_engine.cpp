/*
 * Writes labels as ZPL formats between ^XA and ^XZ. The header opens the first format itself and
 * the render methods close it, so write_header, write_body and ^XZ must follow in that order. In a
 * batch, later labels open with a bare ^XA and do not repeat the header lines. Texts are centred
 * by the printer, while barcode positions are computed here from an estimated width. The output is
 * UTF-8, matching the ^CI28 in the header.
 */
#include "core/engines/zpl_engine.h"

#include <cmath>

namespace {

// Module width rounded half to even, at least 1.
int module_dots(double module_width) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The negated test below turns
    // NaN into 1 as well.
    const double r = std::nearbyint(module_width);
    if (!(r >= 1)) return 1;
    return r >= 1e9 ? 1000000000 : static_cast<int>(r);
}

// floor(a / 2) for the centred barcode x (may be negative).
int half_floor(double a) {
    // Floor, not truncation: -7 gives -4. NaN and huge values are caught because casting them to
    // int is undefined.
    const double v = std::floor(a / 2.0);
    if (std::isnan(v)) return 0;
    if (v >= 2e9) return 2000000000;
    if (v <= -2e9) return -2000000000;
    return static_cast<int>(v);
}

}  // namespace

// ^ and ~ start printer commands, so they may not appear literally in field data. If either
// occurs, ^FH switches on hexadecimal escapes: A^B_C becomes ^FH^FDA_5EB_5FC.
void ZPLEngine::append_field_data(std::string& out, const std::string& value) {
    bool special = false;
    for (char c : value)
        if (c == '^' || c == '~') {
            special = true;
            break;
        }
    // Without ^FH an underscore is an ordinary character, so a value with no ^ or ~ goes out
    // unescaped.
    if (!special) {
        out += "^FD";
        out += value;
        return;
    }
    out += "^FH^FD";
    for (char c : value) {
        switch (c) {
            case '^': out += "_5E"; break;
            case '~': out += "_7E"; break;
            // Once ^FH is active the underscore introduces an escape, so a literal one must be
            // escaped too.
            case '_': out += "_5F"; break;
            default: out += c;
        }
    }
}

std::string ZPLEngine::field_data(const std::string& value) {
    std::string out;
    append_field_data(out, value);
    return out;
}

void ZPLEngine::write_header(LineWriter& w, const LabelDesign& design, int dpi, const RenderSettings& s) const {
    std::string& b = w.buf();
    w.line("^XA");
    w.line("^PON");
    b += "^PW";
    append_int(b, _mm_to_dots(width_of(design, s), dpi) - 4);
    w.end_line();
    b += "^LL";
    append_int(b, _mm_to_dots(height_of(design, s), dpi) - 4);
    w.end_line();
    b += "^LT";
    // ^LT shifts the whole label down by the native offset plus 1.5 mm, so write_body adds no
    // offset of its own.
    append_int(b, _mm_to_dots(NATIVE_Y_OFFSET_MM + 1.5, dpi));
    w.end_line();
    b += "^PR";
    b += s.speed;
    w.end_line();
    b += "^MD";
    // The scale ends at 30 here: a darkness of 150 gives trunc(17.6), that is 17.
    append_int(b, scaled_darkness(s.darkness, 30));
    w.end_line();
    w.line("^CI28");
}

void ZPLEngine::write_body(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                           const RenderSettings& s) const {
    const Json& width = width_of(design, s);
    std::string value;  // one buffer for every element
    // A line of text in scalable font 0, h dots high, centred in `box` when asked.
    auto text_field = [&](std::string& b, int x, int y, int h, bool centered, const Json& box) {
        b += "^FO";
        append_int(b, x);
        b += ',';
        append_int(b, y);
        b += "^A0N,";
        append_int(b, h);
        b += ',';
        append_int(b, h);
        if (centered) {
            // ^FB sets a one-line block as wide as the box and the printer centres the text in it,
            // so no text width is estimated here.
            b += "^FB";
            append_int(b, _mm_to_dots(box, dpi));
            b += ",1,0,C,0";
            append_field_data(b, value);
            b += "\\&^FS";
        } else {
            append_field_data(b, value);
            b += "^FS";
        }
        w.end_line();
    };
    for_each_element(w, design, record, dpi, width, true,
                     [&](const ElementFields& e, ElementFields::Kind kind, int x, int y, const Json& box) {
        std::string& b = w.buf();

        if (kind == ElementFields::Kind::Text) {
            fill_value(e, record, value);
            if (s.fold) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * e.boost("zpl");
            text_field(b, x, y, _mm_to_dots(size, dpi), e.centered(), box);
        } else {
            fill_value(e, record, value);
            // The barcode value is folded as well, so the bars and the caption printed from the
            // same buffer agree.
            if (s.fold) fold_turkish_in_place(value);
            const int h = _mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 10), dpi);
            const int m = module_dots(ElementFields::number(e.module_width, "module_width", 2));
            const bool centered = e.centered();
            int bx = x;
            if (centered) bx = half_floor(_mm_to_dots(width, dpi) - code128_width_estimate(value, m));
            b += "^FO";
            append_int(b, bx);
            b += ',';
            append_int(b, y);
            b += "^BY";
            append_int(b, m);
            b += ",2^BCN,";
            append_int(b, h);
            // The first N turns off the printer's own caption, which is written below as a
            // separate field; the final A lets the printer choose the Code 128 subsets.
            b += ",N,N,N,A";
            append_field_data(b, value);
            b += "^FS";
            w.end_line();
            if (e.show(true)) {
                const int ty = y + h + 2;
                const int sz = _mm_to_dots(ElementFields::number(e.hri_font_size_mm, "hri_font_size_mm", 2.0), dpi);
                text_field(b, centered ? 0 : x, ty, sz, centered, box);
            }
        }
    });
}

QByteArray ZPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(768);
    write_header(w, design, dpi, s);
    write_body(w, design, record, dpi, s);
    w.buf() += "^XZ";
    return encode_utf8(w.buf());
}

QByteArray ZPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(labels.size() * 640 + 128);
    write_header(w, labels.front().first, dpi, s);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        write_body(w, labels[i].first, labels[i].second, dpi, s);
        w.buf() += "^XZ";
        // Two labels give header, body, ^XZ, ^XA, body, ^XZ. The last label gets no further ^XA,
        // which would leave an open format behind.
        if (i + 1 < labels.size()) w.buf() += "\r\n^XA\r\n";
    }
    return encode_utf8(w.buf());
}
