#pragma once

#include <cstdint>

// The one socket option of the upload server that differs by system. Plain
// C++17: no Qt in this layer.
namespace platform {

// The native handle (int on Linux, SOCKET on Windows) in a portable integer.
using SocketHandle = std::intptr_t;

// Makes an opened, not yet bound, listening socket exclusive to this process: a
// quick restart after the previous instance closed still binds, but a port that
// another process (or another server of this process) listens on is refused
// instead of shared.
bool make_listen_socket_exclusive(SocketHandle socket);

}  // namespace platform
