#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/json.h"
#include "utils/settings.h"

namespace platform {
class FileLock;
}

// The data directory: ORVELLA_DATA_DIR, else %PROGRAMDATA%\Orvella on Windows,
// else the XDG data location on Linux. Read at every call so tests can point it
// at a temporary folder.
QString base_data_dir();

// "enc:" + a Fernet token of the UTF-8 text; empty text or text already
// beginning with "enc:" comes back unchanged.
QString encrypt_password(const QString& text);
// Text not beginning with "enc:" comes back unchanged; an "enc:" text is
// verified and decrypted with the key of encryption.key; nullopt when the token
// does not verify (other key, damaged text).
std::optional<QString> decrypt_password(const QString& text);

// Test hook: forget the process-wide key so the next encrypt/decrypt reads
// encryption.key of the (current) data directory again.
void reset_encryption_key_cache_for_tests();

// %NAME%, $NAME and ${NAME} replaced by the environment variable's value; a
// reference to a variable that is not set stays as written.
QString expand_environment_references(const QString& text);

// Serialises every read-modify-write of config.json between processes (the
// window, the server and command-line tools run side by side) and between
// stores of one process: held around re-reading the file, changing it and
// writing it back. The lock file config.lock lies in the data directory.
class ConfigFileLock {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 10000;
    explicit ConfigFileLock(const QString& data_dir, int timeout_ms = DEFAULT_TIMEOUT_MS);
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;
    bool locked() const;
    QString error() const { return error_; }

private:
    std::unique_ptr<platform::FileLock> lock_;
    QString error_;
};

// One design profile: file name without ".json", and its text.
struct DesignProfile {
    QString name;
    QString content;
};

// The single owner of the program's persistent state in the data directory:
// config.json (with backups, schema migration and type checks), the encrypted
// HTTP password, the design profiles and the processing history. Every
// operation holds one re-entrant lock for its whole run, so the store may be
// used from any thread.
//
// Several processes may share one data directory. A save therefore re-reads
// config.json under ConfigFileLock and writes back the file's current contents
// with this store's own changes (the keys set or removed since the last load
// or save) laid over them: a key another process set is never lost to a stale
// in-memory copy.
class ConfigManager {
public:
    static constexpr int CONFIG_SCHEMA_VERSION = Settings::SCHEMA_VERSION;
    static constexpr const char* DEFAULT_PASSWORD = Settings::DEFAULT_PASSWORD;

    // ReadOnly only loads: it creates no folder or file, runs no migration and
    // refuses to save, so reading a setting never changes the data directory.
    enum class Access { ReadWrite, ReadOnly };

    // The defaults a first start writes (Settings' `written` rows), in the order
    // config.json lists its keys.
    static const Json& DEFAULT_CONFIG();
    // VARSAYILAN.json as the program writes it on a first start.
    static const std::string& DEFAULT_DESIGN_CONTENT();

    explicit ConfigManager(Access access = Access::ReadWrite);

    // Hands the log its retention (log_saklama_gun_sayisi, 3 when missing or
    // out of range) and writes ilk_log_tarihi into config.json when the file
    // lacks it, changing nothing else in the file. Once per log; a read-write
    // store calls it when it opens, before anything else touches the files.
    static void configure_log(const QString& data_dir);
    ~ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // A setting as the type the schema gives it, with environment references
    // expanded and "enc:" texts decrypted; the schema's default when the value
    // is absent or of another kind (a bool is not a whole number here; a whole
    // number is a real one).
    QString value(SettingKey<QString> key) const;
    bool value(SettingKey<bool> key) const;
    long long value(SettingKey<long long> key) const;
    double value(SettingKey<double> key) const;

    // Stores a setting (the password is encrypted first) and, with `sync`, saves.
    void set_value(SettingKey<QString> key, const QString& value, bool sync = true);
    void set_value(SettingKey<bool> key, bool value, bool sync = true);
    void set_value(SettingKey<long long> key, long long value, bool sync = true);
    void set_value(SettingKey<double> key, double value, bool sync = true);

    // The value as JSON, for readers that take any form (printer_resolution).
    template <typename T>
    Json get(SettingKey<T> key, const Json& fallback = nullptr) const {
        return get(key.name(), fallback);
    }
    // The stored value as it is in the map (no expansion, no decryption).
    template <typename T>
    Json stored_value(SettingKey<T> key, const Json& fallback = nullptr) const {
        return stored_value(key.name(), fallback);
    }

    // The same by a key's text, for the store's own file work and for tests that
    // look at config.json as a file. The value with environment references
    // expanded and "enc:" texts decrypted; `fallback` when absent.
    Json get(const std::string& key, const Json& fallback = nullptr) const;
    // get() converted to the wanted kind, `fallback` when absent or of another kind.
    QString get_text(const std::string& key, const QString& fallback = QString()) const;
    bool get_bool(const std::string& key, bool fallback) const;
    long long get_int(const std::string& key, long long fallback) const;
    double get_number(const std::string& key, double fallback) const;  // int or real
    // Stores a value (the password is encrypted first) and, with `sync`, saves.
    void set(const std::string& key, Json value, bool sync = true);
    Json stored_value(const std::string& key, const Json& fallback = nullptr) const;
    // A copy of the whole in-memory map.
    Json snapshot() const;
    // True when the map holds the key (every key of DEFAULT_CONFIG always is).
    bool contains(const std::string& key) const;
    // The type rule of the load-time check: a value fits a default of the same
    // kind; a bool also fits an integer default; an integer does not fit a real
    // or a bool; null fits nothing.
    static bool type_matches(const Json& value, const Json& default_value);
    // Whether a value may stand in a key: the type rule above and, for the
    // numeric settings, their range (a port fits 1..65535, a darkness 0..255).
    // Keys outside DEFAULT_CONFIG take any value.
    static bool value_fits(const std::string& key, const Json& value);
    // The range a numeric setting fits (inclusive), or nullopt for other keys.
    static std::optional<std::pair<double, double>> numeric_range(const std::string& key);

