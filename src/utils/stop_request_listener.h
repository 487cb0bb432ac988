#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Brings the system's requests to end the program (see platform/stop_request.h)
// onto the main thread as the signal stop_requested. Installs the handlers while
// it lives.
class StopRequestListener : public QObject {
    Q_OBJECT
public:
    explicit StopRequestListener(QObject* parent = nullptr);
    ~StopRequestListener() override;

    // Looks for a request now (emits stop_requested for one that waits),
    // for code that runs before the event loop does.
    void check_now() { check_request(); }

signals:
    void stop_requested();

private:
    void check_request();

    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};
