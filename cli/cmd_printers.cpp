// orvella-cli printers | print-record RECORD.json [--printer NAME]: the printer
// list of the settings dialog, and a test print of one record with the active
// design through the same printer front end the print queue uses.
#include "cli/command.h"
#include "core/printing/label_printer.h"
#include "utils/config.h"
#include "utils/console_log.h"
#include "utils/json.h"

namespace {

int list_printers(const QStringList& args) {
    if (!args.isEmpty()) {
        cli_err(QStringLiteral("Kullanım: orvella-cli printers"));
        return 2;
    }
    // Listing reads: the data directory is left as it was found.
    log_to_console_only();
    ConfigManager config(ConfigManager::Access::ReadOnly);
    LabelPrinter printer(&config);
    for (const QString& name : printer.get_printers()) cli_out(name + "\n");
    return 0;
}

int print_record(const QStringList& args) {
    QString path;
    QString printer_name;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--printer") && i + 1 < args.size()) {
            printer_name = args[++i];
        } else if (path.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            path = args[i];
        } else {
            cli_err(QStringLiteral("Kullanım: orvella-cli print-record KAYIT.json [--printer YAZICI]"));
            return 2;
        }
    }
    if (path.isEmpty()) {
        cli_err(QStringLiteral("Kullanım: orvella-cli print-record KAYIT.json [--printer YAZICI]"));
        return 2;
    }
    Json record;
    QString error;
    if (!json_io::read_file(path, &record, &error) || !record.is_object()) {
        cli_err(QStringLiteral("Hata: '%1' bir etiket kaydı (JSON nesnesi) değil. %2").arg(path, error));
        return 2;
    }
    ConfigManager config;
    LabelPrinter printer(&config);
    if (!printer.print_label(record, printer_name)) {
        cli_err(QStringLiteral("Hata: etiket yazdırılamadı (ayrıntılar günlükte)."));
        return 1;
    }
    cli_out(QStringLiteral("Etiket yazdırıldı.\n"));
    return 0;
}

const CliCommand printers_command("printers", "printers               yazıcıları listeler (sanal yazıcı ilk sırada)",
                                  list_printers);
const CliCommand print_record_command(
    "print-record", "print-record KAYIT.json [--printer YAZICI]  bir kaydı etkin tasarımla yazdırır", print_record);

}  // namespace
