// orvella-cli config get KEY | config set KEY VALUE: scripted access to the
// settings through the same store the program uses.
#include "cli/command.h"
#include "utils/config.h"
#include "utils/console_log.h"
#include "utils/logger.h"

namespace {

QString kind_name(const Json& v) {
    if (v.is_string()) return QStringLiteral("metin");
    if (v.is_boolean()) return QStringLiteral("true/false");
    if (v.is_number_integer()) return QStringLiteral("tamsayı");
    if (v.is_number_float()) return QStringLiteral("ondalıklı sayı");
    return QStringLiteral("JSON");
}

// Reading never writes: not even a damaged config.json is replaced here.
int config_get(const QString& key) {
    log_to_console_only();
    ConfigManager config(ConfigManager::Access::ReadOnly);
    const std::string k = key.toStdString();
    if (!config.contains(k)) {
        cli_err(QStringLiteral("Hata: '%1' adında bir ayar yok.").arg(key));
        return 1;
    }
    const Json value = config.get(k);
    if (value.is_null() && !config.stored_value(k).is_null()) {
        cli_err(QStringLiteral("Hata: '%1' ayarının şifresi çözülemedi.").arg(key));
        return 1;
    }
    if (value.is_string())
        cli_out(QString::fromStdString(value.get<std::string>()) + "\n");
    else
        cli_out(QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n");
    return 0;
}

// VALUE is JSON when it parses, else text. For keys with a default, a value that
// the load-time type check would throw away is adapted or refused here instead:
// text keys take VALUE as written (8080 -> "8080"), real keys take integers as
// reals (50 -> 50.0).
int config_set(const QString& key, const QString& raw) {
    Json value;
    if (!json_io::parse(raw.toUtf8(), &value)) value = raw.toStdString();
    const std::string k = key.toStdString();
    const Json& defaults = ConfigManager::DEFAULT_CONFIG();
    if (auto it = defaults.find(k); it != defaults.end()) {
        if (it->is_string() && !value.is_string()) value = raw.toStdString();
        if (it->is_number_float() && value.is_number_integer()) value = value.get<double>();
        if (!ConfigManager::type_matches(value, *it)) {
            cli_err(QStringLiteral("Hata: '%1' için %2 bekleniyor.").arg(key, kind_name(*it)));
            return 1;
        }
        if (!ConfigManager::value_fits(k, value)) {
            const auto range = *ConfigManager::numeric_range(k);
            auto text = [&](double v) {
                return it->is_number_float() ? QString::number(v, 'f', 1) : QString::number(v, 'f', 0);
            };
            cli_err(QStringLiteral("Hata: '%1' için %2 ile %3 arasında bir %4 bekleniyor.")
                        .arg(key, text(range.first), text(range.second), kind_name(*it)));
            return 1;
        }
    }
    // The store re-reads config.json under the lock between processes and
    // writes it back with this one key changed.
    ConfigManager config;
    config.set(k, value);
    if (!config.last_save_ok()) {
        cli_err(QStringLiteral("Hata: ayarlar kaydedilemedi (%1).").arg(config.config_path()));
        return 1;
    }
    return 0;
}

int run_config(const QStringList& args) {
    if (args.size() == 2 && args[0] == QLatin1String("get")) return config_get(args[1]);
    // As in the program: the log is set up (and makes its one write of config.json)
    // before the store exists.
    get_logger();
    if (args.size() == 3 && args[0] == QLatin1String("set")) return config_set(args[1], args[2]);
    cli_err(QStringLiteral("Kullanım: orvella-cli config get ANAHTAR | config set ANAHTAR DEĞER"));
    return 2;
}

const CliCommand command("config", "config get ANAHTAR | config set ANAHTAR DEĞER", run_config);

}  // namespace