    void reload_config();
    Json load_config();
    // Merges this store's changes into the file's current contents and writes
    // the result; failures are logged.
    void save_config();
    // Whether the latest save_config() reached the disk (for callers that must report it).
    bool last_save_ok() const;
    // How long a save waits for another process's save before it fails.
    void set_file_lock_timeout_ms(int ms);
    // Where the latest save kept a damaged config.json before replacing it
    // ("" when the file it replaced was sound).
    QString last_damaged_copy() const;

    Json load_history();
    void save_history();

    std::vector<DesignProfile> get_profiles();
    bool save_profile_file(const QString& name, const QString& content);
    bool delete_profile_file(const QString& name);
    std::pair<bool, QString> rename_profile_file(const QString& old_name, const QString& new_name);

    void add_processed_file(const QString& filename, const Json& fields = Json::object());
    // Forgets a file's entry (a print the printer then failed); false when there was none.
    bool remove_processed_file(const QString& filename);
    bool is_processed(const QString& filename) const;
    std::optional<Json> get_processed_metadata(const QString& filename) const;
    void clear_processed_files();

    // The upload server's password as stored: one of the user's (or made for
    // this installation), the published one of older versions, none, or one
    // that does not decrypt with this installation's key.
    enum class PasswordState { Own, Published, Missing, Undecryptable };
    PasswordState server_password_state() const;
    // Why the upload server must stay off with the stored password ("" when it
    // may open): never with none, never with the published one in its place.
    QString server_password_refusal() const;
    // A fresh random password for a new configuration: 12 letters and digits
    // without look-alikes (0/O, 1/l/I), about 69 bits.
    static QString make_server_password();

    bool is_new() const { return is_new_; }
    QString data_dir() const { return data_dir_; }
    QString printed_labels_path() const { return printed_labels_path_; }
    QString profiles_dir() const { return data_dir_ + "/profiles"; }
    QString config_path() const { return config_path_; }
    QString backup_dir() const { return backup_dir_; }
    QString history_path() const { return history_path_; }

    // Folder of the defaults an installation may ship: "defaults" beside the executable.
    static QString bundle_defaults_dir();

    // Test hooks: replace the folders the constructor looks at for shipped
    // defaults and for files of older versions ("" = the real location).
    struct TestLocations {
        QString bundle_dir;      // instead of bundle_defaults_dir()
        QString legacy_dir;      // instead of %LOCALAPPDATA%\Orvella
        QString executable_dir;  // instead of the executable's folder
    };
    static void set_test_locations(const TestLocations& locations);

    // The store's re-entrant lock, for callers that read several values as one.
    std::recursive_mutex& mutex() const { return mutex_; }

private:
    // What load_config() found: the settings, and whether config.json itself
    // existed but could not be used (unreadable, not JSON, too deep, not an object).
    struct Loaded {
        Json config;
        bool config_file_damaged = false;
        QString damage;
    };
    Loaded load_from_disk();
    // The in-memory side of a change: the map, and the record of what this
    // store changed so that a save can lay it over the file's current contents.
    void store_in_memory(const std::string& key, Json value);
    void erase_in_memory(const std::string& key);
    void forget_changes();
    Json with_own_changes(Json base) const;
    bool keep_damaged_copy(const QString& damage);
    void install_defaults_from_bundle();
    void migrate_files_to_appdata();
    void perform_internal_migrations();
    bool validate_and_migrate_config(Json& data) const;
    void migrate_schema(Json& data, long long from_version) const;
    void migrate_v1_to_v2(Json& data) const;
    void create_backup();
    void rotate_backups();
    QString get_latest_backup() const;
    bool parse_candidate(const QString& path, Json* result, QString* why) const;
    QString profile_file_path(const QString& name) const;
    bool profile_exists(const QString& file_name) const;
    // Whether config.json holds no password entry (missing file, or a file
    // written without one): the store then makes a fresh password.
    bool config_file_lacks_password() const;

    mutable std::recursive_mutex mutex_;
    Access access_ = Access::ReadWrite;
    QString data_dir_;
    QString config_path_;
    QString backup_dir_;
    QString history_path_;
    QString printed_labels_path_;
    Json config_;
    Json changed_ = Json::object();  // keys set since the last load or save, in the order set
    std::vector<std::string> erased_;  // keys removed since the last load or save
    Json history_;
    bool is_new_ = false;
    bool last_save_ok_ = true;
    int file_lock_timeout_ms_ = ConfigFileLock::DEFAULT_TIMEOUT_MS;
    QString last_damaged_copy_;
};
