#pragma once

#include <QString>
#include <QStringList>

// Which IPv4 address of this computer is shown to users as the upload server's
// address, and the choices offered for it. Free functions without widgets; the
// server itself always listens on every interface.

// The first entry of the address choice: pick the address automatically.
inline constexpr const char* AUTO_ADDRESS_CHOICE = "Otomatik (Tavsiye Edilen)";

// The shown address: cached after the first choice for the life of the process
// (force_refresh bypasses and refills the cache); "localhost" when nothing but
// loopback addresses resolve. Never fails.
QString get_local_ip(bool force_refresh = false);

// "Otomatik (Tavsiye Edilen)", "localhost", "127.0.0.1", then the other IPv4
// addresses of this computer in resolution order, without duplicates and without
// further loopback addresses.
QStringList get_all_local_ips();

// The choice itself over resolved addresses, without any network access:
// loopback dropped, duplicates removed, then 192.168.* before 10.* before
// 172.16-31.*, then `internet_route_address` if it is among them, else the
// first. Empty when nothing but loopback is left.
QString choose_local_ip(const QStringList& resolved, const QString& internet_route_address);

// The local address the system would use toward the internet, found by
// connecting a datagram socket (no packet is sent); "" on failure or time-out.
QString probe_internet_route_address(int timeout_ms = 100);

// Test hook: forgets the cached choice.
void reset_local_ip_cache_for_tests();
