// Speed of reading label PDFs: the parser against poppler's own open + text.
#include "core/parser.h"

#include <benchmark/benchmark.h>
#include <poppler-qt6.h>

#include <QString>

namespace {

QString fixture(const char* name) { return QStringLiteral(ORVELLA_TEST_DATA_DIR "/pdf/") + QLatin1String(name); }

void quiet_poppler() {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
}

void BM_ExtractData(benchmark::State& state, const char* name) {
    const QString path = fixture(name);
    PDFParser parser;
    size_t records = 0;
    for (auto _ : state) {
        auto result = parser.extract_data(path);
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

// Poppler alone: open by path and take every page's text in its own layout.
void BM_RawPoppler(benchmark::State& state, const char* name) {
    quiet_poppler();
    const QString path = fixture(name);
    for (auto _ : state) {
        auto doc = Poppler::Document::load(path);
        QString all;
        for (int i = 0; doc && i < doc->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> page(doc->page(i));
            if (page) all += page->text(QRectF());
        }
        benchmark::DoNotOptimize(all);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_ExtractData, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, label_glyph_by_glyph, "label_glyphs_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, pages_31_marker, "pages_31_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidateRules, form_bomb, "form_bomb.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractData, kerned_truetype, "glyphs_kerned_tt_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawPoppler, label_1_page, "label_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawPoppler, pages_30, "pages_30_gs.pdf")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
