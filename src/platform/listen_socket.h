#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A listening TCP socket and the connections it accepts, all non-blocking, so
// that one thread can watch many clients and no read waits without a limit.
// Plain C++17: no Qt in this layer.
namespace platform {

// The native handle (int on Linux, SOCKET on Windows) in a portable integer.
using SocketHandle = std::intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Makes a listening socket exclusive to this process: a quick restart after the
// previous instance closed still binds, but a port that another process (or
// another server of this process) listens on is refused instead of shared.
bool make_listen_socket_exclusive(SocketHandle socket);

// A non-blocking IPv4 TCP socket listening on `address`:`port` (exclusive, as
// above). INVALID_SOCKET_HANDLE on failure, with the system's reason in `error`.
SocketHandle open_tcp_listener(const std::string& address, int port, std::string* error);

// One pending connection of `listener`, made non-blocking with Nagle off;
// INVALID_SOCKET_HANDLE when none is waiting. `peer_ip` gets the dotted address.
SocketHandle accept_connection(SocketHandle listener, std::string* peer_ip, int* peer_port);

// The local address and port of a connected socket ("" and 0 when unknown).
void local_endpoint(SocketHandle socket, std::string* ip, int* port);

struct SocketWait {
    SocketHandle socket = INVALID_SOCKET_HANDLE;
    bool want_write = false;  // wait for room to write instead of data to read
    bool ready = false;       // out: readable/writable, closed by the peer, or failed
};

// Waits up to `timeout_ms` until one of `sockets` is ready; sets their `ready`.
// Returns how many are ready (0 on time-out), -1 on failure.
int wait_sockets(std::vector<SocketWait>& sockets, int timeout_ms);

// Results of receive_some/send_some besides a byte count.
constexpr long SOCKET_WOULD_BLOCK = -1;
constexpr long SOCKET_FAILED = -2;

// Reads what is there: > 0 bytes, 0 when the peer closed, or one of the above.
long receive_some(SocketHandle socket, char* buffer, std::size_t size);
// Writes what fits now: bytes written, or one of the above. Never raises SIGPIPE.
long send_some(SocketHandle socket, const char* data, std::size_t size);

// Ends both directions, so that a thread waiting on the socket wakes up.
void shutdown_socket(SocketHandle socket);
// Ends the sending direction only: the peer sees the end of the reply.
void shutdown_write(SocketHandle socket);
void close_socket(SocketHandle socket);

}  // namespace platform
