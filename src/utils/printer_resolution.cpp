/*
 * Turns a settings value into a printer resolution: each accepted JSON kind is reduced to one
 * integer, which then passes a single range check, and configured() turns a refusal into an
 * exception.
 */
#include "utils/printer_resolution.h"

#include "utils/config.h"

#include <QString>

#include <cmath>
#include <stdexcept>

namespace printer_resolution {

std::optional<int> parse(const Json& value, int fallback, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<int> {
        if (error) *error = why;
        return std::nullopt;
    };
    long long dpi = fallback;
    if (value.is_null()) {
        dpi = fallback;
    } else if (value.is_number_integer()) {
        // An unsigned value above the signed range would wrap negative, so large ones become
        // 1000000000, which the range check still refuses.
        dpi = value.is_number_unsigned() && value.get<unsigned long long>() > 1000000000ULL
                  ? 1000000000LL
                  : value.get<long long>();
    } else if (value.is_number()) {
        const double v = value.get<double>();
        if (!std::isfinite(v)) return refuse("yazici_dpi is not a number");
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined; 300.9 gives 300, while 0.9 gives 0 and is refused below.
        dpi = static_cast<long long>(std::trunc(std::fmax(-1e9, std::fmin(v, 1e9))));
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        bool ok = false;
        dpi = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
        if (!ok) return refuse("yazici_dpi is not an integer: '" + text + "'");
    } else {
        return refuse("yazici_dpi is not an integer: " + value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // The fallback is checked here too, so a null value with a fallback of 0 is refused.
    if (dpi < 1 || dpi > MAX_DPI)
        return refuse("invalid printer resolution " + std::to_string(dpi) + " (1.." + std::to_string(MAX_DPI) +
                      " dpi)");
    return static_cast<int>(dpi);
}

int configured(const ConfigManager* config, int fallback) {
    // Without a store the fallback is returned unchecked.
    if (!config) return fallback;
    std::string error;
    const std::optional<int> dpi = parse(config->get(Settings::printer_dpi), fallback, &error);
    if (!dpi) throw std::runtime_error(error);
    return *dpi;
}

}  // namespace printer_resolution
