#include "platform/listen_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

namespace {

// Winsock counts start-ups; one per process that is never undone is enough.
bool ensure_winsock() {
    static const bool ok = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

std::string ip_text(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) ? std::string(text) : std::string();
}

std::string error_text(int code) {
    char* message = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    std::string text = n && message ? std::string(message, n) : "Winsock error " + std::to_string(code);
    if (message) ::LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool make_listen_socket_exclusive(SocketHandle socket) {
    // On Windows SO_REUSEADDR would let another process take the port over;
    // SO_EXCLUSIVEADDRUSE is the safe equivalent of the POSIX behaviour.
    const BOOL yes = TRUE;
    return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&yes), sizeof(yes)) == 0;
}

SocketHandle open_tcp_listener(const std::string& address, int port, std::string* error) {
    if (!ensure_winsock()) {
        if (error) *error = "Winsock is not available";
        return INVALID_SOCKET_HANDLE;
    }
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        if (error) *error = error_text(::WSAGetLastError());
        return INVALID_SOCKET_HANDLE;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(static_cast<u_short>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "invalid address or port";
        ::closesocket(s);
        return INVALID_SOCKET_HANDLE;
    }
    if (!make_listen_socket_exclusive(static_cast<SocketHandle>(s)) || !set_non_blocking(s) ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, SOMAXCONN) != 0) {
        if (error) *error = error_text(::WSAGetLastError());
        ::closesocket(s);
        return INVALID_SOCKET_HANDLE;
    }
    return static_cast<SocketHandle>(s);
}

SocketHandle accept_connection(SocketHandle listener, std::string* peer_ip, int* peer_port) {
    sockaddr_in addr{};
    int len = sizeof(addr);
    const SOCKET s = ::accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&addr), &len);
    if (s == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
    // An accepted socket inherits non-blocking mode on Windows; set it anyway.
    set_non_blocking(s);
    const BOOL yes = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof(yes));
    if (peer_ip) *peer_ip = ip_text(addr);
    if (peer_port) *peer_port = ::ntohs(addr.sin_port);
    return static_cast<SocketHandle>(s);
}

void local_endpoint(SocketHandle socket, std::string* ip, int* port) {
    sockaddr_in addr{};
    int len = sizeof(addr);
    const bool ok = ::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                    addr.sin_family == AF_INET;
    if (ip) *ip = ok ? ip_text(addr) : std::string();
    if (port) *port = ok ? ::ntohs(addr.sin_port) : 0;
}

int wait_sockets(std::vector<SocketWait>& sockets, int timeout_ms) {
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = static_cast<SOCKET>(sockets[i].socket);
        fds[i].events = sockets[i].want_write ? POLLWRNORM : POLLRDNORM;
    }
    const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
    if (n == SOCKET_ERROR) return -1;
    for (size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
    return n;
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    const int n = ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
    if (n >= 0) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? SOCKET_WOULD_BLOCK : SOCKET_FAILED;
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    const int n = ::send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
    if (n >= 0) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? SOCKET_WOULD_BLOCK : SOCKET_FAILED;
}

void shutdown_socket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void shutdown_write(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_SEND); }

void close_socket(SocketHandle socket) { ::closesocket(static_cast<SOCKET>(socket)); }

}  // namespace platform
