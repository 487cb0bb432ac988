#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace pdf_text {

// One word as the PDF library found it: its text, its box in points (top-left
// origin) and the box of each of its characters (`glyphs[i]` belongs to
// `text[i]`). A word without glyph boxes counts as one glyph of its own box.
// The library's words are only pieces: it breaks a word wherever a generator
// moved a glyph by a little, so the spaces are decided here, from the glyphs.
struct WordBox {
    QString text;
    QRectF box;
    std::vector<QRectF> glyphs;
};

// Lines of a page as a person reads them: words grouped into lines by their
// vertical centre (a word drawn a hair above or below still belongs to its
// line), lines top to bottom, words left to right. Two neighbouring words of a
// line are joined by one space only when the gap between their glyphs is wider
// than the line's usual gap between letters by more than a fraction of the
// line's font size (both measured on the line's own glyphs); otherwise they are
// one word. So per-glyph positioning, kerning offsets and letter-spacing do not
// split words. Ligature glyphs come out as their letters, and a letter drawn as
// base glyph plus combining accent is composed (NFC).
QStringList build_lines(const std::vector<WordBox>& words);

// ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ -> their letters; every other character is left alone.
QString expand_ligatures(const QString& text);

// Number of characters of `text` without spaces, line feeds and carriage
// returns (tabs and other white space count), in Unicode code points.
int count_significant_chars(const QString& text);

}  // namespace pdf_text
