#include "platform/listen_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

bool set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string ip_text(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) ? std::string(text) : std::string();
}

}  // namespace

bool make_listen_socket_exclusive(SocketHandle socket) {
    // SO_REUSEADDR only: binding over TIME_WAIT connections works, but without
    // SO_REUSEPORT a second listener on the same port fails with EADDRINUSE.
    const int yes = 1;
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0;
}

SocketHandle open_tcp_listener(const std::string& address, int port, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return INVALID_SOCKET_HANDLE;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "invalid address or port";
        ::close(fd);
        return INVALID_SOCKET_HANDLE;
    }
    if (!make_listen_socket_exclusive(fd) || !set_non_blocking(fd) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return INVALID_SOCKET_HANDLE;
    }
    return fd;
}

SocketHandle accept_connection(SocketHandle listener, std::string* peer_ip, int* peer_port) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return INVALID_SOCKET_HANDLE;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    if (peer_ip) *peer_ip = ip_text(addr);
    if (peer_port) *peer_port = ntohs(addr.sin_port);
    return fd;
}

void local_endpoint(SocketHandle socket, std::string* ip, int* port) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const bool ok = ::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                    addr.sin_family == AF_INET;
    if (ip) *ip = ok ? ip_text(addr) : std::string();
    if (port) *port = ok ? ntohs(addr.sin_port) : 0;
}

int wait_sockets(std::vector<SocketWait>& sockets, int timeout_ms) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = static_cast<int>(sockets[i].socket);
        fds[i].events = sockets[i].want_write ? POLLOUT : POLLIN;
    }
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    for (size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
    return n;
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(socket), buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? SOCKET_WOULD_BLOCK : SOCKET_FAILED;
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? SOCKET_WOULD_BLOCK : SOCKET_FAILED;
}

void shutdown_socket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void shutdown_write(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_WR); }

void close_socket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

}  // namespace platform
