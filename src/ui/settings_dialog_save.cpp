// Saving the settings dialog: every field back into the store (in memory), the
// autostart entry, one write of config.json, and the dialog's acceptance. Saving
// never refuses input: unusable port and minute texts become fixed fallbacks.
// Only a failed write keeps the dialog open.
#include "ui/settings_dialog.h"

#include "ui/settings_values.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

bool SettingsDialog::write_values_to_store() {
    namespace sv = settings_values;
    constexpr bool kNoSync = false;  // one save at the end
    auto put = [this](auto key, const auto& value) { config_->set_value(key, value, kNoSync); };

    put(Settings::watched_folder, folder_input_->text());
    put(Settings::printer_name, printer_combo_->currentText());
    put(Settings::printer_technology,
        sv::technology_values().value(technology_combo_->currentIndex(), QStringLiteral("normal")));
    put(Settings::label_width_mm, spin_width_->value());  // already rounded to the one decimal shown
    put(Settings::label_height_mm, spin_height_->value());

    const Json dpi_before = config_->stored_value(Settings::printer_dpi);
    const QString dpi_after = sv::dpi_from_caption(dpi_combo_->currentText());
    put(Settings::printer_dpi, dpi_after);

    put(Settings::printer_darkness, spin_darkness_->value());
    put(Settings::printer_speed, spin_speed_->value());
    put(Settings::printer_orientation,
        sv::orientation_values().value(orientation_combo_->currentIndex(), QStringLiteral("auto")));
    put(Settings::preview_fit, chk_preview_fit_->isChecked());
    put(Settings::fold_turkish, chk_turkish_->isChecked());
    put(Settings::auto_print, chk_auto_print_->isChecked());
    put(Settings::standalone_mode, chk_standalone_->isChecked());
    put(Settings::force_close_pdf, chk_force_close_->isChecked());
    put(Settings::standalone_folder, standalone_folder_input_->text());
    if (profile_combo_->count() > 0) put(Settings::active_design_profile, profile_combo_->currentText());

    if (radio_all_->isChecked()) {
        put(Settings::page_mode, "all");
    } else if (radio_range_->isChecked()) {
        put(Settings::page_mode, "range");
        put(Settings::page_range, page_range_input_->text());
    } else {
        put(Settings::page_mode, "first");  // the stored range stays for a later return to "range"
    }

    put(Settings::delete_after_minutes, sv::minutes_from_text(minutes_input_->text()));
    put(Settings::delete_after_enabled, chk_delete_after_->isChecked());
    put(Settings::clear_next_day, chk_next_day_->isChecked());
    put(Settings::server_enabled, chk_http_->isChecked());
    put(Settings::server_port, sv::port_from_text(port_input_->text()));
    put(Settings::server_user, user_input_->text());
    put(Settings::server_password, password_input_->text());  // the store encrypts; blank -> none (server stays off)
    put(Settings::server_address, ip_combo_->currentText());
    put(Settings::server_tls, chk_tls_->isChecked());
    put(Settings::minimize_to_tray, chk_tray_->isChecked());
    put(Settings::check_updates_at_start, chk_update_check_->isChecked());

    const bool autostart = chk_autostart_->isChecked();
    put(Settings::run_at_login, autostart);
    if (autostart_writer_)
        autostart_writer_(autostart);  // its own failures are logged where the entry is written
    else
        log_warning(QStringLiteral("[App] Başlangıçta çalıştırma kaydı uygulanmadı: kayıt işlevi bağlı değil"));

    return dpi_before != Json(dpi_after.toStdString());
}

void SettingsDialog::save_settings() {
    const bool dpi_was_changed = write_values_to_store();
    config_->save_config();
    if (!config_->last_save_ok()) {
        // The new values would live in memory only, and the opener's restart of the
        // upload server reloads the file and drops them without a word. Put memory
        // back in line with the disk and keep the dialog (and the edits) open.
        config_->reload_config();
        turkish_error(this, QStringLiteral("Ayarlar Kaydedilemedi"),
                      QStringLiteral("Ayarlar diske yazılamadı, değişiklikler uygulanmadı.\n\n"
                                     "Ayrıntılar günlük dosyasındadır (logs/app.log). Lütfen tekrar deneyin."));
        return;
    }
    if (dpi_was_changed) emit dpi_changed();
    accept();
}
