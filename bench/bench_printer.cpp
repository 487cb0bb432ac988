// Speed of the raster engine and of the label printer.
//
//   bench_printer                 Google Benchmark runs (raster render at 203/300/600
//                                 dpi, Lanczos down-scale alone, print_label to the
//                                 virtual printer)
//   bench_printer --peak-rss      prints one 600-dpi raster label through a throwaway
//                                 cupsd and reports the process's peak memory
#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/lanczos.h"
#include "core/labels/label_settings.h"
#include "core/printing/label_printer.h"
#include "utils/config.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef ORVELLA_BENCH_HAS_CUPS_SANDBOX
#include "cups_sandbox.h"
#endif

namespace {

// Private data folder and home: the bench never touches the real ones.
struct BenchEnvironment {
    QTemporaryDir root;
    BenchEnvironment() {
        QDir(root.path()).mkpath("data");
        QDir(root.path()).mkpath("home/Documents");
        qputenv("ORVELLA_DATA_DIR", (root.path() + "/data").toUtf8());
        qputenv("HOME", (root.path() + "/home").toUtf8());
        qputenv("XDG_DOCUMENTS_DIR", (root.path() + "/home/Documents").toUtf8());
    }
};

BenchEnvironment* g_env = nullptr;
ConfigManager* g_config = nullptr;

LabelRecord sample_record() {
    LabelRecord r = Json::object();
    r["filename"] = "etiket.pdf";
    r["page"] = 1;
    r["ad_soyad"] = "AYŞE YILMAZ";
    r["tarih_saat"] = "15.12.2026 10:22";
    r["barkod"] = "70512389";
    r["lab_adi"] = "Merkez Laboratuvarı";
    r["dr_adi"] = "Dr. Ali Veli";
    r["barcode"] = "70512389";
    r["patient_name"] = "AYŞE YILMAZ";
    r["date"] = "15.12.2026 10:22";
    r["tarih"] = "15.12.2026 10:22";
    r["isim"] = "AYŞE YILMAZ";
    return r;
}

// The default 45 x 25 mm design as a first start writes it.
LabelDesign default_design() { return LabelDesign::parse(ConfigManager::DEFAULT_DESIGN_CONTENT()).sorted_by_y(); }

void BM_RasterRender(benchmark::State& state) {
    GraphicEngine engine;
    const LabelSettings settings = LabelSettings::from_store(*g_config);
    const LabelDesign design = default_design();
    const LabelRecord record = BaseEngine::enrich_mapping(sample_record());
    const int dpi = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QImage img = engine.render(design, record, dpi, settings);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_RasterRender)->Arg(203)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The 2:1 Lanczos down-scale of a label canvas alone (weights cached).
void BM_LanczosDownscale(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    const int W = BaseEngine::mm_to_dots(45.0, dpi), H = BaseEngine::mm_to_dots(25.0, dpi);
    GraphicEngine engine;
    // A real canvas: draw the label at 2x, then only resample in the loop.
    QImage canvas(2 * W, 2 * H, QImage::Format_Grayscale8);
    canvas.fill(255);
    {
        const QImage mono = engine.render(default_design(), BaseEngine::enrich_mapping(sample_record()), 2 * dpi,
                                          LabelSettings::from_store(*g_config));
        canvas = mono.convertToFormat(QImage::Format_Grayscale8).scaled(2 * W, 2 * H);
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * H);
    for (auto _ : state) {
        raster::lanczos_resize(canvas.constBits(), canvas.width(), canvas.height(), canvas.bytesPerLine(), out.data(), W, H, W);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LanczosDownscale)->Arg(203)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// print_label to the virtual printer: the PDF plus the ZPL side file (or, for
// "normal", the raster render the side-file step makes).
void BM_PrintLabelVirtual(benchmark::State& state) {
    const char* tech = state.range(0) == 0 ? "zpl" : "normal";
    g_config->set_value(Settings::printer_technology, tech, false);
    g_config->set_value(Settings::printer_name, LabelPrinter::VIRTUAL_PRINTER, false);
    g_config->set_value(Settings::printer_dpi, "203", false);
    LabelPrinter printer(g_config);
    const LabelRecord record = sample_record();
    for (auto _ : state) {
        if (!printer.print_label(record)) state.SkipWithError("print_label failed");
    }
    state.SetLabel(tech);
}
BENCHMARK(BM_PrintLabelVirtual)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

long max_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int peak_rss_run() {
#ifdef ORVELLA_BENCH_HAS_CUPS_SANDBOX
    CupsSandbox cups;
    if (!cups.start()) {
        std::fprintf(stderr, "cupsd: %s\n", qPrintable(cups.reason()));
        return 1;
    }
    if (cups.addCaptureQueueWithResolution("Raster_600", 600).isEmpty()) return 1;
    g_config->set_value(Settings::printer_technology, "normal", false);
    g_config->set_value(Settings::printer_dpi, "203", false);  // the queue's 600 dpi wins
    LabelPrinter printer(g_config);
    const long before = max_rss_kb();
    const bool ok = printer.print_label(sample_record(), "Raster_600");
    const bool arrived = cups.waitForJobs("Raster_600", 1);
    const long after = max_rss_kb();
    std::printf("print one 600-dpi raster label: %s, job %s\n", ok ? "ok" : "FAILED", arrived ? "captured" : "MISSING");
    std::printf("peak RSS before the print: %.1f MiB, after: %.1f MiB, growth: %.1f MiB\n", before / 1024.0,
                after / 1024.0, (after - before) / 1024.0);
    std::printf("fonts: %s\n", qPrintable(GraphicEngine::font_description()));
    return ok && arrived ? 0 : 1;
#else
    std::fprintf(stderr, "built without the cupsd sandbox (tests off)\n");
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    BenchEnvironment env;
    g_env = &env;
    ConfigManager config;
    g_config = &config;
    if (argc > 1 && std::strcmp(argv[1], "--peak-rss") == 0) return peak_rss_run();
    std::printf("raster fonts: %s\n", qPrintable(GraphicEngine::font_description()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
