#pragma once

#include "utils/json.h"

#include <QString>
#include <optional>
#include <string>
#include <utility>

// Every setting the program keeps in config.json, in the order a first start
// writes them into the file. A row: the name code reads it by, its key in
// config.json, the C++ type it is read as, its default, the values it may hold,
// and whether a first start writes it (`when_set` keys appear once someone sets
// them). The defaults and limits are only evaluated in settings.cpp.
//
// A row added here is a setting everywhere: the defaults, the load-time check,
// the typed readers and writers of ConfigManager.
#define ORVELLA_SETTINGS(S)                                                                                           \
    S(schema_version, "_schema_version", long long, SCHEMA_VERSION, any_value, written)                               \
    S(active_design_profile, "aktif_tasarim_profili", QString, "VARSAYILAN", any_value, written)                      \
    S(printed_jobs_today, "istatistik_yazdirilan_is", long long, 0, between(0, 2147483647.0), written)                \
    S(printed_labels_today, "istatistik_yazdirilan_etiket", long long, 0, between(0, 2147483647.0), written)          \
    S(deleted_files_today, "istatistik_silinen_dosya", long long, 0, between(0, 2147483647.0), written)               \
    S(failed_prints_today, "istatistik_hatali_baski", long long, 0, between(0, 2147483647.0), written)                \
    /* seconds since the epoch, at most the year 9999 */                                                              \
    S(last_tray_notice_time, "son_tepsi_bildirim_zamani", double, 0.0, between(0, 253402300799.0), written)           \
    S(watched_folder, "izlenen_klasor", QString, platform::default_watched_folder(), any_value, written)              \
    S(standalone_folder, "standalone_izlenen_klasor", QString, platform::default_standalone_source_folder(),          \
      any_value, written)                                                                                             \
    S(printer_name, "yazici_adi", QString, "Sanal PDF Yazıcı (Test)", any_value, written)                             \
    S(printer_technology, "yazici_teknolojisi", QString, "normal", any_value, written)                                 \
    S(label_width_mm, "etiket_genislik_mm", double, 45.0, between(10.0, 300.0), written)                              \
    S(label_height_mm, "etiket_yukseklik_mm", double, 25.0, between(10.0, 300.0), written)                            \
    /* text for the settings' list; printer_resolution reads it as a number */                                        \
    S(printer_dpi, "yazici_dpi", QString, "203", any_value, written)                                                  \
    S(printer_darkness, "yazici_koyuluk", long long, 180, between(0, 255), written)                                   \
    S(printer_speed, "yazici_hizi", long long, 2, between(1, 12), written)                                            \
    S(printer_orientation, "yazici_yonlendirme", QString, "portrait", any_value, written)                             \
    S(preview_fit, "onizleme_otomatik_sigdir", bool, true, any_value, written)                                        \
    S(preview_panel_visible, "onizleme_paneli_gorunur", bool, true, any_value, written)                               \
    S(job_follow_seconds, "yazici_is_takip_saniye", long long, 60, between(0, 3600), written)                         \
    S(auto_print, "otomatik_yazdir", bool, false, any_value, written)                                                 \
    S(standalone_mode, "tekli_calisma_modu_aktif", bool, false, any_value, written)                                   \
    S(fold_turkish, "turkce_karakter_donusumu", bool, true, any_value, written)                                       \
    S(page_mode, "yazdirma_sayfalari_modu", QString, "first", any_value, written)                                     \
    S(page_range, "yazdirma_sayfa_araligi", QString, "", any_value, written)                                          \
    /* zero or fewer minutes turn the timed deletion off and stay as typed */                                         \
    S(delete_after_minutes, "yazdirilanlari_sil_dakika", long long, 90, between(-2147483648.0, 525600), written)      \
    S(delete_after_enabled, "yazdirilanlari_sil_aktif", bool, false, any_value, written)                              \
    S(clear_next_day, "yazdirilmayanlari_ertesi_gun_sil", bool, true, any_value, written)                             \
    S(server_enabled, "http_sunucu_aktif", bool, true, any_value, written)                                            \
    S(server_port, "http_sunucu_port", long long, 8080, between(1, 65535), written)                                   \
    S(server_user, "http_sunucu_kullanici_adi", QString, "admin", any_value, written)                                 \
    /* stored as an "enc:" token; read back in clear. No default: a new config.json gets a fresh random one */     \
    S(server_password, "http_sunucu_sifre", QString, "", any_value, written)                                          \
    S(server_address, "http_sunucu_ip_adresi", QString, "Otomatik (Tavsiye Edilen)", any_value, written)              \
    S(minimize_to_tray, "sistem_tepsisine_kucult", bool, true, any_value, written)                                    \
    S(run_at_login, "windows_baslangista_calistir", bool, true, any_value, written)                                   \
    S(window_geometry, "pencere_geometri", QString, "", any_value, written)                                           \
    S(window_state, "pencere_durumu", QString, "normal", any_value, written)                                          \
    S(last_cleanup_day, "son_temizlik_tarihi", QString, "", any_value, written)                                       \
    S(statistics_day, "istatistik_son_gun_tarihi", QString, "", any_value, written)                                   \
    S(check_updates_at_start, "acilista_guncelleme_denetle", bool, true, any_value, written)                          \
    S(update_postponed_until, "guncelleme_erteleyis_tarihi", QString, "", any_value, written)                         \
    S(log_retention_days, "log_saklama_gun_sayisi", long long, 3, between(0, 3650), written)                          \
    S(first_log_date, "ilk_log_tarihi", QString, "", any_value, written)                                              \
    S(force_close_pdf, "zorunlu_pdf_kapatma", bool, true, any_value, written)                                         \
    /* on: the upload port speaks HTTPS only, with the server's own certificate */                                    \
    S(server_tls, "http_sunucu_tls", bool, false, any_value, when_set)                                                \
    /* the file table's column widths and sort order (QHeaderView::saveState, hex) */                                 \
    S(table_header_state, "tablo_baslik_durumu", QString, "", any_value, when_set)                                    \
    /* on: the watched folder is a stand-in for lost settings; nothing is watched until it is set */                  \
    S(watched_folder_unconfirmed, "izlenen_klasor_dogrulanmadi", bool, false, any_value, when_set)

