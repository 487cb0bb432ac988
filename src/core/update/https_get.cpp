#include "core/update/https_get.h"

#include "core/update/update_environment.h"
#include "utils/logger.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// How often a waiting request asks should_stop (a stalled server sends nothing to wake us).
constexpr int kStopPollMs = 50;
constexpr int kMaxRedirects = 10;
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
    // From an https:// start this follows https:// addresses only; the redirected
    // handler checks every hop once more.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The read time-out below is ours, with a clear text; Qt's own would race it.
    request.setTransferTimeout(0);
    for (const auto& header : options.headers) request.setRawHeader(header.first, header.second);
    return request;
}

QString status_text(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2: %3")
        .arg(status)
        .arg(escape_log_value(reason), escape_log_value(reply->url().toString()));
}

}  // namespace

QString HttpsGet::refusal(const QUrl& url) {
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return QStringLiteral("yalnızca HTTPS adresleri kabul edilir, istek gönderilmedi: %1")
            .arg(escape_log_value(url.toString()));
    return QString();
}

HttpsGet::Result HttpsGet::run(const QUrl& url, const UpdateEnvironment& environment, const Options& options) {
    error_ = refusal(url);
    if (!error_.isEmpty()) return Result::Failed;
    QElapsedTimer elapsed;
    elapsed.start();
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(make_request(url, environment, options)));
    // No read-buffer limit: with one, Qt's chunked-body reader stops once it has
    // read past the limit and waits for a wake-up that can be lost when the rest
    // of the body already sits in the TLS socket, so a chunked download stalls
    // part-way until the read time-out. Every readyRead below drains what has
    // arrived straight to the consumer, so memory holds only the latest arrival.
    reply->setReadBufferSize(0);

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
    qint64 announced = 0;
    qint64 received = 0;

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
    // The overall limit, whatever the pace of the pieces.
    auto past_deadline = [&] {
        if (!options.time_limit_ms || !failure.isEmpty() || stopped) return false;
        const qint64 limit = options.time_limit_ms(announced, received);
        if (elapsed.elapsed() <= limit) return false;
        give_up(QStringLiteral("süre sınırı aşıldı (%1 ms içinde bitmedi, %2 bayt alındı): %3")
                    .arg(limit).arg(received).arg(escape_log_value(url.toString())));
        return true;
    };
    auto take_headers = [&]() -> bool {
        if (headers_seen) return true;
        headers_seen = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirection still standing at the end was not followed (too many of them): no answer.
        if (status >= 300 && status < 400) {
            give_up(QStringLiteral("yönlendirme izlenmedi (en fazla %1 yönlendirme): %2")
                        .arg(kMaxRedirects)
                        .arg(escape_log_value(reply->url().toString())));
            return false;
        }
        if (status >= 400) {
            // Qt fails such a reply itself when it ends; aborting it as well would fail it twice.
            failure = status_text(reply.get());
            error_body = true;
            return false;
        }
        QString why;
        const QByteArray length = reply->rawHeader("Content-Length").trimmed();
        announced = std::max<qint64>(0, length.toLongLong());
        if (on_headers && !on_headers(length, &why)) {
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
            if (stop_requested() || past_deadline()) return;
            const QByteArray chunk = reply->read(options.chunk_size);
            if (chunk.isEmpty()) return;
            received += chunk.size();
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
                          .arg(options.read_timeout_ms).arg(escape_log_value(url.toString()))
                    : QStringLiteral("zaman aşımı (%1 ms): %2")
                          .arg(timeout.interval())
                          .arg(escape_log_value(url.toString())));
    });
    QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&] {
        if (!stop_requested()) past_deadline();
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        const QString why = refusal(target);
        if (!why.isEmpty()) give_up(QStringLiteral("yönlendirme reddedildi: %1").arg(why));
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop,
                     [&] { timeout.start(options.read_timeout_ms); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        if (!timed_out) timeout.start(options.read_timeout_ms);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (!timed_out) timeout.start(options.read_timeout_ms);
        if (!past_deadline()) drain(false);
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        if (reply->error() == QNetworkReply::NoError) {
            drain(true);
        } else if (failure.isEmpty() && !stopped) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() == QNetworkReply::InsecureRedirectError)
                failure = QStringLiteral("yönlendirme reddedildi: yalnızca HTTPS adresleri kabul edilir (%1)")
                              .arg(escape_log_value(reply->url().toString()));
            else failure = status >= 400 ? status_text(reply.get()) : reply->errorString();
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
                       const QList<QPair<QByteArray, QByteArray>>& headers, int timeout_ms, int deadline_ms,
                       qint64 max_bytes, std::function<bool()> should_stop) {
    SmallFetch result;
    HttpsGet get;
    get.should_stop = std::move(should_stop);
    get.on_chunk = [&](const QByteArray& chunk, QString* error) {
        if (result.body.size() + chunk.size() > max_bytes) {
            *error = QStringLiteral("yanıt %1 bayttan büyük: %2").arg(max_bytes).arg(escape_log_value(url.toString()));
            return false;
        }
        result.body += chunk;
        return true;
    };
    HttpsGet::Options options;
    options.headers = headers;
    options.connect_timeout_ms = timeout_ms;
    options.read_timeout_ms = timeout_ms;
    options.time_limit_ms = [deadline_ms](qint64, qint64) { return qint64(deadline_ms); };
    const HttpsGet::Result outcome = get.run(url, environment, options);
    result.ok = outcome == HttpsGet::Result::Completed;
    result.error = outcome == HttpsGet::Result::Stopped ? QStringLiteral("istek durduruldu") : get.error();
    return result;
}
