// The settings store: config.json with its backups, migrations and checks,
// shared between processes under one lock.
#include "utils/config.h"
#include "utils/config_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/data_dir.h"
#include "platform/executable_path.h"
#include "platform/file_lock.h"
#include "utils/fernet.h"
#include "utils/logger.h"
#include "utils/lost_settings.h"

using namespace config_files;

namespace {

// A static inside a function is made on first use, so it does not depend on the order in which
// globals are set up. This mutex guards the map below, which all stores of the process share; hold
// it for as long as a reference into the map is used.
std::mutex& lost_settings_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Data folder -> why its settings are defaults standing in for a damaged file.
QHash<QString, QString>& lost_settings_of() {
    static QHash<QString, QString> reasons;
    return reasons;
}

// Records the first damage seen for a data folder. Every save loads the file again and may come
// here again, so later calls return early and the error is logged once per folder.
void note_lost_settings(const QString& data_dir, const QString& damage) {
    std::lock_guard<std::mutex> lock(lost_settings_mutex());
    // The cleaned path is the key, so "data" and "data/" share one entry; lost_settings_reason()
    // cleans its argument in the same way.
    QString& reason = lost_settings_of()[QDir::cleanPath(data_dir)];
    if (!reason.isEmpty()) return;
    reason = QStringLiteral("Ayarlar dosyası (config.json) bozuk ve okunabilir yedeği yok: %1").arg(damage);
    log_error(QStringLiteral("%1. Varsayılan ayarlar kullanılıyor; HTTP yükleme sunucusu varsayılan parolayla açılmaz, "
                             "kapalı tutuluyor.")
                  .arg(reason));
}

// Matches the rotating backups but not the "config_damaged_" copies, so those are neither loaded
// as a backup nor counted and deleted by the rotation.
const char kBackupPattern[] = "config_backup_*.json";

}  // namespace

QString base_data_dir() {
    return QString::fromStdString(platform::data_directory());
}

// ---- Test locations -------------------------------------------------------------

namespace {
std::mutex& locations_mutex() {
    static std::mutex m;
    return m;
}
// Call with locations_mutex() held, and keep it held while the reference is in use.
ConfigManager::TestLocations& test_locations() {
    static ConfigManager::TestLocations locations;
    return locations;
}
// Empty when the executable's path is unknown; callers test for that before they build a path from
// it.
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
        // The block ends the lock before the file system is searched below.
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
    // For a program in /usr/bin the first entry gives /usr/share/orvella/defaults; for one in
    // /usr/libexec/orvella the second gives the same folder.
    for (const char* shared : {"/../share/orvella/defaults", "/../../share/orvella/defaults"}) {
        const QString path = QDir::cleanPath(dir + QLatin1String(shared));
        if (QFileInfo(path).isDir()) return path;
    }
    // Returned although it is no folder, so a caller has to check that the result exists, as
    // install_defaults_from_bundle() does.
    return beside;
}

// ---- Construction ----------------------------------------------------------------

// ---- Lock between processes -----------------------------------------------------

ConfigFileLock::ConfigFileLock(const QString& data_dir, int timeout_ms)
    : lock_(std::make_unique<platform::FileLock>(QFile::encodeName(data_dir + QStringLiteral("/config.lock")).toStdString())) {
    std::string why;
    // A lock that was not obtained throws nothing: whoever creates this object must ask locked()
    // before touching the file, and finds the reason in error().
    if (!lock_->lock(timeout_ms, &why)) error_ = QString::fromStdString(why);
}

// Defined here, where platform::FileLock is a complete type, as unique_ptr needs in order to
// delete it.
ConfigFileLock::~ConfigFileLock() = default;

bool ConfigFileLock::locked() const { return lock_->locked(); }

// ---- Construction ----------------------------------------------------------------

