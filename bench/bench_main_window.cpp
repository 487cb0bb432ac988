// Main-window figures, with the real window (offscreen), watcher, parser,
// print queue and a throwaway cupsd:
//  - a label PDF landing in the watched folder until its row is in the table;
//  - with automatic printing on, a PDF landing until the label's bytes arrive
//    in a CUPS raw queue (the worker's fixed waits included);
//  - the GUI thread's longest stall while 20 broken (or hostile) and 20 good
//    PDFs arrive at once (a 1 ms timer on the GUI thread; the gap between its
//    ticks), and the time until the good ones are all listed;
//  - resident memory of the idle window listing N files, with the heap the
//    process really uses beside it (run one size per process:
//    --benchmark_filter=BM_IdleWindowRows/500/; the cost of a row is the
//    difference between /100/ and /500/ over 400). The rest of the resident
//    memory is heap left free by reading the PDFs, which the allocator keeps.
#include "../tests/label_pdf.h"

#include "cups_sandbox.h"
#include "test_env.h"
#include "ui/main_window.h"
#include "ui/preview_panel.h"
#include "utils/config.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The GUI thread's longest stall: a 1 ms timer on it, and the longest gap
// between two of its ticks.
class StallMeter {
public:
    StallMeter() {
        clock_.start();
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        ticker_.start(1);
    }
    void stop() { ticker_.stop(); }
    qint64 longest_ms() const { return longest_; }
    qint64 elapsed_ms() const { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
    QTimer ticker_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

TestEnvironment* g_env = nullptr;
int g_round = 0;

QByteArray label_bytes(const QString& tag) {
    const QString path = g_env->path("label_" + tag + ".pdf");
    writeLabelPdf(path, {labelLines(QStringLiteral("AYŞE TEST"), QStringLiteral("70512345"), tag)});
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A fresh watched folder and configuration for one benchmark.
QString prepare(bool auto_print, const QString& printer, const QString& technology) {
    const QString folder = g_env->path(QStringLiteral("watch_%1").arg(++g_round));
    QDir().mkpath(folder);
    ConfigManager config;
    config.set_value(Settings::watched_folder, folder, false);
    config.set_value(Settings::server_enabled, false, false);
    config.set_value(Settings::check_updates_at_start, false, false);  // no request to the maker's server
    config.set_value(Settings::auto_print, auto_print, false);
    config.set_value(Settings::printer_name, printer, false);
    config.set_value(Settings::printer_technology, technology, false);
    config.set_value(Settings::page_mode, "first", false);
    config.clear_processed_files();
    config.save_config();
    return folder;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

void BM_PdfLandingToRow(benchmark::State& state) {
    const QString folder = prepare(false, QStringLiteral("Sanal PDF Yazıcı (Test)"), QStringLiteral("normal"));
    MainWindow window;
    const QByteArray bytes = label_bytes(QStringLiteral("row"));
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("row_%1.pdf").arg(n++);
        const auto start = std::chrono::steady_clock::now();
        write_file(folder + "/" + name, bytes);
        while (window.find_row(name) < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_PdfLandingToRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ReportAggregatesOnly(true);

void BM_PdfLandingToCupsBytes(benchmark::State& state) {
    static CupsSandbox cups;
    if (!cups.isRunning() && !cups.start()) {
        state.SkipWithError(cups.reason().toUtf8().constData());
        return;
    }
    static const QString queue = [] {
        cups.addCaptureQueue(QStringLiteral("bench_raw"));
        return QStringLiteral("bench_raw");
    }();
    const QString folder = prepare(true, queue, QStringLiteral("zpl"));
    MainWindow window;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = label_bytes(QStringLiteral("cups%1").arg(n));
        const int before = cups.capturedJobs(queue).size();
        state.ResumeTiming();
        const QString name = QStringLiteral("cups_%1.pdf").arg(n++);
        const auto start = std::chrono::steady_clock::now();
        write_file(folder + "/" + name, bytes);
        while (cups.capturedJobs(queue).size() <= before) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Let the job's end (history, counters, thread) settle before the next file.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(BM_PdfLandingToCupsBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ReportAggregatesOnly(true);

// The same road without a window: `orvella-cli serve` as its own process,
// a PDF landing in its watched folder until the label's bytes arrive in the
// CUPS raw queue.
void BM_ServeDropToCupsBytes(benchmark::State& state) {
    static CupsSandbox cups;
    if (!cups.isRunning() && !cups.start()) {
        state.SkipWithError(cups.reason().toUtf8().constData());
        return;
    }
    const QString queue = QStringLiteral("bench_serve_raw");
    cups.addCaptureQueue(queue);
    const QString folder = prepare(true, queue, QStringLiteral("zpl"));
    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedOutputChannel);  // stderr is read for the start line
    serve.start(TestEnvironment::cliPath(), {QStringLiteral("serve")});
    QByteArray err;
    QElapsedTimer started;
    started.start();
    while (!err.contains("[Serve] Başladı") && started.elapsed() < 20000) {
        serve.waitForReadyRead(100);
        err += serve.readAllStandardError();
    }
    if (!err.contains("[Serve] Başladı")) {
        state.SkipWithError("serve did not start");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const QByteArray bytes = label_bytes(QStringLiteral("serve%1").arg(n));
        const int before = cups.capturedJobs(queue).size();
        const QString name = QStringLiteral("serve_%1.pdf").arg(n++);
        const auto start = std::chrono::steady_clock::now();
        write_file(folder + "/" + name, bytes);
        while (cups.capturedJobs(queue).size() <= before) QThread::msleep(1);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The job's end (history, counters) settles before the next file.
        const QByteArray done = (name + QStringLiteral(": Yazdırıldı")).toUtf8();
        while (!err.contains(done) && serve.state() == QProcess::Running) {
            serve.waitForReadyRead(100);
            err += serve.readAllStandardError();
        }
    }
    ::kill(pid_t(serve.processId()), SIGTERM);
    serve.waitForFinished(15000);
}
BENCHMARK(BM_ServeDropToCupsBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ReportAggregatesOnly(true);

// Arg 0: broken files (cannot be opened: read with retries); Arg 1: hostile
// ones (form objects drawing each other, refused by the reading budget).
void BM_GuiStallBurst(benchmark::State& state) {
    const QString folder = prepare(false, QStringLiteral("Sanal PDF Yazıcı (Test)"), QStringLiteral("normal"));
    const QByteArray good = label_bytes(QStringLiteral("stall"));
    QByteArray broken = QByteArray("%PDF-1.4\n") + QByteArray(4000, 'x');
    if (state.range(0) == 1) {
        QFile bomb(QStringLiteral(ORVELLA_TEST_DATA_DIR "/pdf/form_bomb.pdf"));
        bomb.open(QIODevice::ReadOnly);
        broken = bomb.readAll();
    }
    MainWindow window;
    // Names of their own per variant: refused names stay on the ignored list.
    int n = int(state.range(0)) * 1000;
    for (auto _ : state) {
        const int before = window.table()->model()->rowCount();
        StallMeter stall;
        for (int i = 0; i < 20; ++i) {
            write_file(QStringLiteral("%1/bozuk_%2_%3.pdf").arg(folder).arg(n).arg(i), broken);
            write_file(QStringLiteral("%1/iyi_%2_%3.pdf").arg(folder).arg(n).arg(i), good);
        }
        const qint64 dropped_ms = stall.elapsed_ms();
        qint64 good_ms = -1;
        const int round = n++;
        auto good_listed = [&] {
            for (int i = 0; i < 20; ++i)
                if (window.find_row(QStringLiteral("iyi_%1_%2.pdf").arg(round).arg(i)) < 0) return false;
            return true;
        };
        while (window.table()->model()->rowCount() < before + 40) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (good_ms < 0 && good_listed()) good_ms = stall.elapsed_ms();
        }
        if (good_ms < 0) good_ms = stall.elapsed_ms();
        stall.stop();
        state.SetIterationTime(double(stall.longest_ms()) / 1000.0);
        state.counters["all_rows_s"] = double(stall.elapsed_ms()) / 1000.0;
        // From the last file written until every good one is listed.
        state.counters["good_rows_s"] = double(good_ms - dropped_ms) / 1000.0;
    }
}
BENCHMARK(BM_GuiStallBurst)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The GUI thread's longest stall (1 ms ticker, as above) while the preview of
// a 30-page file (every page, raster engine at 300 dpi) is drawn and shown.
void BM_GuiStallPreview30Pages(benchmark::State& state) {
    static CupsSandbox cups;
    if (!cups.isRunning() && !cups.start()) {
        state.SkipWithError(cups.reason().toUtf8().constData());
        return;
    }
    static const QString queue = [] {
        cups.addCaptureQueueWithResolution(QStringLiteral("bench_raster"), 300);
        return QStringLiteral("bench_raster");
    }();
    const QString folder = prepare(false, queue, QStringLiteral("normal"));
    {
        ConfigManager config;
        config.set_value(Settings::page_mode, "all", false);  // the preview draws all 30 pages
        config.set_value(Settings::preview_panel_visible, true, false);
        config.save_config();
    }
    // A 30-page label file as the information system writes them (the most the rules take).
    QFile::copy(QStringLiteral(ORVELLA_TEST_DATA_DIR "/pdf/pages_30_gs.pdf"), folder + "/otuz.pdf");
    MainWindow window;
    while (window.find_row(QStringLiteral("otuz.pdf")) < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    PreviewPanel* panel = window.preview_panel();
    int pages = 0;
    for (auto _ : state) {
        panel->drop_cache();
        panel->clear();
        StallMeter stall;
        bool shown = false;
        QMetaObject::Connection done =
            QObject::connect(panel, &PreviewPanel::preview_shown, [&](const QString&) { shown = true; });
        window.table()->clearSelection();
        window.table()->selectRow(window.find_row(QStringLiteral("otuz.pdf")));
        while (!shown) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // The ticks right after the pictures went up count too.
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QObject::disconnect(done);
        stall.stop();
        pages = panel->preview().pages.size();
        state.SetIterationTime(double(stall.longest_ms()) / 1000.0);
        state.counters["preview_s"] = double(stall.elapsed_ms() - 50) / 1000.0;
    }
    state.counters["pages"] = pages;
    if (pages == 0) state.SetLabel(panel->message().toStdString());
}
BENCHMARK(BM_GuiStallPreview30Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void BM_IdleWindowRows(benchmark::State& state) {
    const QString folder = prepare(false, QStringLiteral("Sanal PDF Yazıcı (Test)"), QStringLiteral("normal"));
    const QByteArray bytes = label_bytes(QStringLiteral("mem"));
    for (int i = 0; i < state.range(0); ++i) write_file(QStringLiteral("%1/dosya_%2.pdf").arg(folder).arg(i, 3, 10, QChar('0')), bytes);
    for (auto _ : state) {
        MainWindow window;
        // A real event loop, as the program runs one: objects handed to
        // deleteLater are disposed of there and not by processEvents().
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        state.counters["rows"] = window.table()->model()->rowCount();
        int widgets = 0;
        for (int row = 0; row < window.table()->model()->rowCount(); ++row)
            if (window.table()->indexWidget(window.table()->model()->index(row, window.table()->model()->columnCount() - 1)))
                ++widgets;
        state.counters["row_widgets"] = widgets;
        state.counters["rss_MiB"] = double(resident_kib()) / 1024.0;
        const struct mallinfo2 heap = mallinfo2();
        state.counters["heap_used_MiB"] = double(heap.uordblks + heap.hblkhd) / 1048576.0;
        state.counters["heap_free_MiB"] = double(heap.fordblks) / 1048576.0;
    }
}
BENCHMARK(BM_IdleWindowRows)->Arg(0)->Arg(1)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnvironment env;
    g_env = &env;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
