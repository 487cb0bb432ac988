/*
 * Remembers, by content hash, files whose reading was refused and why, in a tab-separated text
 * file with one refusal a line. The functions that use the list take g_mutex and read the file
 * afresh; changes are made on the loaded entries and written back whole. Entries past their time
 * are filtered out on loading, so they vanish from the file at the next write.
 */
#include "core/pdf/pdf_reader_refusals.h"

#include "utils/config.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <mutex>

namespace pdf_reader_refusals {

namespace {

std::mutex g_mutex;  // one reader or writer at a time within this process

QString list_path() { return QDir(base_data_dir()).filePath(QLatin1String(FILE_NAME)); }

// Tabs and line ends in a name or cause would break the line format.
QString one_field(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

bool in_force(const Refusal& refusal, const QDateTime& now) {
    // An entry without a readable time is not in force, and one exactly KEEP_DAYS old has already
    // expired.
    return refusal.noted.isValid() && refusal.noted.addDays(KEEP_DAYS) > now;
}

// The refusals of the list file in force now, oldest first; the caller holds g_mutex.
std::vector<Refusal> load_locked() {
    std::vector<Refusal> refusals;
    QFile file(list_path());
    // A list that does not exist yet, or cannot be opened, counts as empty.
    if (!file.open(QIODevice::ReadOnly)) return refusals;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        // A damaged line is skipped on its own, and the rest of the list still loads.
        if (fields.size() < 4 || fields.first().isEmpty()) continue;
        Refusal refusal{fields.at(0), QString::fromUtf8(fields.at(1)), QString::fromUtf8(fields.at(2)),
                        QDateTime::fromString(QString::fromLatin1(fields.at(3)), Qt::ISODate)};
        if (in_force(refusal, now)) refusals.push_back(std::move(refusal));
    }
    // Times are stored in whole seconds, so ties are possible; the stable sort keeps those in file
    // order.
    std::stable_sort(refusals.begin(), refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.noted < b.noted; });
    return refusals;
}

QByteArray line_of(const Refusal& refusal) {
    return refusal.hash + '\t' + one_field(refusal.name).toUtf8() + '\t' + one_field(refusal.cause).toUtf8() + '\t' +
           refusal.noted.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
}

// Writes the list whole (the newest MAX_ENTRIES), replacing the file at once;
// the caller holds g_mutex.
bool store_locked(std::vector<Refusal> refusals) {
    // Cuts from the front, so the entries must come oldest first: with three too many, the first
    // three go.
    if (refusals.size() > std::size_t(MAX_ENTRIES))
        refusals.erase(refusals.begin(), refusals.end() - MAX_ENTRIES);
    QDir().mkpath(base_data_dir());
    // QSaveFile writes to a temporary file and replaces the list only in commit(), which also
    // fails if an earlier write did. Until then the old list stays intact.
    QSaveFile file(list_path());
    if (file.open(QIODevice::WriteOnly)) {
        for (const Refusal& refusal : refusals) file.write(line_of(refusal));
        if (file.commit()) return true;
    }
    log_error(QStringLiteral("Cannot write %1: %2").arg(list_path(), file.errorString()));
    return false;
}

}  // namespace

// Depends on the bytes alone, so a renamed or moved copy gives the same hash. An empty result
// means the file could not be read, and find() and remember() ignore it.
QByteArray content_hash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}

std::optional<QString> find(const QByteArray& hash) {
    if (hash.isEmpty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Refusal& refusal : load_locked())
        if (refusal.hash == hash) return refusal.cause;
    return std::nullopt;
}

void remember(const QByteArray& hash, const QString& path, const QString& cause) {
    if (hash.isEmpty()) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Refusal> refusals = load_locked();
    // An earlier entry for the same content is dropped, so a hash appears once, with its latest
    // cause and a new time.
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(), [&](const Refusal& r) { return r.hash == hash; }),
                   refusals.end());
    // Appending the current time at the end keeps the oldest-first order that store_locked()
    // needs. Only the file name is kept, not its folder.
    refusals.push_back({hash, QFileInfo(path).fileName(), cause, QDateTime::currentDateTimeUtc()});
    store_locked(std::move(refusals));
}

std::vector<Refusal> list() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return load_locked();
}

bool forget(const QByteArray& hash) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Refusal> refusals = load_locked();
    const auto kept = std::remove_if(refusals.begin(), refusals.end(), [&](const Refusal& r) { return r.hash == hash; });
    // Nothing matched, so the file is not rewritten. False can also mean that the write below
    // failed.
    if (kept == refusals.end()) return false;
    refusals.erase(kept, refusals.end());
    return store_locked(std::move(refusals));
}

int clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Counted before the removal and only for entries in force: a file holding nothing but expired
    // ones is removed and gives 0, while -1 means that the removal failed.
    const int count = int(load_locked().size());
    QFile file(list_path());
    if (file.exists() && !file.remove()) {
        log_error(QStringLiteral("Cannot remove %1: %2").arg(list_path(), file.errorString()));
        return -1;
    }
    return count;
}

}  // namespace pdf_reader_refusals