void ConfigManager::configure_log(const QString& data_dir) {
    AppLogger& log = get_logger();
    // Retention is applied once per log, so a second store in the same process leaves it alone. A
    // log that writes no file needs none.
    if (log.retention_applied() || !log.writes_file()) return;
    // The default of the settings, also for a value no retention can be.
    const int default_days = Settings::default_value(Settings::log_retention_days.id).get<int>();
    // Stays at the default unless the file holds a usable number; each way out of the block below
    // ends in apply_retention().
    int days = default_days;
    const QString config_path = data_dir + QStringLiteral("/config.json");
    try {
        // A missing key, null and an empty string all count as no date. The test is used twice:
        // before the lock, and again on the document read under it.
        auto first_log_missing = [](const Json& doc) {
            const auto first = doc.find(Settings::first_log_date.name());
            return first == doc.end() || first->is_null() || (first->is_string() && first->get<std::string>().empty());
        };
        Json doc;
        if (QFileInfo::exists(config_path) && json_io::read_file(config_path, &doc) && doc.is_object()) {
            const auto it = doc.find(Settings::log_retention_days.name());
            // A value that is not a number, or one no retention can be, is treated like a missing key.
            const auto range = Settings::range(Settings::log_retention_days.id);
            if (it != doc.end() && it->is_number() && range) {
                // Read as a double so that 30.0 is accepted as well as 30; a fraction is cut off,
                // 30.9 giving 30. The range is tested before the cast because converting a double
                // that int cannot hold is undefined.
                const double value = it->get<double>();
                if (value >= range->first && value <= range->second) days = static_cast<int>(value);
            }
            if (first_log_missing(doc)) {
                // Other processes may change config.json meanwhile: re-read it under
                // their lock and add only this one key.
                const ConfigFileLock lock(data_dir, 2000);
                // If the lock is not free within 2000 ms the date is left out this time, and a
                // later start finds it missing and tries again. The second first_log_missing()
                // keeps a date another process wrote in the meantime.
                if (lock.locked() && json_io::read_file(config_path, &doc) && doc.is_object() && first_log_missing(doc)) {
                    doc[Settings::first_log_date.name()] =
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
                    json_io::write_json_atomic(config_path, doc, 4);
                }
            }
        }
    } catch (const std::exception&) {
        // Reading a value of an unexpected type can throw; whatever was read by then is given up
        // for the default.
        days = default_days;
    }
    log.apply_retention(days);
}

ConfigManager::ConfigManager(Access access) : access_(access) {
    // The log learns its settings first, under the same lock between processes
    // that the saves below take. A read-only store changes no file, so it
    // leaves the archives and ilk_log_tarihi alone.
    if (access == Access::ReadWrite) configure_log(base_data_dir());
    // The mutex is recursive because the loading, migrating and saving called from here lock it
    // again.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    data_dir_ = base_data_dir();
    config_path_ = data_dir_ + QStringLiteral("/config.json");
    backup_dir_ = data_dir_ + QStringLiteral("/backups");
    history_path_ = data_dir_ + QStringLiteral("/history.json");
    printed_labels_path_ = QString::fromStdString(platform::documents_directory()) + QStringLiteral("/printed_labels");
    // Both start in a usable form, before anything has been read from disk.
    config_ = DEFAULT_CONFIG();
    history_ = Json::array();

    // A read-only store stops after loading: it creates no folder, copies no defaults and runs no
    // migration. What it holds may thus still be in an old layout.
    if (access_ == Access::ReadOnly) {
        is_new_ = !QFile::exists(config_path_) && QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files).isEmpty();
        config_ = load_config();
        history_ = load_history();
        return;
    }

    // Comes first, since the steps below write into this folder.
    QDir().mkpath(data_dir_);
    try {
        install_defaults_from_bundle();
    } catch (const std::exception& e) {
        // A failure is logged and the start goes on: load_config() falls back to a backup or the
        // defaults by itself.
        log_warning(QStringLiteral("Installing defaults failed: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        migrate_files_to_appdata();
    } catch (const std::exception& e) {
        log_warning(QStringLiteral("Carrying over older files failed: %1").arg(QString::fromUtf8(e.what())));
    }
    QDir().mkpath(profiles_dir());
    QDir().mkpath(printed_labels_path_);

    // Asked after the two steps above, which may have put a config.json in place, and before the
    // migrations, which may save one. At any other point the answer would differ. A backup alone
    // is enough to make the installation not new.
    is_new_ = !QFile::exists(config_path_) && QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files).isEmpty();

    config_ = load_config();
    history_ = load_history();
    perform_internal_migrations();

    // The stored text is taken instead of get(), and its references are expanded below.
    const Json watched = stored_value(Settings::watched_folder);
    if (watched.is_string() && !watched.get_ref<const std::string&>().empty()) {
        QString folder = qstr(watched.get<std::string>());
        // Expanded exactly as get() does, so the folder made is the one the watcher
        // will use (a literal "$HOME" folder would be of no use to anyone).
        if (folder.contains('%') || folder.contains('$')) folder = expand_environment_references(folder);
        QDir().mkpath(folder);  // a failure is harmless here: the watcher reports it
    }
}

