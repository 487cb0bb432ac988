// Update check, installer download, installer signature and the installer bridge,
// against a real HTTPS server on loopback with a certificate authority of the test's own.
#include "core/update/installer_verifier.h"
#include "core/update/update_signature.h"
#include "core/update/update_checker.h"
#include "platform/installer_launch.h"
#include "test_env.h"
#include "update_test_bench.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for every worker thread wait and most polling waits below. Tests
// that must rule out an ordinary time-out set that time-out to ten times this, 200 s, so it cannot
// fire within the 20 s wait.
constexpr int kThreadTimeoutMs = 20000;
// The path the checker is built to ask for, taken from the same from_build() settings, so the
// scripted manifest replies follow a changed build setting without edits here. It is computed with
// the program's static objects, before any test has set up its bench.
const std::string kManifest = UpdateEnvironment::from_build().manifest_path.toStdString();

// Gives an empty array both for an empty file and for one that cannot be opened, so a test
// expecting empty content could not tell the two apart. Callers compare with non-empty content or
// check existence separately.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reproducible test content: the same size gives the same bytes, so a test can call it again
// instead of keeping a copy. The i / 251 term stops the bytes from repeating with each 32,768-byte
// download chunk: byte 0 is 0, while byte 32768 is (229376 + 130) & 0xff = 130. A lost or swapped
// chunk therefore changes the content. The int arithmetic holds for the largest size used, 50 MiB,
// where i * 7 stays below 370 million.
QByteArray pattern(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

// The status is independent of the body, so a failing status can carry a manifest that would
// otherwise be announced.
TlsTestServer::Reply json_reply(const std::string& body, int status = 200) {
    TlsTestServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.content_type = "application/json";
    return reply;
}

}  // namespace

// Each test scripts replies on the bench's server, runs a checker, downloader or verifier thread
// to its end, then judges it by its signals, the log text, the files left in the download folder
// and the requests the server saw. One bench, configuration and clock serve the whole class;
// init() puts the configuration, the request list and the folder back before every test row.
// Scripted replies are not reset there, so a test sets each reply its result depends on.
class TestUpdater : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is built before the bench that works in one of its folders and is
    // destroyed after it.
    TestEnvironment env_;
    std::unique_ptr<UpdateTestBench> bench_;
    std::unique_ptr<ConfigManager> config_;
    // Lent to the workers as a raw pointer through environment(), so it has to outlive every
    // thread a test starts. The tests wait for their threads before leaving.
    std::unique_ptr<ManualClock> clock_;

    // Returns a fresh copy each time. A test may shorten a time limit or swap the trusted
    // authorities in its copy without affecting later tests. It needs the bench and clock made in
    // initTestCase().
    UpdateEnvironment environment() const {
        UpdateEnvironment environment = bench_->environment();
        environment.clock = clock_.get();
        return environment;
    }

    // The log grows across the whole run, so a test remembers its size before acting and later
    // reads only what was added. A log file that does not exist yet counts as size 0.
    qint64 log_mark() const { return QFileInfo(get_logger().log_file()).size(); }
    // The cut is made on raw bytes before decoding, because the mark is a byte count. Turkish
    // letters take two bytes in UTF-8, so cutting the decoded text at the same number would skip
    // too far.
    QString log_since(qint64 mark) const { return QString::fromUtf8(read_file(get_logger().log_file()).mid(mark)); }

    // What one check left behind. Each announcement is the argument list of one signal: version,
    // notes and download address, in that order. If ended is false the thread outlived the wait
    // and the other fields prove nothing.
    struct CheckRun {
        QList<QList<QVariant>> announcements;
        QString log;
        bool ended = false;
    };
    // Runs one check from start to finish on its own thread. The log mark is taken before the
    // checker exists and the spy is attached before start(), so neither an early log line nor an
    // early signal is missed.
    CheckRun run_check(const UpdateEnvironment& environment, const QString& current = "2.6.3") {
        CheckRun run;
        const qint64 mark = log_mark();
        UpdateChecker checker(current, config_.get(), environment);
        QSignalSpy announced(&checker, &UpdateChecker::update_available);
        checker.start();
        // Signals and log are read after this wait, when the thread has finished and adds nothing
        // more.
        run.ended = checker.wait(kThreadTimeoutMs);
        // Copies the recorded calls out of the spy, which is destroyed when this function returns.
        run.announcements = announced;
        run.log = log_since(mark);
        return run;
    }
    CheckRun run_check(const QString& current = "2.6.3") { return run_check(environment(), current); }

    // The lists downloaded and totals run in parallel: entry i of both comes from the same
    // progress signal. finished holds target paths and errors holds messages; a cancelled download
    // leaves both empty.
    struct DownloadRun {
        QList<qint64> downloaded, totals;
        QStringList finished, errors;
        bool ended = false;
    };
    // Runs a prepared downloader to its end and collects its signals. The caller builds the
    // downloader, so it can attach spies of its own or reach it from while_running.
    DownloadRun run_download(FileDownloader& downloader, const std::function<void()>& while_running = {}) {
        DownloadRun run;
        QSignalSpy progress(&downloader, &FileDownloader::progress);
        QSignalSpy finished(&downloader, &FileDownloader::downloaded);
        QSignalSpy failed(&downloader, &FileDownloader::error);
        downloader.start();
        // Called on the test's thread between start and wait, which is the place to cancel. A
        // failing check macro inside the callback returns from the callback alone, so the wait
        // below still takes place and the downloader is not destroyed on that account while
        // running.
        if (while_running) while_running();
        run.ended = downloader.wait(kThreadTimeoutMs);
        for (const auto& args : progress) {
            run.downloaded << args[0].toLongLong();
            run.totals << args[1].toLongLong();
        }
        for (const auto& args : finished) run.finished << args[0].toString();
        for (const auto& args : failed) run.errors << args[0].toString();
        return run;
    }

