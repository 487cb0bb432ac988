#include "utils/config.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "platform/data_dir.h"
#include "platform/executable_path.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "utils/fernet.h"
#include "utils/logger.h"
#include "utils/lost_settings.h"

namespace {

std::mutex& lost_settings_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Data folder -> why its settings are defaults standing in for a damaged file.
QHash<QString, QString>& lost_settings_of() {
    static QHash<QString, QString> reasons;
    return reasons;
}

void note_lost_settings(const QString& data_dir, const QString& damage) {
    std::lock_guard<std::mutex> lock(lost_settings_mutex());
    QString& reason = lost_settings_of()[QDir::cleanPath(data_dir)];
    if (!reason.isEmpty()) return;
    reason = QStringLiteral("Ayarlar dosyası (config.json) bozuk ve okunabilir yedeği yok: %1").arg(damage);
    log_error(QStringLiteral("%1. Varsayılan ayarlar kullanılıyor; HTTP yükleme sunucusu varsayılan parolayla açılmaz, "
                             "kapalı tutuluyor.")
                  .arg(reason));
}


const char kPasswordKey[] = "http_sunucu_sifre";
const char kActiveProfileKey[] = "aktif_tasarim_profili";
const char kEncPrefix[] = "enc:";
const char kBackupPattern[] = "config_backup_*.json";

std::string utf8(const QString& s) {
    return s.toStdString();
}
QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

bool is_json_name(const QString& file_name) {
    return file_name.endsWith(QLatin1String(".json"),
                              platform::file_names_ignore_case() ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// Copies through a temporary file of a unique name beside the target, renamed
// over it in one step, so a backup or carried-over file is never half written.
// The modification time of the source is kept, as the backups' dates tell when
// a state was saved.
bool copy_keep_mtime(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = in.readAll();
    const QDateTime mtime = QFileInfo(source).lastModified();
    QSaveFile out(target);
    // Unbuffered: every failing write is seen here, never lost in a flush at commit.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(content) != content.size()) {
        out.cancelWriting();
        return false;
    }
    out.setFileTime(mtime, QFileDevice::FileModificationTime);
    return out.commit();
}

QStringList json_files_in(const QString& dir) {
    QStringList names;
    const auto entries = QDir(dir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries)
        if (is_json_name(fi.fileName())) names << fi.fileName();
    return names;
}

// Letters and digits of any script, space, '-' and '_'; then trimmed.
QString safe_profile_name(const QString& name) {
    QString out;
    for (char32_t cp : name.toUcs4()) {
        if (QChar::isLetterOrNumber(cp) || cp == U' ' || cp == U'-' || cp == U'_') out += QString::fromUcs4(&cp, 1);
    }
    return out.trimmed();
}

// ---- Encryption key ------------------------------------------------------------

std::mutex& key_mutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<std::string>& cached_key() {
    static std::unique_ptr<std::string> key;
    return key;
}

// Replaces a key file that holds no key, readable by its owner only.
bool replace_key_file(const QString& path, const std::string& key) {
    return json_io::write_file_atomic(path, QByteArray::fromStdString(key), nullptr, json_io::Access::OwnerOnly);
}

// Makes the key file where there is none. Processes starting together must all
// end up with one key, so the file is only ever created, never replaced: when
// another process made one first, its key is the one. Returns the key in the
// file, or "" on failure.
std::string create_key_file(const QString& path, const std::string& key) {
    if (json_io::create_file_atomic(path, QByteArray::fromStdString(key))) return key;
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly)) return {};
    const std::string theirs = existing.readAll().trimmed().toStdString();
    return Fernet::is_valid_key(theirs) ? theirs : std::string();
}

