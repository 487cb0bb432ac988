// orvella-cli extract / validate: the PDF parser from the command line.
#include "cli/command.h"
#include "core/pdf/pdf_parser.h"
#include "utils/json.h"

namespace {

// Records as indented JSON in key order (non-ASCII unescaped), or null when
// the file does not exist or cannot be read.
int run_extract(const QStringList& args) {
    if (args.size() != 1) {
        cli_err(QStringLiteral("Kullanım: orvella-cli extract DOSYA.pdf"));
        return 2;
    }
    PDFParser parser;
    const std::optional<LabelRecords> records = parser.extract_data(args.first());
    Json out = nullptr;
    if (records) {
        out = Json::array();
        for (const LabelRecord& r : *records) out.push_back(r);
    }
    cli_out_bytes(QByteArray::fromStdString(json_io::dump_pretty(out, 4) + "\n"));
    return 0;
}

// [accepted, "reason"] on one line.
int run_validate(const QStringList& args) {
    if (args.size() != 1) {
        cli_err(QStringLiteral("Kullanım: orvella-cli validate DOSYA.pdf"));
        return 2;
    }
    PDFParser parser;
    const auto [accepted, reason] = parser.validate_rules(args.first());
    const std::string line = std::string("[") + (accepted ? "true" : "false") + ", " +
                             json_io::dump_pretty(Json(reason.toStdString()), -1) + "]\n";
    cli_out_bytes(QByteArray::fromStdString(line));
    return 0;
}

const CliCommand extract_command("extract", "extract DOSYA.pdf      sayfa kayıtlarını JSON olarak yazar", run_extract);
const CliCommand validate_command("validate", "validate DOSYA.pdf     [kabul, \"neden\"] yazar", run_validate);

}  // namespace
