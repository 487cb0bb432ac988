/*
 * Builds the settings dialog's printer and address lists, each as names together with an error
 * text.
 */
#include "ui/system_choices.h"

#include "core/upload/network_address.h"
#include "core/printing/label_printer.h"
#include "platform/spooler.h"

#include <algorithm>
#include <string>
#include <vector>

ChoiceList read_printer_choices() {
    ChoiceList result;
    if (platform::printing_available()) {
        std::string error;
        std::vector<std::string> installed = platform::local_printers(&error);
        result.error = QString::fromStdString(error);
        std::sort(installed.begin(), installed.end());  // UTF-8 byte order is character code order
        for (const std::string& name : installed) result.names.append(QString::fromStdString(name));
    }
    // An installed printer with the virtual printer's name is dropped, so that entry appears once;
    // without printing support it is the only one.
    result.names.removeAll(LabelPrinter::VIRTUAL_PRINTER);
    result.names.prepend(LabelPrinter::VIRTUAL_PRINTER);
    return result;
}

ChoiceList read_address_choices() { return {get_all_local_ips(), QString()}; }
