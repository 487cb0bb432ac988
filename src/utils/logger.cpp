#include "utils/logger.h"

#include "platform/data_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>
#include <typeinfo>

struct AppLogger::FileSink {
    QFile file;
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

QString AppLogger::log_file() const { return log_dir_ + "/app.log"; }

void AppLogger::set_up() {
    log_dir_ = QString::fromStdString(platform::data_directory()) + "/logs";
    QDir().mkpath(log_dir_);
    read_settings_and_mark_first_log();
    archive_and_prune();
    file_->file.setFileName(log_file());
}

void AppLogger::read_settings_and_mark_first_log() {}

void AppLogger::archive_and_prune() {}

void AppLogger::rotate_if_needed(qint64) {}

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

void AppLogger::write(Level level, const QString& message) {
    const QString name = level_name(level);
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + " [" + name + "] Orvella: " +
         message + "\n")
            .toUtf8();
    std::lock_guard<std::mutex> lock(mutex_);
    rotate_if_needed(line.size());
    if (!file_->file.isOpen()) file_->file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (file_->file.isOpen()) {
        file_->file.write(line);
        file_->file.flush();
    }
    if (level >= Level::Info) {
        const QByteArray out = ("[" + name + "] " + message + "\n").toUtf8();
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        std::fflush(stdout);
    }
}

void AppLogger::debug(const QString& m) { write(Level::Debug, m); }
void AppLogger::info(const QString& m) { write(Level::Info, m); }
void AppLogger::warning(const QString& m) { write(Level::Warning, m); }
void AppLogger::error(const QString& m) { write(Level::Error, m); }
void AppLogger::critical(const QString& m) { write(Level::Critical, m); }

void AppLogger::exception(const QString& message) {
    QString text = message;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text += QStringLiteral("\nTraceback: %1: %2").arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
        } catch (...) {
            text += QStringLiteral("\nTraceback: unknown exception");
        }
    }
    write(Level::Error, text);
}

void log_debug(const QString& m) { get_logger().debug(m); }
void log_info(const QString& m) { get_logger().info(m); }
void log_warning(const QString& m) { get_logger().warning(m); }
void log_error(const QString& m) { get_logger().error(m); }
void log_critical(const QString& m) { get_logger().critical(m); }
void log_exception(const QString& m) { get_logger().exception(m); }
