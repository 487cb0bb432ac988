/*
 * Assembles the settings the update workers run with from build-time constants, and lets a test
 * swap the whole set. The override lives in one optional guarded by one mutex; current() returns a
 * copy taken under that lock, so callers can go on using theirs while the override changes. The
 * remaining methods derive the download folder and the time limit from the fields.
 */
#include "core/update/update_environment.h"

#include "utils/maker.h"
#include "utils/version.h"

#include <QDir>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// A function-local static is built on first use, so no other file's static initialisation can
// reach it too early.
std::mutex& override_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<UpdateEnvironment>& override_slot() {
    static std::optional<UpdateEnvironment> slot;
    return slot;
}

}  // namespace

UpdateEnvironment UpdateEnvironment::from_build() {
    UpdateEnvironment environment;
    environment.server = QStringLiteral("https://") + QString::fromUtf8(UPDATE_SERVER_HOST);
    environment.manifest_path = QString::fromUtf8(UPDATE_MANIFEST_PATH);
    environment.platform = QString::fromUtf8(UPDATE_PLATFORM);
    environment.running_version = QString::fromUtf8(VERSION);
    // A key that is not exactly 32 bytes of Base64 counts as no key at all.
    const QByteArray key = QByteArray::fromBase64(QByteArray(UPDATE_PUBLIC_KEY).trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() == 32) environment.public_key = key;
    environment.expected_publisher = QString::fromUtf8(INSTALLER_PUBLISHER);
    return environment;
}

UpdateEnvironment UpdateEnvironment::current() {
    std::lock_guard<std::mutex> lock(override_mutex());
    return override_slot() ? *override_slot() : from_build();
}

void UpdateEnvironment::set_current_for_tests(const UpdateEnvironment* environment) {
    std::lock_guard<std::mutex> lock(override_mutex());
    // Stores a copy, so the caller's object need not outlive the call.
    if (environment) override_slot() = *environment;
    else override_slot().reset();
}

QString UpdateEnvironment::effective_download_dir() const {
    return download_dir.isEmpty() ? QDir::tempPath() : download_dir;
}

qint64 UpdateEnvironment::download_time_limit_ms(qint64 bytes) const {
    // A floor rate of 0 or less becomes 1, which keeps the divisions below defined.
    const qint64 rate = std::max<qint64>(1, download_floor_bytes_per_s);
    // Whole seconds and the remainder are converted apart, so a large size is not multiplied by
    // 1000 before it is divided. With the default rate of 16384 and 40000 bytes: 2 s give 2000,
    // the remaining 7232 bytes give 441, and with the grace of 60000 the limit is 62441 ms. A
    // negative size counts as 0 and leaves the grace alone.
    return download_grace_ms + std::max<qint64>(0, bytes) / rate * 1000 + std::max<qint64>(0, bytes) % rate * 1000 / rate;
}
