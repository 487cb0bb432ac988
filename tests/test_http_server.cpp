// The upload server on a loopback port, driven by real curl processes and Qt's
// own sockets; the address choice; the firewall scripts.
#include "test_env.h"
#include "test_files.h"

#include "core/upload/http_file_server.h"
#include "core/upload/net/upload_file.h"
#include "core/upload/network_address.h"
#include "core/upload/refusal_log.h"
#include "core/upload/server_certificate.h"
#include "platform/firewall.h"
#include "utils/config.h"
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// The tests store this user name in the configuration and send it in several spellings. The
// credentials rows expect it to be accepted with its case swapped or with blanks around it, so the
// name is compared loosely while the password's case counts.
constexpr const char* USER = "Eczane";
// It mixes capitals and small letters on purpose: the "password other case" row sends it in lower
// case and expects 401. With a password that had no capital letter that row would send the right
// password and fail.
constexpr const char* PASSWORD = "Gizli739xY";
// A count of bytes, 50 * 1024 * 1024, that covers the whole request body with its multipart
// framing and not just the PDF. bodyLimit() shows the edge: a body of exactly this size is stored,
// one byte more is answered 413.
constexpr qint64 LIMIT = 52428800;

// What one curl run brought back. A status of 0 means that no HTTP reply came at all, for instance
// because the TLS handshake was refused or nothing listens on the port, and several tests compare
// against that 0.
struct Reply {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
};

// One part of a multipart form before it is written out. The is_file flag decides whether a
// filename is sent, so an empty filename with the flag set still gives filename="", which the
// server answers differently from a form without a file.
struct Part {
    QByteArray name;
    QByteArray content;
    bool is_file = false;
    QByteArray filename;
};

// The text must not occur in the content of a part, because multipart() does not look for it
// there. It is kept here without the two dashes that introduce a delimiter; multipart() adds
// those. The request heads that tests write by hand must name the same boundary as the body they
// announce.
const QByteArray BOUNDARY = "----orvellaTestBoundary7MA4YWxkTrZu0gW";

// Writes the parts in the order of the list and keeps that order in the body. The tests depend on
// it, since form credentials that stand before the file are handled differently from credentials
// that follow it.
QByteArray multipart(const QList<Part>& parts) {
    QByteArray body;
    for (const Part& p : parts) {
        body += "--" + BOUNDARY + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + p.name + "\"";
        // The name goes in raw, without escaping quotes or backslashes and without encoding other
        // characters. So the server gets the very bytes a row of storedNames_data() names, UTF-8
        // letters and single backslashes included. The closing quote of the filename is written
        // here, before the part's own content type.
        if (p.is_file) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/pdf";
        body += "\r\n\r\n" + p.content + "\r\n";
    }
    // The closing delimiter differs from the others by its two trailing dashes. For an empty list
    // of parts it is the whole body.
    body += "--" + BOUNDARY + "--\r\n";
    return body;
}

// The part is always named "file", the name under which the server looks for the upload.
// uploadReplies_data() has a PDF under the name "document" to show that it is answered as if no
// file had been sent.
Part file_part(const QByteArray& filename, const QByteArray& content = "%PDF-1.4\n% test\n%%EOF\n") {
    return Part{"file", content, true, filename};
}
Part field(const QByteArray& name, const QByteArray& value) { return Part{name, value, false, {}}; }

// Joins the two with a colon before encoding, so the user name must hold no colon itself. The
// password may: the server's parser splits at the first one, and "u:a:b" gives the user "u" and
// the password "a:b", as basicHeader_data() checks.
QByteArray basic(const QByteArray& user, const QByteArray& password) {
    return "Basic " + (user + ":" + password).toBase64();
}

