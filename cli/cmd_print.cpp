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

namespace {

const char* const USAGE = "Kullanım: orvella-cli print DOSYA.pdf [--printer AD] [--pages first|all|ARALIK]";

int run_print(const QStringList& args) {
    QString file, printer_name, pages;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if ((a == "--printer" || a == "--pages") && i + 1 < args.size()) {
            (a == "--printer" ? printer_name : pages) = args.at(++i);
        } else if (!a.startsWith("--") && file.isEmpty()) {
            file = a;
        } else {
            cli_err(QString::fromUtf8(USAGE));
            return 2;
        }
    }
    if (file.isEmpty()) {
        cli_err(QString::fromUtf8(USAGE));
        return 2;
    }
    if (!QFileInfo(file).isFile()) {
        cli_err(QStringLiteral("Dosya bulunamadı: %1").arg(file));
        return 1;
    }

    auto config = std::make_shared<ConfigManager>();
    // Choices of this run stay in memory; config.json is not changed.
    if (!printer_name.isEmpty()) config->set_value(Settings::printer_name, printer_name, false);
    if (!pages.isEmpty()) {
        const bool named = pages == "first" || pages == "all";
        config->set_value(Settings::page_mode, named ? pages : QStringLiteral("range"), false);
        config->set_value(Settings::page_range, named ? QString() : pages, false);
    }
    auto printer = std::make_shared<LabelPrinter>(config.get());
    auto parser = std::make_shared<PDFParser>();
    PrintQueueManager queue(parser, printer, config);

    struct Result {
        bool done = false;
        QString page_info, print_time;
        bool success = false;
        QStringList errors;
        int count = 0;
    } result;
    SpoolerJobs delivered;
    QObject::connect(&queue, &PrintQueueManager::jobs_delivered,
                     [&](const QString&, const SpoolerJobs& jobs) { delivered = jobs; });
    QEventLoop loop;
    QObject::connect(&queue, &PrintQueueManager::row_status_updated, [](const QString&, const QString& status, const QVariant&) {
        cli_err(QStringLiteral("Durum: %1").arg(status));
    });
    QObject::connect(&queue, &PrintQueueManager::job_error, [](const QString& message) { cli_err(message); });
    QObject::connect(&queue, &PrintQueueManager::job_finished,
                     [&](const QString&, const QString& page_info, const QString& print_time, bool success,
                         const QStringList& errors, bool, int count) {
                         result = {true, page_info, print_time, success, errors, count};
                     });
    // The job is over once its result arrived and its thread has ended.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (result.done && !queue.is_running()) loop.quit();
    });
    poll.start(10);
    queue.add_job(QFileInfo(file).absoluteFilePath(), 0, std::nullopt, true);
    loop.exec();

    cli_out(QStringLiteral("Sayfa: %1\nZaman: %2\nBaşarılı: %3\nHatalar: %4\nBasılan etiket: %5\n")
                .arg(result.page_info, result.print_time, result.success ? QStringLiteral("evet") : QStringLiteral("hayır"),
                     result.errors.isEmpty() ? QStringLiteral("-") : result.errors.join(QStringLiteral(", ")))
                .arg(result.count));
    if (result.count < 1) return 1;

    // The printer's own word: followed until it is final or the follow time is over.
    const long long seconds = config->value(Settings::job_follow_seconds);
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
    follower.follow(QFileInfo(file).fileName(), delivered, int(std::min<long long>(seconds, 3600) * 1000));
    wait.exec();
    cli_out(QStringLiteral("Yazıcı durumu: %1 (%2)\n")
                .arg(outcome.state == PrinterJobState::Completed ? QStringLiteral("Yazdırıldı") : outcome_text(outcome),
                     QLatin1String(state_name(outcome.state))));
    return outcome.is_failure() ? 3 : 0;
}

const CliCommand print_command("print", "print DOSYA.pdf [--printer AD] [--pages first|all|ARALIK]  tek bir yazdırma işi; yazıcı işi durdurur veya iptal ederse çıkış kodu 3",
                               run_print);

}  // namespace
