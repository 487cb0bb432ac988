/*
 * Turns label designs into EZPL printer commands: a header with speed and darkness, then one body
 * per label that starts with ^L and ends with E. Text and barcode elements become one line each,
 * with positions converted from millimetres to dots. The settings are read once per call, and the
 * finished buffer is encoded as strict Latin-1, so a character outside that set makes the whole
 * call throw.
 */
#include "core/engines/ezpl_engine.h"

#include <cmath>

namespace {

// The comparisons are strict, so a limit belongs to the next font: 2.5 gives AB, and 5.0 or more
// gives AC.
const char* text_font(double size) {
    if (size < 2.5) return "AA";
    if (size < 3.5) return "AB";
    if (size < 5.0) return "AD";
    return "AC";
}

}  // namespace

void EZPLEngine::write_header(LineWriter& w, const LabelDesign& /*design*/, int /*dpi*/,
                              const RenderSettings& s) const {
    std::string& b = w.buf();
    b += 'S';
    b += s.speed;
    w.end_line();
    b += 'H';
    // Settings hold darkness on a 0 to 255 scale; 150 becomes 150 / 255 * 19 = 11.17, written as
    // H11.
    append_int(b, scaled_darkness(s.darkness, 19));
    w.end_line();
}

void EZPLEngine::write_body(LineWriter& w, const LabelDesign& design, const LabelRecord& record, int dpi,
                            const RenderSettings& s) const {
    w.line("^L");
    const Json& width = width_of(design, s);
    std::string value;  // one buffer for every element
    for (const ElementFields& e : w.elements(design)) {
        if (!e.object) continue;
        // x and y must be numbers here: this language has no fallback for them.
        const int x = _mm_to_dots(ElementFields::number(e.x, "x", 0), dpi);
        const int y = _mm_to_dots(ElementFields::number(e.y, "y", 0) + NATIVE_Y_OFFSET_MM, dpi);
        const ElementFields::Kind kind = e.kind();
        std::string& b = w.buf();

        if (kind == ElementFields::Kind::Text) {
            fill_trimmed_value(e, record, value);
            if (value.empty()) continue;
            if (s.fold) fold_turkish_in_place(value);
            const double size = ElementFields::number(e.font_size_mm, "font_size_mm", 3) * e.boost("ezpl");
            b += text_font(size);
            b += ',';
            append_int(b, x);
            b += ',';
            append_int(b, y);
            b += ",1,1,0,0,";
            b += value;
            w.end_line();
        } else if (kind == ElementFields::Kind::Barcode) {
            fill_trimmed_value(e, record, value);
            if (value.empty()) continue;
            const int h = _mm_to_dots(ElementFields::number(e.height_mm, "height_mm", 5), dpi);
            int bx = x;
            if (e.centered()) {
                // Centering replaces x with half the free width: 360 dots of label and a 200-dot
                // estimate give 80. A code wider than the label starts at 0, and the upper cap
                // keeps the cast within int.
                const double v = std::floor((_mm_to_dots(width, dpi) - code128_width_estimate(value, 2)) / 2.0);
                bx = v > 0 ? (v >= 2e9 ? 2000000000 : static_cast<int>(v)) : 0;
            }
            b += "BE,";
            append_int(b, bx);
            b += ',';
            append_int(b, y);
            b += ",2,2,";
            append_int(b, h);
            b += ",0,0,";
            b += value;
            w.end_line();
        }
    }
    w.line("E");
}

QByteArray EZPLEngine::render(const LabelDesign& design, const LabelRecord& record, int dpi) const {
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(320);
    write_header(w, design, dpi, s);
    write_body(w, design, record, dpi, s);
    return encode_latin1_strict(w.buf());
}

QByteArray EZPLEngine::render_batch(const std::vector<LabelPair>& labels, int dpi) const {
    if (labels.empty()) return QByteArray();
    const RenderSettings s = read_settings();
    LineWriter w;
    w.buf().reserve(labels.size() * 200 + 32);
    // One header serves the whole batch, built before the first body.
    write_header(w, labels.front().first, dpi, s);
    for (const auto& [design, record] : labels) write_body(w, design, record, dpi, s);
    return encode_latin1_strict(w.buf());
}