// The row of a setting in the table above.
enum class SettingId : int {
#define ORVELLA_SETTING_ID(name, ...) name,
    ORVELLA_SETTINGS(ORVELLA_SETTING_ID)
#undef ORVELLA_SETTING_ID
};

// A setting with the type it is read as: ConfigManager::value() gives a T, and
// set_value() takes one.
template <typename T>
struct SettingKey {
    SettingId id;
    // Its key in config.json.
    const std::string& name() const;
};

// The table as code reads it: Settings::printer_dpi is the key of "yazici_dpi",
// and the functions answer what the table says of a row.
class Settings {
public:
    static constexpr int SCHEMA_VERSION = 2;
    // The upload password older versions gave every installation. It is
    // published with the program: a configuration that still holds it works,
    // with a warning; a new one never gets it.
    static constexpr const char* DEFAULT_PASSWORD = "739204";

#define ORVELLA_SETTING_KEY(name, key, type, ...) static constexpr SettingKey<type> name{SettingId::name};
    ORVELLA_SETTINGS(ORVELLA_SETTING_KEY)
#undef ORVELLA_SETTING_KEY

    static const std::string& key(SettingId id);
    // The row of a key of config.json; nullopt for keys the table does not hold.
    static std::optional<SettingId> find(const std::string& key);
    // The default as the file stores it (an integer stays an integer, a real a
    // real). The folders' defaults lie in the data directory of the moment.
    static Json default_value(SettingId id);
    // The range a numeric setting fits (inclusive); nullopt for the others.
    static std::optional<std::pair<double, double>> range(SettingId id);
    // Whether a first start writes the key into config.json.
    static bool written_at_first_start(SettingId id);
    static int count();

    Settings() = delete;
};

template <typename T>
const std::string& SettingKey<T>::name() const {
    return Settings::key(id);
}