const std::string& encryption_key() {
    std::lock_guard<std::mutex> lock(key_mutex());
    auto& cached = cached_key();
    if (cached) return *cached;
    const QString path = base_data_dir() + QStringLiteral("/encryption.key");
    std::string key;
    QFile f(path);
    if (f.exists()) {
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray content = f.readAll().trimmed();
            if (content.size() > 10) {
                key = content.toStdString();
                if (!Fernet::is_valid_key(key)) {
                    // A damaged key file is left as it is: the passwords it protects
                    // may still be recovered from it by hand.
                    log_warning(QStringLiteral("encryption.key is not a valid key; using a key for this session only"));
                    key = Fernet::generate_key();
                }
            }
        } else {
            log_warning(QStringLiteral("encryption.key cannot be read: %1").arg(f.errorString()));
            key = Fernet::generate_key();
            cached = std::make_unique<std::string>(key);
            return *cached;
        }
    }
    if (key.empty()) {
        const std::string fresh = Fernet::generate_key();
        QDir().mkpath(base_data_dir());
        key = f.exists() ? (replace_key_file(path, fresh) ? fresh : std::string()) : create_key_file(path, fresh);
        if (key.empty()) {
            log_warning(QStringLiteral("encryption.key cannot be written; the key serves this session only"));
            key = fresh;
        }
    }
    cached = std::make_unique<std::string>(key);
    return *cached;
}

}  // namespace

QString base_data_dir() {
    return QString::fromStdString(platform::data_directory());
}

void reset_encryption_key_cache_for_tests() {
    std::lock_guard<std::mutex> lock(key_mutex());
    cached_key().reset();
}

QString encrypt_password(const QString& text) {
    if (text.isEmpty() || text.startsWith(QLatin1String(kEncPrefix))) return text;
    const std::string token = Fernet(encryption_key()).encrypt(utf8(text));
    if (token.empty()) {
        // Cannot happen with a valid key; keep the value rather than lose the password.
        log_error(QStringLiteral("Password encryption failed"));
        return text;
    }
    return QLatin1String(kEncPrefix) + qstr(token);
}

std::optional<QString> decrypt_password(const QString& text) {
    if (!text.startsWith(QLatin1String(kEncPrefix))) return text;
    const auto plain = Fernet(encryption_key()).decrypt(utf8(text.mid(4)));
    if (!plain) return std::nullopt;
    return QString::fromStdString(*plain);
}

