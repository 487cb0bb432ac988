// Intake and print-queue figures:
//  - a PDF appearing in a watched folder until file_detected reaches the GUI thread;
//  - a 30-page printer-language job, from the worker's start to the batch being
//    handed to the printer (the worker's fixed 1.0 s wait set to 0).
#include "../tests/label_pdf.h"

#include "core/pdf/pdf_parser.h"
#include "core/queue/print_worker.h"
#include "core/printing/label_printer.h"
#include "core/intake/folder_watcher.h"
#include "utils/config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Borrowed from main, where the directory is a local object; valid only while main runs the
// benchmarks.
QTemporaryDir* g_root = nullptr;

void BM_FileDetected(benchmark::State& state) {
    const QString folder = g_root->path() + "/watched";
    QDir().mkpath(folder);
    FolderWatcher watcher(folder);
    bool seen = false;
    // Connected before start(), so a signal sent as soon as the watcher runs is not missed.
    QObject::connect(&watcher, &FolderWatcher::file_detected, [&](const QString&) { seen = true; });
    watcher.start();
    // Filler and not a real PDF: the round ends at detection, and nothing here parses the file.
    const QByteArray bytes(20000, 'x');
    int n = 0;
    for (auto _ : state) {
        seen = false;
        // A new name each round (lab_0.pdf, lab_1.pdf and so on), so a round never waits on a name
        // this watcher has already met.
        const QString path = QString("%1/lab_%2.pdf").arg(folder).arg(n++);
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner scope flushes and closes the file before the wait begins; otherwise part
            // of the bytes could still sit in QFile's buffer.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        while (!seen) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto end = std::chrono::steady_clock::now();
        // Manual time is given in seconds. The removal below comes after the end stamp and is not
        // counted.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        QFile::remove(path);
    }
    watcher.stop();
}
BENCHMARK(BM_FileDetected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_NativeJobToBatch(benchmark::State& state) {
    // Static, so the repetitions share one set of objects. The configuration is declared before
    // the printer, which gets only a raw pointer to it; statics are destroyed in reverse order, so
    // the pointer stays valid.
    static std::shared_ptr<ConfigManager> config = [] {
        auto c = std::make_shared<ConfigManager>();
        c->set_value(Settings::printer_technology, "zpl", false);
        c->set_value(Settings::printer_name, "orvella_bench_no_queue", false);  // delivery fails at once; not measured
        c->set_value(Settings::page_mode, "all", false);
        return c;
    }();
    static auto printer = std::make_shared<LabelPrinter>(config.get());
    static auto parser = std::make_shared<PDFParser>();
    const QString pdf = g_root->path() + "/thirty.pdf";
    // Written by the first repetition only; later ones find the file and reuse it.
    if (!QFile::exists(pdf)) writeLabelPdf(pdf, labelPages(30));
    for (auto _ : state) {
        PrintWorker worker(pdf, 0, parser, printer, config, std::nullopt, true);
        worker.set_wait_ms(0);
        std::chrono::steady_clock::time_point handed;
        // The end of the measured span is recognised by the start of the status text, so a change
        // to that wording must be followed here. If several statuses match, the last one sets the
        // time.
        QObject::connect(&worker, &PrintWorker::row_status_updated, [&](const QString&, const QString& s, const QVariant&) {
            if (s.startsWith(QStringLiteral("Toplu"))) handed = std::chrono::steady_clock::now();
        });
        const auto start = std::chrono::steady_clock::now();
        // Called directly and not through a thread, so the handler runs within this call and the
        // stamp can be read right after it.
        worker.run();
        state.SetIterationTime(std::chrono::duration<double>(handed - start).count());
    }
}
BENCHMARK(BM_NativeJobToBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    g_root = &root;
    qputenv("ORVELLA_DATA_DIR", (root.path() + "/data").toUtf8());
    qputenv("HOME", (root.path() + "/home").toUtf8());
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
