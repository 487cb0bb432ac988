/*
 * Runs process_and_copy on its own thread and passes the outcome on by signal. An exception is
 * logged and becomes an invalid QVariant, so listeners still get their answer.
 */
#include "core/standalone_worker.h"

#include "core/standalone_manager.h"
#include "utils/logger.h"

#include <exception>

StandaloneWorker::StandaloneWorker(StandaloneManager* manager, const QString& filepath, const QString& dest_dir,
                                   QObject* parent)
    : QThread(parent), manager_(manager), filepath_(filepath), dest_dir_(dest_dir) {}

void StandaloneWorker::run() {
    QVariant outcome;
    try {
        outcome = manager_->process_and_copy(filepath_, dest_dir_);
    } catch (const std::exception& e) {
        log_error(QStringLiteral("[StandaloneWorker] Hata: %1").arg(QString::fromUtf8(e.what())));
        outcome = QVariant();
    } catch (...) {
        log_error(QStringLiteral("[StandaloneWorker] Hata: %1").arg(QStringLiteral("bilinmeyen hata")));
        outcome = QVariant();
    }
    // Emitted while run() is still executing, so the thread has not ended yet.
    emit finished(outcome);
}
