// orvella-cli print: one print job through the same queue and worker as the window.
#include "cli/command.h"
#include "core/printing/job_follower.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_queue_manager.h"
#include "utils/config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Holds non-ASCII letters, so it goes out through QString::fromUtf8; a Latin-1 conversion would
// garble them.
const char* const USAGE = "Kullanım: orvella-cli print DOSYA.pdf [--printer AD] [--pages first|all|ARALIK]";

struct PrintArgs {
    QString file, printer_name, pages;
};

// The arguments, or nullopt after the usage line went out.
std::optional<PrintArgs> parse_args(const QStringList& args) {
    PrintArgs parsed;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An option takes the next argument whatever it looks like, and a repeated option keeps
        // its last value. As the very last argument it has no value, fails this test, and ends in
        // the usage branch because it starts with "--". A second file name ends there too.
        if ((a == "--printer" || a == "--pages") && i + 1 < args.size()) {
            (a == "--printer" ? parsed.printer_name : parsed.pages) = args.at(++i);
        } else if (!a.startsWith("--") && parsed.file.isEmpty()) {
            parsed.file = a;
        } else {
            cli_err(QString::fromUtf8(USAGE));
            return std::nullopt;
        }
    }
    if (parsed.file.isEmpty()) {
        cli_err(QString::fromUtf8(USAGE));
        return std::nullopt;
    }
    return parsed;
}

// Filled by the signal handlers in print_through_queue. success and count are kept apart because
// run_print decides on count and only prints success.
struct JobResult {
    bool done = false;
    QString page_info, print_time;
    bool success = false;
    QStringList errors;
    int count = 0;
    SpoolerJobs delivered;
};

// One job through the window's queue and worker; returns once its result
// arrived and its thread has ended. Progress goes to the error stream.
JobResult print_through_queue(const QString& file, const std::shared_ptr<ConfigManager>& config) {
    // The printer gets a bare pointer, so the caller's shared_ptr has to keep the config alive for
    // the whole job.
    auto printer = std::make_shared<LabelPrinter>(config.get());
    auto parser = std::make_shared<PDFParser>();
    PrintQueueManager queue(parser, printer, config);

    JobResult result;
    // Each emission replaces the list, so the last one is what follow_printer gets.
    QObject::connect(&queue, &PrintQueueManager::jobs_delivered,
                     [&](const QString&, const SpoolerJobs& jobs) { result.delivered = jobs; });
    QObject::connect(&queue, &PrintQueueManager::row_status_updated, [](const QString&, const QString& status, const QVariant&) {
        cli_err(QStringLiteral("Durum: %1").arg(status));
    });
    QObject::connect(&queue, &PrintQueueManager::job_error, [](const QString& message) { cli_err(message); });
    QObject::connect(&queue, &PrintQueueManager::job_finished,
                     [&](const QString&, const QString& page_info, const QString& print_time, bool success,
                         const QStringList& errors, bool, int count) {
                         result.done = true;
                         result.page_info = page_info;
                         result.print_time = print_time;
                         result.success = success;
                         result.errors = errors;
                         result.count = count;
                     });
    QEventLoop loop;
    QTimer poll;
    // Both conditions are needed: job_finished can arrive while the worker is still running, and
    // returning then would destroy the queue under it. This is the loop's only exit, so the wait
    // has no time limit and depends on job_finished being emitted.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (result.done && !queue.is_running()) loop.quit();
    });
    poll.start(10);
    queue.add_job(QFileInfo(file).absoluteFilePath(), 0, std::nullopt, true);
    loop.exec();
    return result;
}

// The printer's own word: followed until it is final or the follow time is
// over. The exit code: 3 when the printer stopped or cancelled the job.
int follow_printer(const QString& file, const SpoolerJobs& delivered, long long seconds) {
    // Zero or a negative time turns following off; the exit code is then 0, since nothing is known
    // of the printer's side.
    if (seconds <= 0) {
        cli_out(QStringLiteral("Yazıcı durumu: izlenmedi\n"));
        return 0;
    }
    JobFollower follower;
    PrinterJobOutcome outcome;
    QEventLoop wait;
    QObject::connect(&follower, &JobFollower::settled, [&](quint64, const QString&, const PrinterJobOutcome& settled) {
        outcome = settled;
        wait.quit();
    });
    // The cap of one hour is applied before the conversion to milliseconds, which keeps the result
    // inside int: 30 gives 30000, and 7200 gives 3600000.
    follower.follow(QFileInfo(file).fileName(), delivered, int(std::min<long long>(seconds, 3600) * 1000));
    wait.exec();
    cli_out(QStringLiteral("Yazıcı durumu: %1 (%2)\n")
                .arg(outcome.state == PrinterJobState::Completed ? QStringLiteral("Yazdırıldı") : outcome_text(outcome),
                     QLatin1String(state_name(outcome.state))));
    return outcome.is_failure() ? 3 : 0;
}

// Exit codes: 2 for bad arguments, 1 for a missing file or when no label was printed, otherwise
// what follow_printer returns.
int run_print(const QStringList& args) {
    const std::optional<PrintArgs> parsed = parse_args(args);
    if (!parsed) return 2;
    if (!QFileInfo(parsed->file).isFile()) {
        cli_err(QStringLiteral("Dosya bulunamadı: %1").arg(parsed->file));
        return 1;
    }

    auto config = std::make_shared<ConfigManager>();
    // Choices of this run stay in memory; config.json is not changed.
    if (!parsed->printer_name.isEmpty()) config->set_value(Settings::printer_name, parsed->printer_name, false);
    if (!parsed->pages.isEmpty()) {
        // The match is exact and case-sensitive; other text is taken as a range. "all" gives mode
        // "all" with an empty range, while "2-4" gives mode "range" with range "2-4". Without
        // --pages both settings keep their configured values.
        const bool named = parsed->pages == "first" || parsed->pages == "all";
        config->set_value(Settings::page_mode, named ? parsed->pages : QStringLiteral("range"), false);
        config->set_value(Settings::page_range, named ? QString() : parsed->pages, false);
    }

    const JobResult result = print_through_queue(parsed->file, config);
    // The four-argument arg() fills %1 to %4 in one pass and leaves %5 for the count.
    cli_out(QStringLiteral("Sayfa: %1\nZaman: %2\nBaşarılı: %3\nHatalar: %4\nBasılan etiket: %5\n")
                .arg(result.page_info, result.print_time,
                     result.success ? QStringLiteral("evet") : QStringLiteral("hayır"),
                     result.errors.isEmpty() ? QStringLiteral("-") : result.errors.join(QStringLiteral(", ")))
                .arg(result.count));
    // Tests the count, not success: if some labels went out and others failed, the delivered jobs
    // are still followed and the exit code comes from the printer's outcome.
    if (result.count < 1) return 1;
    return follow_printer(parsed->file, result.delivered, config->value(Settings::job_follow_seconds));
}

// The argument list also stands in USAGE and is read by parse_args; a new option has to be added
// in all three.
const CliCommand print_command("print", "print DOSYA.pdf [--printer AD] [--pages first|all|ARALIK]  tek bir yazdırma işi; yazıcı işi durdurur veya iptal ederse çıkış kodu 3",
                               run_print);

}  // namespace
