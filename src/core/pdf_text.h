#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Poppler {
class Document;
}

namespace pdf_text {

// One word as the PDF library found it: its text, its box in points (top-left
// origin), whether the library saw a space after it, and the index of the word
// it considers the next one in the flow (-1 for none).
struct WordBox {
    QString text;
    QRectF box;
    bool space_after = false;
    int next = -1;
};

// Lines of a page as a person reads them: words grouped into lines by their
// vertical centre (a word drawn a hair above or below still belongs to its
// line), lines top to bottom, words left to right. Boxes that touch belong to
// one word (generators that draw a glyph at a time); others are joined by one
// space. Ligature glyphs come out as their letters. The order in which the
// generator drew the text does not matter. Letters drawn as a base glyph and
// a combining accent are composed (NFC).
QStringList build_lines(const std::vector<WordBox>& words);

// ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ -> their letters; every other character is left alone.
QString expand_ligatures(const QString& text);

// Number of characters of `text` without spaces, line feeds and carriage
// returns (tabs and other white space count), in Unicode code points.
int count_significant_chars(const QString& text);

// A PDF opened for reading its text. Every failure comes back as a describing
// text (in the wording of the PDF library where it gives one); nothing throws.
// The library's own diagnostics are captured per thread and never printed.
class PdfTextReader {
public:
    PdfTextReader();
    ~PdfTextReader();
    PdfTextReader(const PdfTextReader&) = delete;
    PdfTextReader& operator=(const PdfTextReader&) = delete;

    // Reads the file into memory and opens it. False with `failure` set when
    // the file cannot be read, is empty, is not a PDF, ends without an
    // end-of-file marker (still being written or cut short) or is damaged.
    bool open(const QString& path, QString* failure);
    // The same for bytes already in memory (`name` is used in failure texts).
    bool open_data(const QByteArray& data, const QString& name, QString* failure);

    int page_count() const;

    // Text of page `index` (from 0): lines separated by line feeds, "" for a
    // page without text. False with `failure` when the page cannot be read or
    // its text takes longer than the time bound.
    bool page_text(int index, QString* text, QString* failure);

    // Upper bound for reading the text of one page. Damaged content can make
    // the library crawl; a label page takes about a millisecond.
    static constexpr int PAGE_TIME_LIMIT_MS = 10000;

private:
    std::unique_ptr<Poppler::Document> doc_;
};

}  // namespace pdf_text
