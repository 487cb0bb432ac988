// The settings' defaults in config.json's key order, their ranges and type
// rules, and the default label design.
#include "utils/config.h"
#include "utils/config_files.h"

#include "platform/file_names.h"

#include <QDir>

#include <cmath>
#include <map>
#include <mutex>

using namespace config_files;

const Json& ConfigManager::DEFAULT_CONFIG() {
    // The watched folder's default lies in the data directory, which tests move
    // around; one table per data directory keeps returned references valid.
    static std::mutex m;
    static std::map<QString, std::unique_ptr<Json>> tables;
    std::lock_guard<std::mutex> lock(m);
    const QString dir = base_data_dir();
    auto& slot = tables[dir];
    if (slot) return *slot;
    Json d = Json::object();
    d["_schema_version"] = CONFIG_SCHEMA_VERSION;
    d["aktif_tasarim_profili"] = "VARSAYILAN";
    d["istatistik_yazdirilan_is"] = 0;
    d["istatistik_yazdirilan_etiket"] = 0;
    d["istatistik_silinen_dosya"] = 0;
    d["istatistik_hatali_baski"] = 0;
    d["son_tepsi_bildirim_zamani"] = 0.0;
    d["izlenen_klasor"] = platform::default_watched_folder();
    d["standalone_izlenen_klasor"] = platform::default_standalone_source_folder();
    d["yazici_adi"] = "Sanal PDF Yazıcı (Test)";
    d["yazici_teknolojisi"] = "normal";
    d["etiket_genislik_mm"] = 45.0;
    d["etiket_yukseklik_mm"] = 25.0;
    d["yazici_dpi"] = "203";
    d["yazici_koyuluk"] = 180;
    d["yazici_hizi"] = 2;
    d["yazici_yonlendirme"] = "portrait";
    d["onizleme_otomatik_sigdir"] = true;
    d["onizleme_paneli_gorunur"] = true;
    d["yazici_is_takip_saniye"] = 60;
    d["otomatik_yazdir"] = false;
    d["tekli_calisma_modu_aktif"] = false;
    d["turkce_karakter_donusumu"] = true;
    d["yazdirma_sayfalari_modu"] = "first";
    d["yazdirma_sayfa_araligi"] = "";
    d["yazdirilanlari_sil_dakika"] = 90;
    d["yazdirilanlari_sil_aktif"] = false;
    d["yazdirilmayanlari_ertesi_gun_sil"] = true;
    d["http_sunucu_aktif"] = true;
    d["http_sunucu_port"] = 8080;
    d["http_sunucu_kullanici_adi"] = "admin";
    d["http_sunucu_sifre"] = DEFAULT_PASSWORD;
    d["http_sunucu_ip_adresi"] = "Otomatik (Tavsiye Edilen)";
    d["sistem_tepsisine_kucult"] = true;
    d["windows_baslangista_calistir"] = true;
    d["pencere_geometri"] = "";
    d["pencere_durumu"] = "normal";
    d["son_temizlik_tarihi"] = "";
    d["istatistik_son_gun_tarihi"] = "";
    d["acilista_guncelleme_denetle"] = true;
    d["guncelleme_erteleyis_tarihi"] = "";
    d["log_saklama_gun_sayisi"] = 3;
    d["ilk_log_tarihi"] = "";
    d["zorunlu_pdf_kapatma"] = true;
    slot = std::make_unique<Json>(std::move(d));
    return *slot;
}

const std::string& ConfigManager::DEFAULT_DESIGN_CONTENT() {
    // Written out literally: this exact text (2-space indent, 0.0 reals, integer
    // widths) is what earlier versions put into VARSAYILAN.json.
    static const std::string content = R"({
  "width_mm": 45,
  "height_mm": 25,
  "elements": [
    {
      "type": "text",
      "x": 0.0,
      "y": 0.8,
      "value": "{ad_soyad}",
      "font_size_mm": 2.5,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 3.8,
      "value": "{tarih}",
      "font_size_mm": 1.8,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "barcode",
      "x": 0.0,
      "y": 6.1,
      "value": "{barkod}",
      "height_mm": 10.0,
      "module_width": 2.0,
      "align": "center",
      "width_mm": 45,
      "show_text": true,
      "hri_font_size_mm": 2.5
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 18.8,
      "value": "{lab_adi}",
      "font_size_mm": 2.0,
      "align": "center",
      "width_mm": 45
    },
    {
      "type": "text",
      "x": 0.0,
      "y": 21.5,
      "value": "{dr_adi}",
      "font_size_mm": 2.0,
      "align": "center",
      "width_mm": 45
    }
  ]
})";
    return content;
}

std::optional<std::pair<double, double>> ConfigManager::numeric_range(const std::string& key) {
    // What each setting can mean: counters and the tray time are never negative
    // (the time at most the year 9999), sizes, darkness and speed are the ranges
    // the settings offer, a port is a TCP port, minutes reach a year, log
    // retention ten years. Zero or fewer deletion minutes turn the timed deletion
    // off: such a value is kept as typed, never replaced by the (active) default.
    struct Range {
        const char* key;
        double min;
        double max;
    };
    static const Range ranges[] = {
        {"istatistik_yazdirilan_is", 0, 2147483647.0},
        {"istatistik_yazdirilan_etiket", 0, 2147483647.0},
        {"istatistik_silinen_dosya", 0, 2147483647.0},
        {"istatistik_hatali_baski", 0, 2147483647.0},
        {"son_tepsi_bildirim_zamani", 0, 253402300799.0},
        {"etiket_genislik_mm", 10.0, 300.0},
        {"etiket_yukseklik_mm", 10.0, 300.0},
        {"yazici_koyuluk", 0, 255},
        {"yazici_hizi", 1, 12},
        {"yazdirilanlari_sil_dakika", -2147483648.0, 525600},
        {"http_sunucu_port", 1, 65535},
        {"yazici_is_takip_saniye", 0, 3600},
        {"log_saklama_gun_sayisi", 0, 3650},
    };
    for (const Range& r : ranges)
        if (key == r.key) return std::make_pair(r.min, r.max);
    return std::nullopt;
}

bool ConfigManager::value_fits(const std::string& key, const Json& value) {
    const Json& defaults = DEFAULT_CONFIG();
    const auto it = defaults.find(key);
    if (it == defaults.end()) return true;
    if (!type_matches(value, *it)) return false;
    const auto range = numeric_range(key);
    if (!range) return true;
    double number = 0;
    if (value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (value.is_number_unsigned())
        number = static_cast<double>(value.get<unsigned long long>());
    else if (value.is_number_integer())
        number = static_cast<double>(value.get<long long>());
    else
        number = value.get<double>();
    return std::isfinite(number) && number >= range->first && number <= range->second;
}

bool ConfigManager::type_matches(const Json& value, const Json& default_value) {
    if (value.is_null()) return false;
    if (default_value.is_string()) return value.is_string();
    if (default_value.is_boolean()) return value.is_boolean();
    if (default_value.is_number_integer()) return value.is_number_integer() || value.is_boolean();
    if (default_value.is_number_float()) return value.is_number_float();
    return value.type() == default_value.type();
}
