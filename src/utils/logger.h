#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

// The process-wide application log: logs/app.log in the data directory (every
// level, "{date} {time} [{level}] Orvella: {message}") and standard output
// (INFO and above, "[{level}] {message}"). Created on first use; it reads no
// settings itself: the settings store hands it the retention when it opens
// (ConfigManager::configure_log).
class AppLogger {
public:
    enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

    // Size at which app.log is rolled over to app.log.1 .. app.log.3.
    static constexpr qint64 kMaxBytes = 5242880;
    static constexpr int kBackupCount = 3;

    void debug(const QString& message);
    void info(const QString& message);
    void warning(const QString& message);
    void error(const QString& message);
    void critical(const QString& message);
    // ERROR record with the exception being handled (type, text) on the following lines.
    // Call it inside a catch block; outside one it writes the message alone.
    void exception(const QString& message);

    void write(Level level, const QString& message);

    QString log_dir() const { return log_dir_; }
    QString log_file() const;
    int retention_days() const { return retention_days_; }
    // Keeps the archives (app_YYYYMMDD.log) of the last `days` days and deletes
    // older ones. Until it is called, no archive is deleted.
    void apply_retention(int days);
    // Whether apply_retention() ran for this log, and whether it writes a file at all.
    bool retention_applied() const { return retention_applied_; }
    bool writes_file() const { return file_ != nullptr; }

    static QString level_name(Level level);

    // Where the console records go: standard output (the default), or standard
    // error for command-line tools whose standard output carries their result.
    static void set_console_to_stderr(bool to_stderr);
    // "{date} {time} [{level}] Orvella: {message}" (no line feed).
    static QString format_file_record(Level level, const QString& message, const QDateTime& when);
    // "[{level}] {message}" (no line feed).
    static QString format_console_record(Level level, const QString& message);
    // Name of the log channel every record goes to.
    static QString channel_name() { return QStringLiteral("Orvella"); }

    // Test hook: forget the single instance so the next get_logger() sets up anew
    // (for tests that change the data directory or the clock's idea of "today").
    static void reset_for_tests();

    ~AppLogger();

private:
    friend AppLogger& get_logger();
    AppLogger();
    void set_up();
    void archive_previous_days_log();
    void prune_archives();
    void rotate_if_needed(qint64 incoming_bytes);

    std::mutex mutex_;
    QString log_dir_;
    int retention_days_ = 3;
    bool retention_applied_ = false;
    struct FileSink;
    std::unique_ptr<FileSink> file_;
};

AppLogger& get_logger();

// A value that came from outside (a client's user name, a file name, a path) made
// safe to put inside one log record: control characters, line and paragraph
// separators and the backslash are written as escapes (\n, \r, \t, \x7f,
// \u2028, \\), so a value can never start a record of its own, and a value longer
// than `max_chars` is cut there and marked with how much was left out.
constexpr qsizetype kMaxLoggedValueChars = 200;
QString escape_log_value(const QString& value, qsizetype max_chars = kMaxLoggedValueChars);

void log_debug(const QString& message);
void log_info(const QString& message);
void log_warning(const QString& message);
void log_error(const QString& message);
void log_critical(const QString& message);
void log_exception(const QString& message);