ConfigManager::~ConfigManager() = default;

// Fills gaps only: every copy here is made when the target does not exist, so settings and designs
// already in the data folder keep their content.
void ConfigManager::install_defaults_from_bundle() {
    const QString bundle = bundle_defaults_dir();
    const bool has_bundle = !bundle.isEmpty() && QFileInfo(bundle).isDir();

    if (has_bundle && QFileInfo(bundle + QStringLiteral("/config.json")).isFile() && !QFile::exists(config_path_))
        copy_keep_mtime(bundle + QStringLiteral("/config.json"), config_path_);

    // The built-in design is written only when there is no design at all. Someone who deleted it
    // but has others does not get it back from here.
    if (json_files_in(profiles_dir()).isEmpty()) {
        QDir().mkpath(profiles_dir());
        const QString target = profiles_dir() + QStringLiteral("/VARSAYILAN.json");
        if (!QFile::exists(target))
            json_io::write_file_atomic(target, QByteArray::fromStdString(DEFAULT_DESIGN_CONTENT()));
    }

    // Each shipped design is looked at by itself, so one added to the bundle later also reaches an
    // existing data folder.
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
    // The order matters: a file is copied only where none exists, so the first folder that has it
    // wins and the second fills what is still missing.
    QStringList candidates;
    {
        std::lock_guard<std::mutex> lock(locations_mutex());
        const auto& t = test_locations();
        candidates << (t.legacy_dir.isEmpty() ? QString::fromStdString(platform::legacy_local_app_data())
                                              : t.legacy_dir);
        candidates << (t.executable_dir.isEmpty() ? executable_dir() : t.executable_dir);
    }
    // Canonical paths have links resolved, so the data folder is recognised, and skipped, even
    // when a candidate reaches it by another name.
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
    // When the program runs inside its data folder both paths are the same file. Without this test
    // the key would equal itself further down and be deleted.
    if (QFileInfo(cwd_key).canonicalFilePath() == QFileInfo(own_key).canonicalFilePath()) return;
    QFile old_file(cwd_key);
    if (!old_file.open(QIODevice::ReadOnly)) return;
    // Trimmed on both sides of the comparison below, so a line break at the end makes no
    // difference.
    const QByteArray old_key = old_file.readAll().trimmed();
    old_file.close();
    if (!QFile::exists(own_key)) {
        // Anything else named encryption.key is left where it is.
        if (!Fernet::is_valid_key(old_key.toStdString())) return;
        // The key decrypts the stored password, so once moved it is made readable and writable for
        // its owner alone.
        if (QFile::rename(cwd_key, own_key))
            QFile::setPermissions(own_key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return;
    }
    QFile own_file(own_key);
    if (own_file.open(QIODevice::ReadOnly) && own_file.readAll().trimmed() == old_key) QFile::remove(cwd_key);
}

// Each step looks for its old form in the loaded settings and does nothing when it is absent, so
// this can run at every start. It needs config_ and history_ loaded, because the steps compare
// with and add to them.
void ConfigManager::perform_internal_migrations() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // 1. Designs once lived inside config.json.
    if (config_.contains("design_profiles")) {
        log_info(QStringLiteral("Migrating design_profiles from config to individual files..."));
        const Json designs = config_["design_profiles"];
        // Taken out through erase_in_memory(), not config_.erase(): save_config() reads the file
        // again, and only a recorded removal keeps the old key from coming back with it.
        erase_in_memory("design_profiles");
        if (designs.is_object()) {
            for (const auto& [name, content] : designs.items()) {
                // A design may be stored as text, which is written unchanged, or as JSON, which is
                // first turned into text with an indent of 2.
                const QString text =
                    content.is_string() ? qstr(content.get<std::string>()) : qstr(json_io::dump_pretty(content, 2));
                save_profile_file(qstr(name), text);
            }
        }
        save_config();
    }
    // 2. A new configuration gets a password of its own, never the published
    // one; a password still stored in clear is encrypted.
    const Json password = stored_value(Settings::server_password.name());
    // The file itself is asked because loading lays its keys over the defaults, so in memory a
    // password the file lacks looks like one that was set.
    if (is_new_ || config_file_lacks_password()) {
        set(Settings::server_password.name(), utf8(make_server_password()));
        log_info(QStringLiteral("[Config] Yükleme sunucusu için yeni bir şifre oluşturuldu (Ayarlar'da görülebilir)."));
    } else if (password.is_string() && !password.get_ref<const std::string&>().empty() &&
               !QString::fromStdString(password.get<std::string>()).startsWith(QLatin1String(kEncPrefix))) {
        set(Settings::server_password.name(), password);
    }
    // 3. The processing history once lived inside config.json.
    if (config_.contains("processed_files")) {
        // Copied before the key is erased, since the loop below still needs the list.
        const Json old = config_["processed_files"];
        erase_in_memory("processed_files");
        if (old.is_array()) {
            // A plain string becomes an object with "filename"; an object is kept whole if its
            // "filename" is text. Other items are passed over.
            for (const Json& item : old) {
                Json entry;
                if (item.is_string())
                    entry = Json{{"filename", item}};
                else if (item.is_object() && item.contains("filename") && item["filename"].is_string())
                    entry = item;
                else
                    continue;
                const QString name = qstr(entry["filename"].get<std::string>());
                // Names already in the history are skipped, so repeating the step after an
                // interruption adds no second entry.
                if (!is_processed(name)) history_.push_back(entry);
            }
        }
        // The history is saved before the settings. If the program ends between the two, the old
        // list is still in config.json and the step runs again at the next start.
        save_history();
        save_config();
    }
}

