// Speed of reading label PDFs: the parser (through the reader process) against
// the same page text read in this process, and poppler's own open + text.
#include "core/pdf/pdf_parser.h"
#include "pdfreader/pdf_text.h"

#include <benchmark/benchmark.h>
#include <poppler-qt6.h>

#include <QString>

namespace {

// The data folder macro must expand to a string literal, as it is joined to "/pdf/" at compile
// time.
QString fixture(const char* name) { return QStringLiteral(ORVELLA_TEST_DATA_DIR "/pdf/") + QLatin1String(name); }

// Drops Poppler's messages, whose printing would otherwise be timed with the reading. The handler
// is process-wide, so it stays in place for the benchmarks that run later.
void quiet_poppler() {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
}

void BM_ExtractData(benchmark::State& state, const char* name) {
    const QString path = fixture(name);
    // One parser serves all rounds, so its construction is not part of the figure.
    PDFParser parser;
    size_t records = 0;
    for (auto _ : state) {
        auto result = parser.extract_data(path);
        // No result counts as 0 records. The counter keeps the last round's number, so a 0 in the
        // report tells that the time belongs to a file that gave no data.
        records = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["records"] = double(records);
}

void BM_ValidateRules(benchmark::State& state, const char* name) {
    const QString path = fixture(name);
    PDFParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.validate_rules(path));
}

// The parser's work for one extraction done in this process, as before the
// reader process: open, count, every page's text.
void BM_ExtractInProcess(benchmark::State& state, const char* name) {
    const QString path = fixture(name);
    size_t pages_read = 0;
    for (auto _ : state) {
        // Made anew each round, so pages read earlier do not use up the budget of a later one. The
        // reader holds a pointer to it, so the budget is declared first and destroyed last.
        pdf_text::ReadBudget budget;
        pdf_text::PdfTextReader reader(&budget);
        pdf_text::ReadFailure failure;
        QStringList texts;
        if (reader.open(path, &failure)) {
            const int pages = reader.count_pages(PDFParser::MAX_PAGES);
            // The loop checks the limit itself as well, so a count above MAX_PAGES would still
            // read no more than MAX_PAGES pages.
            for (int i = 0; i < pages && i < PDFParser::MAX_PAGES; ++i) {
                QString text;
                // The first page that fails ends the round but keeps the texts before it: a
                // failure on the third page reports 2 pages. A file that cannot be opened reports
                // 0.
                if (!reader.page_text(i, &text, &failure)) break;
                texts << text;
            }
        }
        pages_read = size_t(texts.size());
        benchmark::DoNotOptimize(texts);
    }
    state.counters["pages"] = double(pages_read);
}

// Poppler alone: open by path and take every page's text in its own layout.
void BM_RawPoppler(benchmark::State& state, const char* name) {
    quiet_poppler();
    const QString path = fixture(name);
    for (auto _ : state) {
        auto doc = Poppler::Document::load(path);
        QString all;
        // A failed load gives a null document and the loop is skipped, so the round then times
        // only the attempt. There is no page limit here, unlike in BM_ExtractInProcess.
        for (int i = 0; doc && i < doc->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> page(doc->page(i));
            // An empty rectangle asks Poppler for the text of the whole page.
            if (page) all += page->text(QRectF());
        }
        benchmark::DoNotOptimize(all);
    }
}

}  // namespace

// The second argument names the case in the report (BM_ExtractData/label_1_page) and the third is
// passed on as the file name.
BENCHMARK_CAPTURE(BM_ExtractData, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, label_glyph_by_glyph, "label_glyphs_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, pages_31_marker, "pages_31_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, form_bomb, "form_bomb.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, kerned_truetype, "glyphs_kerned_tt_gs.pdf")->Unit(benchmark::kMillisecond);
// Same case name and file as a BM_ExtractData line, so the two can be compared: 12 ms there and 9
// ms here would put 3 ms on the parser's road through the reader process.
BENCHMARK_CAPTURE(BM_ExtractInProcess, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractInProcess, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, pages_30_glyphs, "pages_30_glyphs_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractInProcess, pages_30_glyphs, "pages_30_glyphs_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawPoppler, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawPoppler, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);

// Supplies main; no Qt application object is created, so the code measured here has to work
// without one.
BENCHMARK_MAIN();
