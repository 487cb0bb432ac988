/*
 * Picks the IPv4 address shown for this computer and lists the alternatives. get_local_ip resolves
 * the host name, lets choose_local_ip rank the results by private range, and runs the route probe
 * only when no private range settles it. The chosen text sits in a process-wide string behind a
 * mutex. That lock is not held during lookup and probing, so simultaneous first calls may each do
 * the work, and the last to finish sets the cache.
 */
#include "core/upload/network_address.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <mutex>

namespace {

// Any routable address will do: connecting a datagram socket sends nothing.
constexpr const char* PROBE_ADDRESS = "8.8.8.8";
constexpr quint16 PROBE_PORT = 80;

// Function-local statics are built on first use, so a caller running during static initialisation
// still gets a live mutex and string.
std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}
QString& cached_ip() {
    static QString ip;
    return ip;
}

bool is_private_172(const QString& ip) {
    const QStringList parts = ip.split('.');
    if (parts.size() < 2 || parts[0] != QLatin1String("172")) return false;
    bool ok = false;
    const int second = parts[1].toInt(&ok);
    return ok && second >= 16 && second <= 31;
}

// IPv4 addresses of the host name, in resolution order, as text.
QStringList resolve_host_ipv4(bool* ok) {
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    *ok = info.error() == QHostInfo::NoError;
    QStringList out;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) out << a.toString();
    }
    return out;
}

}  // namespace

QString choose_local_ip(const QStringList& resolved, const QString& internet_route_address) {
    QStringList candidates;
    for (const QString& ip : resolved) {
        if (ip.startsWith(QLatin1String("127.")) || candidates.contains(ip)) continue;
        candidates << ip;
    }
    if (candidates.isEmpty()) return QString();
    for (const QString& ip : candidates)
        if (ip.startsWith(QLatin1String("192.168."))) return ip;
    for (const QString& ip : candidates)
        if (ip.startsWith(QLatin1String("10."))) return ip;
    for (const QString& ip : candidates)
        if (is_private_172(ip)) return ip;
    if (!internet_route_address.isEmpty() && candidates.contains(internet_route_address)) return internet_route_address;
    return candidates.first();
}

QString probe_internet_route_address(int timeout_ms) {
    QUdpSocket socket;
    socket.connectToHost(QHostAddress(QString::fromLatin1(PROBE_ADDRESS)), PROBE_PORT);
    if (socket.state() != QAbstractSocket::ConnectedState && !socket.waitForConnected(timeout_ms)) return QString();
    const QHostAddress local = socket.localAddress();
    if (local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol) return QString();
    return local.toString();
}

QString get_local_ip(bool force_refresh) {
    {
        std::lock_guard<std::mutex> lock(cache_mutex());
        // An empty string means nothing is cached yet.
        if (!force_refresh && !cached_ip().isEmpty()) return cached_ip();
    }
    bool ok = false;
    const QStringList resolved = resolve_host_ipv4(&ok);
    if (!ok) {
        // Simple lookup of the host name to one address; never cached.
        const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
        return QStringLiteral("localhost");
    }
    // Only IPv4 is asked for, so the "configured address kinds" rule of the
    // resolver needs nothing further here.
    const QStringList& usable = resolved;
    // The route probe is only needed when no private address decides.
    QString choice = choose_local_ip(usable, QString());
    // Returned before the cache is written, so the next call resolves again and can pick up a
    // network that has appeared since.
    if (choice.isEmpty()) return QStringLiteral("localhost");
    const bool decided_by_class = choice.startsWith(QLatin1String("192.168.")) ||
                                  choice.startsWith(QLatin1String("10.")) || is_private_172(choice);
    // The range passes fail again here, so only the probed route can change the result; if the
    // probe returns an empty string, the first candidate stands.
    if (!decided_by_class) choice = choose_local_ip(usable, probe_internet_route_address());
    std::lock_guard<std::mutex> lock(cache_mutex());
    cached_ip() = choice;
    return choice;
}

QStringList get_all_local_ips() {
    QStringList out{QString::fromLatin1(AUTO_ADDRESS_CHOICE), QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    bool ok = false;
    const QStringList resolved = resolve_host_ipv4(&ok);
    // A failed lookup still leaves the three fixed choices.
    if (!ok) return out;
    for (const QString& ip : resolved) {
        if (ip.startsWith(QLatin1String("127.")) || out.contains(ip)) continue;
        out << ip;
    }
    return out;
}

void reset_local_ip_cache_for_tests() {
    std::lock_guard<std::mutex> lock(cache_mutex());
    cached_ip().clear();
}
