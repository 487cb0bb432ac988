#pragma once

#include "core/update/update_environment.h"
#include "utils/background_job.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

class ConfigManager;

// True when `candidate` is a newer version than `current`: each text is trimmed,
// lower-cased, stripped of every "v" and split at "."; each piece counts as the
// number formed by its digits alone (no digits: 0); the number lists compare
// element by element, and a list that begins the other is the older.
bool compare_versions(const QString& current, const QString& candidate);

// One published version of the update manifest.
struct UpdateEntry {
    QString version;
    QString download_url;
    QString release_notes;
};

// What a manifest body amounts to.
struct ManifestReading {
    enum class Kind { Entries, BotPage, BadJson } kind = Kind::Entries;
    std::vector<UpdateEntry> entries;  // in manifest order
    QString error;                     // the parser's text for BadJson
};
// Reads update.json: one object, or an array of objects and of arrays whose
// first element is an object; entries without a non-empty "version" text are skipped.
ManifestReading read_update_manifest(const QByteArray& body);

// The entries ordered oldest to newest by their version key (stable: of two
// equal keys the later one in the manifest comes last).
std::vector<UpdateEntry> sort_update_entries(std::vector<UpdateEntry> entries);

// "--- Sürüm {version} ---", the notes and an empty line for every entry, newest
// first (entries ordered oldest to newest), trimmed at both ends.
QString build_release_notes(const std::vector<UpdateEntry>& sorted_entries);

// Reads the manifest once on its own thread and announces a newer version.
// Every failure is logged and silent.
class UpdateChecker : public BackgroundJob {
    Q_OBJECT
public:
    UpdateChecker(const QString& current_version, ConfigManager* config,
                  const UpdateEnvironment& environment = UpdateEnvironment::current(), QObject* parent = nullptr);
    ~UpdateChecker() override { wait(); }

    // Safe from any thread: a check still waiting for the server ends soon,
    // silently (for the program's exit; then wait() for the thread).
    void request_stop() { stop_requested_.store(true); }

signals:
    void update_available(const QString& new_version, const QString& release_notes, const QString& download_url);

protected:
    void run() override;

private:
    bool postponed() const;
    void check();

    QString current_version_;
    ConfigManager* config_;
    UpdateEnvironment environment_;
    std::atomic<bool> stop_requested_{false};
};

// Streams one installer into the temporary folder on its own thread, from an
// https:// address only, within an overall time limit that follows the size
// (UpdateEnvironment). Ends with exactly one of downloaded or error, or neither
// after cancel(); a failed or cancelled download leaves no file behind.
class FileDownloader : public BackgroundJob {
    Q_OBJECT
public:
    static constexpr qint64 CHUNK_SIZE = 32768;

    explicit FileDownloader(const QString& url, const UpdateEnvironment& environment = UpdateEnvironment::current(),
                            QObject* parent = nullptr);
    ~FileDownloader() override { wait(); }

    // Safe from any thread: the download stops before its next chunk (or while
    // waiting for one) and deletes the partial file, without any signal.
    void cancel() { cancelled_.store(true); }
    bool is_cancelled() const { return cancelled_.load(); }

    // ".msi" for ".../Setup_2.7.msi?lang=tr", ".exe" for a name without a dot.
    static QString target_suffix(const QString& url);

signals:
    void progress(qint64 downloaded, qint64 total);
    void downloaded(const QString& path);
    void error(const QString& message);

protected:
    void run() override;

private:
    QString choose_target() const;
    void report_error(const QString& message);

    QString url_;
    UpdateEnvironment environment_;
    std::atomic<bool> cancelled_{false};
};
