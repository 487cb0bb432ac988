// orvella-cli refusals: the files that stopped the PDF reader, as remembered
// in the data folder, listed or forgotten.
#include "cli/command.h"
#include "core/pdf/pdf_reader_refusals.h"

namespace {

const char* const USAGE = "Kullanım: orvella-cli refusals list | refusals clear [SHA256]";

// One line per refusal: hash, file name, time noted (UTC), cause; tab-separated.
int run_list() {
    for (const pdf_reader_refusals::Refusal& r : pdf_reader_refusals::list())
        cli_out(QStringLiteral("%1\t%2\t%3\t%4\n")
                    .arg(QString::fromLatin1(r.hash), r.name, r.noted.toString(Qt::ISODate), r.cause));
    return 0;
}

int run_clear(const QStringList& hashes) {
    if (hashes.isEmpty()) {
        const int cleared = pdf_reader_refusals::clear();
        if (cleared < 0) return 1;
        cli_out(QStringLiteral("%1 kayıt silindi\n").arg(cleared));
        return 0;
    }
    const QByteArray hash = hashes.first().trimmed().toLower().toLatin1();
    if (!pdf_reader_refusals::forget(hash)) {
        cli_err(QStringLiteral("Kayıt bulunamadı: %1").arg(hashes.first()));
        return 1;
    }
    cli_out(QStringLiteral("1 kayıt silindi\n"));
    return 0;
}

int run_refusals(const QStringList& args) {
    if (args.size() == 1 && args.first() == QLatin1String("list")) return run_list();
    if ((args.size() == 1 || args.size() == 2) && args.first() == QLatin1String("clear")) return run_clear(args.mid(1));
    cli_err(QString::fromUtf8(USAGE));
    return 2;
}

const CliCommand refusals_command(
    "refusals", "refusals list | clear [SHA256]  okuyucuyu durduran dosyaların kayıtlarını listeler / siler",
    run_refusals);

}  // namespace
