#include "utils/logger.h"
#include "utils/console_log.h"

#include "platform/data_dir.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

struct AppLogger::FileSink {
    QFile file;
    // Writes one record whose text is already safe to write (see one_line) to
    // app.log, when the log has a file, and to the console.
    static void write(AppLogger& log, Level level, const QString& text);
};

namespace {

std::unique_ptr<AppLogger>& instance_slot() {
    static std::unique_ptr<AppLogger> instance;
    return instance;
}
std::mutex& instance_mutex() {
    static std::mutex m;
    return m;
}

// stdout is shared by every logger instance (and by tests that reset the logger).
std::mutex& stdout_mutex() {
    static std::mutex m;
    return m;
}

std::atomic<bool>& console_to_stderr() {
    static std::atomic<bool> to_stderr{false};
    return to_stderr;
}

std::atomic<bool>& console_only() {
    static std::atomic<bool> only{false};
    return only;
}

void print_line(const QString& text) {
    const QByteArray out = (text + QLatin1Char('\n')).toUtf8();
    FILE* stream = console_to_stderr().load() ? stderr : stdout;
    std::lock_guard<std::mutex> lock(stdout_mutex());
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stream);
    std::fflush(stream);
}

QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        QString name = QString::fromLatin1(demangled);
        std::free(demangled);
        return name;
    }
    std::free(demangled);
#endif
    return QString::fromLatin1(type.name());
}

// Appends `value` to `out` with every character that could end a record or
// steer a terminal written as an escape: C0 controls (line feed, carriage
// return, ESC among them), DEL, C1 controls and the line, paragraph and
// byte-order marks. The backslash too when `backslash`, which keeps a single
// value's escaping reversible; a whole message leaves it alone, so that paths
// stay readable and a value escaped by its caller is not escaped twice.
void append_escaped(QString& out, QStringView value, bool backslash) {
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (c) {
            case u'\\':
                out += backslash ? QStringLiteral("\\\\") : QStringLiteral("\\");
                continue;
            case u'\n': out += QStringLiteral("\\n"); continue;
            case u'\r': out += QStringLiteral("\\r"); continue;
            case u'\t': out += QStringLiteral("\\t"); continue;
            default: break;
        }
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        } else if (c == 0x2028 || c == 0x2029 || c == 0xfeff) {
            out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        } else {
            out += ch;
        }
    }
}

bool needs_escaping(QStringView text) {
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfeff) return true;
    }
    return false;
}

// The message as one record's text: control characters (line breaks, ESC,
// C1 controls, line and paragraph separators) written as escapes (\n, \x1b,
// \u2028); the backslash is kept as it is.
QString one_line(const QString& message) {
    if (!needs_escaping(message)) return message;
    QString out;
    out.reserve(message.size() + 16);
    append_escaped(out, message, false);
    return out;
}

}  // namespace

AppLogger& get_logger() {
    std::lock_guard<std::mutex> lock(instance_mutex());
    auto& slot = instance_slot();
    if (!slot) {
        slot.reset(new AppLogger());
        slot->set_up();
    }
    return *slot;
}

void AppLogger::reset_for_tests() {
    std::lock_guard<std::mutex> lock(instance_mutex());
    instance_slot().reset();
}

AppLogger::AppLogger() : file_(std::make_unique<FileSink>()) {}
AppLogger::~AppLogger() = default;

QString AppLogger::log_file() const { return log_dir_ + QStringLiteral("/app.log"); }

void AppLogger::set_up() {
    log_dir_ = QString::fromStdString(platform::data_directory()) + QStringLiteral("/logs");
    if (console_only().load()) {
        file_.reset();  // records go to the console alone
        return;
    }
    QDir().mkpath(log_dir_);
    archive_previous_days_log();
    file_->file.setFileName(log_file());
}

void AppLogger::apply_retention(int days) {
    std::lock_guard<std::mutex> lock(mutex_);
    retention_days_ = days;
    retention_applied_ = true;
    if (file_) prune_archives();
}

void AppLogger::archive_previous_days_log() {
    try {
        const QDir dir(log_dir_);
        const QDateTime now = QDateTime::currentDateTime();

        // Yesterday's (or older) app.log becomes app_YYYYMMDD.log of its last modification date.
        const QFileInfo current(log_file());
        if (current.exists()) {
            const QDate modified = current.lastModified().date();
            if (modified != now.date()) {
                const QString archive =
                    dir.filePath(QStringLiteral("app_%1.log").arg(modified.toString(QStringLiteral("yyyyMMdd"))));
                if (QFileInfo::exists(archive)) {
                    QFile source(log_file());
                    QFile target(archive);
                    if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Append)) {
                        const QByteArray bytes = source.readAll();
                        const bool written = target.write(bytes) == bytes.size() && target.flush();
                        target.close();
                        source.close();
                        if (written) QFile::remove(log_file());
                    }
                } else {
                    QFile::rename(log_file(), archive);
                }
            }
        }
    } catch (const std::exception& e) {
        print_line(QStringLiteral("[Logger] Archiving/Cleanup error: %1").arg(QString::fromUtf8(e.what())));
    }
}