QString expand_environment_references(const QString& text) {
    auto is_name_char = [](QChar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    QString out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == '%') {
            const int end = int(text.indexOf('%', i + 1));
            if (end < 0) {  // no closing '%': the rest stays as written
                out += text.mid(i);
                break;
            }
            const QString name = text.mid(i + 1, end - i - 1);
            if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
                out += qEnvironmentVariable(name.toLocal8Bit().constData());
            else
                out += text.mid(i, end - i + 1);  // "%%" and unset names stay as written
            i = end + 1;
            continue;
        }
        if (c == '$' && i + 1 < n) {
            if (text[i + 1] == '{') {
                const int end = int(text.indexOf('}', i + 2));
                if (end < 0) {
                    out += text.mid(i);
                    break;
                }
                const QString name = text.mid(i + 2, end - i - 2);
                if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
                    out += qEnvironmentVariable(name.toLocal8Bit().constData());
                else
                    out += text.mid(i, end - i + 1);
                i = end + 1;
                continue;
            }
            int j = i + 1;
            while (j < n && is_name_char(text[j])) ++j;
            const QString name = text.mid(i + 1, j - i - 1);
            if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
                out += qEnvironmentVariable(name.toLocal8Bit().constData());
                i = j;
                continue;
            }
            out += text.mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// ---- Defaults ---------------------------------------------------------------------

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

// ---- Test locations -------------------------------------------------------------

namespace {
std::mutex& locations_mutex() {
    static std::mutex m;
    return m;
}
ConfigManager::TestLocations& test_locations() {
    static ConfigManager::TestLocations locations;
    return locations;
}
QString executable_dir() {
    const std::string exe = platform::executable_path();
    return exe.empty() ? QString() : QFileInfo(QString::fromStdString(exe)).absolutePath();
}
}  // namespace

void ConfigManager::set_test_locations(const TestLocations& locations) {
    std::lock_guard<std::mutex> lock(locations_mutex());
    test_locations() = locations;
}

QString ConfigManager::bundle_defaults_dir() {
    {
        std::lock_guard<std::mutex> lock(locations_mutex());
        if (!test_locations().bundle_dir.isEmpty()) return test_locations().bundle_dir;
    }
    const QString dir = executable_dir();
    if (dir.isEmpty()) return QString();
    // Beside the executable (the Windows installation, a build tree); an installed
    // Linux package keeps them in share/orvella/defaults next to bin/ (and to
    // libexec/, one folder further up from the full command-line tool).
    const QString beside = dir + QStringLiteral("/defaults");
    if (QFileInfo(beside).isDir()) return beside;
    for (const char* shared : {"/../share/orvella/defaults", "/../../share/orvella/defaults"}) {
        const QString path = QDir::cleanPath(dir + QLatin1String(shared));
        if (QFileInfo(path).isDir()) return path;
    }
    return beside;
}

// ---- Construction ----------------------------------------------------------------

// ---- Lock between processes -----------------------------------------------------

ConfigFileLock::ConfigFileLock(const QString& data_dir, int timeout_ms)
    : lock_(std::make_unique<platform::FileLock>(QFile::encodeName(data_dir + QStringLiteral("/config.lock")).toStdString())) {
    std::string why;
    if (!lock_->lock(timeout_ms, &why)) error_ = QString::fromStdString(why);
}

ConfigFileLock::~ConfigFileLock() = default;

bool ConfigFileLock::locked() const { return lock_->locked(); }

// ---- Construction ----------------------------------------------------------------

void ConfigManager::configure_log(const QString& data_dir) {
    AppLogger& log = get_logger();
    if (log.retention_applied() || !log.writes_file()) return;
    int days = 3;
    const QString config_path = data_dir + QStringLiteral("/config.json");
    try {
        auto first_log_missing = [](const Json& doc) {
            const auto first = doc.find("ilk_log_tarihi");
            return first == doc.end() || first->is_null() || (first->is_string() && first->get<std::string>().empty());
        };
        Json doc;
        if (QFileInfo::exists(config_path) && json_io::read_file(config_path, &doc) && doc.is_object()) {
            const auto it = doc.find("log_saklama_gun_sayisi");
            // A value that is not a number, or one no retention can be, is treated like a missing key.
            const auto range = numeric_range("log_saklama_gun_sayisi");
            if (it != doc.end() && it->is_number() && range) {
                const double value = it->get<double>();
                if (value >= range->first && value <= range->second) days = static_cast<int>(value);
            }
            if (first_log_missing(doc)) {
                // Other processes may change config.json meanwhile: re-read it under
                // their lock and add only this one key.
                const ConfigFileLock lock(data_dir, 2000);
                if (lock.locked() && json_io::read_file(config_path, &doc) && doc.is_object() && first_log_missing(doc)) {
                    doc["ilk_log_tarihi"] =
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
                    json_io::write_json_atomic(config_path, doc, 4);
                }
            }
        }
    } catch (const std::exception&) {
        days = 3;
    }
    log.apply_retention(days);
}

ConfigManager::ConfigManager(Access access) : access_(access) {
    // The log learns its settings first, under the same lock between processes
    // that the saves below take. A read-only store changes no file, so it
    // leaves the archives and ilk_log_tarihi alone.
    if (access == Access::ReadWrite) configure_log(base_data_dir());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    data_dir_ = base_data_dir();
    config_path_ = data_dir_ + QStringLiteral("/config.json");
    backup_dir_ = data_dir_ + QStringLiteral("/backups");
    history_path_ = data_dir_ + QStringLiteral("/history.json");
    printed_labels_path_ = QString::fromStdString(platform::documents_directory()) + QStringLiteral("/printed_labels");
    config_ = DEFAULT_CONFIG();
    history_ = Json::array();

    if (access_ == Access::ReadOnly) {
        is_new_ = !QFile::exists(config_path_) && QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files).isEmpty();
        config_ = load_config();
        history_ = load_history();
        return;
    }

    QDir().mkpath(data_dir_);
    try {
        install_defaults_from_bundle();
    } catch (const std::exception& e) {
        log_warning(QStringLiteral("Installing defaults failed: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        migrate_files_to_appdata();
    } catch (const std::exception& e) {
        log_warning(QStringLiteral("Carrying over older files failed: %1").arg(QString::fromUtf8(e.what())));
    }
    QDir().mkpath(profiles_dir());
    QDir().mkpath(printed_labels_path_);

    is_new_ = !QFile::exists(config_path_) && QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files).isEmpty();

    config_ = load_config();
    history_ = load_history();
    perform_internal_migrations();

    const Json watched = stored_value("izlenen_klasor");
    if (watched.is_string() && !watched.get_ref<const std::string&>().empty()) {
        QString folder = qstr(watched.get<std::string>());
        // Expanded exactly as get() does, so the folder made is the one the watcher
        // will use (a literal "$HOME" folder would be of no use to anyone).
        if (folder.contains('%') || folder.contains('$')) folder = expand_environment_references(folder);
        QDir().mkpath(folder);  // a failure is harmless here: the watcher reports it
    }
}

ConfigManager::~ConfigManager() = default;

void ConfigManager::install_defaults_from_bundle() {
    const QString bundle = bundle_defaults_dir();
    const bool has_bundle = !bundle.isEmpty() && QFileInfo(bundle).isDir();

    if (has_bundle && QFileInfo(bundle + QStringLiteral("/config.json")).isFile() && !QFile::exists(config_path_))
        copy_keep_mtime(bundle + QStringLiteral("/config.json"), config_path_);

    if (json_files_in(profiles_dir()).isEmpty()) {
        QDir().mkpath(profiles_dir());
        const QString target = profiles_dir() + QStringLiteral("/VARSAYILAN.json");
        if (!QFile::exists(target))
            json_io::write_file_atomic(target, QByteArray::fromStdString(DEFAULT_DESIGN_CONTENT()));
    }

    const QString bundle_profiles = bundle + QStringLiteral("/profiles");
    if (has_bundle && QFileInfo(bundle_profiles).isDir()) {
        QDir().mkpath(profiles_dir());
        for (const QString& name : json_files_in(bundle_profiles)) {
            const QString target = profiles_dir() + '/' + name;
            if (!QFile::exists(target)) copy_keep_mtime(bundle_profiles + '/' + name, target);
        }
    }
}

void ConfigManager::migrate_files_to_appdata() {
    QStringList candidates;
    {
        std::lock_guard<std::mutex> lock(locations_mutex());
        const auto& t = test_locations();
        candidates << (t.legacy_dir.isEmpty() ? QString::fromStdString(platform::legacy_local_app_data())
                                              : t.legacy_dir);
        candidates << (t.executable_dir.isEmpty() ? executable_dir() : t.executable_dir);
    }
    const QString own = QFileInfo(data_dir_).canonicalFilePath();
    for (const QString& dir : candidates) {
        if (dir.isEmpty() || !QFileInfo(dir).isDir() || QFileInfo(dir).canonicalFilePath() == own) continue;
        for (const char* file : {"config.json", "history.json"}) {
            const QString source = dir + '/' + QLatin1String(file);
            const QString target = data_dir_ + '/' + QLatin1String(file);
            if (QFileInfo(source).isFile() && !QFile::exists(target)) copy_keep_mtime(source, target);
        }
    }

    // Very old versions kept the key in the working folder. Only a real key is
    // moved in, and the old copy is only deleted when it equals ours: the working
    // folder may belong to anything, and its files are not ours to destroy.
    const QString cwd_key = QDir::current().absoluteFilePath(QStringLiteral("encryption.key"));
    const QString own_key = data_dir_ + QStringLiteral("/encryption.key");
    if (!QFileInfo(cwd_key).isFile()) return;
    if (QFileInfo(cwd_key).canonicalFilePath() == QFileInfo(own_key).canonicalFilePath()) return;
    QFile old_file(cwd_key);
    if (!old_file.open(QIODevice::ReadOnly)) return;
    const QByteArray old_key = old_file.readAll().trimmed();
    old_file.close();
    if (!QFile::exists(own_key)) {
        if (!Fernet::is_valid_key(old_key.toStdString())) return;
        if (QFile::rename(cwd_key, own_key))
            QFile::setPermissions(own_key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return;
    }
    QFile own_file(own_key);
    if (own_file.open(QIODevice::ReadOnly) && own_file.readAll().trimmed() == old_key) QFile::remove(cwd_key);
}

void ConfigManager::perform_internal_migrations() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // 1. Designs once lived inside config.json.
    if (config_.contains("design_profiles")) {
        log_info(QStringLiteral("Migrating design_profiles from config to individual files..."));
        const Json designs = config_["design_profiles"];
        erase_in_memory("design_profiles");
        if (designs.is_object()) {
            for (const auto& [name, content] : designs.items()) {
                const QString text =
                    content.is_string() ? qstr(content.get<std::string>()) : qstr(json_io::dump_pretty(content, 2));
                save_profile_file(qstr(name), text);
            }
        }
        save_config();
    }
    // 2. A password still stored in clear is encrypted (also the default on a first start).
    const Json password = stored_value(kPasswordKey);
    if (password.is_string() && !password.get_ref<const std::string&>().empty() &&
        !QString::fromStdString(password.get<std::string>()).startsWith(QLatin1String(kEncPrefix)))
        set(kPasswordKey, password);
    // 3. The processing history once lived inside config.json.
    if (config_.contains("processed_files")) {
        const Json old = config_["processed_files"];
        erase_in_memory("processed_files");
        if (old.is_array()) {
            for (const Json& item : old) {
                Json entry;
                if (item.is_string())
                    entry = Json{{"filename", item}};
                else if (item.is_object() && item.contains("filename") && item["filename"].is_string())
                    entry = item;
                else
                    continue;
                const QString name = qstr(entry["filename"].get<std::string>());
                if (!is_processed(name)) history_.push_back(entry);
            }
        }
        save_history();
        save_config();
    }
}

// ---- Read and write ----------------------------------------------------------------

Json ConfigManager::get(const std::string& key, const Json& fallback) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = config_.find(key);
    Json value = it == config_.end() ? fallback : *it;
    if (value.is_string()) {
        QString text = qstr(value.get<std::string>());
        if (text.contains('%') || text.contains('$')) {
            text = expand_environment_references(text);
            value = utf8(text);
        }
        if (text.startsWith(QLatin1String(kEncPrefix))) {
            const auto plain = decrypt_password(text);
            value = plain ? Json(utf8(*plain)) : fallback;
        }
    }
    if (key == kPasswordKey && (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())))
        value = DEFAULT_PASSWORD;
    return value;
}

