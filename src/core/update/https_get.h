#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

struct UpdateEnvironment;

// One HTTPS GET run to its end on the calling (worker) thread, with its own
// event loop: only https:// addresses are asked for (anything else fails before
// any request), redirections followed only to https:// addresses, the server
// certificate verified against the environment's authorities, the body handed
// over in chunks of a fixed size as it arrives. An answer of 400 or above is a
// failure whose text holds the status number and reason ("HTTP 404 Not Found").
class HttpsGet {
public:
    // "" when `url` may be asked for, else the Turkish reason it is refused.
    static QString refusal(const QUrl& url);

    struct Options {
        QList<QPair<QByteArray, QByteArray>> headers;
        int connect_timeout_ms = 10000;  // until the request has been sent
        int read_timeout_ms = 30000;     // longest pause between two pieces of the answer
        qint64 chunk_size = 32768;       // every chunk but the last has this size
        // Longest the whole request may take, from the announced length (0 when
        // none) and what has arrived so far; unset: no overall limit. However
        // slowly a server trickles, the request fails once this has passed.
        std::function<qint64(qint64 announced, qint64 received)> time_limit_ms;
    };

    enum class Result { Completed, Failed, Stopped };

    // Called once with the final answer's Content-Length header (empty when
    // absent); returning false fails the request with the text set in `error`.
    std::function<bool(const QByteArray& content_length, QString* error)> on_headers;
    // Called for each chunk; returning false fails the request with `error`.
    std::function<bool(const QByteArray& chunk, QString* error)> on_chunk;
    // Asked before each chunk and regularly while waiting; true stops the request quietly.
    std::function<bool()> should_stop;

    Result run(const QUrl& url, const UpdateEnvironment& environment, const Options& options);
    // The failure's text after Result::Failed.
    QString error() const { return error_; }

private:
    QString error_;
};

// A small body (manifest, signature) read whole, up to `max_bytes`.
struct SmallFetch {
    bool ok = false;
    QByteArray body;
    QString error;
};
// `should_stop` (optional) ends the request early: the result is then not ok.
// `timeout_ms` bounds every pause, `deadline_ms` the whole request.
SmallFetch fetch_small(const QUrl& url, const UpdateEnvironment& environment,
                       const QList<QPair<QByteArray, QByteArray>>& headers, int timeout_ms, int deadline_ms,
                       qint64 max_bytes, std::function<bool()> should_stop = {});
