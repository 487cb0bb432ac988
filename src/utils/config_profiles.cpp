// The design profiles: one JSON file per label design in the profiles folder.
#include "utils/config.h"
#include "utils/config_files.h"

#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

using namespace config_files;

namespace {

// Letters and digits of any script, space, '-' and '_'; then trimmed.
QString safe_profile_name(const QString& name) {
    QString out;
    for (char32_t cp : name.toUcs4()) {
        if (QChar::isLetterOrNumber(cp) || cp == U' ' || cp == U'-' || cp == U'_') out += QString::fromUcs4(&cp, 1);
    }
    return out.trimmed();
}

}  // namespace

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
        const Json active = stored_value(Settings::active_design_profile);
        const bool known =
            active.is_string() && std::any_of(profiles.begin(), profiles.end(), [&](const DesignProfile& p) {
                return utf8(p.name) == active.get<std::string>();
            });
        if (!known) store_in_memory(Settings::active_design_profile.name(), utf8(profiles.front().name));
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
    if (stored_value(Settings::active_design_profile) == Json(utf8(old_name)))
        store_in_memory(Settings::active_design_profile.name(), utf8(safe));
    return {true, safe};
}