QString ConfigManager::get_text(const std::string& key, const QString& fallback) const {
    const Json v = get(key);
    return v.is_string() ? qstr(v.get<std::string>()) : fallback;
}

bool ConfigManager::get_bool(const std::string& key, bool fallback) const {
    const Json v = get(key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

long long ConfigManager::get_int(const std::string& key, long long fallback) const {
    const Json v = get(key);
    return v.is_number_integer() ? v.get<long long>() : fallback;
}

double ConfigManager::get_number(const std::string& key, double fallback) const {
    const Json v = get(key);
    return v.is_number() ? v.get<double>() : fallback;
}

void ConfigManager::set(const std::string& key, Json value, bool sync) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (key == kPasswordKey) {
        // A number or other non-text would otherwise be stored in clear: keep its text.
        if (!value.is_null() && !value.is_string()) value = value.dump();
        if (value.is_null() || qstr(value.get<std::string>()).trimmed().isEmpty()) value = DEFAULT_PASSWORD;
        value = utf8(encrypt_password(qstr(value.get<std::string>())));
    }
    store_in_memory(key, std::move(value));
    if (sync) save_config();
}

Json ConfigManager::stored_value(const std::string& key, const Json& fallback) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = config_.find(key);
    return it == config_.end() ? fallback : *it;
}

