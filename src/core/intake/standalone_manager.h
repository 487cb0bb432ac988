#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>
#include <optional>

class Clock;
class ConfigManager;
class PDFParser;

// Takes PDFs out of the information system's own temporary folder into the
// watched folder: each content once (SHA-256, remembered in
// standalone_history.json), checked against the PDF rules, and named after the
// patient on the first page plus a time stamp. The source stays where it is.
//
// Several intakes may run at once on worker threads; the duplicate check, the
// naming, the copy and the history update are guarded by one lock, which the
// manual clean-up (clear_history) shares.
class StandaloneManager {
public:
    static constexpr int HISTORY_LIMIT = 1000;
    static constexpr int HASH_BLOCK_SIZE = 4096;
    static constexpr int MAX_NAME_COUNTER = 99;
    static const char* const UNKNOWN_PATIENT;  // "BILINMEYEN_HASTA"

    // Windows image names of the PDF viewers that may be ended when they hold a
    // waiting file open; on Linux the same names without ".exe" (any case) and
    // the common Linux viewers count.
    static const QStringList BLOCKING_APPS;
    static const QStringList LINUX_BLOCKING_APPS;
    static bool is_blocking_app(const QString& executable_name);

    // `config` (may be null) supplies zorunlu_pdf_kapatma, read at each use.
    // `clock` (null: the system clock) gives the time for the copy's name
    // stamp and the history entry.
    explicit StandaloneManager(PDFParser* parser, ConfigManager* config = nullptr, const Clock* clock = nullptr);

    // One intake of `filepath` into `dest_dir`. The outcome is the new file's
    // full path (copied), the Boolean false (the rules refused the file) or an
    // invalid QVariant (nothing done). Runs on a worker thread.
    QVariant process_and_copy(const QString& filepath, const QString& dest_dir);

    // The manual clean-up: forget every digest and delete the history file.
    void clear_history();

    QSet<QString> processed_hashes() const;
    static QString history_path();

    // The patient part of a copy's name: Turkish letters folded to ASCII,
    // punctuation dropped, upper case, runs of blanks and underscores as one "_".
    static QString safe_filename(const QString& text) { return get_safe_filename(text); }

    // Ends the listed viewers that hold `filepath` open (unless
    // zorunlu_pdf_kapatma is off); returns how many ended. The intake runs it
    // itself while it waits for a locked file.
    int terminate_blocking_apps(const QString& filepath) { return stop_blocking_apps(filepath); }

    // Readiness timings: give up after `timeout_ms` (5000), end blocking
    // programs at the first failed try after `terminate_after_ms` (3000), try
    // every `poll_ms` (500). Tests shorten them.
    void set_ready_timings(int timeout_ms, int terminate_after_ms, int poll_ms);

private:
    // The steps of one intake.
    static QString get_safe_filename(const QString& text);
    bool wait_for_file_ready(const QString& filepath);
    int stop_blocking_apps(const QString& filepath);
    std::optional<QString> calculate_hash(const QString& filepath) const;
    void load_hashes();
    void rebuild_damaged_history(const QByteArray& damaged, const QString& why);
    void log_to_history(const QString& original_name, const QString& new_name, const QString& file_hash);
    QVariant process_file(const QString& filepath, const QString& dest_dir);
    // Name of the copy in dest_dir that does not exist yet; empty when all are taken.
    static QString free_name(const QString& dest_dir, const QString& clean_name, const QString& timestamp);

    PDFParser* parser_;
    ConfigManager* config_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    QSet<QString> processed_hashes_;
    QSet<QString> in_progress_hashes_;  // contents being taken right now by another intake
    int ready_timeout_ms_ = 5000;
    int terminate_after_ms_ = 3000;
    int ready_poll_ms_ = 500;
};
