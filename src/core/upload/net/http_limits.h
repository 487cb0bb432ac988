#pragma once

#include <chrono>
#include <cstddef>

// How long and how much a client of the upload server may take. Every wait is a
// deadline on the server's event loop: a slow or silent client holds nothing but
// its own socket.
struct HttpLimits {
    // A request head (request line and headers) must be complete this long after
    // its first byte arrived, in total, however the client spreads its bytes.
    std::chrono::milliseconds head_deadline{5000};
    // A connection that sends nothing (new, or between two requests) is closed after this.
    std::chrono::milliseconds idle_timeout{2000};
    // After a final reply to a request whose body was not read: how long what the
    // client still sends is read and dropped, so that the reply is not lost to a reset.
    std::chrono::milliseconds drain_time{1000};
    // While a body arrives or a reply leaves: the longest pause between two socket operations.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    // A body must keep arriving: after its first body_grace, its average rate
    // since its start must stay at or above body_min_bytes_per_sec.
    std::chrono::milliseconds body_grace{5000};
    unsigned long long body_min_bytes_per_sec = 1024;
    // A body whose sender has not shown valid credentials yet gets no longer than
    // the unauthenticated allowance (4 MiB) needs at a slow LAN rate.
    std::chrono::milliseconds unauthenticated_body_time{21000};
    unsigned long long max_body_bytes = 52428800ULL;
    std::size_t max_head_bytes = 16384;
    // Open connections in all, and from one address. Past its own share an
    // address gives up its oldest connection that is not sending an authenticated
    // upload; when all are taken, the address that holds the most gives way to
    // one that holds fewer, so a new client always gets in.
    std::size_t max_connections = 512;
    std::size_t max_connections_per_address = 64;
    std::size_t max_requests_per_connection = 100;
    // How often the server lets the program log what it counted (UploadHooks::on_tick).
    std::chrono::milliseconds tick_interval{1000};
};
