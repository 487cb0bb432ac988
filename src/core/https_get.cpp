#include "core/https_get.h"

#include "core/update_environment.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace {

// How often a waiting request asks should_stop (a stalled server sends nothing to wake us).
constexpr int kStopPollMs = 50;
// How much of an error answer's body is read (and dropped) before the connection is cut.
constexpr qint64 kErrorBodyMaxBytes = 1024 * 1024;

QNetworkRequest make_request(const QUrl& url, const UpdateEnvironment& environment,
                             const HttpsGet::Options& options) {
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Replacing the list also turns off loading roots from the system store.
    if (!environment.trusted_authorities.isEmpty()) tls.setCaCertificates(environment.trusted_authorities);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // The read time-out below is ours, with a clear text; Qt's own would race it.
    request.setTransferTimeout(0);
    for (const auto& header : options.headers) request.setRawHeader(header.first, header.second);
    return request;
}

QString status_text(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2: %3").arg(status).arg(reason, reply->url().toString());
}

}  // namespace

HttpsGet::Result HttpsGet::run(const QUrl& url, const UpdateEnvironment& environment, const Options& options) {
    error_.clear();
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(make_request(url, environment, options)));
    // Enough room for one whole chunk plus what arrives meanwhile, never the whole body.
    reply->setReadBufferSize(options.chunk_size * 2);

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QTimer stop_poll;
    stop_poll.setInterval(kStopPollMs);

    bool headers_seen = false;
    bool stopped = false;
    QString failure;
    bool timed_out = false;
    bool error_body = false;
    qint64 error_body_bytes = 0;

    auto give_up = [&](const QString& text) {
        if (failure.isEmpty() && !stopped) failure = text;
        // A reply that has already failed on its own must not be failed twice.
        if (reply->error() == QNetworkReply::NoError) reply->abort();
    };
    auto stop_requested = [&] {
        if (stopped || !should_stop || !should_stop()) return false;
        stopped = true;
        reply->abort();
        return true;
    };
    auto take_headers = [&]() -> bool {
        if (headers_seen) return true;
        headers_seen = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400) {
            // Qt fails such a reply itself when it ends; aborting it as well would fail it twice.
            failure = status_text(reply.get());
            error_body = true;
            return false;
        }
        QString why;
        if (on_headers && !on_headers(reply->rawHeader("Content-Length").trimmed(), &why)) {
            give_up(why);
            return false;
        }
        return true;
    };
    // Hands over whole chunks; at the end (`last`) also the remainder.
    auto drain = [&](bool last) {
        if (error_body || (failure.isEmpty() && !stopped && !take_headers())) {
            // The body of an error answer is skipped; a long one is cut off.
            if (error_body) error_body_bytes += reply->readAll().size();
            if (error_body_bytes > kErrorBodyMaxBytes && !reply->isFinished()) reply->abort();
            return;
        }
        if (!failure.isEmpty() || stopped) return;
        while (reply->bytesAvailable() >= options.chunk_size || (last && reply->bytesAvailable() > 0)) {
            if (stop_requested()) return;
            const QByteArray chunk = reply->read(options.chunk_size);
            if (chunk.isEmpty()) return;
            QString why;
            if (on_chunk && !on_chunk(chunk, &why)) {
                give_up(why);
                return;
            }
        }
    };

    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        give_up(headers_seen || reply->bytesAvailable() > 0
                    ? QStringLiteral("okuma zaman aşımı (%1 ms içinde veri gelmedi): %2")
                          .arg(options.read_timeout_ms).arg(url.toString())
                    : QStringLiteral("zaman aşımı (%1 ms): %2").arg(timeout.interval()).arg(url.toString()));
    });
    QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&] { stop_requested(); });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop,
                     [&] { timeout.start(options.read_timeout_ms); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        if (!timed_out) timeout.start(options.read_timeout_ms);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (!timed_out) timeout.start(options.read_timeout_ms);
        drain(false);
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        if (reply->error() == QNetworkReply::NoError) {
            drain(true);
        } else if (failure.isEmpty() && !stopped) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            failure = status >= 400 ? status_text(reply.get()) : reply->errorString();
        }
        loop.quit();
    });

    timeout.start(options.connect_timeout_ms);
    stop_poll.start();
    if (!reply->isFinished()) loop.exec();
    else {
        // Failed before the loop ran (for instance an unsupported scheme).
        if (reply->error() != QNetworkReply::NoError) failure = reply->errorString();
        else drain(true);
    }
    timeout.stop();
    stop_poll.stop();

    if (stopped) return Result::Stopped;
    if (!failure.isEmpty()) {
        error_ = failure;
        return Result::Failed;
    }
    return Result::Completed;
}

SmallFetch fetch_small(const QUrl& url, const UpdateEnvironment& environment,
                       const QList<QPair<QByteArray, QByteArray>>& headers, int timeout_ms, qint64 max_bytes,
                       std::function<bool()> should_stop) {
    SmallFetch result;
    HttpsGet get;
    get.should_stop = std::move(should_stop);
    get.on_chunk = [&](const QByteArray& chunk, QString* error) {
        if (result.body.size() + chunk.size() > max_bytes) {
            *error = QStringLiteral("yanıt %1 bayttan büyük: %2").arg(max_bytes).arg(url.toString());
            return false;
        }
        result.body += chunk;
        return true;
    };
    HttpsGet::Options options;
    options.headers = headers;
    options.connect_timeout_ms = timeout_ms;
    options.read_timeout_ms = timeout_ms;
    const HttpsGet::Result outcome = get.run(url, environment, options);
    result.ok = outcome == HttpsGet::Result::Completed;
    result.error = outcome == HttpsGet::Result::Stopped ? QStringLiteral("istek durduruldu") : get.error();
    return result;
}
