#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


// A throwaway certificate authority for one test run, made with the openssl
// tool in a private folder: its own certificate and the server certificates it
// issues for 127.0.0.1 and localhost.
class TestCertificateAuthority {
public:
    // Creates the authority's key and certificate under `folder`/`name`.
    TestCertificateAuthority(const QString& folder, const QString& name);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString certificate_path() const { return dir_ + "/ca.crt"; }
    QList<QSslCertificate> certificates() const;

    // A server certificate and key signed by this authority; false (and error()) on failure.
    bool issue_server_certificate(const QString& base_name, QString* certificate_out, QString* key_out);

private:
    bool openssl(const QStringList& arguments);

    QString dir_;
    QString error_;
};

// An HTTPS server on 127.0.0.1 (any free port) whose answers the test sets per
// path. It records every request (path and headers) for checks on the server
// side. Bodies can be sent with or without a length, slowly, or stalled until
// release_stalls() or the server stops.
class TlsTestServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/octet-stream";
        bool chunked = false;          // no Content-Length, Transfer-Encoding: chunked
        int pause_ms = 0;              // pause before every piece of 8192 bytes
        std::size_t stall_after = std::string::npos;  // stop sending after this many bytes
        std::string redirect_to;       // a 302 to this path instead of a body

        static Reply of(int status, std::string body, std::string content_type = "application/octet-stream") {
            Reply reply;
            reply.status = status;
            reply.body = std::move(body);
            reply.content_type = std::move(content_type);
            return reply;
        }
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    TlsTestServer(const QString& certificate_path, const QString& key_path);
    ~TlsTestServer();

    bool start();  // false when the server could not listen
    int port() const { return port_; }
    QString base_url() const;  // "https://127.0.0.1:<port>"

    void set_reply(const std::string& path, const Reply& reply);
    std::vector<Request> requests() const;
    void clear_requests();
    // Lets every body stalled so far go on (later ones stall again).
    void release_stalls();

private:
    struct Impl;
    void serve_connection(std::intptr_t connection_id);
    bool wait_while_stalled();

    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stall_changed_;
    unsigned stall_generation_ = 0;  // release_stalls() moves it on
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
};