Json ConfigManager::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return config_;
}

bool ConfigManager::contains(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return config_.contains(key);
}

// ---- Load, validate, save ----------------------------------------------------------

void ConfigManager::reload_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    config_ = load_config();
    forget_changes();
}

Json ConfigManager::load_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return load_from_disk().config;
}

ConfigManager::Loaded ConfigManager::load_from_disk() {
    Loaded loaded;
    if (QFileInfo(config_path_).isFile()) {
        if (parse_candidate(config_path_, &loaded.config, &loaded.damage)) return loaded;
        loaded.config_file_damaged = true;
    }
    const QString backup = get_latest_backup();
    QString ignored;
    if (!backup.isEmpty() && parse_candidate(backup, &loaded.config, &ignored)) return loaded;
    loaded.config = DEFAULT_CONFIG();
    if (loaded.config_file_damaged) {
        // The defaults stand in for lost settings, and with them the published
        // default password: the upload server is switched off, as a change of
        // this store's own, so the save that replaces the damaged file keeps it
        // off for the next start as well, until the user turns it on.
        loaded.config["http_sunucu_aktif"] = false;
        store_in_memory("http_sunucu_aktif", false);
        note_lost_settings(data_dir_, loaded.damage);
    }
    return loaded;
}

QString lost_settings_reason(const QString& data_dir) {
    std::lock_guard<std::mutex> lock(lost_settings_mutex());
    return lost_settings_of().value(QDir::cleanPath(data_dir));
}

