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

// One request from its start to its end: the reply, its timers and what has
// been seen of the answer so far. The reply's signals drive it inside run()'s
// event loop.
class HttpsTransfer {
public:
    HttpsTransfer(const HttpsGet& get, const QUrl& url, QNetworkReply* reply, const HttpsGet::Options& options)
        : get_(get), url_(url), reply_(reply), options_(options) {
        // No read-buffer limit: with one, Qt's chunked-body reader stops once it has
        // read past the limit and waits for a wake-up that can be lost when the rest
        // of the body already sits in the TLS socket, so a chunked download stalls
        // part-way until the read time-out. Every readyRead below drains what has
        // arrived straight to the consumer, so memory holds only the latest arrival.
        reply_->setReadBufferSize(0);
        timeout_.setSingleShot(true);
        stop_poll_.setInterval(kStopPollMs);
        connect_signals();
    }

    // Runs the request to its end; `error` gets the failure's text.
    HttpsGet::Result run(QString* error) {
        elapsed_.start();
        timeout_.start(options_.connect_timeout_ms);
        stop_poll_.start();
        if (!reply_->isFinished()) loop_.exec();
        else {
            // Failed before the loop ran (for instance an unsupported scheme).
            if (reply_->error() != QNetworkReply::NoError) failure_ = reply_->errorString();
            else drain(true);
        }
        timeout_.stop();
        stop_poll_.stop();

        if (stopped_) return HttpsGet::Result::Stopped;
        if (!failure_.isEmpty()) {
            *error = failure_;
            return HttpsGet::Result::Failed;
        }
        return HttpsGet::Result::Completed;
    }

private:
    void connect_signals() {
        QNetworkReply* reply = reply_.get();
        QObject::connect(&timeout_, &QTimer::timeout, &loop_, [this] { on_timeout(); });
        QObject::connect(&stop_poll_, &QTimer::timeout, &loop_, [this] {
            if (!stop_requested()) past_deadline();
        });
        QObject::connect(reply, &QNetworkReply::redirected, &loop_, [this](const QUrl& target) {
            const QString why = HttpsGet::refusal(target);
            if (!why.isEmpty()) give_up(QStringLiteral("yönlendirme reddedildi: %1").arg(why));
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &loop_,
                         [this] { timeout_.start(options_.read_timeout_ms); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop_, [this] {
            if (!timed_out_) timeout_.start(options_.read_timeout_ms);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop_, [this] {
            if (!timed_out_) timeout_.start(options_.read_timeout_ms);
            if (!past_deadline()) drain(false);
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop_, [this] { on_finished(); });
    }

    void give_up(const QString& text) {
        if (failure_.isEmpty() && !stopped_) failure_ = text;
        // A reply that has already failed on its own must not be failed twice.
        if (reply_->error() == QNetworkReply::NoError) reply_->abort();
    }

    bool stop_requested() {
        if (stopped_ || !get_.should_stop || !get_.should_stop()) return false;
        stopped_ = true;
        reply_->abort();
        return true;
    }

    // The overall limit, whatever the pace of the pieces.
    bool past_deadline() {
        if (!options_.time_limit_ms || !failure_.isEmpty() || stopped_) return false;
        const qint64 limit = options_.time_limit_ms(announced_, received_);
        if (elapsed_.elapsed() <= limit) return false;
        give_up(QStringLiteral("süre sınırı aşıldı (%1 ms içinde bitmedi, %2 bayt alındı): %3")
                    .arg(limit).arg(received_).arg(escape_log_value(url_.toString())));
        return true;
    }

    bool take_headers() {
        if (headers_seen_) return true;
        headers_seen_ = true;
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirection still standing at the end was not followed (too many of them): no answer.
        if (status >= 300 && status < 400) {
            give_up(QStringLiteral("yönlendirme izlenmedi (en fazla %1 yönlendirme): %2")
                        .arg(kMaxRedirects)
                        .arg(escape_log_value(reply_->url().toString())));
            return false;
        }
        if (status >= 400) {
            // Qt fails such a reply itself when it ends; aborting it as well would fail it twice.
            failure_ = status_text(reply_.get());
            error_body_ = true;
            return false;
        }
        QString why;
        const QByteArray length = reply_->rawHeader("Content-Length").trimmed();
        announced_ = std::max<qint64>(0, length.toLongLong());
        if (get_.on_headers && !get_.on_headers(length, &why)) {
            give_up(why);
            return false;
        }
        return true;
    }

    // Hands over whole chunks; at the end (`last`) also the remainder.
    void drain(bool last) {
        if (error_body_ || (failure_.isEmpty() && !stopped_ && !take_headers())) {
            // The body of an error answer is skipped; a long one is cut off.
            if (error_body_) error_body_bytes_ += reply_->readAll().size();
            if (error_body_bytes_ > kErrorBodyMaxBytes && !reply_->isFinished()) reply_->abort();
            return;
        }
        if (!failure_.isEmpty() || stopped_) return;
        while (reply_->bytesAvailable() >= options_.chunk_size || (last && reply_->bytesAvailable() > 0)) {
            if (stop_requested() || past_deadline()) return;
            const QByteArray chunk = reply_->read(options_.chunk_size);
            if (chunk.isEmpty()) return;
            received_ += chunk.size();
            QString why;
            if (get_.on_chunk && !get_.on_chunk(chunk, &why)) {
                give_up(why);
                return;
            }
        }
    }

    void on_timeout() {
        timed_out_ = true;
        give_up(headers_seen_ || reply_->bytesAvailable() > 0
                    ? QStringLiteral("okuma zaman aşımı (%1 ms içinde veri gelmedi): %2")
                          .arg(options_.read_timeout_ms).arg(escape_log_value(url_.toString()))
                    : QStringLiteral("zaman aşımı (%1 ms): %2")
                          .arg(timeout_.interval())
                          .arg(escape_log_value(url_.toString())));
    }

    void on_finished() {
        if (reply_->error() == QNetworkReply::NoError) {
            drain(true);
        } else if (failure_.isEmpty() && !stopped_) {
            const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply_->error() == QNetworkReply::InsecureRedirectError)
                failure_ = QStringLiteral("yönlendirme reddedildi: yalnızca HTTPS adresleri kabul edilir (%1)")
                               .arg(escape_log_value(reply_->url().toString()));
            else failure_ = status >= 400 ? status_text(reply_.get()) : reply_->errorString();
        }
        loop_.quit();
    }

    const HttpsGet& get_;
    const QUrl url_;
    std::unique_ptr<QNetworkReply> reply_;
    const HttpsGet::Options& options_;
    QEventLoop loop_;
    QTimer timeout_;
    QTimer stop_poll_;
    QElapsedTimer elapsed_;

    bool headers_seen_ = false;
    bool stopped_ = false;
    QString failure_;
    bool timed_out_ = false;
    bool error_body_ = false;
    qint64 error_body_bytes_ = 0;
    qint64 announced_ = 0;
    qint64 received_ = 0;
};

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
    QNetworkAccessManager network;
    HttpsTransfer transfer(*this, url, network.get(make_request(url, environment, options)), options);
    return transfer.run(&error_);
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
