// INTERIM: in-memory only, replaced by the full store (disk, backups, migration, Fernet).
#include "utils/config.h"

#include "platform/data_dir.h"

#include <QDir>

QString base_data_dir() { return QString::fromStdString(platform::data_directory()); }

QString encrypt_password(const QString& text) { return text; }
std::optional<QString> decrypt_password(const QString& text) { return text; }

const Json& ConfigManager::DEFAULT_CONFIG() {
    static const Json defaults = [] {
        Json d = Json::object();
        d["_schema_version"] = 2;
        d["aktif_tasarim_profili"] = "VARSAYILAN";
        d["istatistik_yazdirilan_is"] = 0;
        d["istatistik_yazdirilan_etiket"] = 0;
        d["istatistik_silinen_dosya"] = 0;
        d["istatistik_hatali_baski"] = 0;
        d["son_tepsi_bildirim_zamani"] = 0.0;
        d["izlenen_klasor"] = (base_data_dir() + "/PAYLASIM").toStdString();
        d["standalone_izlenen_klasor"] = "C:/ZADUVO/Source/Temp";
        d["yazici_adi"] = "Sanal PDF Yazıcı (Test)";
        d["yazici_teknolojisi"] = "normal";
        d["etiket_genislik_mm"] = 45.0;
        d["etiket_yukseklik_mm"] = 25.0;
        d["yazici_dpi"] = "203";
        d["yazici_koyuluk"] = 180;
        d["yazici_hizi"] = 2;
        d["yazici_yonlendirme"] = "portrait";
        d["onizleme_otomatik_sigdir"] = true;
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
        d["http_sunucu_sifre"] = "739204";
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
        return d;
    }();
    return defaults;
}

const std::string& ConfigManager::DEFAULT_DESIGN_CONTENT() {
    static const std::string content = "{}";
    return content;
}

ConfigManager::ConfigManager() {
    data_dir_ = base_data_dir();
    printed_labels_path_ = QString::fromStdString(platform::documents_directory()) + "/printed_labels";
    config_ = DEFAULT_CONFIG();
    history_ = Json::array();
}
ConfigManager::~ConfigManager() = default;

Json ConfigManager::get(const std::string& key, const Json& fallback) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = config_.find(key);
    return it == config_.end() ? fallback : *it;
}
QString ConfigManager::get_text(const std::string& key, const QString& fallback) const {
    Json v = get(key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : fallback;
}
bool ConfigManager::get_bool(const std::string& key, bool fallback) const {
    Json v = get(key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}
long long ConfigManager::get_int(const std::string& key, long long fallback) const {
    Json v = get(key);
    return v.is_number_integer() ? v.get<long long>() : fallback;
}
double ConfigManager::get_number(const std::string& key, double fallback) const {
    Json v = get(key);
    return v.is_number() ? v.get<double>() : fallback;
}
void ConfigManager::set(const std::string& key, Json value, bool) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    config_[key] = std::move(value);
}
Json ConfigManager::stored_value(const std::string& key, const Json& fallback) const { return get(key, fallback); }
Json ConfigManager::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return config_;
}
void ConfigManager::reload_config() {}
Json ConfigManager::load_config() { return DEFAULT_CONFIG(); }
void ConfigManager::save_config() {}
Json ConfigManager::load_history() { return Json::array(); }
void ConfigManager::save_history() {}
std::vector<DesignProfile> ConfigManager::get_profiles() { return {}; }
bool ConfigManager::save_profile_file(const QString&, const QString&) { return false; }
bool ConfigManager::delete_profile_file(const QString&) { return false; }
std::pair<bool, QString> ConfigManager::rename_profile_file(const QString&, const QString&) { return {false, {}}; }
void ConfigManager::add_processed_file(const QString&, const Json&) {}
bool ConfigManager::is_processed(const QString&) const { return false; }
std::optional<Json> ConfigManager::get_processed_metadata(const QString&) const { return std::nullopt; }
void ConfigManager::clear_processed_files() {}
