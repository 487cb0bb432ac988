#include "platform/listen_socket.h"

#include <winsock2.h>

namespace platform {

bool make_listen_socket_exclusive(SocketHandle socket) {
    // On Windows SO_REUSEADDR would let another process take the port over;
    // SO_EXCLUSIVEADDRUSE is the safe equivalent of the POSIX behaviour.
    const BOOL yes = TRUE;
    return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&yes), sizeof(yes)) == 0;
}

}  // namespace platform