// ---- Read and write ----------------------------------------------------------------

Json ConfigManager::get(const std::string& key, const Json& fallback) const {
    // The value is copied while the lock is held, so the caller can use it whatever other threads
    // change later.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = config_.find(key);
    Json value = it == config_.end() ? fallback : *it;
    if (value.is_string()) {
        QString text = qstr(value.get<std::string>());
        // Only a text that is itself the value is expanded; texts inside an array or object come
        // back as stored.
        if (text.contains('%') || text.contains('$')) {
            text = expand_environment_references(text);
            value = utf8(text);
        }
        if (text.startsWith(QLatin1String(kEncPrefix))) {
            const auto plain = decrypt_password(text);
            // A text that cannot be decrypted yields the fallback, not the encrypted form.
            // server_password_state() tells that case apart from a missing password.
            value = plain ? Json(utf8(*plain)) : fallback;
        }
    }
    return value;
}

bool ConfigManager::config_file_lacks_password() const {
    // The file the settings come from, as load_from_disk() chooses it: config.json
    // when it is a sound object, else the newest backup; none of them (a new
    // installation, defaults standing in for a damaged file) holds no password.
    for (const QString& path : {config_path_, get_latest_backup()}) {
        Json doc;
        if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
        // The first sound file decides alone; the backup is not asked when config.json merely
        // lacks the key.
        if (json_io::read_file(path, &doc) && doc.is_object()) return !doc.contains(Settings::server_password.name());
    }
    return true;
}

