#pragma once

#include <QStringList>

#include <functional>
#include <map>
#include <string>

// A sub-command of orvella-cli. Each command lives in its own cli/cmd_*.cpp and
// registers itself with a static CliCommand object; main() dispatches by name.
struct CliCommand {
    using Handler = std::function<int(const QStringList& args)>;

    CliCommand(const char* name, const char* usage, Handler handler);

    static const std::map<std::string, CliCommand*>& all();

    const char* name;
    const char* usage;  // one or more lines shown by "orvella-cli --help"
    Handler run;
};

// Output helpers: UTF-8 on standard output / standard error.
void cli_out(const QString& text);       // no line end added
void cli_out_bytes(const QByteArray& bytes);
void cli_err(const QString& text);       // a line end is added
