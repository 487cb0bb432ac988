#include "platform/listen_socket.h"

#include <sys/socket.h>

namespace platform {

bool make_listen_socket_exclusive(SocketHandle socket) {
    // SO_REUSEADDR only: binding over TIME_WAIT connections works, but without
    // SO_REUSEPORT a second listener on the same port fails with EADDRINUSE.
    const int yes = 1;
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0;
}

}  // namespace platform