ConfigManager::PasswordState ConfigManager::server_password_state() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Read as stored, because get() would hide a failed decryption behind its fallback.
    const Json stored = stored_value(Settings::server_password.name());
    if (!stored.is_string()) return PasswordState::Missing;
    QString text = qstr(stored.get<std::string>());
    if (text.startsWith(QLatin1String(kEncPrefix))) {
        const auto plain = decrypt_password(text);
        if (!plain) return PasswordState::Undecryptable;
        text = *plain;
    }
    // Judged after decryption and trimming, so an encrypted text of blanks counts as missing too.
    if (text.trimmed().isEmpty()) return PasswordState::Missing;
    if (text.trimmed() == QLatin1String(DEFAULT_PASSWORD)) return PasswordState::Published;
    return PasswordState::Own;
}

// Gives the message to show the user for a state that keeps the upload server off. An empty string
// means there is no refusal, so callers test for that.
QString ConfigManager::server_password_refusal() const {
    switch (server_password_state()) {
        case PasswordState::Missing:
            return QStringLiteral("Sunucu şifresi boş; yükleme sunucusu şifresiz açılmaz. Ayarlar'da bir şifre "
                                  "belirleyip kaydedin.");
        case PasswordState::Undecryptable:
            return QStringLiteral("Kayıtlı sunucu şifresi çözülemedi (encryption.key değişmiş veya bozuk olabilir); "
                                  "yükleme sunucusu kapalı tutuluyor. Ayarlar'da şifreyi yeniden girip kaydedin.");
        case PasswordState::Own:
        case PasswordState::Published:
            break;
    }
    return QString();
}

QString ConfigManager::make_server_password() {
    // Without i, l, o, I, O, 0 and 1, which are easily misread when a password is copied by hand.
    // That leaves 55 characters, and 12 of them make about 69 bits.
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString password;
    for (int i = 0; i < 12; ++i)
        password += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    // Each character came from the operating system's random source; bounded(55) gives 0 to 54, so
    // the index stays inside the alphabet.
    return password;
}

// This and the next three readers convert nothing: a value of another type, like a missing one,
// gives the fallback. The text "5" is therefore no integer.
QString ConfigManager::get_text(const std::string& key, const QString& fallback) const {
    const Json v = get(key);
    return v.is_string() ? qstr(v.get<std::string>()) : fallback;
}

bool ConfigManager::get_bool(const std::string& key, bool fallback) const {
    const Json v = get(key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

// A number written with a decimal point, such as 5.0, is not an integer here and gives the
// fallback; get_number() accepts both forms.
long long ConfigManager::get_int(const std::string& key, long long fallback) const {
    const Json v = get(key);
    return v.is_number_integer() ? v.get<long long>() : fallback;
}

double ConfigManager::get_number(const std::string& key, double fallback) const {
    const Json v = get(key);
    return v.is_number() ? v.get<double>() : fallback;
}

// The typed readers work like those above, but fall back on the default registered for the
// setting, so the caller names none.
QString ConfigManager::value(SettingKey<QString> key) const {
    const Json v = get(key.name());
    if (v.is_string()) return qstr(v.get<std::string>());
    return qstr(Settings::default_value(key.id).get<std::string>());
}

bool ConfigManager::value(SettingKey<bool> key) const {
    const Json v = get(key.name());
    return v.is_boolean() ? v.get<bool>() : Settings::default_value(key.id).get<bool>();
}

long long ConfigManager::value(SettingKey<long long> key) const {
    const Json v = get(key.name());
    return v.is_number_integer() ? v.get<long long>() : Settings::default_value(key.id).get<long long>();
}

double ConfigManager::value(SettingKey<double> key) const {
    const Json v = get(key.name());
    return v.is_number() ? v.get<double>() : Settings::default_value(key.id).get<double>();
}

void ConfigManager::set_value(SettingKey<QString> key, const QString& value, bool sync) {
    set(key.name(), utf8(value), sync);
}

void ConfigManager::set_value(SettingKey<bool> key, bool value, bool sync) {
    set(key.name(), value, sync);
}

void ConfigManager::set_value(SettingKey<long long> key, long long value, bool sync) {
    set(key.name(), value, sync);
}

void ConfigManager::set_value(SettingKey<double> key, double value, bool sync) {
    set(key.name(), value, sync);
}

// The one entry for changing a setting: the typed set_value() overloads end here, so the special
// handling of the password and the watched folder applies to them as well.
void ConfigManager::set(const std::string& key, Json value, bool sync) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (key == Settings::server_password.name()) {
        // A number or other non-text would otherwise be stored in clear: keep its text.
        if (!value.is_null() && !value.is_string()) value = value.dump();
        // No password is stored as none: the upload server then stays off and
        // says why, instead of opening with a password everybody knows.
        if (value.is_null() || qstr(value.get<std::string>()).trimmed().isEmpty()) value = "";
        // A password of 1234 given as a number arrives here as the text "1234"; null or blanks
        // arrive as empty text.
        value = utf8(encrypt_password(qstr(value.get<std::string>())));
    }
    // Choosing a folder, even the same one again, confirms it. The mark is cleared ahead of the
    // save below, so both changes reach the file together.
    if (key == Settings::watched_folder.name()) store_in_memory(Settings::watched_folder_unconfirmed.name(), false);
    store_in_memory(key, std::move(value));
    // Without sync the change waits in changed_ and goes out with the next save, whichever setting
    // causes it.
    if (sync) save_config();
}

// Unlike get(), neither expands references nor decrypts.
Json ConfigManager::stored_value(const std::string& key, const Json& fallback) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = config_.find(key);
    return it == config_.end() ? fallback : *it;
}