bool ConfigManager::parse_candidate(const QString& path, Json* result, QString* why) const {
    Json data;
    QString error;
    if (!json_io::read_file(path, &data, &error))
        *why = error;
    else if (!data.is_object())
        *why = QStringLiteral("not a JSON object");
    else if (!validate_and_migrate_config(data))
        *why = QStringLiteral("_schema_version is not a number");
    else {
        *result = DEFAULT_CONFIG();
        for (auto& [key, value] : data.items()) (*result)[key] = value;
        return true;
    }
    log_warning(QStringLiteral("Cannot load %1: %2").arg(QFileInfo(path).fileName(), *why));
    return false;
}

bool ConfigManager::validate_and_migrate_config(Json& data) const {
    long long version = 1;
    if (data.contains("_schema_version")) {
        const Json& v = data["_schema_version"];
        if (v.is_boolean())
            version = v.get<bool>() ? 1 : 0;
        else if (v.is_number_integer())
            version = v.get<long long>();
        else if (v.is_number_float() && std::isfinite(v.get<double>()))
            version = static_cast<long long>(std::floor(std::clamp(v.get<double>(), -1e9, 1e9)));
        else
            return false;
    }
    if (version < CONFIG_SCHEMA_VERSION) {
        migrate_schema(data, version);
        data["_schema_version"] = CONFIG_SCHEMA_VERSION;
    }
    const Json& defaults = DEFAULT_CONFIG();
    for (auto& [key, default_value] : defaults.items()) {
        auto it = data.find(key);
        if (it != data.end() && !value_fits(key, *it)) *it = default_value;
    }
    return true;
}

void ConfigManager::migrate_schema(Json& data, long long from_version) const {
    // Only versions from 1 on have migrations; older numbers start there.
    for (long long v = std::max(from_version, 1LL); v < CONFIG_SCHEMA_VERSION; ++v) {
        if (v == 1) migrate_v1_to_v2(data);
    }
}

void ConfigManager::migrate_v1_to_v2(Json& data) const {
    if (!data.contains("istatistik_hatali_baski")) data["istatistik_hatali_baski"] = 0;
}

void ConfigManager::save_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    last_damaged_copy_.clear();
    auto fail = [this](const QString& why) {
        last_save_ok_ = false;
        log_error(QStringLiteral("Error saving config: %1").arg(why));
    };
    if (access_ == Access::ReadOnly) return fail(QStringLiteral("the settings were opened for reading only"));
    const ConfigFileLock file_lock(data_dir_, file_lock_timeout_ms_);
    if (!file_lock.locked()) return fail(file_lock.error());

    // The file as it is now (other processes may have changed it since this
    // store read it), with this store's own changes laid over it.
    Loaded current = load_from_disk();
    config_ = with_own_changes(std::move(current.config));
    // A password left in clear (the defaults, after a damaged file) is stored encrypted.
    if (auto it = config_.find(kPasswordKey); it != config_.end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
                                              !qstr(it->get<std::string>()).startsWith(QLatin1String(kEncPrefix)))
        *it = utf8(encrypt_password(qstr(it->get<std::string>())));

    if (current.config_file_damaged) {
        // Kept apart from the rotation: a damaged newest backup would hide the
        // good ones from the next load, and five saves would rotate it away.
        if (!keep_damaged_copy(current.damage))
            return fail(QStringLiteral("config.json is damaged and could not be kept aside"));
    } else {
        create_backup();
    }
    QString error;
    if (!json_io::write_json_atomic(config_path_, config_, 4, &error)) return fail(error);
    forget_changes();
    last_save_ok_ = true;
}

