#pragma once

#include "utils/stop_request_listener.h"

#include <QObject>

// The system's stop requests (SIGTERM at log-out, Ctrl+C) while the program
// starts, before the main window stands and takes them over. A request ends
// any box the start shows (the lock question, a refusal) without an answer;
// the start then ends at its next step, in order, with exit status 0.
class StartupStop : public QObject {
    Q_OBJECT
public:
    StartupStop();

    // Whether a request came; a request still waiting in the system is taken first.
    bool requested();
    // Logs the stop, tells the system it is handled, and gives the exit status.
    int finish();

private:
    void on_request();

    StopRequestListener listener_;
    bool requested_ = false;
};

// Keeps the stop request handlers installed from the first line of main to its
// last: a request before the event loop exists is kept, not fatal.
class StopRequestHold {
public:
    StopRequestHold();
    ~StopRequestHold();
    StopRequestHold(const StopRequestHold&) = delete;
    StopRequestHold& operator=(const StopRequestHold&) = delete;
};