// A copy in stored form, so the password in it is not decrypted and later changes do not show.
Json ConfigManager::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return config_;
}

// Also true for a setting the file lacks but the defaults have, since loading merges the two.
bool ConfigManager::contains(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return config_.contains(key);
}

// ---- Load, validate, save ----------------------------------------------------------

void ConfigManager::reload_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    config_ = load_config();
    // Otherwise the next save would lay changes made before the reload over the file again.
    forget_changes();
}

Json ConfigManager::load_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return load_from_disk().config;
}

// Tries config.json, then the newest backup, then the defaults. Used by loading and by every save,
// so a save starts from the same choice of source as a start of the program.
ConfigManager::Loaded ConfigManager::load_from_disk() {
    Loaded loaded;
    if (QFileInfo(config_path_).isFile()) {
        if (parse_candidate(config_path_, &loaded.config, &loaded.damage)) return loaded;
        // Stays set even when the backup below loads well: save_config() needs it to put the
        // damaged file aside before replacing it.
        loaded.config_file_damaged = true;
    }
    const QString backup = get_latest_backup();
    QString ignored;
    if (!backup.isEmpty() && parse_candidate(backup, &loaded.config, &ignored)) return loaded;
    // With no config.json and no readable backup these are simply the defaults of a new
    // installation; the block below is for a file that exists and cannot be used.
    loaded.config = DEFAULT_CONFIG();
    if (loaded.config_file_damaged) {
        // The defaults stand in for lost settings, and with them the published
        // default password: the upload server is switched off, as a change of
        // this store's own, so the save that replaces the damaged file keeps it
        // off for the next start as well, until the user turns it on.
        loaded.config[Settings::server_enabled.name()] = false;
        // Set in two places because both are needed: callers replace config_ with loaded.config,
        // while save_config() takes the store's own changes from changed_.
        store_in_memory(Settings::server_enabled.name(), false);
        // The watched folder is not the user's either: kept so until someone sets it.
        loaded.config[Settings::watched_folder_unconfirmed.name()] = true;
        store_in_memory(Settings::watched_folder_unconfirmed.name(), true);
        note_lost_settings(data_dir_, loaded.damage);
    }
    return loaded;
}

QString lost_settings_reason(const QString& data_dir) {
    std::lock_guard<std::mutex> lock(lost_settings_mutex());
    // Empty when nothing was lost for this folder.
    return lost_settings_of().value(QDir::cleanPath(data_dir));
}

// Writes to result only on success, so a caller can try the next file with the same target. On
// failure the reason goes to why and to the log.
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
        // The file's keys are laid over the defaults: a key it lacks gets its default and a key
        // unknown to the defaults is kept. Only the top level is merged, so an object in the file
        // replaces the default object whole.
        for (auto& [key, value] : data.items()) (*result)[key] = value;
        return true;
    }
    log_warning(QStringLiteral("Cannot load %1: %2").arg(QFileInfo(path).fileName(), *why));
    return false;
}

