// Speed of the record enrichment, placeholder filling and the printer-language
// engines on the default design.
#include "core/labels/engines/engine_manager.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/label_settings.h"
#include "utils/config.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Inputs shared by the benchmarks, built once so that parsing and set-up stay out of the figures.
// Members are destroyed in reverse order, so the temporary folder outlives the configuration and
// the engines.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<EngineManager> engines;
    LabelSettings settings;
    LabelDesign design;
    Json record;

    Fixture() {
        // Both variables are set before the first ConfigManager exists, so a lookup of them during
        // its construction already finds the temporary folder.
        qputenv("ORVELLA_DATA_DIR", (dir.path() + "/data").toUtf8());
        qputenv("HOME", (dir.path() + "/home").toUtf8());
        config = std::make_unique<ConfigManager>();
        config->set_value(Settings::printer_darkness, 180, false);
        config->set_value(Settings::printer_speed, 2, false);
        config->set_value(Settings::fold_turkish, true, false);
        engines = std::make_unique<EngineManager>();
        // Read after the three set_value calls above; moved before them, the settings would be
        // taken from a store that does not hold those values yet.
        settings = LabelSettings::from_store(*config);
        // Sorted once here, so the render figures do not include the cost of ordering the
        // elements.
        design = LabelDesign::parse(ConfigManager::DEFAULT_DESIGN_CONTENT()).sorted_by_y();
        record = Json::parse(R"({"filename":"ornek.pdf","page":1,"ad_soyad":"AYŞE TEST",
            "tarih_saat":"25.03.2026 13:45","barkod":"70512389","lab_adi":"Merkez Laboratuvarı","dr_adi":"Dr. Test",
            "barcode":"70512389","patient_name":"AYŞE TEST","date":"25.03.2026 13:45","tarih":"25.03.2026 13:45",
            "isim":"AYŞE TEST"})");
    }
};

Fixture& fixture() {
    // Built on the first call, which main makes after the application object exists; later calls
    // return the same object.
    static Fixture f;
    return f;
}

// The benchmark argument is an index into this list. DenseRange(0, 3) covers the four entries, so
// a fifth name also needs both ranges widened to 4.
const char* const TECHS[] = {"zpl", "tspl", "pplb", "ezpl"};

// enrich_mapping + apply_mapping of the default design's five values.
void BM_EnrichAndFill(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<Json> values;
    // Copied out before the loop, so looking up the elements' values is not timed.
    for (const DesignElement& e : f.design.elements()) values.push_back(*e.find("value"));
    for (auto _ : state) {
        // One enrichment serves all the values of a round, as it would for a single label.
        // DoNotOptimize keeps the compiler from dropping the unused results.
        const LabelRecord m = BaseEngine::enrich_mapping(f.record);
        for (const Json& v : values) benchmark::DoNotOptimize(BaseEngine::apply_mapping(v, m));
    }
}
BENCHMARK(BM_EnrichAndFill);

// enrich_mapping + render of one label.
void BM_EnrichAndRender(benchmark::State& state) {
    Fixture& f = fixture();
    LanguageEngine* e = f.engines->language_engine(TECHS[state.range(0)]);
    state.SetLabel(TECHS[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(e->render(f.design, e->enrich_mapping(f.record), 203, f.settings));
}
BENCHMARK(BM_EnrichAndRender)->DenseRange(0, 3);

// 30 records enriched, then render_batch of the 30 labels.
void BM_Batch30(benchmark::State& state) {
    Fixture& f = fixture();
    LanguageEngine* e = f.engines->language_engine(TECHS[state.range(0)]);
    state.SetLabel(TECHS[state.range(0)]);
    for (auto _ : state) {
        std::vector<LabelPair> labels;
        labels.reserve(30);
        // Enrichment and the building of the list are timed along with the batch call; only the
        // vector's regrowth is avoided, by the reserve above.
        for (int i = 0; i < 30; ++i) labels.emplace_back(f.design, e->enrich_mapping(f.record));
        benchmark::DoNotOptimize(e->render_batch(labels, 203, f.settings));
    }
}
// The figure is for the whole batch: 3000 µs here means 100 µs a label, the number to hold against
// BM_EnrichAndRender.
BENCHMARK(BM_Batch30)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fixture();  // set up outside the timed functions
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