// Hidden and system entries are listed too, so a temporary file that an interrupted upload left
// behind makes a comparison fail instead of going unseen. The list is sorted by name, which lets
// tests compare it with a fixed list. A folder that does not exist gives an empty list.
QStringList pdfs_and_parts(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// QtTest runs the slots in the order they are declared, and init() and cleanup() surround each
// data row, so every row has a fresh configuration, an empty watched folder and no server. The
// environment, the throttle's clock and the log file live on for the whole run. That is why most
// checks of the log compare a count taken before with one taken after, and why a few that expect
// an absolute count depend on their place in the order.
class HttpServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env_;
    // The server is given this object as a bare pointer, so the configuration has to outlive it.
    // cleanup() resets the server first, and the order of these two members gives the same order
    // when the test object itself is destroyed.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<HTTPFileServer> server_;
    QString folder_;
    // The port that url(), tls_url(), client() and flood_404() talk to. startServer() sets it; a
    // test that builds its server by hand has to set it before it uses one of those helpers.
    int port_ = 0;
    // Numbers the curl runs, so each has its own header and body file. post() names its request
    // file with the number that the curl run it is about to start will take.
    int curl_count_ = 0;

    // The password throttle's clock: the steady clock's epoch plus what a test adds.
    std::shared_ptr<std::atomic<long long>> clock_ms_ = std::make_shared<std::atomic<long long>>(0);
    // The returned function holds its own reference to the counter, so it stays valid for as long
    // as a server or throttle keeps it. The counter is atomic because the test thread moves it
    // forward while server threads read it. It is not set back between tests: time only grows over
    // the run.
    LoginThrottle::Now test_clock() const {
        auto ms = clock_ms_;
        return [ms] { return LoginThrottle::Clock::time_point() + std::chrono::milliseconds(ms->load()); };
    }

    // Starts a server on a free port with the given limits and the test clock. The port has to be
    // in the configuration before the object is built, because the server reads that setting in
    // its constructor. A failed check in here marks the test as failed but returns from this
    // helper only.
    void startServer(const HttpLimits& limits = HttpLimits()) {
        port_ = free_port();
        QVERIFY(port_ > 0);
        config_->set("http_sunucu_port", port_, false);
        server_ = std::make_unique<HTTPFileServer>(config_.get(), limits, test_clock());
        QVERIFY(server_->start());
        QVERIFY(server_->is_running());
    }

    // A client socket connected to the server from the loopback address `from`,
    // after sending `bytes` (may be empty).
    std::unique_ptr<QTcpSocket> client(const QByteArray& bytes = QByteArray(), const QString& from = "127.0.0.1") {
        // The socket is handed back even when binding or connecting failed; there is then just a
        // warning, and the caller's own checks on the connection's state or the reply show the
        // failure.
        auto s = std::make_unique<QTcpSocket>();
        if (!s->bind(QHostAddress(from))) qWarning() << "cannot bind" << from;
        s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (!s->waitForConnected(5000)) qWarning() << "cannot connect";
        if (!bytes.isEmpty()) {
            s->write(bytes);
            s->waitForBytesWritten(5000);
        }
        return s;
    }

    QString url(const QString& path = "/upload") const { return QString("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    // The made certificate names localhost, so curl checks it by name too.
    QString tls_url(const QString& path = "/upload") const { return QString("https://localhost:%1%2").arg(port_).arg(path); }

    // The TLS setting has to be written before startServer() builds and starts the server. After
    // this call the certificate file exists, and tests can hand it to curl.
    void startTlsServer(const HttpLimits& limits = HttpLimits()) {
        config_->set_value(Settings::server_tls, true, false);
        startServer(limits);
    }

    // A file that cannot be opened and an empty one both give an empty array. Tests that compare
    // the bytes of two moments therefore check the content or the existence of the file
    // separately.
    static QByteArray read_bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What curl's --pinnedpubkey takes, worked out from the certificate file alone.
    static QString certificate_public_key_pin() {
        // The pin is the base64 form of a SHA-256 over the encoded public key, not over the
        // certificate. A new certificate made from the same key keeps its pin, which is what
        // damagedCertificateFiles() uses to tell whether the key survived.
        const QByteArray pem = read_bytes(ServerCertificate::certificate_path());
        // The BIO reads straight from the bytes of pem and does not copy them, so pem has to live
        // until the certificate has been parsed.
        BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // Without a readable certificate the pin is empty instead of the test process crashing on
        // a null pointer.
        if (!cert) return {};
        unsigned char* der = nullptr;
        // With der null, OpenSSL allocates the buffer itself and returns its length, so it must be
        // given back with OPENSSL_free(). The key from X509_get0_pubkey() still belongs to the
        // certificate, which may therefore be freed only after this call.
        const int n = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
        X509_free(cert);
        if (n <= 0) return {};
        const QByteArray digest = QCryptographicHash::hash(QByteArray(reinterpret_cast<char*>(der), n), QCryptographicHash::Sha256);
        OPENSSL_free(der);
        return "sha256//" + QString::fromLatin1(digest.toBase64());
    }

    // The certificate's SHA-256 fingerprint as the openssl tool prints it.
    static QString openssl_fingerprint(const QString& path) {
        // Asks the openssl tool for the fingerprint, so that the server's own calculation is
        // checked against an independent one. A tool that does not finish in time gives an empty
        // string, which matches no fingerprint.
        QProcess p;
        p.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", path});
        if (!p.waitForFinished(30000)) return {};
        const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        // The tool prints a label, an equals sign and then the digest in hexadecimal pairs parted
        // by colons. Only what follows the equals sign is kept, the form in which the server
        // reports its fingerprint.
        return out.mid(out.indexOf('=') + 1);
    }

    // Runs one real curl process and collects its reply. Headers and body go to files and standard
    // output carries nothing but the status code, so the three cannot mix. The extra arguments
    // come after the fixed ones, so a caller can replace a value such as --max-time, for which
    // curl takes the last one given.
    Reply curl(const QStringList& args) {
        const QString base = env_->path(QString("curl-%1").arg(++curl_count_));
        QProcess p;
        // The spy is set up before the process starts, so the end of a very quick run cannot be
        // missed.
        QSignalSpy finished(&p, &QProcess::finished);
        p.start("curl", QStringList{"-s", "-S", "--max-time", "60", "-D", base + ".hdr", "-o", base + ".body", "-w",
                                    "%{http_code}"} + args);
        // The event loop runs meanwhile, so that timers of the test (slow clients) go on.
        if (!finished.wait(90000)) qWarning() << "curl did not finish";
        Reply r;
        // curl prints 000 when it got no HTTP reply, and that turns into 0. The same 0 comes out
        // when curl could not be started and printed nothing.
        r.status = p.readAllStandardOutput().toInt();
        QFile body(base + ".body");
        if (body.open(QIODevice::ReadOnly)) r.body = body.readAll();
        QFile hdr(base + ".hdr");
        if (hdr.open(QIODevice::ReadOnly)) {
            // The last header block is the final reply (after any "100 Continue").
            const QList<QByteArray> blocks = hdr.readAll().split('\n');
            for (const QByteArray& raw : blocks) {
                const QByteArray line = raw.trimmed();
                // Each status line starts a new block, so what an earlier block said is dropped.
                // After "100 Continue" followed by "200 OK" only the headers of the 200 remain.
                if (line.startsWith("HTTP/")) r.headers.clear();
                // The value is cut at the first colon, so a value with colons of its own stays
                // whole. Names are stored in lower case because HTTP does not tell them apart by
                // case; tests look up "retry-after" however the server writes it. Of a header that
                // is sent twice, the later value stays.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0) r.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
        }
        QFile::remove(base + ".body");
        QFile::remove(base + ".hdr");
        return r;
    }

    // Sends a ready-made body byte for byte, through a file because bodies go up to the 50 MB
    // limit and beyond. Use it when the exact order or form of the parts matters; upload_from()
    // lets curl build the form instead.
    Reply post(const QByteArray& body, const QByteArray& authorization = QByteArray(), bool chunked = false,
               const QString& path = "/upload",
               const QString& contentType = "multipart/form-data; boundary=" + QString::fromLatin1(BOUNDARY)) {
        const QString file = env_->path(QString("body-%1.bin").arg(curl_count_ + 1));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) qWarning() << "cannot write body";
        f.close();
        // --data-binary leaves the body as it is, whereas curl's plain --data would strip the line
        // breaks of a file and so destroy the multipart framing. The explicit content type
        // replaces the form type curl would announce by itself.
        QStringList args{"-X", "POST", "-H", "Content-Type: " + contentType,
                         "--data-binary", "@" + file};
        // With no authorization given the header is left out altogether rather than sent empty.
        // The server treats a request that shows no credentials differently in its log from a
        // failed attempt.
        if (!authorization.isEmpty()) args << "-H" << "Authorization: " + QString::fromLatin1(authorization);
        // This header makes curl send the body in chunks without a Content-Length. The server
        // cannot refuse such a body by its announced size and has to count while it reads, which
        // bodyLimit() tests.
        if (chunked) args << "-H" << "Transfer-Encoding: chunked";
        args << url(path);
        Reply r = curl(args);
        QFile::remove(file);
        return r;
    }

    // The ordinary successful case: one file part with valid credentials in the header, so nothing
    // but the name and content of the file decides the outcome.
    Reply upload(const QByteArray& filename, const QByteArray& content = "%PDF-1.4\n% test\n%%EOF\n") {
        return post(multipart({file_part(filename, content)}), basic(USER, PASSWORD));
    }

    // A curl upload from the loopback address `from` (127.0.0.x) with the given password.
    int upload_from(const QString& from, const QByteArray& password, const QByteArray& filename = "deneme.pdf") {
        // The file stays on disk after the call. guessingIsSlowedPerAddress() sends the same file
        // again in a curl call of its own, so the name here and the one there have to agree.
        const QString file = env_->path("from-body.pdf");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write("%PDF-1.4\n% test\n%%EOF\n");
        f.close();
        return curl({"--interface", from, "-u", QString(USER) + ":" + QString::fromUtf8(password), "-F",
                     "file=@" + file + ";filename=" + QString::fromUtf8(filename), url()})
            .status;
    }

    // `count` requests for an unknown path over keep-alive connections from
    // `from`, pipelined; the number answered 404. Bounded in time.
    int flood_404(int count, const QString& from = "127.0.0.1", int port = 0) {
        // Each round opens a new connection, writes a whole batch of requests at once and counts
        // the replies. Requests that stayed unanswered in one round are sent again in the next. A
        // round without a single reply ends the loop, so a server that stopped answering gives a
        // number too small and not an endless wait.
        int answered = 0;
        QElapsedTimer took;
        took.start();
        while (answered < count && took.elapsed() < 60000) {
            // 300 requests therefore take three connections and 3000 take thirty. A larger batch
            // would be cut off by the server in the middle and the rest would wait in vain for its
            // replies.
            const int batch = std::min(count - answered, 100);  // a connection serves at most 100 requests
            QTcpSocket s;
            if (!s.bind(QHostAddress(from))) return answered;
            s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port ? port : port_));
            if (!s.waitForConnected(5000)) return answered;
            QByteArray requests;
            for (int i = 0; i < batch; ++i) requests += "GET /yok HTTP/1.1\r\nHost: x\r\n\r\n";
            s.write(requests);
            QByteArray got;
            // The count runs over everything received so far, because a status line may be split
            // between two reads and would be missed if each piece were searched alone.
            while (got.count("HTTP/1.1 404") < batch && took.elapsed() < 60000) {
                if (!s.waitForReadyRead(5000)) break;
                got += s.readAll();
            }
            const int replies = int(got.count("HTTP/1.1 404"));
            if (replies == 0) return answered;
            answered += replies;
        }
        return answered;
    }

    // Counts the line breaks of the log in the test's data directory. A log that does not exist
    // yet counts as 0, so a difference between two calls is right even for the first entry.
    int log_line_count() const {
        QFile f(env_->dataDir() + "/logs/app.log");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return int(f.readAll().count('\n'));
    }

    QStringList log_lines() const {
        QFile f(env_->dataDir() + "/logs/app.log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n');
    }

    // Counts occurrences of the text in the whole log, not lines. The log is shared by every test
    // of the run, so a caller normally takes the count before the action and compares the
    // difference.
    int log_count(const QString& text) const {
        QFile f(env_->dataDir() + "/logs/app.log");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return QString::fromUtf8(f.readAll()).count(text);
    }

    // Needed for the tests that compare a reply byte for byte, because a folder path in it may
    // hold Turkish letters.
    static QByteArray json_text(const QString& s) {
        // Compact JSON string as the server writes it: non-ASCII as \u escapes.
        QByteArray out = "\"";
        for (QChar c : s) {
            if (c == '"' || c == '\\') out += '\\' + QByteArray(1, char(c.unicode()));
            else if (c.unicode() < 0x80) out += char(c.unicode());
            else out += QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0')).toLatin1();
        }
        return out + "\"";
    }

private slots:
    void initTestCase() { env_ = std::make_unique<TestEnvironment>(); }

    // Runs before every data row, but the name of the folder comes from the test function alone.
    // All rows of a function share one folder, so it is emptied first; otherwise the files of one
    // row would be counted in the next.
    void init() {
        folder_ = env_->path(QString("watched-%1").arg(QTest::currentTestFunction()));
        QDir(folder_).removeRecursively();
        QVERIFY(QDir().mkpath(folder_));
        config_ = std::make_unique<ConfigManager>();
        config_->set("izlenen_klasor", folder_.toStdString(), false);
        config_->set("http_sunucu_kullanici_adi", USER, false);
        config_->set("http_sunucu_sifre", PASSWORD, false);
    }

    // The server goes first, since it works with a bare pointer to the configuration. Resetting
    // the configuration also means that a _data() function, which runs before init(), finds
    // config_ empty.
    void cleanup() {
        server_.reset();
        config_.reset();
    }

    // ---- Status routes and methods -----------------------------------------------------

    void statusReply_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("root") << "/" << "PAYLASIM";
        QTest::newRow("ping") << "/ping" << "PAYLASIM";
        QTest::newRow("status") << "/status" << "PAYLASIM";
        QTest::newRow("non-ASCII folder") << "/status" << QString("Paylaşım Klasörü");
    }
    void statusReply() {
        QFETCH(QString, path);
        QFETCH(QString, folderName);
        const QString folder = env_->path(folderName);
        config_->set("izlenen_klasor", folder.toStdString(), false);
        startServer();
        const Reply r = curl({url(path)});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        // The whole text is compared, so the order of the keys counts as well: they stand in
        // alphabetical order, without blanks, and the reply ends with a line break. A new key in
        // the status reply has to be added here in its place.
        const QByteArray expected = "{\"endpoints\":[\"/upload (POST)\",\"/status (GET)\",\"/ping (GET)\"],"
                                    "\"izlenen_klasor\":" + json_text(folder) + ",\"port\":" +
                                    QByteArray::number(port_) + ",\"status\":\"running\"}\n";
        QCOMPARE(r.body, expected);
    }

    // The "allow" column is empty where no such header is checked. "/" takes POST as well as GET
    // because uploads are accepted there too, while "/upload" takes no GET. A wrong method on a
    // known path is 405 with the methods that are allowed; an unknown path is 404 whatever the
    // method.
    void methodsAndPaths_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        QTest::addColumn<bool>("emptyBody");
        QTest::newRow("HEAD /ping") << "HEAD" << "/ping" << 200 << QByteArray() << true;
        QTest::newRow("HEAD /") << "HEAD" << "/" << 200 << QByteArray() << true;
        QTest::newRow("OPTIONS /") << "OPTIONS" << "/" << 200 << QByteArray("GET, HEAD, OPTIONS, POST") << true;
        QTest::newRow("OPTIONS /upload") << "OPTIONS" << "/upload" << 200 << QByteArray("OPTIONS, POST") << true;
        QTest::newRow("OPTIONS /status") << "OPTIONS" << "/status" << 200 << QByteArray("GET, HEAD, OPTIONS") << true;
        QTest::newRow("GET /upload") << "GET" << "/upload" << 405 << QByteArray("OPTIONS, POST") << true;
        QTest::newRow("HEAD /upload") << "HEAD" << "/upload" << 405 << QByteArray("OPTIONS, POST") << true;
        QTest::newRow("PUT /") << "PUT" << "/" << 405 << QByteArray("GET, HEAD, OPTIONS, POST") << true;
        QTest::newRow("DELETE /status") << "DELETE" << "/status" << 405 << QByteArray("GET, HEAD, OPTIONS") << true;
        QTest::newRow("POST /ping") << "POST" << "/ping" << 405 << QByteArray("GET, HEAD, OPTIONS") << true;
        QTest::newRow("GET unknown") << "GET" << "/nope" << 404 << QByteArray() << true;
        QTest::newRow("POST unknown") << "POST" << "/upload/x" << 404 << QByteArray() << true;
    }
    void methodsAndPaths() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);
        QFETCH(bool, emptyBody);
        startServer();
        QStringList args;
        // curl has to be told about HEAD by its own option. With -X HEAD it would expect the body
        // that the Content-Length announces and wait for bytes that never come.
        if (method == "HEAD") args << "--head";
        else args << "-X" << method;
        if (method == "POST" || method == "PUT") args << "--data-binary" << "x=1";
        const Reply r = curl(args << url(path));
        QCOMPARE(r.status, status);
        if (!allow.isEmpty()) QCOMPARE(r.headers.value("allow"), allow);
        // curl writes the header block of a HEAD reply where the body would go.
        if (emptyBody) QVERIFY(method == "HEAD" ? !r.body.contains('{') : r.body.isEmpty());
        // The POST and PUT rows carry a body, so this also shows that a refused request leaves no
        // file behind, not even a temporary one.
        QVERIFY(pdfs_and_parts(folder_).isEmpty());
    }

    // ---- Credentials ------------------------------------------------------------------

    void credentials_data() {
        // The rows fix which credentials count. A complete Basic pair decides alone: a wrong one
        // gives 401 even when the form fields are right. A header that is incomplete or unreadable
        // (no colon, an empty user or password, bad base64, another scheme) is passed over and the
        // form fields are used, whether they stand before or after the file.
        QTest::addColumn<QByteArray>("authorization");  // "" = none
        QTest::addColumn<QByteArray>("formUser");       // "-" = field absent
        QTest::addColumn<QByteArray>("formPassword");   // "-" = absent, "@stored" = stored form
        QTest::addColumn<bool>("fieldsBeforeFile");
        QTest::addColumn<int>("status");
        const QByteArray pw = PASSWORD;
        QTest::newRow("basic exact") << basic(USER, pw) << QByteArray("-") << QByteArray("-") << true << 200;
        QTest::newRow("basic user other case and blanks")
            << basic("  eCZANE ", pw) << QByteArray("-") << QByteArray("-") << true << 200;
        QTest::newRow("basic password blanks trimmed")
            << basic(USER, " " + pw + " ") << QByteArray("-") << QByteArray("-") << true << 200;
        QTest::newRow("basic password other case")
            << basic(USER, pw.toLower()) << QByteArray("-") << QByteArray("-") << true << 401;
        QTest::newRow("basic scheme lower case")
            << ("basic " + (QByteArray(USER) + ":" + pw).toBase64()) << QByteArray("-") << QByteArray("-") << true << 200;
        QTest::newRow("basic wrong user") << basic("admin", pw) << QByteArray("-") << QByteArray("-") << true << 401;
        // This row and the next one differ only in the header's password. A wrong password makes a
        // complete attempt and ends in 401; an empty one makes the pair incomplete, and the right
        // form fields are heard.
        QTest::newRow("basic complete and wrong, form right")
            << basic(USER, "nope") << QByteArray(USER) << pw << true << 401;
        QTest::newRow("basic empty password, form right") << basic(USER, "") << QByteArray(USER) << pw << true << 200;
        QTest::newRow("basic no colon, form right") << QByteArray("Basic " + QByteArray(USER).toBase64())
                                                    << QByteArray(USER) << pw << false << 200;
        QTest::newRow("basic empty user, form right") << basic("", pw) << QByteArray(USER) << pw << true << 200;
        QTest::newRow("basic not base64, form right") << QByteArray("Basic !!!") << QByteArray(USER) << pw << true << 200;
        QTest::newRow("bearer scheme, form right") << QByteArray("Bearer abc") << QByteArray(USER) << pw << true << 200;
        QTest::newRow("form only") << QByteArray() << QByteArray(USER) << pw << true << 200;
        QTest::newRow("form only, after the file") << QByteArray() << QByteArray(USER) << pw << false << 200;
        QTest::newRow("form user other case and blanks") << QByteArray() << QByteArray(" ECZANE\t") << pw << true << 200;
        QTest::newRow("form wrong password") << QByteArray() << QByteArray(USER) << QByteArray("739204") << true << 401;
        QTest::newRow("form wrong password, after the file")
            << QByteArray() << QByteArray(USER) << QByteArray("x") << false << 401;
        QTest::newRow("form password missing") << QByteArray() << QByteArray(USER) << QByteArray("-") << true << 401;
        QTest::newRow("nothing") << QByteArray() << QByteArray("-") << QByteArray("-") << true << 401;
        // A client may send the password in its stored, encrypted form. The next rows go further:
        // a token made separately from the same password is accepted as well, a token of another
        // password and a damaged one are not. So the comparison cannot rest on the stored text
        // alone.
        QTest::newRow("exact stored enc: form") << QByteArray() << QByteArray(USER) << QByteArray("@stored") << true << 200;
        QTest::newRow("other enc: token of the password")
            << QByteArray() << QByteArray(USER) << QByteArray("@fresh") << true << 200;
        QTest::newRow("enc: token of another password")
            << QByteArray() << QByteArray(USER) << QByteArray("@other") << true << 401;
        QTest::newRow("damaged enc: text") << QByteArray() << QByteArray(USER) << QByteArray("enc:garbage") << true << 401;
    }
    void credentials() {
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, formUser);
        QFETCH(QByteArray, formPassword);
        QFETCH(bool, fieldsBeforeFile);
        QFETCH(int, status);
        // The markers are replaced here and not in credentials_data(), because the data function
        // runs before init() has made a configuration to read the stored value from.
        if (formPassword == "@stored") {
            formPassword = QByteArray::fromStdString(config_->stored_value("http_sunucu_sifre").get<std::string>());
            QVERIFY(formPassword.startsWith("enc:"));
        } else if (formPassword == "@fresh") {
            formPassword = encrypt_password(PASSWORD).toUtf8();
        } else if (formPassword == "@other") {
            formPassword = encrypt_password("739204").toUtf8();
        }
        startServer();
        QList<Part> fields;
        if (formUser != "-") fields << field("http_sunucu_kullanici_adi", formUser);
        if (formPassword != "-") fields << field("http_sunucu_sifre", formPassword);
        // The list starts with the credentials or with nothing; after the file part has been
        // added, the credentials follow if they were not put first. Each row thus sends the same
        // parts in one of two orders.
        QList<Part> parts = fieldsBeforeFile ? fields : QList<Part>{};
        parts << file_part("rapor.pdf");
        if (!fieldsBeforeFile) parts << fields;
        const int warnings_before = log_count("[Auth] Başarısız giriş denemesi:");
        const Reply r = post(multipart(parts), authorization);
        QCOMPARE(r.status, status);
        if (status == 401) {
            QCOMPARE(r.headers.value("www-authenticate"), QByteArray("Basic realm=\"Login Required\""));
            QCOMPARE(r.body, QByteArray("{\"error\":\"Authentication required (please check your user name and password)\","
                                        "\"success\":false}\n"));
            QVERIFY(pdfs_and_parts(folder_).isEmpty());
            // An attempt is logged; a request that shows no credentials at all is
            // only counted for the minute's summary of refusals.
            const bool attempt = !(authorization.isEmpty() && formUser == "-" && formPassword == "-");
            // A form with a user name but no password counts as an attempt and adds one log entry.
            // Only the row "nothing", with no header and neither field, adds none.
            QCOMPARE(log_count("[Auth] Başarısız giriş denemesi:"), warnings_before + (attempt ? 1 : 0));
            QVERIFY(!QString::fromUtf8(r.body).contains(PASSWORD));
        } else {
            QCOMPARE(pdfs_and_parts(folder_), QStringList{"rapor.pdf"});
        }
    }

    void failedLoginLogsUserNameOnly() {
        // The name is logged trimmed and in lower case, so the blanks and the capital letter sent
        // here must not appear in the record. The counts are absolute, which works because no
        // other test logs in under this name or with this password.
        startServer();
        const Reply r = post(multipart({file_part("a.pdf")}), basic("  Mehmet ", "secret-guess"));
        QCOMPARE(r.status, 401);
        QCOMPARE(log_count("[Auth] Başarısız giriş denemesi: mehmet"), 1);
        QCOMPARE(log_count("secret-guess"), 0);
    }

    // A stored password that is empty (an older version could leave it so) or
    // that does not decrypt never lets the published password of older
    // versions in: the server does not open, and says why.
    void storedPasswordThatCannotBeUsedKeepsTheServerClosed_data() {
        // The second column is only the beginning of the message. The test compares the server's
        // refusal text with startsWith(), so the message may go on with details.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "" << QString::fromUtf8("Sunucu şifresi boş");
        QTest::newRow("not decryptable") << "enc:gAAAAABbozuk" << QString::fromUtf8("Kayıtlı sunucu şifresi çözülemedi");
    }
    void storedPasswordThatCannotBeUsedKeepsTheServerClosed() {
        QFETCH(QString, stored);
        QFETCH(QString, reason);
        // The broken value has to be put into the file itself: the configuration is saved, its
        // JSON text is changed and then loaded again. The credentials test shows that a password
        // given to set() is kept encrypted, so setting "enc:..." that way would not leave a
        // damaged token behind.
        config_->save_config();
        const QString path = env_->dataDir() + "/config.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        const QRegularExpression re("\"http_sunucu_sifre\":\\s*\"[^\"]*\"");
        QString replaced = QString::fromUtf8(text).replace(re, "\"http_sunucu_sifre\": \"" + stored + "\"");
        // Without a replacement the good password would stay in the file and the server would
        // rightly start. This check shows that the pattern still matches the way the file is
        // written.
        QVERIFY(replaced != QString::fromUtf8(text));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(replaced.toUtf8());
        f.close();
        config_->reload_config();
        QVERIFY(config_->get_text("http_sunucu_sifre") != QString("739204"));
        config_->set("izlenen_klasor", folder_.toStdString(), false);
        port_ = free_port();
        config_->set("http_sunucu_port", port_, false);
        // The server is built here and not by startServer(), because that helper demands that the
        // start succeeds.
        server_ = std::make_unique<HTTPFileServer>(config_.get(), HttpLimits(), test_clock());
        QVERIFY(!server_->start());
        QVERIFY(!server_->is_running());
        QVERIFY2(server_->refusal().startsWith(reason), qPrintable(server_->refusal()));
        QCOMPARE(log_count(QString::fromUtf8("[HTTP Server] %1 portunda başlatılmadı: %2").arg(port_).arg(reason)), 1);
        // Nothing gets in, asked directly either.
        QVERIFY(!server_->authenticate(USER, "739204"));
        // authenticate() is asked directly because no port is open to ask through. An empty stored
        // password must not match an empty one that is sent, and a token that cannot be decrypted
        // must not match itself as text.
        QVERIFY(!server_->authenticate(USER, ""));
        QVERIFY(!server_->authenticate(USER, stored));
    }

    // A configuration that still holds the published password keeps working (an
    // information system may send it), and every start says so in the log.
    void publishedStoredPasswordWorksWithAWarning() {
        config_->set("http_sunucu_sifre", "739204", false);
        config_->set("izlenen_klasor", folder_.toStdString(), false);
        const QString warning =
            QString::fromUtf8("[HTTP Server] Uyarı: sunucu herkesin bildiği varsayılan şifreyle çalışıyor");
        // The count is taken before the first start, since the log may already hold the warning
        // from elsewhere in the run. Each of the two starts below must add exactly one.
        const int before = log_count(warning);
        startServer();
        QCOMPARE(log_count(warning), before + 1);
        QCOMPARE(post(multipart({file_part("a.pdf")}), basic(USER, "739204")).status, 200);
        server_->stop();
        startServer();
        QCOMPARE(log_count(warning), before + 2);
    }

    // ---- Upload replies ---------------------------------------------------------------

    void uploadReplies_data() {
        // An empty "reply" column means that the body is not compared, only the status and the
        // stored files. Each refusal has its own text, so the rows also fix which check answers: a
        // missing file part, an empty name, a wrong extension or a body that is no multipart at
        // all.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("no file part") << multipart({field("other", "x")}) << 400
                                      << QByteArray("{\"error\":\"No file provided\",\"success\":false}\n") << QStringList{};
        QTest::newRow("file part under another name") << multipart({Part{"document", "%PDF", true, "a.pdf"}}) << 400
                                                      << QByteArray("{\"error\":\"No file provided\",\"success\":false}\n")
                                                      << QStringList{};
        QTest::newRow("empty file name") << multipart({file_part("")}) << 400
                                         << QByteArray("{\"error\":\"No file selected\",\"success\":false}\n")
                                         << QStringList{};
        QTest::newRow("not a pdf") << multipart({file_part("notes.txt")}) << 400
                                   << QByteArray("{\"error\":\"Only PDF files are allowed\",\"success\":false}\n")
                                   << QStringList{};
        // The extension is judged by the end of the name, so ".pdf" in the middle does not help.
        // The row after it shows that the case of the extension does not matter.
        QTest::newRow("pdf inside the name") << multipart({file_part("a.pdf.exe")}) << 400
                                             << QByteArray("{\"error\":\"Only PDF files are allowed\",\"success\":false}\n")
                                             << QStringList{};
        QTest::newRow("upper-case extension") << multipart({file_part("REPORT.PDF")}) << 200 << QByteArray()
                                              << QStringList{"REPORT.PDF"};
        QTest::newRow("broken multipart") << QByteArray("plain text body") << 400
                                          << QByteArray("{\"error\":\"Malformed request body\",\"success\":false}\n")
                                          << QStringList{};
    }
    void uploadReplies() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, stored);
        startServer();
        const Reply r = post(body, basic(USER, PASSWORD));
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        if (!reply.isEmpty()) QCOMPARE(r.body, reply);
        QCOMPARE(pdfs_and_parts(folder_), stored);
    }

    void notMultipartHasNoFile() {
        // A body that does not claim to be multipart is answered as a form without a file.
        // "Malformed request body" is kept for a request that announces multipart and then does
        // not hold to it.
        startServer();
        const Reply r = post("a=b", basic(USER, PASSWORD), false, "/upload", "application/x-www-form-urlencoded");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray("{\"error\":\"No file provided\",\"success\":false}\n"));
    }

    void successReplyIsExact() {
        // The upload goes to "/" to show that this path stores files just as "/upload" does. The
        // name is one that the cleaning of names leaves as it is, so the reply has to carry it as
        // an escape in three fields and again at the end of the path.
        startServer();
        const QByteArray content = "%PDF-1.4\nbody\n%%EOF\n";
        const Reply r = post(multipart({file_part("ı.pdf", content)}), basic(USER, PASSWORD), false, "/");
        QCOMPARE(r.status, 200);
        const QString path = QDir::toNativeSeparators(folder_ + "/ı.pdf");
        QCOMPARE(r.body,
                 QByteArray("{\"filename\":\"\\u0131.pdf\",\"message\":\"File received: \\u0131.pdf\",\"path\":") +
                     json_text(path) + ",\"stored_name\":\"\\u0131.pdf\",\"success\":true}\n");
        QFile f(folder_ + "/ı.pdf");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(log_count("[HTTP Server] Dosya alindi: ı.pdf"), 1);
    }

    void storedNames_data() {
        // Names are brought to ASCII: letters are taken apart and lose their accents, blanks
        // become underscores, a path loses its climbing. A dotless i cannot be taken apart and
        // vanishes. When too little of the name is left, the original is kept with its forbidden
        // characters replaced, so "ı.pdf" stays but "ş.PDF" becomes "s.PDF".
        QTest::addColumn<QString>("clientName");
        QTest::addColumn<QString>("storedPattern");  // a regular expression over the whole name
        QTest::newRow("Turkish letters") << QString("Şükrü Öz.pdf") << "Sukru_Oz\\.pdf";
        QTest::newRow("dotless i dropped") << QString("Ahmet Yılmaz.pdf") << "Ahmet_Ylmaz\\.pdf";
        QTest::newRow("only a dotless i keeps its name") << QString("ı.pdf") << "ı\\.pdf";
        QTest::newRow("device name") << QString("CON.pdf") << "_CON\\.pdf";
        // What counts as a device name is the part before the first dot, so a further ".rapor"
        // does not make the name acceptable to Windows. The underscore in front does, and the rest
        // of the name keeps its case.
        QTest::newRow("device name, lower case, two dots") << QString("lpt1.rapor.pdf") << "_lpt1\\.rapor\\.pdf";
        QTest::newRow("COM0") << QString("com0.pdf") << "_com0\\.pdf";
        QTest::newRow("not a device name") << QString("CONSOLE.pdf") << "CONSOLE\\.pdf";
        QTest::newRow("path climbing") << QString("../../x.pdf") << "x\\.pdf";
        QTest::newRow("backslash path") << QString("C:\\temp\\lab.pdf") << "C_temp_lab\\.pdf";
        // Nothing usable is left of a name made of dots, so a made-up one is used. Its digits are
        // left open in the pattern, because the direct call and the upload need not produce the
        // same number.
        QTest::newRow("only dots") << QString("....pdf") << "upload_\\d+\\.pdf";
        QTest::newRow("blanks and tabs") << QString("  a  b\tc .pdf") << "a_b_c_\\.pdf";
        QTest::newRow("punctuation") << QString("rapor (1) #2.pdf") << "rapor_1_2\\.pdf";
        QTest::newRow("short name falls back, bad characters replaced") << QString("?.pdf") << "_\\.pdf";
        QTest::newRow("fallback keeps case") << QString("ı.PDF") << "ı\\.PDF";
        QTest::newRow("accents dropped, short but long enough") << QString("ş.PDF") << "s\\.PDF";
        QTest::newRow("ligature decomposed") << QString("ﬁle.pdf") << "file\\.pdf";
        QTest::newRow("DEL replaced in the fallback") << QString("\x7f.pdf") << "_\\.pdf";
        // 251 letters and the four bytes of ".pdf" make 255 bytes, the most a file name may have
        // on common file systems. In the next row each dotless i takes two bytes: 125 of them and
        // ".PDF" make 254, and one more would make 256, so the cut falls between characters.
        QTest::newRow("over 255 bytes, shortened") << QString(300, 'a') + ".pdf" << "a{251}\\.pdf";
        QTest::newRow("over 255 bytes in the fallback, whole characters kept")
            << QString(200, QChar(0x131)) + ".PDF" << QString(125, QChar(0x131)) + "\\.PDF";
    }
    void storedNames() {
        QFETCH(QString, clientName);
        QFETCH(QString, storedPattern);
        // The anchors make the pattern cover the whole name. Without them "x\.pdf" would also
        // match a stored name that still had something in front of it.
        const QRegularExpression re("\\A" + storedPattern + "\\z");
        QVERIFY2(re.match(HTTPFileServer::sanitize_upload_name(clientName, 1700000000)).hasMatch(),
                 qPrintable(HTTPFileServer::sanitize_upload_name(clientName, 1700000000)));
        startServer();
        const Reply r = upload(clientName.toUtf8());
        QCOMPARE(r.status, 200);
        const QStringList files = pdfs_and_parts(folder_);
        QCOMPARE(files.size(), 1);
        QVERIFY2(re.match(files.first()).hasMatch(), qPrintable(files.first()));
    }

    // Ten different labels under one name: none replaces another (a file not
    // printed yet would be lost); each is kept under the next free name, and
    // the reply says which.
    void uploadsUnderOneNameAreAllKept() {
        startServer();
        QStringList expected;
        for (int i = 1; i <= 10; ++i) {
            // The first upload keeps the plain name and counting starts with 2, so ten uploads end
            // with "_10".
            const QString stored = i == 1 ? QString("Ayse_Kara.pdf") : QString("Ayse_Kara_%1.pdf").arg(i);
            expected << stored;
            const Reply r = upload("Ayşe Kara.pdf", "%PDF-1.4 label " + QByteArray::number(i));
            QCOMPARE(r.status, 200);
            const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
            QCOMPARE(reply.value("stored_name").toString(), stored);
            QCOMPARE(reply.value("filename").toString(), stored);
            QCOMPARE(reply.value("message").toString(), "File received: " + stored);
            QCOMPARE(reply.value("path").toString(), QDir::toNativeSeparators(folder_ + "/" + stored));
        }
        QStringList files = pdfs_and_parts(folder_);
        // Both lists are sorted by the same rule before they are compared. In text order "_10"
        // comes before "_2", so the order in which the names were produced would not do.
        files.sort();
        expected.sort();
        QCOMPARE(files, expected);
        for (int i = 1; i <= 10; ++i) {
            QFile f(folder_ + "/" + (i == 1 ? QString("Ayse_Kara.pdf") : QString("Ayse_Kara_%1.pdf").arg(i)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Each label carries its own number, so this catches a file that has the right name
            // but the content of another upload.
            QCOMPARE(f.readAll(), "%PDF-1.4 label " + QByteArray::number(i));
        }
        // A file another program put there under the next number is skipped too.
        QVERIFY(write_all(folder_ + "/Ayse_Kara_11.pdf", "%PDF-1.4 not ours"));
        QCOMPARE(QJsonDocument::fromJson(upload("Ayşe Kara.pdf").body).object().value("stored_name").toString(),
                 QString("Ayse_Kara_12.pdf"));
        QCOMPARE(read_all(folder_ + "/Ayse_Kara_11.pdf"), QByteArray("%PDF-1.4 not ours"));
    }

    // A numbered name stays within what file systems take, cut by whole characters.
    void numberedNames_data() {
        // The cases work on UploadFile::numbered_name() directly, without a server. Number 1
        // stands for the name without a suffix, which is why the first row expects it unchanged.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first is the name") << "a.pdf" << 1 << "a.pdf";
        QTest::newRow("number before the extension") << "a.pdf" << 2 << "a_2.pdf";
        QTest::newRow("last dot") << "a.b.PDF" << 12 << "a.b_12.PDF";
        // "_3" and ".pdf" take 6 of the 255 bytes, which leaves 249 for the letters. In the next
        // row "_10.pdf" takes 7 and leaves 248, room for 124 characters of two bytes each; the
        // extension and the number are never what gets cut.
        QTest::newRow("longest name") << QString(251, 'a') + ".pdf" << 3 << QString(249, 'a') + "_3.pdf";
        QTest::newRow("whole characters")
            << QString(125, QChar(0x131)) + ".pdf" << 10 << QString(124, QChar(0x131)) + "_10.pdf";
    }
    void numberedNames() {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(QString, expected);
        const std::string numbered = UploadFile::numbered_name(name.toStdString(), number);
        QCOMPARE(QString::fromStdString(numbered), expected);
        QVERIFY(numbered.size() <= UploadFile::MAX_NAME_BYTES);
    }

    void missingFolderIsCreated() {
        // Three levels are missing, so making only the last folder would not be enough. The check
        // before the start shows that the test did not find them ready-made.
        const QString deep = env_->path("yok/alt/klasor");
        QVERIFY(!QDir(deep).exists());
        config_->set("izlenen_klasor", deep.toStdString(), false);
        startServer();
        QCOMPARE(upload("a1234.pdf").status, 200);
        QCOMPARE(pdfs_and_parts(deep), QStringList{"a1234.pdf"});
    }

    void storageFailures_data() {
        // Both rows give a folder in which nothing can be stored. The path for "@file" is worked
        // out in the test itself, since folder_ belongs to the row and does not exist yet when
        // this function runs.
        QTest::addColumn<QString>("folderSetting");  // "@file" = a path that is a file
        QTest::newRow("empty setting") << QString();
        QTest::newRow("folder is a file") << QString("@file");
    }
    void storageFailures() {
        QFETCH(QString, folderSetting);
        if (folderSetting == "@file") {
            folderSetting = folder_ + "/not-a-folder";
            QFile f(folderSetting);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        config_->set("izlenen_klasor", folderSetting.toStdString(), false);
        // A folder that cannot be used does not keep the server from starting. It shows only when
        // a file has to be stored, and then as a 500, so the client learns that its upload is not
        // there.
        startServer();
        const Reply r = upload("a1234.pdf");
        QCOMPARE(r.status, 500);
        QVERIFY(r.body.startsWith("{\"error\":\""));
        QVERIFY(r.body.endsWith("\"success\":false}\n"));
        // The reason is logged; the reply names no folder of the server.
        QVERIFY2(!r.body.contains(env_->dataDir().toUtf8()) && !r.body.contains(folder_.toUtf8()), r.body.constData());
        const QStringList left = pdfs_and_parts(folder_);
        // The file that the "@file" row made itself may remain; everything else would be a
        // leftover of the failed upload.
        QVERIFY(left.isEmpty() || left == QStringList{"not-a-folder"});
    }

    // ---- Body limit ---------------------------------------------------------------------

    void bodyLimit_data() {
        // The limit is tested on both ways of sending. With a Content-Length the size is known
        // from the head; in chunks it shows only while the body arrives. The small chunked row
        // makes sure that chunked uploads are not simply refused.
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::newRow("limit + 1, with length") << LIMIT + 1 << false << 413;
        QTest::newRow("exactly the limit, with length") << LIMIT << false << 200;
        QTest::newRow("over the limit, chunked") << LIMIT + 1 + 400 << true << 413;
        QTest::newRow("small, chunked") << qint64(1000) << true << 200;
    }
    void bodyLimit() {
        QFETCH(qint64, bodySize);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        startServer();
        // The framing is measured with an empty file and the content then fills the body up to the
        // wanted size. This works because the framing does not depend on the content, and the
        // check below confirms it to the byte.
        const QByteArray overhead = multipart({file_part("buyuk.pdf", QByteArray())});
        const QByteArray body = multipart({file_part("buyuk.pdf", QByteArray(bodySize - overhead.size(), 'x'))});
        QCOMPARE(qint64(body.size()), bodySize);
        const Reply r = post(body, basic(USER, PASSWORD), chunked);
        QCOMPARE(r.status, status);
        if (status == 413) {
            QVERIFY(pdfs_and_parts(folder_).isEmpty());
            QVERIFY(r.body.isEmpty());
        } else {
            QCOMPARE(pdfs_and_parts(folder_), QStringList{"buyuk.pdf"});
        }
        // The server still answers afterwards.
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    // ---- Partial and idle clients -------------------------------------------------------

    void halfSentUploadIsNeverAPdf() {
        // The read timeout is cut to 300 ms so the test need not sit out the normal one. The
        // socket sends the head and 120000 bytes of a body of more than 200000, then stays
        // connected and silent.
        HttpLimits limits;
        limits.read_timeout = std::chrono::milliseconds(300);
        startServer(limits);
        const QByteArray body = multipart({file_part("yarim.pdf", QByteArray(200000, 'x'))});
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        QVERIFY(s.waitForConnected(5000));
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic(USER, PASSWORD) +
                                "\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
                                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        s.write(head + body.left(120000));
        QVERIFY(s.waitForBytesWritten(5000));
        // The server reads what came, waits in vain for the rest, says it timed out
        // and closes the connection: the partial upload lived under a temporary
        // name (or none) that the watcher ignores, and is gone.
        QTRY_VERIFY_WITH_TIMEOUT(s.state() == QAbstractSocket::UnconnectedState, 20000);
        // Bytes that arrived before the connection closed can still be read from a closed
        // QTcpSocket, so the reply is read after the wait.
        QVERIFY(s.readAll().startsWith("HTTP/1.1 408"));
        QVERIFY(pdfs_and_parts(folder_).isEmpty());
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    void idleConnectionDoesNotBlockUploads() {
        // Both sockets stay open until the test returns, so the upload below really runs beside
        // them. One has sent nothing, the other has begun a request that the server cannot yet
        // make sense of.
        startServer();
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        QVERIFY(idle.waitForConnected(5000));
        QTcpSocket stalled;  // sends half a request line and stops
        stalled.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        QVERIFY(stalled.waitForConnected(5000));
        stalled.write("POST /upl");
        QVERIFY(stalled.waitForBytesWritten(5000));
        QCOMPARE(upload("sonra.pdf").status, 200);
        QCOMPARE(pdfs_and_parts(folder_), QStringList{"sonra.pdf"});
    }


    void slowClientsDoNotDelayUploads_data() {
        // Each column says how many clients of one kind are connected while a normal upload is
        // made. The last row mixes all kinds, since a server may cope with each kind alone and
        // still run out of something when they come together.
        QTest::addColumn<int>("tricklers");    // send one header line every 300 ms
        QTest::addColumn<int>("halfLines");    // half a request line, then nothing
        QTest::addColumn<int>("silent");       // connect and send nothing
        QTest::addColumn<int>("slowBodies");   // a whole head, then a body that never comes
        QTest::newRow("one trickler") << 1 << 0 << 0 << 0;
        QTest::newRow("10 half-sent request lines") << 0 << 10 << 0 << 0;
        QTest::newRow("30 silent connections") << 0 << 0 << 30 << 0;
        QTest::newRow("stalled bodies from one address") << 0 << 0 << 0 << 4;
        QTest::newRow("all at once") << 3 << 10 << 30 << 4;
    }
    void slowClientsDoNotDelayUploads() {
        QFETCH(int, tricklers);
        QFETCH(int, halfLines);
        QFETCH(int, silent);
        QFETCH(int, slowBodies);
        startServer();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < silent; ++i) sockets.push_back(client());
        for (int i = 0; i < halfLines; ++i) sockets.push_back(client("POST /upl"));
        // The head announces 100000 bytes, but only the first delimiter follows. The server has a
        // complete head and has to wait for the body, unlike the clients that never finish their
        // head.
        const QByteArray stalled_head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
                                        BOUNDARY + "\r\nContent-Length: 100000\r\n\r\n--" + BOUNDARY;
        // From another address: one address gets only some of the reader threads.
        for (int i = 0; i < slowBodies; ++i) sockets.push_back(client(stalled_head, "127.0.0.2"));
        // The bare pointers stay good while the vector grows, because growing moves the unique_ptr
        // objects and not the sockets they own.
        std::vector<QTcpSocket*> trickling;
        for (int i = 0; i < tricklers; ++i) {
            sockets.push_back(client("POST /upload HTTP/1.1\r\n"));
            trickling.push_back(sockets.back().get());
        }
        QTimer trickle;
        // The timer fires while post() waits for curl, since curl() waits inside the event loop.
        // With a blocking wait the tricklers would fall silent just when they are needed.
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (QTcpSocket* t : trickling) t->write("X-Slow: 1\r\n");
        });
        trickle.start(300);

        // The other clients hold only their own sockets: the upload is served at once
        // (the bound is far above the real time, which is milliseconds).
        const Reply r = post(multipart({file_part("acil.pdf")}), basic(USER, PASSWORD));
        QCOMPARE(r.status, 200);
        QCOMPARE(pdfs_and_parts(folder_), QStringList{"acil.pdf"});
    }

    void slowAndIdleClientsAreCutOff_data() {
        // An empty "reply" lets every answer pass the startsWith() check, so for the silent client
        // only the closing is tested. The others must be told why: 408 for a head that is not
        // complete in time, 431 for one that grows too large.
        QTest::addColumn<QByteArray>("first");  // what the client sends at once
        QTest::addColumn<bool>("trickles");     // then one header line every 100 ms
        QTest::addColumn<QByteArray>("reply");  // the start of what the server answers
        QTest::newRow("silent") << QByteArray() << false << QByteArray();
        QTest::newRow("half a request line") << QByteArray("GET /pi") << false << QByteArray("HTTP/1.1 408");
        QTest::newRow("trickling headers") << QByteArray("GET /ping HTTP/1.1\r\n") << true << QByteArray("HTTP/1.1 408");
        QTest::newRow("endless header") << QByteArray("GET /ping HTTP/1.1\r\nX: ") + QByteArray(20000, 'a') << false
                                        << QByteArray("HTTP/1.1 431");
    }
    void slowAndIdleClientsAreCutOff() {
        QFETCH(QByteArray, first);
        QFETCH(bool, trickles);
        QFETCH(QByteArray, reply);
        HttpLimits limits;
        // The two limits cover different clients. A line every 100 ms never leaves the 400 ms gap
        // that the idle limit looks for, so the trickling client can only be cut by the deadline
        // for the whole head.
        limits.head_deadline = std::chrono::milliseconds(800);
        limits.idle_timeout = std::chrono::milliseconds(400);
        startServer(limits);
        auto s = client(first);
        QTimer trickle;
        int lines = 0;
        connect(&trickle, &QTimer::timeout, this, [&] {
            // The state is asked first because the server closes the connection while the timer is
            // still running.
            if (s->state() == QAbstractSocket::ConnectedState) s->write("X-Slow: 1\r\n");
            ++lines;
        });
        if (trickles) trickle.start(100);
        // The server closes the connection at its deadline, however the client spreads its bytes.
        QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 20000);
        QVERIFY(s->readAll().startsWith(reply));
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    void keepAliveConnectionServesSeveralRequests() {
        startServer();
        // Both requests are written at once, so the second is already waiting when the first is
        // answered. The server must keep the bytes it has read beyond the first request and not
        // drop them.
        auto s = client("GET /ping HTTP/1.1\r\nHost: x\r\n\r\nGET /status HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        // Both answered on the one connection: it was kept open after the first reply.
        QTRY_VERIFY_WITH_TIMEOUT((got += s->readAll()).count("HTTP/1.1 200 OK") == 2, 15000);
        // Then, idle, it is closed.
        QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 20000);
    }

    void slowBodiesAreCut_data() {
        // In each row the whole body would take far too long, yet for different reasons: the first
        // two send too slowly, the third sends fast enough but shows no credentials. All are told
        // 408, since the server could still reply over the open connection.
        QTest::addColumn<bool>("credentials");  // Basic credentials in the head
        QTest::addColumn<int>("pieceMs");       // one piece of the body every so often
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<QByteArray>("reply");
        // One byte at a time, far under the running minimum rate: cut, whoever sends it.
        QTest::newRow("trickle without credentials") << false << 100 << 1 << QByteArray("HTTP/1.1 408");
        QTest::newRow("trickle with credentials") << true << 100 << 1 << QByteArray("HTTP/1.1 408");
        // A steady body above the rate, but without credentials: cut at its time allowance.
        QTest::newRow("steady without credentials") << false << 20 << 2000 << QByteArray("HTTP/1.1 408");
    }
    void slowBodiesAreCut() {
        QFETCH(bool, credentials);
        QFETCH(int, pieceMs);
        QFETCH(int, pieceBytes);
        QFETCH(QByteArray, reply);
        HttpLimits limits;
        // One byte every 100 ms is 10 bytes a second against the 1024 demanded after the grace of
        // half a second. 2000 bytes every 20 ms are up to 100000 a second, well above it, so that
        // row can only be ended by the 1.5 seconds allowed without credentials.
        limits.body_grace = std::chrono::milliseconds(500);
        limits.body_min_bytes_per_sec = 1024;
        limits.unauthenticated_body_time = std::chrono::milliseconds(1500);
        startServer(limits);
        const int failures_logged = log_count("[Auth] Başarısız giriş denemesi");
        // The size keeps the steady client busy: at up to 100000 bytes a second four million bytes
        // need at least 40 seconds, far more than the allowance. A small body would be complete
        // before the limit came into play.
        const QByteArray body = multipart({file_part("yavas.pdf", QByteArray(4000000, 'x'))});
        auto s = client("POST /upload HTTP/1.1\r\nHost: x\r\n" +
                        (credentials ? "Authorization: " + basic(USER, PASSWORD) + "\r\n" : QByteArray()) +
                        "Content-Type: multipart/form-data; boundary=" + BOUNDARY +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        qsizetype sent = 0;
        QTimer drip;
        connect(&drip, &QTimer::timeout, this, [&] {
            if (s->state() != QAbstractSocket::ConnectedState || sent >= body.size()) return;
            s->write(body.mid(sent, pieceBytes));
            sent += pieceBytes;
        });
        drip.start(pieceMs);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s->readAll()).startsWith(reply), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 20000);
        // Shows that the server ended the connection while there was still body left to send, not
        // that the client had simply finished.
        QVERIFY(sent < body.size());
        QVERIFY(pdfs_and_parts(folder_).isEmpty());
        // Credentials that never came are not counted as a failed login.
        QCOMPARE(log_count("[Auth] Başarısız giriş denemesi"), failures_logged);
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    void connectionsPerAddressAreCapped() {
        // Four connections are allowed for one address and six are opened, so the first two have
        // to go. The idle limit is set to minutes, because otherwise it would close silent
        // connections by itself and hide what the cap does.
        HttpLimits limits;
        limits.max_connections_per_address = 4;
        limits.idle_timeout = std::chrono::minutes(5);  // only the cap closes them here
        startServer(limits);
        // Silent connections from one address: past its share the oldest one goes,
        // and a request from that address is still served.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 6; ++i) {
            sockets.push_back(client(QByteArray(), "127.0.0.3"));
            // Accepted in order: each is known to the server before the next comes.
            QTRY_VERIFY_WITH_TIMEOUT(curl({"--interface", "127.0.0.4", url("/ping")}).status == 200, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sockets[0]->state() == QAbstractSocket::UnconnectedState, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sockets[1]->state() == QAbstractSocket::UnconnectedState, 10000);
        // Checked before the upload, because that upload is one more connection from the same
        // address and may cost the oldest remaining one its place.
        QCOMPARE(sockets[2]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(upload_from("127.0.0.3", PASSWORD, "ayni.pdf"), 200);
        QCOMPARE(pdfs_and_parts(folder_), QStringList{"ayni.pdf"});
    }

    void keepAliveUploadsInSequence() {
        // The server has to find the end of each body by its Content-Length and go on with the
        // next request from there. One byte too many or too few would make the following request
        // unreadable, and fewer than six replies with 200 would come back.
        startServer();
        // Several uploads and a status request over one connection, back to back.
        auto s = client();
        QByteArray requests;
        for (int i = 0; i < 5; ++i) {
            const QByteArray body = multipart({file_part("seri" + QByteArray::number(i) + ".pdf")});
            requests += "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic(USER, PASSWORD) +
                        "\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        requests += "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        s->write(requests);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s->readAll()).count("HTTP/1.1 200 OK") == 6, 15000);
        QCOMPARE(pdfs_and_parts(folder_).size(), 5);
        QVERIFY(got.contains("\"status\":\"running\""));
    }

    void stopEndsWithClientsConnected() {
        // Gathers the kinds of connection that could hold up the end of the server: unfinished
        // heads, silent clients and an upload that stops halfway in a reader thread. None of them
        // will ever finish by itself, so stop() has to break them off.
        startServer();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        sockets.push_back(client("POST /upload HTTP/1.1\r\n"));  // trickler
        for (int i = 0; i < 10; ++i) sockets.push_back(client("POST /upl"));
        for (int i = 0; i < 30; ++i) sockets.push_back(client());
        // An authenticated upload whose body stops halfway holds a reader thread.
        const QByteArray body = multipart({file_part("yarim.pdf", QByteArray(200000, 'x'))});
        sockets.push_back(client("POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic(USER, PASSWORD) +
                                 "\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
                                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                                 body.left(100000)));
        sockets.front()->write("X-Slow: 1\r\n");
        QCOMPARE(curl({url("/ping")}).status, 200);

        // stop() runs in another thread, so the test can put a time limit on it and report a hang
        // instead of just sitting in the call.
        auto stopped = std::async(std::launch::async, [this] { server_->stop(); });
        QVERIFY2(stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready, "stop() did not end");
        QVERIFY(!server_->is_running());
        // Every client connection was closed by the server, and nothing half-sent stays.
        for (auto& s : sockets) QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(pdfs_and_parts(folder_).isEmpty());
    }

    // ---- Password guessing --------------------------------------------------------------

    void guessingIsSlowedPerAddress() {
        // FREE_FAILURES wrong passwords have no consequence, and the next one is still heard but
        // starts a lockout of one second. The test moves the clock by hand, so the lockout lasts
        // exactly as long as the test wants, however slow the curl runs are.
        startServer();
        const QString guesser = "127.0.0.2";
        for (int i = 0; i < LoginThrottle::FREE_FAILURES; ++i) QCOMPARE(upload_from(guesser, "000000"), 401);
        QCOMPARE(log_count("[Auth] Çok fazla başarısız giriş denemesi"), 0);
        QCOMPARE(upload_from(guesser, "000001"), 401);  // heard, and the lockout begins
        QCOMPARE(log_count("[Auth] Çok fazla başarısız giriş denemesi: 127.0.0.2"), 1);

        // Locked out: refused unheard, even with the right password.
        const int failures_logged = log_count("[Auth] Başarısız giriş denemesi");
        // The right password is sent during the lockout. A 429 without a new log entry for a
        // failed login proves that the server did not even compare it.
        const Reply r = curl({"--interface", guesser, "-u", QString(USER) + ":" + PASSWORD, url("/upload"), "-F",
                              "file=@" + env_->path("from-body.pdf") + ";filename=x.pdf"});
        QCOMPARE(r.status, 429);
        QCOMPARE(r.headers.value("retry-after"), QByteArray("1"));
        QCOMPARE(log_count("[Auth] Başarısız giriş denemesi"), failures_logged);
        QCOMPARE(log_count("[Auth] Çok fazla başarısız giriş denemesi"), 1);  // once per burst

        // Another address is not affected.
        QCOMPARE(upload_from("127.0.0.1", PASSWORD, "baska.pdf"), 200);

        // After the lockout the guesser is heard again; a further failure doubles it.
        clock_ms_->fetch_add(1000);
        QCOMPARE(upload_from(guesser, "000002"), 401);
        // This request has neither credentials nor a form, yet it gets the waiting time: the
        // address is judged before the request's content. The value is 2 because the failure after
        // the first lockout doubled it.
        QCOMPARE(curl({"--interface", guesser, url("/upload"), "-X", "POST"}).headers.value("retry-after"),
                 QByteArray("2"));
        clock_ms_->fetch_add(2000);
        QCOMPARE(upload_from(guesser, PASSWORD, "dogru.pdf"), 200);
        // The count is still one although there was a second lockout, since the message is written
        // once for a burst of failures. The absolute number holds because no test before this one
        // locks an address out.
        QCOMPARE(log_count("[Auth] Çok fazla başarısız giriş denemesi"), 1);
        QCOMPARE(pdfs_and_parts(folder_), (QStringList{"baska.pdf", "dogru.pdf"}));
    }

    void throttleSchedule_data() {
        // Each step is also the time in seconds at which it happens: 4 is a failure at second 4,
        // -4 asks at second 4 how long to wait. The time does not have to grow from step to step.
        QTest::addColumn<QList<int>>("steps");  // > 0: a failure at that second, 0: a success, < 0: ask at -t
        QTest::addColumn<QList<int>>("waits");  // the wait in ms answered for each step (failures: the burst's start)
        QTest::newRow("five failures are free") << QList<int>{1, 1, 1, 1, 1, -1} << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("the sixth locks for one second")
            << QList<int>{1, 1, 1, 1, 1, 1, -1, -2} << QList<int>{0, 0, 0, 0, 0, 1000, 1000, 0};
        // The sixth failure at second 1 locks until 2. A failure at 2 locks for two seconds, one
        // at 4 for four, so asking at 8 gives 0 again. record_failure() answers 1000 only where
        // the burst starts; the later lockouts show up in the questions alone.
        QTest::newRow("lockouts double") << QList<int>{1, 1, 1, 1, 1, 1, 2, -2, 4, -4, -8}
                                         << QList<int>{0, 0, 0, 0, 0, 1000, 0, 2000, 0, 4000, 0};
        // The lockouts grow from 1 to 32 seconds for the failures at 1 to 32. The one at 64 would
        // give 64 seconds and is held to 60, so at 130 the address is free and fails once more,
        // again for 60.
        QTest::newRow("capped at a minute")
            << QList<int>{1, 1, 1, 1, 1, 1, 2, 4, 8, 16, 32, 64, 130, -130}
            << QList<int>{0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 60000};
        // The 0 is a success, and it also sets the time to 0. After it a failure at second 3 is
        // the first of a new count, so no waiting follows.
        QTest::newRow("a success clears the address")
            << QList<int>{1, 1, 1, 1, 1, 1, 0, 3, -3} << QList<int>{0, 0, 0, 0, 0, 1000, 0, 0, 0};
        // From second 1 to second 902 are 901 seconds, one more than the quarter hour. The old
        // failures are forgotten, so the five at 902 are free ones again.
        QTest::newRow("forgotten after a quiet quarter hour")
            << QList<int>{1, 1, 1, 1, 1, 1, 902, 902, 902, 902, 902, -902}
            << QList<int>{0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0};
    }
    void throttleSchedule() {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, waits);
        long long now_ms = 0;
        LoginThrottle throttle([&now_ms] { return LoginThrottle::Clock::time_point() + std::chrono::milliseconds(now_ms); });
        for (int i = 0; i < steps.size(); ++i) {
            now_ms = std::abs(steps[i]) * 1000LL;
            long long got = 0;
            // The answer to a failure is above zero only when it starts a burst, which is the
            // moment the server writes its log message. How long an address really has to wait is
            // what wait_time() says.
            if (steps[i] > 0) got = throttle.record_failure("10.0.0.9").count();
            else if (steps[i] == 0) throttle.record_success("10.0.0.9");
            else got = throttle.wait_time("10.0.0.9").count();
            QVERIFY2(got == waits[i], qPrintable(QString("step %1: %2 ms").arg(i).arg(got)));
            QCOMPARE(throttle.wait_time("10.0.0.10").count(), 0LL);  // another address: never
        }
    }

    void throttleBudgetOfAllAddresses() {
        long long now_ms = 0;
        LoginThrottle throttle([&now_ms] { return LoginThrottle::Clock::time_point() + std::chrono::milliseconds(now_ms); });
        // A login that succeeded makes the address known to the throttle. Known addresses draw on
        // a budget apart from the one that new addresses use up, and the test checks that at the
        // end of the round.
        throttle.record_success("10.1.0.1");  // the practice's own client
        // Guesses from more addresses than the table holds, all at one moment: only
        // the budget of all addresses is heard, however many addresses take part.
        const auto guess_round = [&](int first, int count) {
            // Each address guesses once, so no address gets near its own lockout and only the
            // common budget can refuse it. The number returned is how many guesses were let
            // through.
            int heard = 0;
            for (int i = first; i < first + count; ++i) {
                // Dividing by 250 gives the third number of the address and the remainder the
                // fourth: 251 becomes 10.2.1.1. The addresses are all different and look like real
                // ones.
                const std::string address = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250);
                if (throttle.wait_time(address).count() > 0) continue;
                throttle.record_failure(address);
                ++heard;
            }
            return heard;
        };
        QCOMPARE(guess_round(0, int(LoginThrottle::MAX_ADDRESSES) + 1000), LoginThrottle::GLOBAL_BURST);
        QVERIFY(throttle.take_global_limit_notice());
        QVERIFY(!throttle.take_global_limit_notice());  // once per dry spell
        // A fresh address waits for the budget, briefly; a client that logged in is heard.
        const auto fresh = throttle.wait_time("10.3.0.1").count();
        // The wait is at most the time in which the budget grows by one guess, which is a second
        // divided by the rate. A new address is thus held up for a moment, not locked out.
        QVERIFY2(fresh > 0 && fresh <= 1000 / LoginThrottle::GLOBAL_FAILURES_PER_SECOND, qPrintable(QString::number(fresh)));
        QCOMPARE(throttle.wait_time("10.1.0.1").count(), 0LL);
        // A second later, a second's worth more.
        now_ms += 1000;
        // The range starts at 6000 so that the round does not depend on the addresses of the first
        // one. One second has passed, so exactly one second's worth of guesses is let through out
        // of 6000 tries.
        QCOMPARE(guess_round(6000, 6000), LoginThrottle::GLOBAL_FAILURES_PER_SECOND);
    }

    void lockoutsSurviveRestart() {
        // Servers built without a clock share the process's throttle.
        QCOMPARE(HTTPFileServer(config_.get()).throttle(), LoginThrottle::shared());
        // The throttle belongs to the test and is handed to both servers in turn, as the shared
        // one outlives a server in the program. The clock stands still meanwhile, so the lockout
        // cannot run out while the second server starts.
        auto throttle = std::make_shared<LoginThrottle>(test_clock());
        port_ = free_port();
        config_->set("http_sunucu_port", port_, false);
        const QString guesser = "127.0.0.6";
        server_ = std::make_unique<HTTPFileServer>(config_.get(), HttpLimits(), throttle);
        QVERIFY(server_->start());
        // The loop includes FREE_FAILURES itself, so it makes one attempt more than is free. That
        // last one is still answered 401 and starts the lockout that the second server has to
        // honour.
        for (int i = 0; i <= LoginThrottle::FREE_FAILURES; ++i) QCOMPARE(upload_from(guesser, "000000"), 401);
        server_.reset();
        // A new server on the same throttle still refuses the guesser unheard.
        server_ = std::make_unique<HTTPFileServer>(config_.get(), HttpLimits(), throttle);
        QVERIFY(server_->start());
        QCOMPARE(upload_from(guesser, PASSWORD), 429);
        QCOMPARE(upload_from("127.0.0.1", PASSWORD, "baska.pdf"), 200);
    }

    // ---- Values from clients in the log ---------------------------------------------------

    void clientValuesCannotForgeLogLines_data() {
        // The name is sent in a form field, where it may hold line breaks and control characters.
        // The log must show those as visible escapes on the same line; it also shows the name in
        // lower case, which is why "[INFO]" is expected as "[info]".
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("logged");  // how the user name appears in its record
        QTest::newRow("CR LF and a record") << QByteArray("ali\r\n2026-01-31 14:03:12 [INFO] Orvella: sahte kayıt")
                                            << QString("ali\\r\\n2026-01-31 14:03:12 [info] orvella: sahte kayıt");
        QTest::newRow("other controls") << QByteArray("a\x1b[2Jb\x7f\tc") << QString("a\\x1b[2jb\\x7f\\tc");
        // Of the 200000 characters 200 are written, followed by a mark and how many were left out.
        // The number itself is not part of the expected text.
        QTest::newRow("200 KB") << QByteArray(200000, 'u') << QString(200, 'u') + "…(+";
    }
    void clientValuesCannotForgeLogLines() {
        QFETCH(QByteArray, user);
        QFETCH(QString, logged);
        startServer();
        const Reply r = post(multipart({field("http_sunucu_kullanici_adi", user), field("http_sunucu_sifre", "yanlis"),
                                        file_part("a.pdf")}));
        QCOMPARE(r.status, 401);
        const QStringList lines = log_lines();
        // Searches from the end, so it finds the record of this request and not one that an
        // earlier test has written.
        const auto record = std::find_if(lines.rbegin(), lines.rend(), [](const QString& l) {
            return l.contains("[Auth] Başarısız giriş denemesi: ");
        });
        QVERIFY(record != lines.rend());
        QVERIFY2(record->contains(logged), qPrintable(*record));
        QVERIFY2(record->size() < 400, qPrintable(QString::number(record->size())));
        // If the line break in the name got into the log as it is, the rest of the name would
        // stand at the start of a line and look like a record of its own.
        for (const QString& l : lines) QVERIFY2(!l.startsWith("2026-01-31 14:03:12"), qPrintable(l));
    }

    // ---- Unauthenticated bodies ---------------------------------------------------------

    void fileBeforeCredentialsIsCapped_data() {
        // Until credentials have been seen, only a limited amount of file content is taken. A form
        // that names its file first is therefore fine for ordinary sizes, but one byte over the
        // cap ends in 401 although the right credentials would follow.
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<int>("status");
        QTest::newRow("small file, credentials after it") << qint64(100000) << 200;
        QTest::newRow("over the cap, credentials after it")
            << qint64(HTTPFileServer::MAX_UNAUTHENTICATED_FILE_BYTES + 1) << 401;
    }
    void fileBeforeCredentialsIsCapped() {
        QFETCH(qint64, fileSize);
        QFETCH(int, status);
        startServer();
        const Reply r = post(multipart({file_part("sonra.pdf", QByteArray(fileSize, 'x')),
                                        field("http_sunucu_kullanici_adi", USER), field("http_sunucu_sifre", PASSWORD)}));
        QCOMPARE(r.status, status);
        QCOMPARE(pdfs_and_parts(folder_), status == 200 ? QStringList{"sonra.pdf"} : QStringList{});
    }

    // ---- Refused requests in the log ------------------------------------------------------

    // One summary per address and minute, whatever the number of refusals.
    void refusalSummaries() {
        long long now_ms = 0;
        RefusalLog log([&now_ms] { return RefusalLog::Clock::time_point() + std::chrono::milliseconds(now_ms); });
        // Every fifth refusal is a 401, which makes 1000 of them and 4000 with 404, the numbers
        // the summary must show.
        for (int i = 0; i < 5000; ++i) log.count("10.0.0.1", i % 5 == 0 ? 401 : 404);
        now_ms = 30000;
        log.count("10.0.0.2", 405);
        // The first address was counted from time 0, so at 59999 ms its minute is not yet over and
        // at 60000 ms it is. The second address began at 30000 ms and is not due until 90000 ms.
        now_ms = 59999;
        QVERIFY(log.take_due().empty());
        now_ms = 60000;
        auto due = log.take_due();
        QCOMPARE(due.size(), size_t(1));
        QCOMPARE(QString::fromStdString(RefusalLog::describe(due[0])),
                 QString("10.0.0.1: 5000 istek (401: 1000, 404: 4000), 60 sn içinde"));
        QVERIFY(log.take_due().empty());  // said once
        // A new minute for the same address starts with its next refusal.
        log.count("10.0.0.1", 404);
        // The first address was counted again at 60000 ms, so only the second one is due now. Each
        // address has a minute of its own, which begins with its first refusal and not on the
        // clock.
        now_ms = 90000;
        due = log.take_due();
        QCOMPARE(due.size(), size_t(1));
        QCOMPARE(QString::fromStdString(RefusalLog::describe(due[0])),
                 QString("10.0.0.2: 1 istek (405: 1), 60 sn içinde"));
        // At the end, what is left is said at once, for the time it covers.
        now_ms = 92500;
        // 32.5 seconds have passed since the address was counted at 60000 ms, and the text says
        // 33. take_all() does not wait for the minute, so nothing counted is lost when the server
        // ends.
        due = log.take_all();
        QCOMPARE(due.size(), size_t(1));
        QCOMPARE(QString::fromStdString(RefusalLog::describe(due[0])),
                 QString("10.0.0.1: 1 istek (404: 1), 33 sn içinde"));
        // Past the table, every further address shares one line.
        for (size_t i = 0; i < RefusalLog::MAX_ADDRESSES + 500; ++i)
            log.count("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), 404);
        // All the counting happened at one moment, so no time has passed; the summary still speaks
        // of 1 second. The 500 addresses beyond the table end up together in the one entry whose
        // address is empty.
        due = log.take_all();
        QCOMPARE(due.size(), RefusalLog::MAX_ADDRESSES + 1);
        const auto others = std::find_if(due.begin(), due.end(), [](const auto& d) { return d.address.empty(); });
        QVERIFY(others != due.end());
        QCOMPARE(QString::fromStdString(RefusalLog::describe(*others)),
                 QString("diğer adresler: 500 istek (404: 500), 1 sn içinde"));
    }

    // Refusals without credentials write nothing one by one: a minute later one
    // line per address says how many; credentials that were heard are logged as before.
    void refusedRequestsAreLoggedOncePerMinute() {
        HttpLimits limits;
        // The clock of the test can be moved at once, but the server looks for summaries that are
        // due only at its ticks. A short interval makes it notice the new time quickly.
        limits.tick_interval = std::chrono::milliseconds(50);
        startServer(limits);
        const int lines = log_line_count();
        const int attempts = log_count("[Auth] Başarısız giriş denemesi: eczane");
        const int requests = log_count("[HTTP Request]");
        const int summaries = log_count("Kimlik bilgisi dinlenmeden reddedilen istekler");
        QCOMPARE(flood_404(300), 300);
        QCOMPARE(post(multipart({file_part("a.pdf")})).status, 401);  // no credentials
        QCOMPARE(curl({"-X", "PUT", url("/status")}).status, 405);
        QCOMPARE(curl({url("/ping")}).status, 200);         // answered, not refused
        QCOMPARE(upload_from("127.0.0.1", "yanlis"), 401);  // heard: logged at once
        QTRY_COMPARE_WITH_TIMEOUT(log_count("[Auth] Başarısız giriş denemesi: eczane"), attempts + 1, 5000);
        QCOMPARE(log_count("Kimlik bilgisi dinlenmeden reddedilen istekler"), summaries);
        // More than 300 requests were refused and only the few lines that belong to the login
        // attempt may have come. The bound would be broken at once if refusals were logged one by
        // one.
        QVERIFY2(log_line_count() - lines <= 3, qPrintable(QString::number(log_line_count() - lines)));
        // One minute of the test clock makes the summary due. Its 302 requests are the 300 unknown
        // paths, the upload without credentials and the PUT; the answered ping and the heard login
        // attempt are not in it.
        clock_ms_->fetch_add(60000);
        QTRY_COMPARE_WITH_TIMEOUT(
            log_count("[HTTP Server] Kimlik bilgisi dinlenmeden reddedilen istekler: 127.0.0.1: 302 istek "
                      "(401: 1, 404: 300, 405: 1), 60 sn içinde"),
            1, 5000);
        QCOMPARE(log_count("[HTTP Request]"), requests + 1);  // the heard attempt only
        QCOMPARE(log_count("Kimlik bilgisi dinlenmeden reddedilen istekler"), summaries + 1);
    }

    // The whole program: a flood of refused requests against serve-http adds a
    // handful of lines to the log, not one per request.
    void floodAgainstServeHttpKeepsTheLogSmall() {
        port_ = free_port();
        QVERIFY(port_ > 0);
        config_->set("http_sunucu_port", port_, false);
        // The server runs as a process of its own and reads the configuration from disk, so what
        // the test has set in memory must be saved first.
        config_->save_config();
        QProcess serve;
        serve.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray out;
        const int lines = log_line_count();
        serve.start(TestEnvironment::cliPath(), {"serve-http"});
        // Ends the process when a check fails and the test returns early. A server left running
        // would keep its port and go on writing to the log that later tests count.
        auto ended = qScopeGuard([&] {
            if (serve.state() != QProcess::NotRunning) {
                serve.kill();
                serve.waitForFinished(5000);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT((out += serve.readAll()).contains("HTTP sunucusu çalışıyor"), 20000);
        const int requests = 3000;
        QCOMPARE(flood_404(requests, "127.0.0.1"), requests);
        QCOMPARE(flood_404(200, "127.0.0.5"), 200);
        ::kill(pid_t(serve.processId()), SIGTERM);
        // SIGTERM has to lead to an orderly end with exit code 0. The summaries of the two
        // addresses are then written without waiting for their minute, which the counts below rely
        // on.
        QVERIFY(serve.waitForFinished(15000));
        QCOMPARE(serve.exitCode(), 0);
        const int added = log_line_count() - lines;
        QVERIFY2(added <= 12, qPrintable(QString("%1 lines").arg(added)));
        QCOMPARE(log_count("Kimlik bilgisi dinlenmeden reddedilen istekler: 127.0.0.1: 3000 istek (404: 3000)"), 1);
        QCOMPARE(log_count("Kimlik bilgisi dinlenmeden reddedilen istekler: 127.0.0.5: 200 istek (404: 200)"), 1);
    }

    // ---- Connection slots and the login budget per address --------------------------------

    // Authenticated uploads that crawl, from two addresses, hold every slot: a
    // third address still gets in, at the cost of the address that holds the most.
    void slowUploadsLeaveRoomForOtherAddresses() {
        // Five connections in all and three for one address: two addresses can fill the server
        // between them without either going over its own share. The long time limits leave the
        // caps as the only reason for a connection to close.
        HttpLimits limits;
        limits.max_connections = 5;
        limits.max_connections_per_address = 3;
        limits.read_timeout = std::chrono::minutes(2);  // only the caps close them here
        limits.body_grace = std::chrono::minutes(2);
        startServer(limits);
        const QByteArray body = multipart({file_part("yavas.pdf", QByteArray(100000, 'x'))});
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic(USER, PASSWORD) +
                                "\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
                                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        // The server logs a request that it has heard, so this count tells when a slow upload has
        // really taken its slot. Only then is the next one opened, which fixes which upload is the
        // oldest and which the newest.
        const int heard = log_count("[HTTP Request] POST /upload");
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        const QStringList from{"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"};
        for (int i = 0; i < from.size(); ++i) {
            slow.push_back(client(head + body.left(1000), from[i]));
            // Each is heard (its upload accepted) before the next comes.
            QTRY_COMPARE_WITH_TIMEOUT(log_count("[HTTP Request] POST /upload"), heard + i + 1, 10000);
        }
        QCOMPARE(upload_from("127.0.0.4", PASSWORD, "kapida.pdf"), 200);
        QVERIFY(pdfs_and_parts(folder_).contains("kapida.pdf"));
        // The newest upload of 127.0.0.2 (three against two) made room.
        QTRY_VERIFY_WITH_TIMEOUT(slow[2]->state() == QAbstractSocket::UnconnectedState, 10000);
        for (int i : {0, 1, 3, 4}) QCOMPARE(slow[size_t(i)]->state(), QAbstractSocket::ConnectedState);
        // A fifth slot for another address (the finished upload's is free again)...
        slow.push_back(client(head + body.left(1000), "127.0.0.5"));
        // Seven were heard: five slow uploads, the quick one that was stored and the slow one from
        // 127.0.0.5.
        QTRY_COMPARE_WITH_TIMEOUT(log_count("[HTTP Request] POST /upload"), heard + 7, 10000);
        // ...and then an address that holds as many as any other takes nobody's slot.
        auto extra = client(head + body.left(1000), "127.0.0.3");
        QTRY_VERIFY_WITH_TIMEOUT(extra->state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(log_count("[HTTP Request] POST /upload"), heard + 7);
        for (int i : {0, 1, 3, 4, 5}) QCOMPARE(slow[size_t(i)]->state(), QAbstractSocket::ConnectedState);
    }

    // Many addresses keep guessing and spend the budget of all addresses: a client
    // that has not logged in lately is still heard, the guessers are not.
    void newClientIsHeardWhileOthersGuess() {
        startServer();
        // Fifteen addresses with at most three failures each stay below the five that are free.
        // When the first of them is refused later on, it is because of the budget they share and
        // not because of a lockout of its own.
        QStringList guessers;
        for (int i = 10; i < 25; ++i) guessers << QString("127.0.1.%1").arg(i);
        for (const QString& g : guessers) upload_from(g, "000000");
        clock_ms_->fetch_add(3000);  // the budgets fill up again
        for (const QString& g : guessers) upload_from(g, "000001");
        for (const QString& g : guessers) upload_from(g, "000002");
        // The guessers' budget is spent: they are refused unheard.
        QCOMPARE(upload_from(guessers.first(), "000003"), 429);
        QCOMPARE(upload_from("127.0.0.9", PASSWORD, "yeni.pdf"), 200);
        QCOMPARE(pdfs_and_parts(folder_), QStringList{"yeni.pdf"});
    }

    void guessersSpendOnlyTheirOwnBudget() {
        long long now_ms = 0;
        LoginThrottle throttle(
            [&now_ms] { return LoginThrottle::Clock::time_point() + std::chrono::milliseconds(now_ms); });
        const auto address = [](int i) { return "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
        // 200 addresses guess, one attempt each second, for a minute.
        int heard = 0;
        // 200 addresses times 60 seconds are 12000 attempts. What may be heard of them is bounded
        // by the budgets for known and for new addresses: for each a burst at the start and then
        // the rate for sixty seconds. The time moves on only after all addresses have had their
        // turn.
        for (int second = 0; second < 60; ++second, now_ms += 1000) {
            for (int i = 0; i < 200; ++i) {
                if (throttle.wait_time(address(i)).count() > 0) continue;
                throttle.record_failure(address(i));
                ++heard;
            }
        }
        // Their guesses are held to the budget of all addresses: a burst each
        // (known or new) and then its rate.
        QVERIFY2(heard <= 2 * LoginThrottle::GLOBAL_BURST + 2 * 60 * LoginThrottle::GLOBAL_FAILURES_PER_SECOND,
                 qPrintable(QString::number(heard)));
        // One more round at this moment spends what the last second brought: every guesser waits.
        for (int i = 0; i < 200; ++i)
            if (throttle.wait_time(address(i)).count() == 0) throttle.record_failure(address(i));
        // Runs as a loop of its own after the spending round, because an address that was heard
        // early in that round has to wait only once the budget is used up.
        for (int i = 0; i < 200; ++i)
            QVERIFY2(throttle.wait_time(address(i)).count() > 0, qPrintable(QString::number(i)));
        // A client that never logged in here, and has not failed, is heard at once.
        QCOMPARE(throttle.wait_time("10.9.0.1").count(), 0LL);
    }

    // ---- Life cycle ---------------------------------------------------------------------

    // ---- HTTPS -------------------------------------------------------------------------

    void tlsUploads_data() {
        // Status 0 stands for a connection that curl itself broke off. The two rows with 0 show
        // that the others do not pass merely because curl was careless.
        QTest::addColumn<QString>("trust");  // how curl trusts the server
        QTest::addColumn<int>("status");     // 0: curl refuses the connection
        QTest::newRow("made certificate as CA") << "cacert" << 200;
        QTest::newRow("pinned public key") << "pin" << 200;
        QTest::newRow("another public key pinned") << "wrong pin" << 0;
        QTest::newRow("certificate not trusted") << "none" << 0;
    }
    void tlsUploads() {
        QFETCH(QString, trust);
        QFETCH(int, status);
        // The start comes before the arguments are put together, because it makes the certificate
        // if there is none, and the pin is worked out from that file.
        startTlsServer();
        QStringList args;
        if (trust == "cacert") args << "--cacert" << ServerCertificate::certificate_path();
        // -k switches off the check against the known authorities, yet curl still compares the
        // pinned key. That is what a client does that trusts this one server's self-made
        // certificate.
        if (trust == "pin") args << "-k" << "--pinnedpubkey" << certificate_public_key_pin();
        if (trust == "wrong pin")
            args << "-k" << "--pinnedpubkey" << "sha256//" + QCryptographicHash::hash("x", QCryptographicHash::Sha256).toBase64();
        const QString file = env_->path("tls-body.pdf");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n% test\n%%EOF\n");
        f.close();
        const Reply r = curl(args + QStringList{"-u", QString(USER) + ":" + PASSWORD, "-F",
                                                "file=@" + file + ";filename=Guvenli Hasta.pdf", tls_url()});
        // For the refused rows this means that the upload was never sent: curl checks the
        // certificate or the key before it sends the request with its password.
        QCOMPARE(r.status, status);
        if (status == 200) {
            QVERIFY(r.body.contains("\"success\":true"));
            QCOMPARE(pdfs_and_parts(folder_), QStringList{"Guvenli_Hasta.pdf"});
            QFile stored(folder_ + "/Guvenli_Hasta.pdf");
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), QByteArray("%PDF-1.4\n% test\n%%EOF\n"));
        } else {
            QCOMPARE(pdfs_and_parts(folder_), QStringList());
        }
    }

    void plainHttpToTlsPortIsRefused_data() {
        // The second row sends a password and a file in the clear to the TLS port. It has to be
        // refused just like a harmless status request, and nothing may be stored.
        QTest::addColumn<bool>("upload");  // an authenticated upload, else a status request
        QTest::newRow("status") << false;
        QTest::newRow("upload with credentials") << true;
    }
    void plainHttpToTlsPortIsRefused() {
        QFETCH(bool, upload);
        QStringList args;
        if (upload) {
            const QString file = env_->path("plain-body.pdf");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n%%EOF\n");
            f.close();
            args << "-u" << QString(USER) + ":" + PASSWORD << "-F" << "file=@" + file + ";filename=a.pdf";
        }
        startTlsServer();
        // Refused at once, not left to a time-out: curl's own limit is far above the real time.
        const Reply r = curl(QStringList{"--max-time", "10"} + args + QStringList{url(upload ? "/upload" : "/ping")});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body, QByteArray("This port speaks HTTPS only: use https://\n"));
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        QCOMPARE(pdfs_and_parts(folder_), QStringList());
        // A raw client sees the reply and the end of the connection.
        auto s = client("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        // The comma expression reads first and looks at the state afterwards, on each round of the
        // wait. Bytes that come together with the end of the connection are thus collected as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(((got += s->readAll()), s->state() == QAbstractSocket::UnconnectedState), 10000);
        QVERIFY(got.startsWith("HTTP/1.1 400"));
        QCOMPARE(curl({"--cacert", ServerCertificate::certificate_path(), tls_url("/ping")}).status, 200);
    }

    void tlsKeepsThePasswordThrottle() {
        startTlsServer();
        const QStringList trust{"--cacert", ServerCertificate::certificate_path()};
        const QString guesser = "127.0.0.2";
        // The log is the process's: count what this test adds.
        const int lockouts = log_count("[Auth] Çok fazla başarısız giriş denemesi: 127.0.0.2");
        const int failures = log_count("[Auth] Başarısız giriş denemesi");
        for (int i = 0; i < LoginThrottle::FREE_FAILURES; ++i) {
            // There is no form and no file, only credentials in the header. They are judged from
            // the head alone, so 401 comes back and the attempt is counted.
            const Reply r = curl(trust + QStringList{"--interface", guesser, "-u", QString(USER) + ":000000", "-X", "POST",
                                                     tls_url()});
            QCOMPARE(r.status, 401);
            QCOMPARE(r.headers.value("www-authenticate"), QByteArray("Basic realm=\"Login Required\""));
        }
        QCOMPARE(curl(trust + QStringList{"--interface", guesser, "-u", QString(USER) + ":000001", "-X", "POST", tls_url()})
                     .status,
                 401);
        QCOMPARE(log_count("[Auth] Çok fazla başarısız giriş denemesi: 127.0.0.2"), lockouts + 1);
        // Locked out: refused unheard, even with the right password; another address is not affected.
        const Reply locked =
            curl(trust + QStringList{"--interface", guesser, "-u", QString(USER) + ":" + PASSWORD, "-X", "POST", tls_url()});
        QCOMPARE(locked.status, 429);
        QCOMPARE(locked.headers.value("retry-after"), QByteArray("1"));
        // The failures heard are the free ones and the one that started the lockout. The refused
        // request with the right password is not among them.
        QCOMPARE(log_count("[Auth] Başarısız giriş denemesi"), failures + LoginThrottle::FREE_FAILURES + 1);
        const QString file = env_->path("tls-body.pdf");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
        f.close();
        QCOMPARE(curl(trust + QStringList{"-u", QString(USER) + ":" + PASSWORD, "-F", "file=@" + file + ";filename=ok.pdf",
                                          tls_url()})
                     .status,
                 200);
        QCOMPARE(pdfs_and_parts(folder_), QStringList{"ok.pdf"});
    }

    void unfinishedHandshakeIsCut_data() {
        // The first bytes are given in hexadecimal. None of the rows ever completes the handshake,
        // so the server has no request and no keys, only a connection that has to end at some
        // time.
        QTest::addColumn<QByteArray>("first");  // what the client sends at once
        QTest::addColumn<bool>("trickles");     // then one more byte every 100 ms, else nothing
        QTest::newRow("silent") << QByteArray() << false;
        // The start of a TLS record holding a ClientHello, never completed.
        QTest::newRow("half a ClientHello") << QByteArray::fromHex("16030100c8010000c40303") << false;
        QTest::newRow("record header only") << QByteArray::fromHex("1603010200") << false;
        QTest::newRow("trickling ClientHello") << QByteArray::fromHex("16030100c8010000c40303") << true;
    }
    void unfinishedHandshakeIsCut() {
        QFETCH(QByteArray, first);
        QFETCH(bool, trickles);
        HttpLimits limits;
        // The same two limits as for plain HTTP are expected to hold during the handshake. One
        // byte every 100 ms never leaves the connection idle for 400 ms, so the trickling row can
        // end only at the 800 ms deadline.
        limits.head_deadline = std::chrono::milliseconds(800);
        limits.idle_timeout = std::chrono::milliseconds(400);
        startTlsServer(limits);
        auto s = client(first);
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            if (s->state() == QAbstractSocket::ConnectedState) s->write(QByteArray(1, '\0'));
        });
        if (trickles) trickle.start(100);
        // Cut at its deadline, without a reply (there is no TLS to answer in).
        QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 20000);
        QCOMPARE(s->readAll(), QByteArray());
        QCOMPARE(curl({"--cacert", ServerCertificate::certificate_path(), tls_url("/ping")}).status, 200);
    }

    void certificateIsMadeOnceAndReused() {
        // Both files are removed first, so that the start must make a new pair and the log entry
        // about it can be counted. An earlier TLS test may have left a pair behind.
        QFile::remove(ServerCertificate::certificate_path());
        QFile::remove(ServerCertificate::key_path());
        const int made = log_count("[HTTP Server] TLS sertifikası oluşturuldu");
        startTlsServer();
        QCOMPARE(server_->get_url(), QString("https://localhost:%1").arg(port_));
        const QFileInfo key(ServerCertificate::key_path());
        QVERIFY(key.exists());
        // On Unix Qt reports the rights of the owner and, separately, those of the current user.
        // The user flags are masked out, and what remains must be reading and writing by the
        // owner, with nothing for the group or others.
        QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray key_bytes = read_bytes(ServerCertificate::key_path());
        const QByteArray cert_bytes = read_bytes(ServerCertificate::certificate_path());
        QVERIFY(cert_bytes.startsWith("-----BEGIN CERTIFICATE-----"));
        const QString fingerprint = openssl_fingerprint(ServerCertificate::certificate_path());
        QCOMPARE(ServerCertificate::fingerprint(cert_bytes.toStdString()), fingerprint);
        QVERIFY(log_count("[HTTP Server] HTTPS sertifikası: " + ServerCertificate::certificate_path() +
                          "; SHA-256 parmak izi: " + fingerprint) > 0);
        // The second start serves the same certificate: a pinned client still connects.
        server_.reset();
        startTlsServer();
        QCOMPARE(read_bytes(ServerCertificate::key_path()), key_bytes);
        QCOMPARE(read_bytes(ServerCertificate::certificate_path()), cert_bytes);
        QCOMPARE(curl({"-k", "--pinnedpubkey", certificate_public_key_pin(), tls_url("/ping")}).status, 200);
        QCOMPARE(log_count("[HTTP Server] TLS sertifikası oluşturuldu"), made + 1);
        // The list must hold exactly these two names, so a temporary file from the making would
        // show. The test has to run before damagedCertificateFiles(), whose set-aside files begin
        // with the same letters.
        QCOMPARE(QDir(env_->dataDir()).entryList({"http_sunucu*"}, QDir::Files | QDir::Hidden),
                 (QStringList{"http_sunucu.crt", "http_sunucu.key"}));
    }

    void damagedCertificateFiles_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("sameKey");  // the public key (and so a key pin) survives
        QTest::newRow("damaged certificate") << "certificate" << true;
        QTest::newRow("certificate missing") << "no certificate" << true;
        QTest::newRow("damaged key") << "key" << false;
        QTest::newRow("key missing") << "no key" << false;
    }
    void damagedCertificateFiles() {
        QFETCH(QString, damage);
        QFETCH(bool, sameKey);
        // Makes sure that there is a good pair to damage, whatever state the row before has left.
        QVERIFY(ServerCertificate::load_or_create());
        const QString pin = certificate_public_key_pin();
        const QString cert = ServerCertificate::certificate_path(), key = ServerCertificate::key_path();
        const QString damaged = damage.contains("key") ? key : cert;
        // Set-aside copies from earlier rows are removed, because the number of them is compared
        // further down.
        for (const QString& old : QDir(env_->dataDir()).entryList({"http_sunucu*.hasarli-*"}, QDir::Files))
            QVERIFY(QFile::remove(env_->dataDir() + "/" + old));
        if (damage.startsWith("no ")) {
            QVERIFY(QFile::remove(damaged));
        } else {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("-----BEGIN bozuk\n");
        }
        const int errors = log_count("[ERROR]");
        startTlsServer();
        // A certificate can be made again from the key that is still there, so the pin stays. A
        // lost or damaged key has to be replaced, and every client that pinned the old one must be
        // given the new pin.
        QCOMPARE(certificate_public_key_pin() == pin, sameKey);
        QCOMPARE(curl({"--cacert", cert, tls_url("/ping")}).status, 200);
        // What was damaged is kept aside, never overwritten; a damaged key is an error in the log.
        const QStringList aside = QDir(env_->dataDir()).entryList({"http_sunucu*.hasarli-*"}, QDir::Files);
        // A missing certificate leaves nothing to keep, a damaged one leaves itself. Without a
        // usable key the old certificate no longer fits the new key and is set aside too: one file
        // when the key was missing, two when it was damaged.
        QCOMPARE(aside.size(), damage.startsWith("no ") ? (damage == "no key" ? 1 : 0) : (damage == "key" ? 2 : 1));
        if (damage == "key") QVERIFY(read_bytes(env_->dataDir() + "/" + aside.filter(".key.").value(0)).startsWith("-----BEGIN bozuk"));
        QCOMPARE(log_count("[ERROR]") - errors, damage == "key" ? 1 : 0);
        const QFileInfo key_info(key);
        QCOMPARE(key_info.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    }

    // Files in the key's or the certificate's place that the server must not use:
    // it does not start HTTPS, says why, never waits (at a terminal prompt or on
    // a pipe) and leaves the file as it is.
    void unusableTlsFiles_data() {
        // A start that has to wait is part of what is tested: OpenSSL can ask for a passphrase on
        // the terminal, and a named pipe opened for reading blocks until somebody writes to it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("key with a passphrase") << "passphrase"
                                               << "TLS anahtarı parola ile korunuyor, HTTPS başlatılmadı";
        QTest::newRow("named pipe as the key") << "fifo key"
                                               << "TLS anahtarı okunamıyor";
        QTest::newRow("named pipe as the certificate") << "fifo certificate"
                                                       << "TLS sertifikası okunamıyor";
    }
    void unusableTlsFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(ServerCertificate::load_or_create());
        const QString key = ServerCertificate::key_path(), cert = ServerCertificate::certificate_path();
        const QString target = kind == "fifo certificate" ? cert : key;
        QByteArray locked_pem;
        if (kind == "passphrase") {
            EVP_PKEY* pkey = EVP_EC_gen("P-256");
            QVERIFY(pkey);
            BIO* bio = BIO_new(BIO_s_mem());
            char passphrase[] = "gizli-parola";
            // Writes the key encrypted under a passphrase into memory first, so that the test
            // keeps the exact bytes and can compare the file with them after the refused start.
            QVERIFY(PEM_write_bio_PKCS8PrivateKey(bio, pkey, EVP_aes_256_cbc(), passphrase, int(strlen(passphrase)),
                                                  nullptr, nullptr) == 1);
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            // The pointer from BIO_get_mem_data() leads into the BIO's own memory, so the bytes
            // are copied before the BIO is freed.
            locked_pem = QByteArray(data, int(n));
            BIO_free(bio);
            EVP_PKEY_free(pkey);
            QVERIFY(locked_pem.contains("ENCRYPTED PRIVATE KEY"));
            QFile f(key);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(locked_pem);
        } else {
            QVERIFY(QFile::remove(target));
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        }
        // QDir::System is needed because a named pipe is no ordinary file; without it a pipe that
        // was renamed aside would not be counted.
        const int aside = QDir(env_->dataDir()).entryList({"http_sunucu*.hasarli-*"}, QDir::Files | QDir::System).size();
        // Removes both files however the test ends, so that the next start makes a fresh pair and
        // does not run into the pipe or the locked key.
        auto restore = qScopeGuard([&] {
            QFile::remove(key);
            QFile::remove(cert);
        });
        port_ = free_port();
        config_->set("http_sunucu_port", port_, false);
        config_->set_value(Settings::server_tls, true, false);
        server_ = std::make_unique<HTTPFileServer>(config_.get(), HttpLimits(), test_clock());
        // The start runs in a thread of its own, because a start that blocks on the pipe could not
        // be noticed from the thread that is stuck in it.
        auto started = std::async(std::launch::async, [this] { return server_->start(); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let a start that waits on the pipe go on, then fail.
            const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK);
            // Opening the pipe for writing wakes the reader, and closing it at once gives the
            // reader an end of file, so the start can return. O_NONBLOCK keeps this open() from
            // blocking in its turn when nobody reads.
            if (fd >= 0) ::close(fd);
            started.wait();
            QFAIL("the start waited");
        }
        QVERIFY(!started.get());
        QVERIFY(!server_->is_running());
        QVERIFY2(log_count(reason) > 0, qPrintable(log_lines().join('\n').right(2000)));
        // Nothing was renamed aside or replaced.
        QCOMPARE(QDir(env_->dataDir()).entryList({"http_sunucu*.hasarli-*"}, QDir::Files | QDir::System).size(), aside);
        if (kind == "passphrase")
            QCOMPARE(read_bytes(key), locked_pem);
        else
            QVERIFY(QFileInfo(target).isFile() == false && QFileInfo::exists(target));
        // Plain HTTP is never what the server falls back to.
        QCOMPARE(curl({url("/ping")}).status, 0);
    }

    void portInUse() {
        // The port is taken by a listener that is not one of our servers; port 0 lets the system
        // pick a free one. A start that failed must leave the object in a state where stop() can
        // be called without harm.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        config_->set("http_sunucu_port", holder.serverPort(), false);
        HTTPFileServer server(config_.get());
        QVERIFY(!server.start());
        QVERIFY(!server.is_running());
        server.stop();
        QVERIFY(!server.is_running());
    }

    void secondServerOnSamePortIsRefused() {
        startServer();
        HTTPFileServer second(config_.get());
        QCOMPARE(second.port(), port_);
        // Both servers take the same port from the configuration. The second has to fail at
        // starting and must not share the port or disturb the first, which the ping afterwards
        // shows.
        QVERIFY(!second.start());
        QVERIFY(!second.is_running());
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    void startStopCycle() {
        port_ = free_port();
        config_->set("http_sunucu_port", port_, false);
        HTTPFileServer server(config_.get());
        QCOMPARE(server.get_url(), QString("http://localhost:%1").arg(port_));
        // stop() is called before the first start and twice in a row further down: it may come at
        // any time and any number of times. A second start(), in contrast, is refused while the
        // server runs and leaves it running.
        server.stop();  // before any start
        QVERIFY(!server.is_running());
        QVERIFY(server.start());
        QVERIFY(!server.start());  // already running
        QCOMPARE(log_count("[HTTP Server] Already running"), 1);
        QVERIFY(server.is_running());
        server.stop();
        server.stop();
        QVERIFY(!server.is_running());
        QVERIFY(curl({url("/ping")}).status != 200);
        // A stopped instance starts again on the same port.
        QVERIFY(server.start());
        QCOMPARE(curl({url("/ping")}).status, 200);
        server.stop();
    }

    void startStopCyclesNeverHang_data() {
        QTest::addColumn<bool>("connectBetween");
        QTest::newRow("start then stop at once") << false;
        QTest::newRow("a client connects in between") << true;
    }
    void startStopCyclesNeverHang() {
        QFETCH(bool, connectBetween);
        port_ = free_port();
        config_->set("http_sunucu_port", port_, false);
        HTTPFileServer server(config_.get());
        // A hang fails the test instead of eating the whole time-out.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // A stuck start() or stop() would block the test thread itself, so the limit is watched
        // from a second thread. It ends the whole process with qFatal(), because a blocked call
        // cannot be broken off from outside.
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(90), [&] { return done; }))
                qFatal("start/stop cycles hung");
        });
        int listening = 0;
        for (int i = 0; i < 300; ++i) {
            // Leaves the loop and not the function: returning here would destroy the watchdog
            // thread while it is still joinable, which ends the program. The checks after the join
            // report the failure.
            if (!server.start()) break;
            if (connectBetween) {
                // start() has returned, so the server already takes connections.
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
                if (s.waitForConnected(5000)) ++listening;
            }
            server.stop();
        }
        {
            std::lock_guard<std::mutex> lock(m);
            // The flag is changed under the lock, so the change cannot fall between the watchdog's
            // look at the flag and its going to sleep, where the notification would be lost.
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        // In the second row all 300 connections must have succeeded, so this also fails when the
        // loop was left early.
        QCOMPARE(listening, connectBetween ? 300 : 0);
        QVERIFY(!server.is_running());
        QVERIFY(server.start());
        QCOMPARE(curl({url("/ping")}).status, 200);
    }

    void portSettingReadAtConstruction() {
        // The setting is changed after the server object exists, and the port must stay the old
        // one. To move a server to another port a new object has to be built.
        config_->set("http_sunucu_port", 18181, false);
        HTTPFileServer server(config_.get());
        config_->set("http_sunucu_port", 18182, false);
        QCOMPARE(server.port(), 18181);
        // An empty JSON value stands for a setting without a usable number; the server then takes
        // 8080.
        config_->set("http_sunucu_port", nlohmann::ordered_json(), false);
        QCOMPARE(HTTPFileServer(config_.get()).port(), 8080);
    }

    // ---- Basic header parsing -----------------------------------------------------------

    void basicHeader_data() {
        // A header without a colon is still valid here and gives an empty password; that such a
        // pair is incomplete is decided later, as the rows of credentials_data() show. Bytes that
        // are not UTF-8 make the whole header invalid, since no user name could be read from them.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << basic("u", "p") << true << "u" << "p";
        QTest::newRow("colon in password") << basic("u", "a:b") << true << "u" << "a:b";
        QTest::newRow("no colon") << QByteArray("Basic " + QByteArray("only").toBase64()) << true << "only" << "";
        QTest::newRow("UTF-8") << basic("Şule", "ğ") << true << QString("Şule") << QString("ğ");
        QTest::newRow("scheme case") << QByteArray("BASIC " + QByteArray("u:p").toBase64()) << true << "u" << "p";
        QTest::newRow("not UTF-8") << QByteArray("Basic " + QByteArray("\xff\xfe:p").toBase64()) << false << "" << "";
        QTest::newRow("bad base64") << QByteArray("Basic ###") << false << "" << "";
        QTest::newRow("other scheme") << QByteArray("Digest abc") << false << "" << "";
        QTest::newRow("empty") << QByteArray() << false << "" << "";
    }
    void basicHeader() {
        QFETCH(QByteArray, header);
        QFETCH(bool, valid);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const auto parsed = HTTPFileServer::parse_basic_auth(header.toStdString());
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(parsed->first, user);
            QCOMPARE(parsed->second, password);
        }
    }

    // ---- Address choice -----------------------------------------------------------------

    void addressChoice_data() {
        // The order of preference is 192.168.x.x, then 10.x.x.x, then 172.16 to 172.31, then the
        // rest. The address of the route matters only among the rest, and only if it is also in
        // the list; otherwise the first of them is taken. Loopback addresses are never chosen.
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("192.168 before 10") << QStringList{"10.0.0.5", "192.168.1.20"} << "" << "192.168.1.20";
        QTest::newRow("172.16-31 before others") << QStringList{"100.64.0.1", "172.20.1.2"} << "100.64.0.1"
                                                 << "172.20.1.2";
        QTest::newRow("10 before 172") << QStringList{"172.16.0.1", "10.9.9.9"} << "" << "10.9.9.9";
        QTest::newRow("route address among them") << QStringList{"172.15.0.2", "25.1.2.3"} << "25.1.2.3" << "25.1.2.3";
        QTest::newRow("route address elsewhere") << QStringList{"172.15.0.2", "25.1.2.3"} << "8.8.4.4" << "172.15.0.2";
        QTest::newRow("no route address") << QStringList{"172.15.0.2", "25.1.2.3"} << "" << "172.15.0.2";
        QTest::newRow("172.32 is public") << QStringList{"172.32.0.1", "172.31.0.1"} << "" << "172.31.0.1";
        QTest::newRow("loopback only") << QStringList{"127.0.0.1", "127.0.1.1"} << "" << "";
        QTest::newRow("loopback dropped, duplicates") << QStringList{"127.0.1.1", "25.1.2.3", "25.1.2.3"} << "" << "25.1.2.3";
        QTest::newRow("nothing") << QStringList{} << "" << "";
    }
    void addressChoice() {
        QFETCH(QStringList, resolved);
        QFETCH(QString, route);
        QFETCH(QString, chosen);
        QCOMPARE(choose_local_ip(resolved, route), chosen);
    }

    void addressListAndCache() {
        // The first three entries are fixed choices for the user, the rest are the addresses found
        // on this machine. Their number is not known, so only their form is checked: no duplicates
        // and no further loopback address.
        const QStringList all = get_all_local_ips();
        QVERIFY(all.size() >= 3);
        QCOMPARE(all.mid(0, 3), (QStringList{"Otomatik (Tavsiye Edilen)", "localhost", "127.0.0.1"}));
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
        for (const QString& ip : all.mid(3)) QVERIFY2(!ip.startsWith("127."), qPrintable(ip));
        // Empties the cache, so that the first call has to look the address up and the later ones
        // can be compared with it. "localhost" is accepted because the machine may have no other
        // address.
        reset_local_ip_cache_for_tests();
        const QString ip = get_local_ip();
        QVERIFY(!ip.isEmpty());
        QVERIFY(ip == "localhost" || !QHostAddress(ip).isNull());
        QCOMPARE(get_local_ip(), ip);
        QCOMPARE(get_local_ip(true), ip);
    }

    // ---- Firewall scripts -----------------------------------------------------------------

    void firewallScripts_data() {
        // The tool travels as an int in the table and is turned back into the enum for the call.
        // The scripts are compared letter by letter, because they are run as they stand; an old
        // rule of the same name is removed first on Windows, so repeated runs do not pile up
        // rules.
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("script");
        QTest::newRow("PowerShell") << int(platform::FirewallTool::WindowsPowerShell) << 8080
                                    << "$r = Get-NetFirewallRule -DisplayName \"Orvella HTTP Server\" -ErrorAction "
                                       "SilentlyContinue; if ($r) { Remove-NetFirewallRule -DisplayName \"Orvella HTTP "
                                       "Server\" }; New-NetFirewallRule -DisplayName \"Orvella HTTP Server\" -Direction "
                                       "Inbound -Protocol TCP -LocalPort 8080 -Action Allow -Profile Any";
        QTest::newRow("netsh") << int(platform::FirewallTool::WindowsNetsh) << 80
                               << "netsh advfirewall firewall delete rule name=\"Orvella HTTP Server\" | Out-Null; "
                                  "netsh advfirewall firewall add rule name=\"Orvella HTTP Server\" dir=in "
                                  "action=allow protocol=TCP localport=80";
        QTest::newRow("firewalld") << int(platform::FirewallTool::Firewalld) << 9090
                                   << "firewall-cmd --add-port=9090/tcp && firewall-cmd --permanent --add-port=9090/tcp";
        QTest::newRow("ufw") << int(platform::FirewallTool::Ufw) << 8080
                             << "ufw allow 8080/tcp comment 'Orvella HTTP Server'";
        QTest::newRow("none") << int(platform::FirewallTool::None) << 8080 << "";
    }
    void firewallScripts() {
        QFETCH(int, tool);
        QFETCH(int, port);
        QFETCH(QString, script);
        QCOMPARE(QString::fromStdString(platform::firewall_rule_script(static_cast<platform::FirewallTool>(tool), port)),
                 script);
    }
};

// Makes a QCoreApplication, so the tests run without a display but still have the event loop that
// the sockets, timers and signal spies need.
QTEST_GUILESS_MAIN(HttpServerTest)
#include "test_http_server.moc"
