#include "startup_stop.h"

#include "platform/stop_request.h"
#include "utils/logger.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

StartupStop::StartupStop() {
    connect(&listener_, &StopRequestListener::stop_requested, this, &StartupStop::on_request);
}

bool StartupStop::requested() {
    listener_.check_now();
    return requested_;
}

int StartupStop::finish() {
    log_info(QStringLiteral("[App] Başlatma sırasında kapatma isteği alındı; program kapatılıyor."));
    platform::stop_request_handled();
    return 0;
}

void StartupStop::on_request() {
    requested_ = true;
    // A box of the start (the lock question, a refusal) waits for an answer
    // nobody will give: it ends unanswered, and the start stops after it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
    }
}

StopRequestHold::StopRequestHold() {
    platform::install_stop_request_handler();
}

StopRequestHold::~StopRequestHold() {
    platform::uninstall_stop_request_handler();
}
