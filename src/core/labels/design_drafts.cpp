/*
 * Keeps unsaved designs as files beside the profiles, with path as the one place that builds a
 * draft's name for reading, removing and renaming. Nothing is cached: each call looks at the
 * directory again. A draft that does not exist counts as success for remove and rename, and as no
 * draft for read.
 */
#include "core/labels/design_drafts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace design_drafts {

namespace {

// A draft is the designer's own small text; anything far larger is not one.
constexpr qint64 kMaxDraftBytes = 16 * 1024 * 1024;

}  // namespace

QString path(const QString& profiles_dir, const QString& profile) {
    return profiles_dir + QLatin1Char('/') + profile + QLatin1String(SUFFIX);
}

std::optional<Draft> read(const QString& profiles_dir, const QString& profile) {
    // An empty name would point at a file called by the suffix alone.
    if (profile.isEmpty()) return std::nullopt;
    const QString file_path = path(profiles_dir, profile);
    const QFileInfo info(file_path);
    // The size is tested before the file is opened, so an oversized file is not loaded into
    // memory.
    if (!info.isFile() || info.size() > kMaxDraftBytes) return std::nullopt;
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    Draft draft;
    draft.path = file_path;
    draft.text = decoder(file.readAll());
    // The decoder converts when its result is assigned to the QString, so hasError means something
    // only after that line.
    if (decoder.hasError()) return std::nullopt;
    draft.written = info.lastModified();
    return draft;
}

bool remove(const QString& profiles_dir, const QString& profile) {
    const QString file_path = path(profiles_dir, profile);
    return !QFileInfo::exists(file_path) || QFile::remove(file_path);
}

bool rename(const QString& profiles_dir, const QString& from, const QString& to) {
    const QString old_path = path(profiles_dir, from);
    if (!QFileInfo::exists(old_path)) return true;
    const QString new_path = path(profiles_dir, to);
    // A draft left under the new name was an earlier profile's of that name;
    // the renamed profile's own draft takes its place.
    if (QFileInfo::exists(new_path) && !QFile::remove(new_path)) return false;
    // QFile::rename does not overwrite an existing file, which is why the target had to be removed
    // first.
    return QFile::rename(old_path, new_path);
}

QStringList prune(const QString& profiles_dir, const QStringList& profiles, const QDateTime& now) {
    QStringList removed;
    const QString suffix = QLatin1String(SUFFIX);
    const QDir dir(profiles_dir);
    for (const QString& name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::Hidden)) {
        const QString profile = name.left(name.size() - suffix.size());
        const QString file_path = dir.filePath(name);
        // An absent profile is the reason given even if the draft is old as well. daysTo counts
        // calendar days, so a draft 30 days old stays and one of 31 days goes.
        QString why;
        if (!profiles.contains(profile))
            why = QStringLiteral("profili yok");
        else if (QFileInfo(file_path).lastModified().daysTo(now) > MAX_AGE_DAYS)
            why = QStringLiteral("%1 günden eski").arg(MAX_AGE_DAYS);
        if (why.isEmpty()) continue;
        // A file that could not be removed is left out of the list and meets the same tests at the
        // next call.
        if (QFile::remove(file_path)) removed << QStringLiteral("%1 (%2)").arg(file_path, why);
    }
    return removed;
}

}  // namespace design_drafts
