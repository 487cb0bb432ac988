#pragma once

#include "core/pdf/pdf_lines.h"
#include "core/pdf/pdf_read.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

namespace pdf_text {

// A PDF opened for reading its text. Every failure comes back as a
// ReadFailure; nothing throws. The library's own diagnostics are captured per
// thread and never printed. One reader belongs to one thread.
class PdfTextReader {
public:
    // `budget` (optional, not owned) is charged for every page read.
    explicit PdfTextReader(ReadBudget* budget = nullptr);
    ~PdfTextReader();
    PdfTextReader(const PdfTextReader&) = delete;
    PdfTextReader& operator=(const PdfTextReader&) = delete;

    // Reads the file into memory and opens it. False with `failure` set when
    // the file cannot be read, is empty, is not a PDF, ends without an
    // end-of-file marker (still being written or cut short) or is damaged.
    bool open(const QString& path, ReadFailure* failure);
    // The same for bytes already in memory (`name` is used in failure texts).
    bool open_data(const QByteArray& data, const QString& name, ReadFailure* failure);

    // Pages that are really in the document, counted up to `limit` + 1 (a
    // result above `limit` means "more than limit"). The page count the file
    // declares is not trusted: a count that is too high, too low, negative or
    // absurd does not hide or invent pages. A damaged page still counts.
    int count_pages(int limit);

    // Text of page `index` (from 0): lines separated by line feeds, "" for a
    // page without text. False with `failure` when the page cannot be read or
    // the budget runs out.
    bool page_text(int index, QString* text, ReadFailure* failure);

private:
    bool load(const QByteArray& data, const QString& name, ReadFailure* failure);
    Poppler::Page* page(int index, QStringList* diagnostics);

    ReadBudget* budget_;
    std::unique_ptr<Poppler::Document> doc_;
    std::vector<std::unique_ptr<Poppler::Page>> pages_;
};

}  // namespace pdf_text