void AppLogger::prune_archives() {
    try {
        const QDir dir(log_dir_);
        const QDateTime now = QDateTime::currentDateTime();
        // Archives older than the retention period go. The date comes from the
        // name (app_YYYYMMDD.log); names without one are judged by modification time.
        const QStringList archives = dir.entryList({QStringLiteral("app_*.log")}, QDir::Files, QDir::Name);
        static const QRegularExpression eight_digits(QStringLiteral("^\\d{8}$"));
        for (const QString& name : archives) {
            const QString stem = name.left(name.size() - 4);
            const QStringList parts = stem.split(QLatin1Char('_'));
            QDate named;
            if (parts.size() > 1 && eight_digits.match(parts.at(1)).hasMatch())
                named = QDate::fromString(parts.at(1), QStringLiteral("yyyyMMdd"));
            const QString path = dir.filePath(name);
            if (named.isValid()) {
                if (now > QDateTime(named, QTime(0, 0)).addDays(retention_days_)) QFile::remove(path);
                continue;
            }
            const QDateTime modified = QFileInfo(path).lastModified();
            if (!modified.isValid()) throw std::runtime_error("cannot read the modification time of " + path.toStdString());
            if (now > modified.addDays(retention_days_) && !QFile::remove(path))
                throw std::runtime_error("cannot delete " + path.toStdString());
        }
    } catch (const std::exception& e) {
        print_line(QStringLiteral("[Logger] Archiving/Cleanup error: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Called with mutex_ held and the file closed or open. Rolls app.log over when
// the next record would take it to kMaxBytes; an empty file is never rolled.
void AppLogger::rotate_if_needed(qint64 incoming_bytes) {
    QFile& file = file_->file;
    const qint64 size = file.isOpen() ? file.size() : QFileInfo(log_file()).size();
    if (size <= 0 || size + incoming_bytes < kMaxBytes) return;
    if (file.isOpen()) file.close();
    const QString base = log_file();
    QFile::remove(base + QStringLiteral(".%1").arg(kBackupCount));
    for (int i = kBackupCount - 1; i >= 1; --i) {
        const QString from = base + QStringLiteral(".%1").arg(i);
        if (QFileInfo::exists(from)) QFile::rename(from, base + QStringLiteral(".%1").arg(i + 1));
    }
    QFile::rename(base, base + QStringLiteral(".1"));
}

void AppLogger::set_console_to_stderr(bool to_stderr) { console_to_stderr().store(to_stderr); }

void log_to_console_only() { console_only().store(true); }

QString AppLogger::level_name(Level level) {
    switch (level) {
        case Level::Debug: return QStringLiteral("DEBUG");
        case Level::Info: return QStringLiteral("INFO");
        case Level::Warning: return QStringLiteral("WARNING");
        case Level::Error: return QStringLiteral("ERROR");
        case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return QStringLiteral("INFO");
}

QString AppLogger::format_file_record(Level level, const QString& message, const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" [") + level_name(level) +
           QStringLiteral("] Orvella: ") + message;
}

QString AppLogger::format_console_record(Level level, const QString& message) {
    return QLatin1Char('[') + level_name(level) + QStringLiteral("] ") + message;
}

// Every message passes one_line() here, so a value from outside (a file name,
// a printer's message, PDF text, a manifest field) can never start a record of
// its own or send escape sequences to a terminal.
void AppLogger::write(Level level, const QString& message) {
    try {
        FileSink::write(*this, level, one_line(message));
    } catch (...) {
        // A record that cannot be written is lost; logging never fails the caller.
    }
}

void AppLogger::FileSink::write(AppLogger& log, Level level, const QString& message) {
    try {
        const QByteArray line =
            (format_file_record(level, message, QDateTime::currentDateTime()) + QLatin1Char('\n')).toUtf8();
        if (log.file_) {
            std::lock_guard<std::mutex> lock(log.mutex_);
            log.rotate_if_needed(line.size());
            QFile& file = log.file_->file;
            if (!file.isOpen()) file.open(QIODevice::WriteOnly | QIODevice::Append);
            if (file.isOpen()) {
                file.write(line);
                file.flush();
            }
        }
        if (level >= Level::Info) print_line(format_console_record(level, message));
    } catch (...) {
        // A record that cannot be written is lost; logging never fails the caller.
    }
}

void AppLogger::debug(const QString& m) { write(Level::Debug, m); }
void AppLogger::info(const QString& m) { write(Level::Info, m); }
void AppLogger::warning(const QString& m) { write(Level::Warning, m); }
void AppLogger::error(const QString& m) { write(Level::Error, m); }
void AppLogger::critical(const QString& m) { write(Level::Critical, m); }

void AppLogger::exception(const QString& message) {
    // The failure's description follows on a line of its own: the one line
    // break a record may hold. Its text may carry outside values too.
    QString text = one_line(message);
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text += QStringLiteral("\nTraceback: %1: %2").arg(type_name(typeid(e)), one_line(QString::fromUtf8(e.what())));
        } catch (...) {
            text += QStringLiteral("\nTraceback: unknown exception");
        }
    }
    FileSink::write(*this, Level::Error, text);
}


QString escape_log_value(const QString& value, qsizetype max_chars) {
    QString out;
    qsizetype shown = std::min(value.size(), std::max<qsizetype>(0, max_chars));
    // Never leave half of a surrogate pair at the cut.
    if (shown > 0 && shown < value.size() && value.at(shown - 1).isHighSurrogate()) --shown;
    out.reserve(shown + 16);
    append_escaped(out, QStringView(value).left(shown), true);
    if (value.size() > shown) out += QStringLiteral("…(+%1)").arg(value.size() - shown);
    return out;
}

void log_debug(const QString& m) { get_logger().debug(m); }
void log_info(const QString& m) { get_logger().info(m); }
void log_warning(const QString& m) { get_logger().warning(m); }
void log_error(const QString& m) { get_logger().error(m); }
void log_critical(const QString& m) { get_logger().critical(m); }
void log_exception(const QString& m) { get_logger().exception(m); }
