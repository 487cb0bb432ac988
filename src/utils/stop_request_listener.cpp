/*
 * Installs the platform's stop request handler and lets the event loop watch for a request,
 * through a socket notifier when the handler gives a descriptor, else through a 200 ms timer. Both
 * lead to check_request(), which emits the signal only when a request was waiting.
 */
#include "utils/stop_request_listener.h"

#include "platform/stop_request.h"

#include <QSocketNotifier>
#include <QTimer>

StopRequestListener::StopRequestListener(QObject* parent) : QObject(parent) {
    const int fd = platform::install_stop_request_handler();
    if (fd >= 0) {
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &StopRequestListener::check_request);
    } else {
        // No descriptor to watch on this system: look for a request a few times a second.
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &StopRequestListener::check_request);
        poll_->start(200);
    }
}

StopRequestListener::~StopRequestListener() {
    // Deleted before the handler is uninstalled, so nothing watches the descriptor by then; null
    // when polling, which delete accepts.
    delete notifier_;
    notifier_ = nullptr;
    platform::uninstall_stop_request_handler();
}

void StopRequestListener::check_request() {
    if (platform::take_stop_request()) emit stop_requested();
}
