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

namespace {

Json text_value(const QString& text) { return Json(text.toStdString()); }

}  // namespace

bool SettingsDialog::write_values_to_store() {
    namespace sv = settings_values;
    constexpr bool kNoSync = false;  // one save at the end
    auto put = [this](const char* key, Json value) { config_->set(key, std::move(value), kNoSync); };

    put("izlenen_klasor", text_value(folder_input_->text()));
    put("yazici_adi", text_value(printer_combo_->currentText()));
    put("yazici_teknolojisi", text_value(sv::technology_values().value(technology_combo_->currentIndex(),
                                                                        QStringLiteral("normal"))));
    put("etiket_genislik_mm", spin_width_->value());  // already rounded to the one decimal shown
    put("etiket_yukseklik_mm", spin_height_->value());

    const Json dpi_before = config_->stored_value("yazici_dpi");
    const Json dpi_after = text_value(sv::dpi_from_caption(dpi_combo_->currentText()));
    put("yazici_dpi", dpi_after);

    put("yazici_koyuluk", spin_darkness_->value());
    put("yazici_hizi", spin_speed_->value());
    put("yazici_yonlendirme", text_value(sv::orientation_values().value(orientation_combo_->currentIndex(),
                                                                         QStringLiteral("auto"))));
    put("onizleme_otomatik_sigdir", chk_preview_fit_->isChecked());
    put("turkce_karakter_donusumu", chk_turkish_->isChecked());
    put("otomatik_yazdir", chk_auto_print_->isChecked());
    put("tekli_calisma_modu_aktif", chk_standalone_->isChecked());
    put("zorunlu_pdf_kapatma", chk_force_close_->isChecked());
    put("standalone_izlenen_klasor", text_value(standalone_folder_input_->text()));
    if (profile_combo_->count() > 0) put("aktif_tasarim_profili", text_value(profile_combo_->currentText()));

    if (radio_all_->isChecked()) {
        put("yazdirma_sayfalari_modu", "all");
    } else if (radio_range_->isChecked()) {
        put("yazdirma_sayfalari_modu", "range");
        put("yazdirma_sayfa_araligi", text_value(page_range_input_->text()));
    } else {
        put("yazdirma_sayfalari_modu", "first");  // the stored range stays for a later return to "range"
    }

    put("yazdirilanlari_sil_dakika", sv::minutes_from_text(minutes_input_->text()));
    put("yazdirilanlari_sil_aktif", chk_delete_after_->isChecked());
    put("yazdirilmayanlari_ertesi_gun_sil", chk_next_day_->isChecked());
    put("http_sunucu_aktif", chk_http_->isChecked());
    put("http_sunucu_port", sv::port_from_text(port_input_->text()));
    put("http_sunucu_kullanici_adi", text_value(user_input_->text()));
    put("http_sunucu_sifre", text_value(password_input_->text()));  // the store encrypts; blank -> default
    put("http_sunucu_ip_adresi", text_value(ip_combo_->currentText()));
    put("http_sunucu_tls", chk_tls_->isChecked());
    put("sistem_tepsisine_kucult", chk_tray_->isChecked());
    put("acilista_guncelleme_denetle", chk_update_check_->isChecked());

    const bool autostart = chk_autostart_->isChecked();
    put("windows_baslangista_calistir", autostart);
    if (autostart_writer_)
        autostart_writer_(autostart);  // its own failures are logged where the entry is written
    else
        log_warning(QStringLiteral("[App] Başlangıçta çalıştırma kaydı uygulanmadı: kayıt işlevi bağlı değil"));

    return dpi_before != dpi_after;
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
