#pragma once

#include <cstdint>

// Options for a listening TCP socket. Plain C++17: no Qt in this layer.
namespace platform {

// Makes a listening socket exclusive to this process: a quick restart after the
// previous instance closed still binds, but a port that another process (or
// another server of this process) listens on is refused instead of shared.
// `socket` is the native handle (int on Linux, SOCKET on Windows).
bool make_listen_socket_exclusive(std::intptr_t socket);

}  // namespace platform