bool ConfigManager::validate_and_migrate_config(Json& data) const {
    // A file without a version number counts as version 1.
    long long version = 1;
    const std::string& version_key = Settings::schema_version.name();
    if (data.contains(version_key)) {
        const Json& v = data[version_key];
        if (v.is_boolean())
            version = v.get<bool>() ? 1 : 0;
        else if (v.is_number_integer())
            version = v.get<long long>();
        else if (v.is_number_float() && std::isfinite(v.get<double>()))
            version = static_cast<long long>(std::floor(std::clamp(v.get<double>(), -1e9, 1e9)));
        else
            return false;
    }
    // A file with a higher number, written by a newer program, is not migrated and keeps its
    // number.
    if (version < CONFIG_SCHEMA_VERSION) {
        migrate_schema(data, version);
        data[version_key] = CONFIG_SCHEMA_VERSION;
    }
    const Json& defaults = DEFAULT_CONFIG();
    for (auto& [key, default_value] : defaults.items()) {
        auto it = data.find(key);
        // A value that does not fit is replaced by itself, so one wrong entry does not cost the
        // user the rest of the file. Missing keys are left to parse_candidate(), and keys the
        // defaults do not know are not judged.
        if (it != data.end() && !value_fits(key, *it)) *it = default_value;
    }
    return true;
}

void ConfigManager::migrate_schema(Json& data, long long from_version) const {
    // Only versions from 1 on have migrations; older numbers start there.
    for (long long v = std::max(from_version, 1LL); v < CONFIG_SCHEMA_VERSION; ++v) {
        // Each pass takes the data from v to v + 1, so an old file goes through the steps in
        // order. A new schema version needs its own branch here; without one its number is raised
        // and the data stays as it was.
        if (v == 1) migrate_v1_to_v2(data);
    }
}

void ConfigManager::migrate_v1_to_v2(Json& data) const {
    const std::string& failed_prints = Settings::failed_prints_today.name();
    // Added only where missing, so an existing count survives.
    if (!data.contains(failed_prints)) data[failed_prints] = 0;
}

void ConfigManager::save_config() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Cleared at the start, so after a save the path is set only if that save kept a damaged file.
    last_damaged_copy_.clear();
    // Every early return below goes through here and leaves changed_ and erased_ as they are, so
    // the next save tries the same changes again.
    auto fail = [this](const QString& why) {
        last_save_ok_ = false;
        log_error(QStringLiteral("Error saving config: %1").arg(why));
    };
    if (access_ == Access::ReadOnly) return fail(QStringLiteral("the settings were opened for reading only"));
    // Held to the end of the function. Reading, backing up and writing must happen under one lock,
    // or a change another process saves in between would be overwritten.
    const ConfigFileLock file_lock(data_dir_, file_lock_timeout_ms_);
    if (!file_lock.locked()) return fail(file_lock.error());

    // The file as it is now (other processes may have changed it since this
    // store read it), with this store's own changes laid over it.
    Loaded current = load_from_disk();
    // If another process changed one setting and this store another, both end up in the file, and
    // config_ takes over the other's value. Where both changed the same one, this store's value
    // wins.
    config_ = with_own_changes(std::move(current.config));
    // A password left in clear (the defaults, after a damaged file) is stored encrypted.
    if (auto it = config_.find(Settings::server_password.name());
        it != config_.end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
        !qstr(it->get<std::string>()).startsWith(QLatin1String(kEncPrefix)))
        *it = utf8(encrypt_password(qstr(it->get<std::string>())));

    // The copy must succeed before the write below replaces the only original; if it does not, the
    // save stops and the damaged file stays.
    if (current.config_file_damaged) {
        // Kept apart from the rotation: a damaged newest backup would hide the
        // good ones from the next load, and five saves would rotate it away.
        if (!keep_damaged_copy(current.damage))
            return fail(QStringLiteral("config.json is damaged and could not be kept aside"));
    } else {
        // Made before the write, so the newest backup holds the settings as they were before this
        // save.
        create_backup();
    }
    QString error;
    if (!json_io::write_json_atomic(config_path_, config_, 4, &error)) return fail(error);
    // Only after a successful write, since from here on the changes are part of the file.
    forget_changes();
    last_save_ok_ = true;
}

