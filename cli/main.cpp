#include "cli/command.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {
std::map<std::string, CliCommand*>& registry() {
    static std::map<std::string, CliCommand*> commands;
    return commands;
}

void print_usage(FILE* to) {
    std::string text = "Kullanım: orvella-cli <komut> [seçenekler]\n\nKomutlar:\n";
    for (const auto& [name, cmd] : registry()) text += std::string("  ") + cmd->usage + "\n";
    text += "  --version\n";
    std::fputs(text.c_str(), to);
}
// Commands that draw labels (text on raster pictures and PDFs) need the font
// database of a GUI application; the offscreen platform needs no display.
// The others start a plain core application: a printer-language render is
// text and should not pay for loading the platform plugin and fonts.
bool command_draws(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string command = argv[1];
    if (command == "print-record" || command == "print" || command == "serve") return true;
    if (command != "render") return false;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tech") == 0) return std::strcmp(argv[i + 1], "normal") == 0;
    return true;  // no technology given: the command explains its usage, drawing or not
}

}  // namespace

CliCommand::CliCommand(const char* n, const char* u, Handler h) : name(n), usage(u), run(std::move(h)) {
    registry()[name] = this;
}

const std::map<std::string, CliCommand*>& CliCommand::all() { return registry(); }

void cli_out(const QString& text) { cli_out_bytes(text.toUtf8()); }

void cli_out_bytes(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void cli_err(const QString& text) {
    const QByteArray bytes = (text + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int main(int argc, char** argv) {
    // Standard output carries each command's result (JSON, label bytes, values);
    // the log's console records go to standard error so they never mix with it.
    AppLogger::set_console_to_stderr(true);
    const bool draws = command_draws(argc, argv);
    if (draws) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        draws ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("Orvella"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrav Teknoloji"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        print_usage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == "--version") {
        cli_out(QString::fromLatin1(VERSION) + "\n");
        return 0;
    }
    const auto it = registry().find(args.first().toStdString());
    if (it == registry().end()) {
        cli_err(QStringLiteral("Bilinmeyen komut: %1").arg(args.first()));
        print_usage(stderr);
        return 2;
    }
    return it->second->run(args.mid(1));
}
