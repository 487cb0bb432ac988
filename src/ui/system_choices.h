#pragma once

#include "ui/list_loader.h"

// The lists of the settings dialog that come from the system. Both block for as
// long as the system takes to answer: read them through a ListLoader.

// The printer choice in the order the label printer offers it: the virtual
// printer first, then the installed printers by character code; `error` says why
// the spooler could not be asked.
ChoiceList read_printer_choices();

// The choices for the upload server's shown address (get_all_local_ips).
ChoiceList read_address_choices();