bool ConfigManager::last_save_ok() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return last_save_ok_;
}

void ConfigManager::set_file_lock_timeout_ms(int ms) {
    // Used by the saves that follow; configure_log() keeps its own wait of 2000 ms.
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
    // Copies made within the same second get a number: "config_damaged_20240503_140509.json", then
    // the same name with "_2", "_3" and so on.
    for (int n = 1; n <= 1000; ++n) {
        const QString target = backup_dir_ + QStringLiteral("/config_damaged_") + stamp +
                               (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".json");
        if (QFile::exists(target)) continue;
        QFile damaged(config_path_);
        if (!damaged.open(QIODevice::ReadOnly)) return false;
        // The bytes are copied as read, without parsing, so the user can still rescue settings
        // from them by hand.
        if (!json_io::create_file_atomic(target, damaged.readAll())) {
            if (QFile::exists(target)) continue;  // the name was taken meanwhile: the next one
            return false;
        }
        last_damaged_copy_ = target;
        log_warning(QStringLiteral("config.json is damaged (%1); it was kept as %2 before being replaced")
                        .arg(damage, QDir::toNativeSeparators(target)));
        return true;
    }
    // Every name was taken; save_config() then refuses to write.
    return false;
}

void ConfigManager::store_in_memory(const std::string& key, Json value) {
    // Copied here and moved in the next line; the other way round config_ would receive an emptied
    // value.
    config_[key] = value;
    changed_[key] = std::move(value);
    // A key stands in changed_ or in erased_, not in both, so setting it again cancels an earlier
    // removal.
    erased_.erase(std::remove(erased_.begin(), erased_.end(), key), erased_.end());
}

void ConfigManager::erase_in_memory(const std::string& key) {
    config_.erase(key);
    changed_.erase(key);
    // Listed once, however often the key is erased.
    if (std::find(erased_.begin(), erased_.end(), key) == erased_.end()) erased_.push_back(key);
}

void ConfigManager::forget_changes() {
    // config_ keeps its values; only the record of how it differs from the file is emptied.
    changed_ = Json::object();
    erased_.clear();
}

Json ConfigManager::with_own_changes(Json base) const {
    // Removals and changes concern different keys, so the order of these two loops does not affect
    // the result.
    for (const std::string& key : erased_) base.erase(key);
    for (auto& [key, value] : changed_.items()) base[key] = value;
    return base;
}

void ConfigManager::create_backup() {
    // Before the first save there is no file yet, and nothing to back up.
    if (!QFileInfo(config_path_).isFile()) return;
    if (!QDir().mkpath(backup_dir_)) return;
    // Year first and fixed width, so sorting by name is sorting by time. rotate_backups() and
    // get_latest_backup() rely on this; a different stamp would make them pick the wrong files.
    const QString name = QStringLiteral("config_backup_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".json");
    // A failed copy is only logged, and the save goes on without it.
    if (!copy_keep_mtime(config_path_, backup_dir_ + '/' + name))
        log_warning(QStringLiteral("Config backup failed: %1").arg(name));
    rotate_backups();
}

void ConfigManager::rotate_backups() {
    // Sorted oldest first: of seven backups the first two are deleted and five stay. A name leaves
    // the list even if its file cannot be removed, so the loop ends.
    QStringList names = QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files, QDir::Name);
    while (names.size() > 5) QFile::remove(backup_dir_ + '/' + names.takeFirst());
}

QString ConfigManager::get_latest_backup() const {
    // The last name is the newest backup. An empty result means there is none, which callers check
    // before opening it.
    const QStringList names = QDir(backup_dir_).entryList({kBackupPattern}, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : backup_dir_ + '/' + names.last();
}