private slots:
    // Runs once, ahead of the data functions as well, which is why a data function may ask the
    // bench for its port. If the bench fails, the check here fails and Qt Test skips the remaining
    // tests.
    void initTestCase() {
        bench_ = std::make_unique<UpdateTestBench>(env_.path("bench"));
        QVERIFY2(bench_->ok(), qPrintable(bench_->error()));
        config_ = std::make_unique<ConfigManager>();
        // A fixed time makes the results that depend on the clock exact: whether a postponement
        // has passed, and the number in a stamped installer name.
        clock_ = std::make_unique<ManualClock>(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
    }

    // Qt Test calls this before every data row, not just once per function, so request counts and
    // folder checks concern a single row.
    void init() {
        // Both keys are restored because some tests change them in the shared configuration: one
        // switches the check off, another sets a postponement. An empty date means no
        // postponement.
        config_->set("acilista_guncelleme_denetle", true);
        config_->set("guncelleme_erteleyis_tarihi", "");
        bench_->server().clear_requests();
        // Several tests prove their clean-up by finding this folder empty, so leftovers of an
        // earlier row have to go first. It is created again because tests also write installers
        // into it directly.
        QDir(bench_->download_dir()).removeRecursively();
        QDir().mkpath(bench_->download_dir());
    }

    // --- version rule ------------------------------------------------------------

    void compare_versions_rule_data() {
        // newer is the expected answer to whether the candidate should replace the current
        // version. Equal versions give false.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer");
        QTest::newRow("v prefix") << "2.6.3" << "v2.7.0" << true;
        // Pieces compare as numbers: 10 is greater than 9, while as text "2.10" would sort before
        // "2.9".
        QTest::newRow("numeric, not text") << "2.9" << "2.10" << true;
        // Missing pieces are not filled with zeros. When all shared pieces are equal, the longer
        // list is the newer one.
        QTest::newRow("longer list") << "2.6.3" << "2.6.3.0" << true;
        // The text from the hyphen on is dropped, which leaves 2.6.3 against 2.6.3: equal, so a
        // beta of the running version is not offered.
        QTest::newRow("suffix dropped") << "2.6.3" << "2.6.3-beta" << false;
        // Without a hyphen the letters are removed and the digits on both sides join: "3b2"
        // becomes 32, and 32 is greater than 10.
        QTest::newRow("digits joined") << "2.6.10" << "2.6.3b2" << true;
        QTest::newRow("equal") << "2.6.3" << "2.6.3" << false;
        QTest::newRow("older") << "2.6.3" << "2.5.9" << false;
        QTest::newRow("upper V, spaces") << " V2.6.3 " << "2.6.4" << true;
        QTest::newRow("empty counts 0.0.0") << "" << "0.0.1" << true;
        QTest::newRow("empty candidate") << "0.0.0" << "" << false;
        // "x" holds no digit and becomes 0, so this compares 2.0.1 with 2.0.2.
        QTest::newRow("piece without digits is 0") << "2.x.1" << "2.0.2" << true;
        // These pieces do not fit in 64 bits. Converting them to a built-in integer would overflow
        // or fail, so the comparison has to work at any length.
        QTest::newRow("huge pieces") << "2.99999999999999999999" << "2.100000000000000000000" << true;
        QTest::newRow("leading zeros") << "2.06" << "2.6" << false;
    }
    void compare_versions_rule() {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QFETCH(bool, newer);
        QCOMPARE(compare_versions(current, candidate), newer);
    }

    // --- update check --------------------------------------------------------------

    void check_announces_newest_data() {
        // Each row gives a manifest and the one announcement expected for it when 2.6.3 is
        // running.
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("chunked_slowly");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("url");
        QTest::newRow("single object")
            << QByteArray(R"({"version":"2.7.0","download_url":"https://x/Setup.exe","release_notes":"Yeni"})") << false
            << "2.7.0" << "--- Sürüm 2.7.0 ---\nYeni" << "https://x/Setup.exe";
        // The entries arrive out of order. The address comes from the highest version, while the
        // notes list every entry in descending order, including 2.6.3 and 2.5.0, which are not
        // newer than the running version.
        QTest::newRow("array, notes newest first")
            << QByteArray(R"([{"version":"2.5.0","release_notes":"a","download_url":"u25"},
                              {"version":"2.7.0","release_notes":"c","download_url":"u27"},
                              {"version":"2.6.3","release_notes":"b","download_url":"u263"}])")
            << false << "2.7.0" << "--- Sürüm 2.7.0 ---\nc\n\n--- Sürüm 2.6.3 ---\nb\n\n--- Sürüm 2.5.0 ---\na"
            << "u27";
        // The inner array contributes 2.8.0 and its second object is ignored, though 9.9.9 would
        // otherwise win. The entry without a version, the empty array and the number are skipped
        // without spoiling the rest. 2.6.0 has no notes, and the newline after its heading is
        // trimmed because it ends the text.
        QTest::newRow("nested arrays count their first object only")
            << QByteArray(R"([[{"version":"2.8.0","release_notes":"n8","download_url":"u28"},
                               {"version":"9.9.9","download_url":"never"}],
                              {"version":"2.6.0"}, {"release_notes":"no version"}, [], 5])")
            << false << "2.8.0" << "--- Sürüm 2.8.0 ---\nn8\n\n--- Sürüm 2.6.0 ---" << "u28";
        // "2.7.0" and "v2.7.0" are the same version, so the order in the manifest decides. The
        // announced text keeps its "v". Empty notes in the middle keep their line: heading
        // newline, nothing, then the blank-line separator, which makes three newlines in a row.
        QTest::newRow("equal keys: the later one wins")
            << QByteArray(R"([{"version":"2.7.0","download_url":"first"},{"version":"v2.7.0","download_url":"second"}])")
            << false << "v2.7.0" << "--- Sürüm v2.7.0 ---\n\n\n--- Sürüm 2.7.0 ---" << "second";
        // The body is sent in pieces with pauses and without a length. The JSON is valid only once
        // its last byte is there, so the checker has to collect the whole body before parsing.
        QTest::newRow("no length, slow body")
            << QByteArray(R"({"version":"3.0","download_url":"u3","release_notes":")" + QByteArray(30000, 'x') + "\"}")
            << true << "3.0" << "--- Sürüm 3.0 ---\n" + QString(30000, 'x') << "u3";
    }
    void check_announces_newest() {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, chunked_slowly);
        QFETCH(QString, version);
        QFETCH(QString, notes);
        QFETCH(QString, url);
        TlsTestServer::Reply reply = json_reply(manifest.toStdString());
        reply.chunked = chunked_slowly;
        reply.pause_ms = chunked_slowly ? 30 : 0;
        bench_->server().set_reply(kManifest, reply);

        const CheckRun run = run_check();
        QVERIFY(run.ended);
        // One run makes one announcement, however many versions the manifest lists.
        QCOMPARE(run.announcements.size(), 1);
        QCOMPARE(run.announcements[0][0].toString(), version);
        QCOMPARE(run.announcements[0][1].toString(), notes);
        QCOMPARE(run.announcements[0][2].toString(), url);
        QVERIFY(run.log.contains("Güncelleme kontrolü başlatılıyor... (Mevcut sürüm: 2.6.3)"));
        QVERIFY(run.log.contains(QString("Yeni bir güncelleme bulundu: %1 (Mevcut: 2.6.3)").arg(version)));

        // What reached the server: the fixed path and the browser-like headers.
        const auto requests = bench_->server().requests();
        // The request list was emptied by init(), so a count of one also rules out a retry or a
        // second fetch.
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(QString::fromStdString(requests[0].path), QString::fromStdString(kManifest));
        QCOMPARE(QString::fromStdString(requests[0].headers.at("user-agent")),
                 QString("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/120.0.0.0 Safari/537.36"));
        QCOMPARE(QString::fromStdString(requests[0].headers.at("accept")), QString("application/json, text/plain, */*"));
    }

    // Rows in which a check ends without an announcement. The log is the only place where the
    // cause can be seen, so each row names the text expected there.
    void check_stays_silent_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        // The highest entry equals the running version, and equal is not newer.
        QTest::newRow("up to date") << QByteArray(R"([{"version":"2.6.3"},{"version":"2.5"}])") << 200
                                    << "Güncelleme kontrolü tamamlandı. Uygulama güncel (v2.6.3).";
        // A protection page can arrive with status 200, so it has to be recognised by its content.
        // The leading spaces check that blanks before the markup do not hide it.
        QTest::newRow("bot page") << QByteArray("  <!DOCTYPE html><html><body>Checking your browser</body></html>")
                                  << 200
                                  << "Güncelleme sunucusu güvenlik doğrulaması (Captcha/Bot Protection) istedi. "
                                     "Güncelleme denetlenemedi.";
        // Upper-case tags and a missing doctype still count as a web page rather than as broken
        // JSON.
        QTest::newRow("html without doctype") << QByteArray("<HTML><p>wait</p></HTML>") << 200 << "Captcha/Bot Protection";
        QTest::newRow("broken json") << QByteArray(R"({"version": "2.7.0",)") << 200
                                     << R"(Güncelleme JSON dosyası ayrıştırılamadı (Hata: )";
        // In the failing-status rows the body is a valid manifest with a higher version. Silence
        // therefore shows that the status is judged before the body is used.
        QTest::newRow("404") << QByteArray(R"({"version":"9.0"})") << 404
                             << "Güncelleme kontrolü bağlantı hatası: HTTP 404";
        QTest::newRow("403") << QByteArray(R"({"version":"9.0"})") << 403
                             << "Güncelleme kontrolü bağlantı hatası: HTTP 403";
        QTest::newRow("500") << QByteArray(R"({"version":"9.0"})") << 500
                             << "Güncelleme kontrolü bağlantı hatası: HTTP 500";
    }
    void check_stays_silent() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, logged);
        bench_->server().set_reply(kManifest, json_reply(body.toStdString(), status));
        const CheckRun run = run_check();
        QVERIFY(run.ended);
        QCOMPARE(run.announcements.size(), 0);
        // Passing the captured log as the message shows what was really written when the expected
        // text is missing.
        QVERIFY2(run.log.contains(logged), qPrintable(run.log));
    }

    void check_broken_json_logs_the_body_start() {
        const std::string body = R"({"version": )" + std::string(200, 'z');
        bench_->server().set_reply(kManifest, json_reply(body));
        const CheckRun run = run_check();
        QCOMPARE(run.announcements.size(), 0);
        // The opening {"version":  with its trailing space is 12 characters, so the 100 characters
        // expected in the log are those plus 88 of the 200 z's. Including the dots and the newline
        // in the search proves that the excerpt ends there.
        QVERIFY2(run.log.contains("İçerik özeti: " + QString::fromStdString(body.substr(0, 100)) + "...\n"),
                 qPrintable(run.log));
    }

    void check_follows_redirect() {
        TlsTestServer::Reply moved;
        // A bare path, so it has to be resolved against the server that sent the redirect.
        moved.redirect_to = "/moved/update.json";
        bench_->server().set_reply(kManifest, moved);
        bench_->server().set_reply("/moved/update.json", json_reply(R"({"version":"2.7.1","download_url":"r"})"));
        const CheckRun run = run_check();
        QCOMPARE(run.announcements.size(), 1);
        QCOMPARE(run.announcements[0][0].toString(), QString("2.7.1"));
        // One request for the manifest path and one for the place it moved to.
        QCOMPARE(bench_->server().requests().size(), size_t(2));
    }

    void check_refuses_untrusted_certificate() {
        bench_->server().set_reply(kManifest, json_reply(R"({"version":"9.0"})"));
        // A certificate authority of its own that the checker does not trust.
        TestCertificateAuthority stranger(env_.path("stranger"), "stranger");
        QVERIFY2(stranger.ok(), qPrintable(stranger.error()));
        UpdateEnvironment distrusting = environment();
        // Replaces the trusted authorities rather than adding to them, so the bench server's
        // otherwise good certificate has no trusted issuer in this run.
        distrusting.trusted_authorities = stranger.certificates();
        const CheckRun run = run_check(distrusting);
        QVERIFY(run.ended);
        QCOMPARE(run.announcements.size(), 0);
        QVERIFY2(run.log.contains("Güncelleme kontrolü bağlantı hatası: "), qPrintable(run.log));
        // The TLS handshake fails before any HTTP is sent, so the server records no request
        // although a connection was attempted.
        QCOMPARE(bench_->server().requests().size(), size_t(0));

        // And a server whose certificate comes from the stranger is refused by the real trust setting.
        QString certificate, key;
        QVERIFY2(stranger.issue_server_certificate("server", &certificate, &key), qPrintable(stranger.error()));
        // The reverse case: normal trust settings, but a server whose certificate was issued by
        // the other authority. It offers version 9.0, so accepting it would show up as an
        // announcement.
        TlsTestServer impostor(certificate, key);
        QVERIFY(impostor.start());
        impostor.set_reply(kManifest, json_reply(R"({"version":"9.0"})"));
        UpdateEnvironment to_impostor = environment();
        // Only the server address changes. The trust settings stay those of the bench.
        to_impostor.server = impostor.base_url();
        const CheckRun refused = run_check(to_impostor);
        QCOMPARE(refused.announcements.size(), 0);
        QVERIFY2(refused.log.contains("Güncelleme kontrolü bağlantı hatası: "), qPrintable(refused.log));
        QCOMPARE(impostor.requests().size(), size_t(0));
    }

    void check_postponement_data() {
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("announced");
        // The clock stands at 10:00 on 1 March 2025.
        QTest::newRow("future") << "2025-03-08T10:00:00" << false;
        // A quarter of a second after the clock's time. If the fraction were dropped or made the
        // date unreadable, the postponement would no longer lie in the future.
        QTest::newRow("future with fraction") << "2025-03-01T10:00:00.250" << false;
        QTest::newRow("past") << "2025-03-01T09:59:59" << true;
        // A value that cannot be read as a date counts as no postponement, so a damaged setting
        // does not silence updates for good.
        QTest::newRow("not a date") << "gelecek hafta" << true;
        QTest::newRow("empty") << "" << true;
    }
    void check_postponement() {
        QFETCH(QString, until);
        QFETCH(bool, announced);
        bench_->server().set_reply(kManifest, json_reply(R"({"version":"2.7.0"})"));
        config_->set("guncelleme_erteleyis_tarihi", until.toStdString());
        const CheckRun run = run_check();
        QCOMPARE(run.announcements.size(), announced ? 1 : 0);
        QCOMPARE(run.log.contains("Güncelleme bildirimi 7 gün ertelendiği için atlanıyor."), !announced);
        // The postponement is decided before the network is used: a postponed check sends no
        // request at all.
        QCOMPARE(bench_->server().requests().size(), size_t(announced ? 1 : 0));
    }

    void check_stops_on_request_while_server_stalls() {
        TlsTestServer::Reply stalled = json_reply(R"({"version":"9.0","release_notes":"x"})");
        // The server sends the first 5 bytes and then holds the connection open, which leaves the
        // checker waiting in the middle of a body.
        stalled.stall_after = 5;
        bench_->server().set_reply(kManifest, stalled);
        UpdateEnvironment patient = environment();
        patient.check_timeout_ms = 10 * kThreadTimeoutMs;  // only the stop can end this check in time
        UpdateChecker checker("2.6.3", config_.get(), patient);
        QSignalSpy announced(&checker, &UpdateChecker::update_available);
        checker.start();
        // The request has reached the server, which now sends nothing more.
        QTRY_VERIFY_WITH_TIMEOUT(!bench_->server().requests().empty(), kThreadTimeoutMs);
        // Asked from the test's thread while the checker is blocked on the network, so the stop
        // has to interrupt that wait.
        checker.request_stop();
        QVERIFY(checker.wait(kThreadTimeoutMs));
        // Released after the thread has ended. Done earlier, the resumed server could have ended
        // the check itself and the test would prove nothing about the stop.
        bench_->server().release_stalls();
        QCOMPARE(announced.size(), 0);
    }

    void check_disabled_does_nothing() {
        bench_->server().set_reply(kManifest, json_reply(R"({"version":"9.0"})"));
        config_->set("acilista_guncelleme_denetle", false);
        const CheckRun run = run_check();
        QVERIFY(run.ended);
        QCOMPARE(run.announcements.size(), 0);
        // Switched off means no trace at all: not even the line that normally announces the start
        // of a check is logged.
        QCOMPARE(run.log, QString());
        QCOMPARE(bench_->server().requests().size(), size_t(0));
    }

    // --- installer download --------------------------------------------------------

    void target_suffix_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("no extension") << "https://h/download/setup" << ".exe";
        // The query is not part of the file name, so the suffix is taken from the path before the
        // question mark.
        QTest::newRow("msi with query") << "https://h/files/Setup_2.7.msi?lang=tr" << ".msi";
        QTest::newRow("exe") << "https://h/Orvella-2.7.0.exe" << ".exe";
        // The last dot decides; the dots inside 2.7.0 do not count.
        QTest::newRow("deb") << "https://h/orvella_2.7.0_amd64.deb" << ".deb";
        // An empty suffix is treated like a missing one and falls back to .exe.
        QTest::newRow("nothing after dot") << "https://h/setup." << ".exe";
        // What follows the last dot here is a backslash and "evil". On Windows a backslash
        // separates folders, so a suffix containing it could move the target out of the download
        // folder. The result is the fallback instead.
        QTest::newRow("path trick stays out") << "https://h/a.b\\..\\..\\evil" << ".exe";
    }
    void target_suffix() {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        QCOMPARE(FileDownloader::target_suffix(url), suffix);
    }

    void download_streams_in_chunks_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("pause_ms");
        // The rows differ only in how the body travels. The file and the progress steps must be
        // the same for all of them.
        QTest::newRow("with length") << false << 0;
        QTest::newRow("no length") << true << 0;
        QTest::newRow("slow body") << false << 20;
    }
    void download_streams_in_chunks() {
        QFETCH(bool, chunked);
        QFETCH(int, pause_ms);
        const QByteArray content = pattern(100000);
        TlsTestServer::Reply reply;
        reply.body = content.toStdString();
        reply.chunked = chunked;
        reply.pause_ms = pause_ms;
        bench_->server().set_reply("/files/setup", reply);

        const qint64 mark = log_mark();
        FileDownloader downloader(bench_->url("/files/setup"), environment());
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, QStringList());
        // The address has no extension, so the file gets the .exe fallback. The name comes from
        // the program, not from the address.
        const QString target = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
        QCOMPARE(run.finished, QStringList{target});
        QCOMPARE(read_file(target), content);
        // One report per 32,768-byte chunk; the total is the length, or 0 without one.
        QCOMPARE(run.downloaded, (QList<qint64>{32768, 65536, 98304, 100000}));
        const qint64 total = chunked ? 0 : 100000;
        QCOMPARE(run.totals, (QList<qint64>{total, total, total, total}));
        QVERIFY(log_since(mark).contains(
            QString("İndirme başlatılıyor: %1 -> %2").arg(bench_->url("/files/setup"), target)));
    }

    // Installers of any size arrive whole, with or without a length.
    void download_any_size_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("chunked");
        // Six rows: three sizes, each with and without an announced length. The largest is
        // 52,428,800 bytes, which still fits in an int.
        for (int mib : {1, 3, 50})
            for (bool chunked : {false, true})
                QTest::addRow("%d MiB %s", mib, chunked ? "chunked" : "plain") << mib * 1048576 << chunked;
    }
    void download_any_size() {
        QFETCH(int, size);
        QFETCH(bool, chunked);
        const QByteArray content = pattern(size);
        TlsTestServer::Reply reply;
        reply.body = content.toStdString();
        reply.chunked = chunked;
        bench_->server().set_reply("/files/big.exe", reply);
        FileDownloader downloader(bench_->url("/files/big.exe"), environment());
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.errors, QStringList());
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(QFileInfo(run.finished[0]).size(), qint64(size));
        // Compares digests, so a mismatch is reported as two short values instead of megabytes of
        // content.
        QCOMPARE(QCryptographicHash::hash(read_file(run.finished[0]), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        // Rounds up to whole chunks: 1 MiB gives 32 reports and 50 MiB gives 1600. A partly filled
        // last chunk would count as one more.
        QCOMPARE(run.downloaded.size(), (size + 32767) / 32768);
        QCOMPARE(run.downloaded.last(), qint64(size));
    }

    void download_replaces_previous_installer() {
        QFile old(QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.msi"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new content on purpose: writing over it without truncating would leave
        // its tail behind the word "new".
        old.write("old installer, much longer than the new one");
        old.close();
        // Published without the query although the download asks with one; the server finds the
        // reply by its path. The .msi suffix makes the target the same name as the old file.
        bench_->publish_installer("/files/Setup_2.7.msi", "new", QByteArray());
        FileDownloader downloader(bench_->url("/files/Setup_2.7.msi?lang=tr"), environment());
        const DownloadRun run = run_download(downloader);
        QCOMPARE(run.finished, QStringList{old.fileName()});
        QCOMPARE(read_file(old.fileName()), QByteArray("new"));
    }

    void download_takes_stamped_name_when_old_file_stays() {
        // A folder of that name cannot be deleted as a file.
        const QString blocked = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
        // The folder inside makes it non-empty, so it would also survive an attempt to remove it
        // as an empty folder. The plain name stays taken.
        QVERIFY(QDir().mkpath(blocked + "/inside"));
        bench_->publish_installer("/files/setup", "content", QByteArray());
        FileDownloader downloader(bench_->url("/files/setup"), environment());
        const DownloadRun run = run_download(downloader);
        // The number is the clock's time in seconds. The manual clock stands still, so the test
        // can work out the same name as the downloader.
        const QString stamped = QDir(bench_->download_dir())
                                    .absoluteFilePath(QString("Orvella_Setup_%1.exe").arg(clock_->now_seconds()));
        QCOMPARE(run.finished, QStringList{stamped});
        QCOMPARE(read_file(stamped), QByteArray("content"));
    }

    void download_failure_reports_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contains");
        // The text only has to contain the status number, which leaves the rest of the message
        // free to change.
        QTest::newRow("404") << 404 << "404";
        QTest::newRow("403") << 403 << "403";
        QTest::newRow("500") << 500 << "500";
    }
    void download_failure_reports() {
        QFETCH(int, status);
        QFETCH(QString, contains);
        TlsTestServer::Reply reply;
        reply.status = status;
        reply.body = "nope";
        bench_->server().set_reply("/files/gone.exe", reply);
        const qint64 mark = log_mark();
        FileDownloader downloader(bench_->url("/files/gone.exe"), environment());
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].contains(contains), qPrintable(run.errors[0]));
        // The log line repeats the exact text of the signal, so what the user is told can be found
        // again in the log.
        QVERIFY(log_since(mark).contains("Dosya indirme hatası: " + run.errors[0]));
        // The body of an error answer is not treated as installer data, so no progress is reported
        // for it.
        QVERIFY(run.downloaded.isEmpty());
    }

    void download_follows_redirect() {
        TlsTestServer::Reply moved;
        // The redirect leads to another folder and file name, and the content of the second
        // address is what must end up on disk.
        moved.redirect_to = "/mirror/Orvella-2.7.exe";
        bench_->server().set_reply("/files/latest.exe", moved);
        bench_->publish_installer("/mirror/Orvella-2.7.exe", pattern(5000), QByteArray());
        FileDownloader downloader(bench_->url("/files/latest.exe"), environment());
        const DownloadRun run = run_download(downloader);
        QCOMPARE(run.errors, QStringList());
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(read_file(run.finished[0]), pattern(5000));
    }

    void download_refuses_untrusted_certificate() {
        bench_->publish_installer("/files/setup", "x", QByteArray());
        // Uses a folder of its own, apart from the authority made in the update check test, so the
        // two do not share files.
        TestCertificateAuthority stranger(env_.path("stranger-dl"), "stranger");
        QVERIFY(stranger.ok());
        UpdateEnvironment distrusting = environment();
        distrusting.trusted_authorities = stranger.certificates();
        FileDownloader downloader(bench_->url("/files/setup"), distrusting);
        const DownloadRun run = run_download(downloader);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        // No HTTP request reached the server, so the refusal happened while the secure connection
        // was being set up.
        QCOMPARE(bench_->server().requests().size(), size_t(0));
    }

    void cancel_during_download_deletes_partial_file() {
        TlsTestServer::Reply reply;
        reply.body = pattern(200000).toStdString();
        // Enough for one full chunk of 32,768 bytes, with 7,232 bytes of the next one. The
        // download is then certain to have reported progress and to be unfinished.
        reply.stall_after = 40000;
        bench_->server().set_reply("/files/stall.exe", reply);
        FileDownloader downloader(bench_->url("/files/stall.exe"), environment());
        // A second spy on the same signal, because the one inside run_download() is not visible to
        // the callback.
        QSignalSpy progress(&downloader, &FileDownloader::progress);
        const DownloadRun run = run_download(downloader, [&] {
            // The first chunk has arrived and the server now sends nothing.
            QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kThreadTimeoutMs);
            // Cancelling has to end a wait for data that will not come, as the server is released
            // only after the run.
            downloader.cancel();
        });
        bench_->server().release_stalls();
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        // A cancel is not a failure: neither the finished signal nor the error signal is sent.
        QCOMPARE(run.errors, QStringList());
        QVERIFY(!run.downloaded.isEmpty());
        // init() left the folder empty, so this shows that the partly written file was removed.
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
    }

    void stalled_download_times_out_and_leaves_nothing() {
        TlsTestServer::Reply reply;
        reply.body = pattern(100000).toStdString();
        reply.stall_after = 40000;
        bench_->server().set_reply("/files/stall.exe", reply);
        UpdateEnvironment impatient = environment();
        // The limit on a single silence. The server goes quiet after 40000 bytes, so the download
        // ends about 400 ms later instead of waiting for the rest.
        impatient.read_timeout_ms = 400;
        FileDownloader downloader(bench_->url("/files/stall.exe"), impatient);
        const DownloadRun run = run_download(downloader);
        bench_->server().release_stalls();
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].contains("zaman aşımı"), qPrintable(run.errors[0]));
        // Data had already been written when the time-out came, so the empty folder below means a
        // deleted file and not one that was never created.
        QCOMPARE(run.downloaded.first(), qint64(32768));
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
    }

    // Only https:// is ever asked for: every other address fails before any request.
    void other_schemes_refused_before_any_request_data() {
        QTest::addColumn<QString>("url");
        // The http and ftp rows point at the bench server's own port, so a connection would at
        // least go to something that is listening.
        const QString port = QString::number(bench_->server().port());
        QTest::newRow("http") << "http://127.0.0.1:" + port + "/files/setup";
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1:" + port + "/files/setup";
        QTest::newRow("no scheme") << "/files/setup";
        QTest::newRow("https without host") << "https:///files/setup";
    }
    void other_schemes_refused_before_any_request() {
        QFETCH(QString, url);
        // Everything is in place for success: installer, valid signature and a newer manifest. The
        // address is then the only thing left that can cause a refusal.
        bench_->publish_installer("/files/setup", pattern(1000), bench_->sign_statement("2.7.0", pattern(1000)));
        bench_->server().set_reply(kManifest, json_reply(R"({"version":"9.0"})"));

        FileDownloader downloader(url, environment());
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].startsWith("yalnızca HTTPS adresleri kabul edilir"), qPrintable(run.errors[0]));
        QVERIFY(QDir(bench_->download_dir()).isEmpty());

        // The manifest from a server given as such an address.
        UpdateEnvironment elsewhere = environment();
        // Cuts the path off, so the http row becomes scheme, host and port. The checker adds the
        // manifest path itself.
        elsewhere.server = QUrl(url).adjusted(QUrl::RemovePath).toString();
        const CheckRun check = run_check(elsewhere);
        QCOMPARE(check.announcements.size(), 0);
        QVERIFY2(check.log.contains("Güncelleme kontrolü bağlantı hatası: yalnızca HTTPS"), qPrintable(check.log));

        // The signature of an installer at such an address.
        const QString path = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pattern(1000));
        file.close();
        // The file on disk matches the signed statement, so the rejection can only come from the
        // address used to fetch the signature.
        InstallerVerifier verifier(path, url, "2.7.0", environment());
        QSignalSpy rejected(&verifier, &InstallerVerifier::rejected);
        verifier.start();
        QVERIFY(verifier.wait(kThreadTimeoutMs));
        QCOMPARE(rejected.size(), 1);
        QVERIFY2(rejected[0][0].toString().contains("yalnızca HTTPS"), qPrintable(rejected[0][0].toString()));
        // Covers all three steps above: download, manifest and signature.
        QCOMPARE(bench_->server().requests().size(), size_t(0));
    }

    void redirect_away_from_https_refused() {
        const QString plain = QString("http://127.0.0.1:%1").arg(bench_->server().port());
        TlsTestServer::Reply down;
        down.redirect_to = (plain + "/files/setup").toStdString();
        bench_->server().set_reply("/files/moved.exe", down);
        // The same redirect answers the manifest request, so one script tests both the downloader
        // and the checker.
        bench_->server().set_reply(kManifest, down);
        bench_->publish_installer("/files/setup", pattern(1000), QByteArray());

        FileDownloader downloader(bench_->url("/files/moved.exe"), environment());
        const DownloadRun run = run_download(downloader);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].contains("yönlendirme reddedildi: yalnızca HTTPS"), qPrintable(run.errors[0]));
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
        const CheckRun check = run_check();
        QCOMPARE(check.announcements.size(), 0);
        QVERIFY2(check.log.contains("yönlendirme reddedildi"), qPrintable(check.log));
        // Only the two redirecting answers were asked for.
        QCOMPARE(bench_->server().requests().size(), size_t(2));
    }

    void redirect_loop_ends() {
        TlsTestServer::Reply ping, pong;
        // Each address leads to the other, so no final answer exists. The download ends only if
        // the number of redirects is bounded.
        ping.redirect_to = "/files/pong.exe";
        pong.redirect_to = "/files/ping.exe";
        bench_->server().set_reply("/files/ping.exe", ping);
        bench_->server().set_reply("/files/pong.exe", pong);
        FileDownloader downloader(bench_->url("/files/ping.exe"), environment());
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        // Giving up counts as an ordinary failure with one message, and no file is left.
        QCOMPARE(run.errors.size(), 1);
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
    }

    // However slowly a server trickles (never pausing long enough for a read
    // time-out), the manifest check, the signature and the download end in time.
    void trickling_server_cut_at_the_deadline_data() {
        // Selects the branch of the test: the manifest, its signature or the installer itself.
        // chunked matters for the installer rows, where the total size is then unknown in advance.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("manifest") << "manifest" << false;
        QTest::newRow("manifest, stalled") << "manifest stalled" << false;
        QTest::newRow("signature") << "signature" << false;
        QTest::newRow("installer with length") << "installer" << false;
        QTest::newRow("installer chunked") << "installer" << true;
    }
    void trickling_server_cut_at_the_deadline() {
        QFETCH(QString, what);
        QFETCH(bool, chunked);
        // 8 KiB every 100 ms: 1 MiB would take about 13 s, the limits are far shorter.
        TlsTestServer::Reply trickle;
        trickle.body = pattern(1048576).toStdString();
        trickle.pause_ms = 100;
        trickle.chunked = chunked;
        UpdateEnvironment hurried = environment();
        hurried.check_timeout_ms = 10 * kThreadTimeoutMs;  // no single pause is long enough to end it
        hurried.read_timeout_ms = 10 * kThreadTimeoutMs;
        // Limits the whole exchange rather than one pause. With both time-outs above set to 200 s,
        // only the overall limits can end these runs within the 20 s wait.
        hurried.check_deadline_ms = 800;
        hurried.download_grace_ms = 800;
        hurried.download_floor_bytes_per_s = 1048576;  // 1 MiB may take 1.8 s in all

        if (what.startsWith("manifest")) {
            if (what.endsWith("stalled")) {
                trickle.pause_ms = 0;
                // Sends 10 bytes and then nothing. Here the deadline has to fire during one long
                // silence, not between arriving pieces.
                trickle.stall_after = 10;
            }
            bench_->server().set_reply(kManifest, trickle);
            const CheckRun run = run_check(hurried);
            bench_->server().release_stalls();
            QVERIFY(run.ended);
            QCOMPARE(run.announcements.size(), 0);
            QVERIFY2(run.log.contains("Güncelleme kontrolü bağlantı hatası: süre sınırı aşıldı (800 ms"),
                     qPrintable(run.log));
            return;
        }
        if (what == "signature") {
            const QByteArray installer = pattern(5000);
            TlsTestServer::Reply sig;
            // The signature would be valid if it arrived whole, so the rejection is due to time
            // alone.
            sig.body = bench_->sign_statement("2.7.0", installer).toBase64().toStdString();
            sig.stall_after = 10;
            bench_->server().set_reply("/files/setup.sig", sig);
            const QString path = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(installer);
            file.close();
            InstallerVerifier verifier(path, bench_->url("/files/setup"), "2.7.0", hurried);
            QSignalSpy rejected(&verifier, &InstallerVerifier::rejected);
            verifier.start();
            QVERIFY(verifier.wait(kThreadTimeoutMs));
            bench_->server().release_stalls();
            QCOMPARE(rejected.size(), 1);
            QVERIFY2(rejected[0][0].toString().contains("süre sınırı aşıldı"), qPrintable(rejected[0][0].toString()));
            // An installer whose signature could not be fetched in time is deleted like one with a
            // wrong signature.
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        bench_->server().set_reply("/files/slow.exe", trickle);
        FileDownloader downloader(bench_->url("/files/slow.exe"), hurried);
        const DownloadRun run = run_download(downloader);
        QVERIFY(run.ended);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].contains("süre sınırı aşıldı"), qPrintable(run.errors[0]));
        // About 18 pieces of 8 KiB fit into 1.8 s, more than one 32,768-byte chunk, so progress is
        // reported before the cut.
        QVERIFY(!run.downloaded.isEmpty());
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
    }

    void download_time_limit_follows_size_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("limit_ms");
        // The build's figures: a minute, plus the size at 16 KiB/s.
        QTest::newRow("nothing") << qint64(0) << qint64(60000);
        // 1048576 / 16384 = 64 seconds on top of the minute.
        QTest::newRow("1 MiB") << qint64(1048576) << qint64(60000 + 64000);
        QTest::newRow("50 MiB") << qint64(50) * 1048576 << qint64(60000 + 3200000);
        // 24576 bytes take one and a half seconds. Dividing down to whole seconds first would lose
        // the 500 ms.
        QTest::newRow("odd size") << qint64(16384 + 8192) << qint64(60000 + 1500);
    }
    void download_time_limit_follows_size() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, limit_ms);
        const UpdateEnvironment build = UpdateEnvironment::from_build();
        // The limit for the small files, manifest and signature, is a fixed 30 s and does not
        // depend on a size.
        QCOMPARE(build.check_deadline_ms, 30000);
        QCOMPARE(build.download_time_limit_ms(bytes), limit_ms);
    }

    void oversized_installer_refused_data() {
        QTest::addColumn<bool>("chunked");
        // With a length the excess is known from the headers. A chunked body names no size, so the
        // limit has to be checked while the bytes arrive.
        QTest::newRow("announced too large") << false;
        QTest::newRow("grows too large") << true;
    }
    void oversized_installer_refused() {
        QFETCH(bool, chunked);
        TlsTestServer::Reply reply;
        reply.body = pattern(300000).toStdString();
        reply.chunked = chunked;
        bench_->server().set_reply("/files/huge.exe", reply);
        UpdateEnvironment small = environment();
        small.max_installer_bytes = 100000;
        FileDownloader downloader(bench_->url("/files/huge.exe"), small);
        const DownloadRun run = run_download(downloader);
        QCOMPARE(run.finished, QStringList());
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors[0].contains("100000 bayttan büyük"), qPrintable(run.errors[0]));
        // Refusal from the headers reports no progress at all. A growing body may report three
        // full chunks, 98304 bytes, before the fourth would cross the limit of 100000.
        QVERIFY(run.downloaded.isEmpty() || run.downloaded.last() <= 100000);
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
    }

    // --- installer verification ----------------------------------------------------

    // The signed statement binds version, platform and bytes; nothing older than
    // the running version is ever accepted.
    void verifier_decides_data() {
        // Names how verifier_decides() makes the signature. The announced version is what the
        // verifier is told, which need not be the version that was signed.
        QTest::addColumn<QString>("signature_kind");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("with_key");
        QTest::addColumn<QString>("refusal");  // empty: accepted
        QTest::newRow("raw signature") << "raw" << "2.7.0" << true << "";
        QTest::newRow("base64 signature") << "base64" << "2.7.0" << true << "";
        QTest::newRow("unsigned") << "none" << "2.7.0" << true << "İmza dosyası alınamadı";
        QTest::newRow("tampered") << "tampered" << "2.7.0" << true << "geçerli değil";
        QTest::newRow("garbage signature") << "garbage" << "2.7.0" << true << "geçerli bir imza içermiyor";
        QTest::newRow("no key in this build") << "raw" << "2.7.0" << false << "imza anahtarı tanımlı değil";
        // The signature is genuine but covers 2.5.0. The verifier builds its statement from the
        // announced 2.7.0, so the two do not match.
        QTest::newRow("rollback: old signed installer announced as new")
            << "old release" << "2.7.0" << true << "geçerli değil";
        // Here the statement and the signature do match. The refusal rests on the version
        // comparison alone.
        QTest::newRow("rollback: old release announced as itself")
            << "old release" << "2.5.0" << true << "eski bir sürüme dönülmez";
        // Equal is refused with the same message as older: the announced version has to be
        // strictly newer.
        QTest::newRow("same version") << "raw" << "2.6.3" << true << "eski bir sürüme dönülmez";
        QTest::newRow("wrong platform") << "other platform" << "2.7.0" << true << "geçerli değil";
        QTest::newRow("bytes-only signature") << "bytes only" << "2.7.0" << true << "geçerli değil";
        // The vertical bar separates the fields of the signed statement. A version containing one
        // could make two different sets of fields read as the same text, so it is refused even
        // with a matching signature.
        QTest::newRow("separator in version") << "raw" << "2.7.0|x" << true << "geçersiz karakter";
    }
    void verifier_decides() {
        QFETCH(QString, signature_kind);
        QFETCH(QString, announced);
        QFETCH(bool, with_key);
        QFETCH(QString, refusal);
        const bool accepted = refusal.isEmpty();
        const QByteArray installer = pattern(70000);
        QByteArray signature;
        if (signature_kind == "raw") signature = bench_->sign_statement(announced, installer);
        // The trailing newline is what command-line tools usually add, so the decoder has to
        // tolerate it.
        if (signature_kind == "base64") signature = bench_->sign_statement(announced, installer).toBase64() + "\n";
        if (signature_kind == "tampered") {
            // Signs a copy that differs in one bit of byte 1000, while the file on disk stays
            // unchanged. The smallest difference has to break the match.
            QByteArray other = installer;
            other[1000] = static_cast<char>(other[1000] ^ 1);
            signature = bench_->sign_statement(announced, other);
        }
        if (signature_kind == "garbage") signature = "not a signature";
        // A release the maker really signed once, for the version it was.
        if (signature_kind == "old release") signature = bench_->sign_statement("2.5.0", installer);
        // Any platform other than the running one will do, so the choice depends on which one this
        // is.
        if (signature_kind == "other platform")
            signature = bench_->sign_statement(announced, installer,
                                               environment().platform == "windows-x64" ? "linux-amd64" : "windows-x64");
        // Signs the bare file content with the right key. Without a version and a platform in the
        // signed text it must not count.
        if (signature_kind == "bytes only") signature = bench_->sign(installer);
        // Replies from earlier rows may still be scripted, so the unsigned row first gets a 404
        // here. Publishing afterwards lets the rows that have a signature replace it; the reverse
        // order would hide every signature.
        bench_->server().set_reply("/files/setup.sig", json_reply("", 404));
        bench_->publish_installer("/files/setup", installer, signature);

        const QString path = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(installer);
        file.close();

        UpdateEnvironment verifying = environment();
        if (!with_key) verifying.public_key.clear();
        InstallerVerifier verifier(path, bench_->url("/files/setup"), announced, verifying);
        QSignalSpy verified(&verifier, &InstallerVerifier::verified);
        QSignalSpy rejected(&verifier, &InstallerVerifier::rejected);
        verifier.start();
        QVERIFY(verifier.wait(kThreadTimeoutMs));
        // Exactly one of the two signals is sent, once. A missing verdict fails as clearly as a
        // wrong one.
        QCOMPARE(verified.size(), accepted ? 1 : 0);
        QCOMPARE(rejected.size(), accepted ? 0 : 1);
        if (!accepted)
            QVERIFY2(rejected[0][0].toString().contains(refusal), qPrintable(rejected[0][0].toString()));
        // A refused installer is gone; an accepted one is untouched.
        QCOMPARE(QFileInfo::exists(path), accepted);
        if (accepted) QCOMPARE(read_file(path), installer);
    }

    void statement_and_signature_checks() {
        const QString path = env_.path("plain.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        const QByteArray hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // SHA-256 of "abc"
        QCOMPARE(file_sha256_hex(path, nullptr), hash);
        // The exact text that is signed: a fixed word, version, platform and lower-case hash,
        // joined by bars with no newline at the end. Signing tools have to produce the same bytes.
        QCOMPARE(update_statement("2.7.0", "linux-amd64", hash), "orvella|2.7.0|linux-amd64|" + hash);
        const QByteArray statement = update_statement("2.7.0", "linux-amd64", hash);
        const QByteArray signature = bench_->sign(statement);
        QVERIFY(verify_update_statement(statement, signature, bench_->public_key(), nullptr));
        // A change in the version alone breaks the signature, even with the same file hash.
        QVERIFY(!verify_update_statement(update_statement("2.7.1", "linux-amd64", hash), signature,
                                         bench_->public_key(), nullptr));
        QByteArray other_key = bench_->public_key();
        // One flipped bit makes it a different key of the same length, so the failure comes from
        // the signature check and not from a size test.
        other_key[0] = static_cast<char>(other_key[0] ^ 0x40);
        QVERIFY(!verify_update_statement(statement, signature, other_key, nullptr));
        QCOMPARE(decode_installer_signature(signature.toBase64()), signature);
        // Valid base64, but it decodes to 3 bytes, while an Ed25519 signature has 64.
        QVERIFY(decode_installer_signature("AAAA").isEmpty());
        // A file that cannot be read gives an empty hash. Callers have to check for that before
        // they build a statement from it.
        QVERIFY(file_sha256_hex(env_.path("missing.bin"), nullptr).isEmpty());
    }

    // The signing commands the README gives, run with the real openssl tool,
    // make a key setting and a ".sig" this program accepts.
    void readme_signing_commands_work() {
        const QString folder = env_.path("signing");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray installer = pattern(123457);
        QFile file(folder + "/Orvella_Setup.exe");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(installer);
        file.close();
        const QString platform = environment().platform;
        // QString::arg() replaces %1 with the platform and leaves each %s for the shell's printf.
        // The last 32 bytes of the DER public key are the raw Ed25519 key. printf adds no newline,
        // which matters because one extra byte would change the statement. With set -e the script
        // stops at the first failing command, though in a pipeline only the last one counts.
        const QString script = QString(
            "set -e\n"
            "openssl genpkey -algorithm ed25519 -out update.key\n"
            "openssl pkey -in update.key -pubout -outform DER | tail -c 32 | base64 > key.setting\n"
            "printf 'orvella|%s|%s|%s' 2.7.0 %1 \"$(sha256sum Orvella_Setup.exe | cut -d' ' -f1)\" > statement\n"
            "openssl pkeyutl -sign -rawin -inkey update.key -in statement -out Orvella_Setup.exe.sig\n")
                                   .arg(platform);
        QProcess shell;
        shell.setWorkingDirectory(folder);
        shell.start("sh", {"-c", script});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        // base64 ends its output with a newline, which is trimmed before decoding. The size check
        // below confirms that tail cut out a whole raw key.
        const QByteArray key = QByteArray::fromBase64(read_file(folder + "/key.setting").trimmed());
        QCOMPARE(key.size(), 32);

        bench_->publish_installer("/files/setup", installer, read_file(folder + "/Orvella_Setup.exe.sig"));
        const QString path = QDir(bench_->download_dir()).absoluteFilePath("Orvella_Setup.exe");
        // QFile::copy() does not overwrite, so this relies on init() having emptied the download
        // folder.
        QVERIFY(QFile::copy(folder + "/Orvella_Setup.exe", path));
        UpdateEnvironment with_made_key = environment();
        // The freshly made key replaces the bench's own, so acceptance depends on the commands
        // alone.
        with_made_key.public_key = key;
        InstallerVerifier verifier(path, bench_->url("/files/setup"), "2.7.0", with_made_key);
        QSignalSpy verified(&verifier, &InstallerVerifier::verified);
        verifier.start();
        QVERIFY(verifier.wait(kThreadTimeoutMs));
        QCOMPARE(verified.size(), 1);
    }

    void linux_build_reads_its_own_manifest() {
        const UpdateEnvironment build = UpdateEnvironment::from_build();
        // Holds for a Linux build; elsewhere this test is expected to fail.
        QCOMPARE(build.manifest_path, QString("/project/Orvella/Orvella/update-linux.json"));
        // Only the prefix is checked, because the rest names the processor type.
        QVERIFY2(build.platform.startsWith("linux-"), qPrintable(build.platform));
        QVERIFY(build.server.startsWith("https://"));
    }

    void build_without_key_cannot_start_installers() {
        // The build's own setting in this tree has no key unless a packager sets one.
        UpdateEnvironment environment;
        // One byte short of an Ed25519 public key. The two keys here differ only in length, which
        // is what decides the answer.
        environment.public_key = QByteArray(31, 'k');
        QVERIFY(!environment.can_verify_installers());
        environment.public_key = QByteArray(32, 'k');
        QVERIFY(environment.can_verify_installers());
    }

    // --- the bridge that starts the installer ----------------------------------------

    void bridge_starts_installer_and_removes_itself() {
        // The space and the single quotes in the name test the quoting in the bridge script: a
        // path pasted in without care would split or end a string early.
        const QString folder = env_.path("launch dir 'quoted'");
        QVERIFY(QDir().mkpath(folder));
        const QString marker = folder + "/installer ran";
        const QString installer = folder + "/Orvella_Setup.run";
        // The installer stand-in learns where to report from the environment it inherits.
        qputenv("ORVELLA_TEST_MARKER", marker.toUtf8());
        QFile script(installer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes to a temporary name and then renames it. The marker therefore appears with its
        // content complete, and the polling below cannot read a half-written file. No execute
        // permission is set on this script, so the launch has to work without one.
        script.write("#!/bin/sh\necho \"$0\" > \"$ORVELLA_TEST_MARKER.tmp\" && mv \"$ORVELLA_TEST_MARKER.tmp\" "
                     "\"$ORVELLA_TEST_MARKER\"\n");
        script.close();

        std::string bridge, error;
        QVERIFY2(platform::launch_installer_detached(installer.toStdString(), &bridge, &error), error.c_str());
        // The bridge script is written next to the installer, in the same oddly named folder.
        QCOMPARE(QString::fromStdString(bridge), folder + "/run_updater.sh");
        // The launch is detached and returns without waiting for the installer, so the result has
        // to be polled for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
        // The installer reports its own $0, which proves that the path survived the quoting
        // unchanged.
        QCOMPARE(read_file(marker).trimmed(), installer.toUtf8());
        // Polled separately, because the bridge may delete itself some time after the installer
        // has written the marker.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString::fromStdString(bridge)), 15000);
    }

    void bridge_refuses_relative_path() {
        std::string error;
        // A relative path depends on the working directory, so it is refused instead of being
        // resolved. Passing no place for the bridge's name is allowed.
        QVERIFY(!platform::launch_installer_detached("Orvella_Setup.exe", nullptr, &error));
        QVERIFY(!error.empty());
    }
};

// Starts the tests with a QCoreApplication, so no display is needed while timed waits still have
// events to process. The moc include after it is required because the class with Q_OBJECT is
// defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