bool ConfigManager::last_save_ok() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return last_save_ok_;
}

void ConfigManager::set_file_lock_timeout_ms(int ms) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    file_lock_timeout_ms_ = ms;
}

QString ConfigManager::last_damaged_copy() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return last_damaged_copy_;
}

bool ConfigManager::keep_damaged_copy(const QString& damage) {
    if (!QDir().mkpath(backup_dir_)) return false;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    for (int n = 1; n <= 1000; ++n) {
        const QString target = backup_dir_ + QStringLiteral("/config_damaged_") + stamp +
                               (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".json");
        if (QFile::exists(target)) continue;
        QFile damaged(config_path_);
        if (!damaged.open(QIODevice::ReadOnly)) return false;
        if (!json_io::create_file_atomic(target, damaged.readAll())) {
            if (QFile::exists(target)) continue;  // the name was taken meanwhile: the next one
            return false;
        }
        last_damaged_copy_ = target;
        log_warning(QStringLiteral("config.json is damaged (%1); it was kept as %2 before being replaced")
                        .arg(damage, QDir::toNativeSeparators(target)));
        return true;
    }
    return false;
}

void ConfigManager::store_in_memory(const std::string& key, Json value) {
    config_[key] = value;
    changed_[key] = std::move(value);
    erased_.erase(std::remove(erased_.begin(), erased_.end(), key), erased_.end());
}

void ConfigManager::erase_in_memory(const std::string& key) {
    config_.erase(key);
    changed_.erase(key);
    if (std::find(erased_.begin(), erased_.end(), key) == erased_.end()) erased_.push_back(key);
}

void ConfigManager::forget_changes() {
    changed_ = Json::object();
    erased_.clear();
}

Json ConfigManager::with_own_changes(Json base) const {
    for (const std::string& key : erased_) base.erase(key);
    for (auto& [key, value] : changed_.items()) base[key] = value;
    return base;
}

void ConfigManager::create_backup() {
    if (!QFileInfo(config_path_).isFile()) return;
    if (!QDir().mkpath(backup_dir_)) return;
    const QString name = QStringLiteral("config_backup_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".json");
    if (!copy_keep_mtime(config_path_, backup_dir_ + '/' + name))
        log_warning(QStringLiteral("Config backup failed: %1").arg(name));
    rotate_backups();
}

void ConfigManager::rotate_backups() {
    QStringList names = QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files, QDir::Name);
    while (names.size() > 5) QFile::remove(backup_dir_ + '/' + names.takeFirst());
}

QString ConfigManager::get_latest_backup() const {
    const QStringList names = QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : backup_dir_ + '/' + names.last();
}

// ---- History -------------------------------------------------------------------------

Json ConfigManager::load_history() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Json list = Json::array();
    if (!QFile::exists(history_path_)) return list;
    Json data;
    if (!json_io::read_file(history_path_, &data) || !data.is_array()) {
        log_warning(QStringLiteral("history.json is damaged; starting with an empty history"));
        return list;
    }
    for (const Json& item : data) {
        if (item.is_string())
            list.push_back(Json{{"filename", item}});
        else if (item.is_object() && item.contains("filename"))
            list.push_back(item);
    }
    return list;
}

void ConfigManager::save_history() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QString error;
    if (!json_io::write_json_atomic(history_path_, history_, 4, &error))
        log_warning(QStringLiteral("Error saving history: %1").arg(error));
}

void ConfigManager::add_processed_file(const QString& filename, const Json& fields) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    Json* target = nullptr;
    for (Json& entry : history_) {
        if (entry.is_object() && entry.value("filename", Json()) == name) {
            target = &entry;
            break;
        }
    }
    if (!target) {
        history_.push_back(Json{{"filename", name}});
        target = &history_.back();
    }
    if (fields.is_object()) {
        for (auto& [key, value] : fields.items())
            if (key != "filename") (*target)[key] = value;  // the entry stays the one of this file
    }
    save_history();
}

