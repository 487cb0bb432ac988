#pragma once

// Requests from the system to end the program (SIGTERM and SIGINT on Linux, as
// at log-out; Ctrl+C, console close, log-off and shut-down events on Windows),
// turned into something the event loop can pick up. The handler itself only
// records the request; the program then ends the way its own "quit" does.
// Plain C++17: no Qt in this layer.
namespace platform {

// Installs the handlers. Returns a descriptor that becomes readable when a
// request arrives, or -1 where there is none (poll take_stop_request() then).
// Installing again while installed returns the same descriptor. Each install
// is matched by one uninstall: the start-up and the window that follows it
// hold the handlers in turn without a moment of default handling between.
int install_stop_request_handler();
// Drops one install; the last one restores the default handling (a later
// signal ends the process at once).
void uninstall_stop_request_handler();

// True once per request: reading it (and draining the descriptor) clears it.
bool take_stop_request();

// The program has finished its orderly exit: a system event that is waiting
// for it (Windows console close) may now let the process end.
void stop_request_handled();

}  // namespace platform
