#pragma once

#include <QString>
#include <QStringList>

#include "utils/json.h"

class ConfigManager;

// Finds what would keep a design from printing as drawn, before it is saved:
// the configured printer engine is run on it with sample values, and every
// element is checked against the label's edges and, for a barcode, the
// label's width at the configured resolution. The texts are shown to the user.
namespace design_check {

// The warnings for a design (empty when it prints as drawn).
QStringList check(const Json& design, ConfigManager* config);

// The warnings for a profile text: a JSON design that does not parse gives
// one warning with the parser's reason; a legacy text gives none.
QStringList check_text(const QString& profile_text, ConfigManager* config);

// Why a design text is refused for its size ("" when it is not): more
// elements than a label design may have. Such a design is neither drawn,
// printed nor saved.
QString size_problem(const QString& profile_text);

// Why a profile text that looks like JSON cannot be read ("" when it can, or
// when it is a legacy text, which prints the fixed fallback design).
QString parse_problem(const QString& profile_text);

// The record the check renders with: the designer's sample values under
// every key a page record has.
Json sample_record();

}  // namespace design_check