bool ConfigManager::remove_processed_file(const QString& filename) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    const auto before = history_.size();
    history_.erase(std::remove_if(history_.begin(), history_.end(),
                                  [&](const Json& entry) {
                                      return entry.is_object() && entry.value("filename", Json()) == name;
                                  }),
                   history_.end());
    if (history_.size() == before) return false;
    save_history();
    return true;
}

bool ConfigManager::is_processed(const QString& filename) const {
    return get_processed_metadata(filename).has_value();
}

std::optional<Json> ConfigManager::get_processed_metadata(const QString& filename) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string name = utf8(filename);
    for (const Json& entry : history_)
        if (entry.is_object() && entry.value("filename", Json()) == name) return entry;
    return std::nullopt;
}

void ConfigManager::clear_processed_files() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    history_ = Json::array();
    save_history();
}

// ---- Profiles ------------------------------------------------------------------------

QString ConfigManager::profile_file_path(const QString& name) const {
    // Names reach here unchanged (files made by hand may hold any character), but
    // never as a path: a separator would lead out of the profiles folder.
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains(':') || name.contains(QChar(0)))
        return {};
    return profiles_dir() + '/' + name + QStringLiteral(".json");
}

bool ConfigManager::profile_exists(const QString& file_name) const {
    if (QFile::exists(profiles_dir() + '/' + file_name)) return true;
    // Profile names differing only in letter case count as one on every system,
    // as they do on the case-insensitive file systems of Windows.
    const QStringList names = QDir(profiles_dir()).entryList(QDir::Files);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return n.compare(file_name, Qt::CaseInsensitive) == 0; });
}

std::vector<DesignProfile> ConfigManager::get_profiles() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<DesignProfile> profiles;
    // Sorted by file name, letter case ignored: the order Windows lists them in.
    for (const QString& file_name : json_files_in(profiles_dir())) {
        QFile f(profiles_dir() + '/' + file_name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(f.readAll());
        if (decoder.hasError()) continue;
        profiles.push_back({file_name.left(file_name.size() - 5), text});
    }
    if (!profiles.empty()) {
        const Json active = stored_value(kActiveProfileKey);
        const bool known =
            active.is_string() && std::any_of(profiles.begin(), profiles.end(), [&](const DesignProfile& p) {
                return utf8(p.name) == active.get<std::string>();
            });
        if (!known) store_in_memory(kActiveProfileKey, utf8(profiles.front().name));
    }
    return profiles;
}

bool ConfigManager::save_profile_file(const QString& name, const QString& content) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QString safe = safe_profile_name(name);
    if (safe.isEmpty()) return false;  // nothing would be left of the name but ".json"
    QDir().mkpath(profiles_dir());
    QString error;
    if (!json_io::write_file_atomic(profiles_dir() + '/' + safe + QStringLiteral(".json"), content.toUtf8(), &error)) {
        log_warning(QStringLiteral("Cannot save profile %1: %2").arg(safe, error));
        return false;
    }
    return true;
}

bool ConfigManager::delete_profile_file(const QString& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QString path = profile_file_path(name);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    return QFile::remove(path);
}

std::pair<bool, QString> ConfigManager::rename_profile_file(const QString& old_name, const QString& new_name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QString old_path = profile_file_path(old_name);
    if (old_path.isEmpty() || !QFileInfo(old_path).isFile())
        return {false, QStringLiteral("Eski profil dosyası bulunamadı.")};
    const QString safe = safe_profile_name(new_name);
    if (safe.isEmpty()) return {false, QStringLiteral("Geçersiz profil adı.")};
    const QString file_name = safe + QStringLiteral(".json");
    if (profile_exists(file_name)) return {false, QStringLiteral("Bu isimde bir profil zaten var.")};
    QFile file(old_path);
    if (!file.rename(profiles_dir() + '/' + file_name)) return {false, file.errorString()};
    if (stored_value(kActiveProfileKey) == Json(utf8(old_name))) store_in_memory(kActiveProfileKey, utf8(safe));
    return {true, safe};
}
