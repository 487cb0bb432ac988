// The update, download, about dialogs and the help page, driven like a user would,
// against a real HTTPS server on loopback with a certificate authority of the test's own.
#include "core/update/update_environment.h"
#include "core/update/update_checker.h"
#include "test_env.h"
#include "ui/about_dialog.h"
#include "ui/download_dialog.h"
#include "ui/help_dialog.h"
#include "ui/update_dialog.h"
#include "update_test_bench.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "utils/version.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeoutMs = 20000;

// Gives an empty array when the file can't be opened, so a missing file looks like an empty one.
// Tests that compare contents or look for absent text check first that there is something to read.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every message box that appears, remembering its title and text.
class BoxCatcher : public QObject {
public:
    // Polls every 20 ms, because a modal box may hold the caller in its own event loop, where the
    // test can't act but timers still fire. Create it before the dialog whose box it has to
    // answer.
    BoxCatcher() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // A box without buttons is passed over, since first() needs a non-empty list.
                if (!box || !box->isVisible() || box->buttons().isEmpty()) continue;
                titles << box->windowTitle();
                texts << box->text();
                // The click closes the box, so the next tick doesn't record it again. Tests
                // compare titles with a one-element list, so a second box fails them just as a
                // missing one does.
                box->buttons().first()->click();
            }
        });
        timer_.start();
    }
    // Filled in step: texts[i] belongs to titles[i].
    QStringList titles, texts;

private:
    QTimer timer_;
};

// Finds a button by its exact label at any depth below parent, and gives null if none matches.
// Callers that click the result at once rely on the label being there, so changing a button's text
// means changing it here too.
QPushButton* button(QWidget* parent, const QString& text) {
    for (QPushButton* candidate : parent->findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

}  // namespace

// Qt Test runs the private slots: initTestCase() once, init() before each test and each data row,
// cleanupTestCase() at the end. A slot named like a test plus "_data" supplies that test's rows.
class TestUpdateDialogs : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: the bench works in a directory whose path comes
    // from it.
    TestEnvironment env_;
    // Built in initTestCase() and not in a constructor, so that a failed setup is reported as a
    // test failure with the bench's own message.
    std::unique_ptr<UpdateTestBench> bench_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<ManualClock> clock_;
    QString marker_;

    // Starts from the bench's environment on each call, so changes don't add up from one call to
    // the next. The change runs after the clock is set and may replace anything, the clock
    // included.
    void use_environment(const std::function<void(UpdateEnvironment&)>& change = {}) {
        UpdateEnvironment environment = bench_->environment();
        environment.clock = clock_.get();
        if (change) change(environment);
        UpdateEnvironment::set_current_for_tests(&environment);
    }

    // Size of the log in bytes. Take it before the action under test, then log_since() returns
    // just what was written afterwards.
    qint64 log_mark() const { return QFileInfo(get_logger().log_file()).size(); }
    // Cuts the raw bytes before decoding them. The mark counts bytes, and Turkish letters take
    // more than one in UTF-8, so cutting the decoded text would start at the wrong place.
    QString log_since(qint64 mark) const { return QString::fromUtf8(read_file(get_logger().log_file()).mid(mark)); }

    // A stand-in installer: a script that reports where it ran from.
    QByteArray installer_script() const {
        return "#!/bin/sh\necho \"$0\" > \"$ORVELLA_TEST_MARKER.tmp\" && mv \"$ORVELLA_TEST_MARKER.tmp\" "
               "\"$ORVELLA_TEST_MARKER\"\n";
    }
    // Path under which the download dialog stores its file: this default name for an installer,
    // another one for a Debian package.
    QString downloaded(const QString& name = "Orvella_Setup.exe") const {
        return QDir(bench_->download_dir()).absoluteFilePath(name);
    }

    // Runs the download dialog until it closes; returns its result.
    int run_download(DownloadDialog& dialog) {
        QSignalSpy closed(&dialog, &QDialog::finished);
        dialog.open();
        // wait() counts only signals that arrive while it runs, so this relies on the dialog
        // closing from the event loop and not inside open().
        if (!closed.wait(kTimeoutMs)) return -1;
        return closed.first().first().toInt();
    }

private slots:
    void initTestCase() {
        bench_ = std::make_unique<UpdateTestBench>(env_.path("bench"));
        QVERIFY2(bench_->ok(), qPrintable(bench_->error()));
        config_ = std::make_unique<ConfigManager>();
        // The fixed "now" of the tests. Dates expected further down, such as 2025-03-08T10:00:00
        // for seven days later, are worked out from it.
        clock_ = std::make_unique<ManualClock>(QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
        marker_ = env_.path("installer-ran");
        // Child processes inherit the variable, which is how the installer script learns where to
        // write. It has to be set before an installer is started.
        qputenv("ORVELLA_TEST_MARKER", marker_.toUtf8());
    }

    // Undoes what an earlier test may have left: a changed environment, a stored postponement,
    // counted requests, downloaded files and the marker. Without it a postponement would silence
    // later checks, and an old marker would pass for a fresh installer run.
    void init() {
        use_environment();
        config_->set("guncelleme_erteleyis_tarihi", "");
        config_->set("acilista_guncelleme_denetle", true);
        bench_->server().clear_requests();
        QDir(bench_->download_dir()).removeRecursively();
        // removeRecursively() deletes the directory itself as well, so it is made again for the
        // next download.
        QDir().mkpath(bench_->download_dir());
        QFile::remove(marker_);
    }

    void cleanupTestCase() { UpdateEnvironment::set_current_for_tests(nullptr); }

    // --- update dialog ---------------------------------------------------------------

    void update_dialog_shows_offer() {
        // The dialog is built but never opened, so every text checked here must already be set by
        // its constructor.
        UpdateDialog dialog("2.6.3", "2.7.0", "--- Sürüm 2.7.0 ---\nYenilikler", "https://x/setup", config_.get());
        QCOMPARE(dialog.windowTitle(), QString("Güncelleme Denetimi"));
        QCOMPARE(dialog.size(), QSize(450, 350));
        QCOMPARE(dialog.findChild<QLabel*>("updateHeadline")->text(), QString("Yeni 2.7.0 sürümü yayınlanmış."));
        QCOMPARE(dialog.findChild<QLabel*>("currentVersion")->text(), QString("Sürümünüz: 2.6.3"));
        auto* notes = dialog.findChild<QPlainTextEdit*>("releaseNotes");
        QVERIFY(notes->isReadOnly());
        QCOMPARE(notes->toPlainText(), QString("--- Sürüm 2.7.0 ---\nYenilikler"));
        QVERIFY(dialog.findChild<QPushButton*>("upgradeButton"));
        QCOMPARE(dialog.findChild<QPushButton*>("upgradeButton")->text(), QString("Yükselt"));
        QVERIFY(button(&dialog, "Kapat"));
        QVERIFY(button(&dialog, "7 Gün Boyunca Hatırlatma"));
    }

    void close_stores_nothing() {
        UpdateDialog dialog("2.6.3", "2.7.0", "", "https://x/setup", config_.get());
        // open() returns at once, unlike exec(), so the test can click the button itself.
        dialog.open();
        button(&dialog, "Kapat")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(config_->get_text("guncelleme_erteleyis_tarihi"), QString());
    }

    // Follows a postponement from the click to its effect: the date is stored, logged and saved,
    // then an UpdateChecker that shares the store keeps quiet until the date has passed.
    void postponement_silences_a_week() {
        bench_->server().set_reply(bench_->manifest_path(),
                                   TlsTestServer::Reply::of(200, R"({"version":"2.7.0"})", "application/json"));
        const qint64 mark = log_mark();
        {
            UpdateDialog dialog("2.6.3", "2.7.0", "", "https://x/setup", config_.get());
            dialog.open();
            button(&dialog, "7 Gün Boyunca Hatırlatma")->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // The clock stands at 1 March 10:00, and seven days more give 8 March 10:00.
        QCOMPARE(config_->get_text("guncelleme_erteleyis_tarihi"), QString("2025-03-08T10:00:00"));
        QVERIFY(log_since(mark).contains("Güncelleme kullanıcı tarafından 7 gün ertelendi (Versiyon: 2.7.0)."));
        // The store was saved at once: a fresh store reads the same.
        QCOMPARE(ConfigManager().get_text("guncelleme_erteleyis_tarihi"), QString("2025-03-08T10:00:00"));

        // Runs one whole check at the given time and returns the number of announcements, or -1 if
        // the checker doesn't finish. The -1 matters because 0 is a valid answer: a hung check
        // must not pass for a silent one.
        auto announcements_at = [&](const QDateTime& when) {
            ManualClock later(when);
            UpdateEnvironment environment = bench_->environment();
            environment.clock = &later;
            UpdateChecker checker("2.6.3", config_.get(), environment);
            QSignalSpy announced(&checker, &UpdateChecker::update_available);
            checker.start();
            if (!checker.wait(kTimeoutMs)) return -1;
            return int(announced.size());
        };
        // 7 March 10:00 is a day before the stored date, so the same manifest is kept quiet. 8
        // March 10:01 is a minute past it, so 2.7.0 is announced once.
        QCOMPARE(announcements_at(QDateTime(QDate(2025, 3, 7), QTime(10, 0))), 0);
        QCOMPARE(announcements_at(QDateTime(QDate(2025, 3, 8), QTime(10, 1))), 1);
    }

    // With zero milliseconds the text ends at the seconds, and 120 ms gives ".120".
    void postponement_text_keeps_fractions_only_when_present() {
        QCOMPARE(UpdateDialog::postponement_text(QDateTime(QDate(2025, 3, 8), QTime(10, 0, 5))),
                 QString("2025-03-08T10:00:05"));
        QCOMPARE(UpdateDialog::postponement_text(QDateTime(QDate(2025, 3, 8), QTime(10, 0, 5, 120))),
                 QString("2025-03-08T10:00:05.120"));
    }

    // --- download dialog ---------------------------------------------------------------

    void upgrade_downloads_verifies_and_starts_installer() {
        const QByteArray installer = installer_script();
        bench_->publish_installer("/files/setup", installer, bench_->sign_statement("2.7.0", installer));
        const qint64 mark = log_mark();
        UpdateDialog dialog("2.6.3", "2.7.0", "notes", bench_->url("/files/setup"), config_.get());
        dialog.open();
        // "Yükselt" runs the download dialog to its end.
        dialog.findChild<QPushButton*>("upgradeButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The bridge starts the installer a second later and removes itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker_), kTimeoutMs);
        // The script reports its own path, so this shows that the downloaded file ran and not some
        // other copy. trimmed() drops the newline echo adds.
        QCOMPARE(read_file(marker_).trimmed(), downloaded().toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QDir(bench_->download_dir()).absoluteFilePath("run_updater.sh")),
                                 kTimeoutMs);
        const QString log = log_since(mark);
        QVERIFY(log.contains("Güncelleme dosyası başarıyla indirildi (v2.7.0)."));
        QVERIFY(log.contains("Yükleyici köprü (Batch Bridge) üzerinden başlatılıyor: " + downloaded()));
        QVERIFY(log.contains("Güncelleme köprüsü tetiklendi, ana uygulama kapatılması için sinyal gönderiliyor."));
    }

    // Checks the dialog before open(), when it still shows its waiting texts and a bar at 0.
    void download_dialog_face() {
        DownloadDialog dialog("https://127.0.0.1:1/x", "2.7.0");
        QCOMPARE(dialog.windowTitle(), QString("Güncelleme İndiriliyor - v2.7.0"));
        QCOMPARE(dialog.size(), QSize(400, 180));
        QCOMPARE(dialog.findChild<QLabel*>("downloadStatus")->text(), QString("v2.7.0 sürümü hazırlanıyor..."));
        QCOMPARE(dialog.findChild<QLabel*>("downloadInfo")->text(), QString("Bekleniyor..."));
        QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 0);
        QVERIFY(button(&dialog, "İptal"));
    }

    // Status 0 is no HTTP status here: it marks the row that uses a plain http address. The row
    // with trusted set to false has a server that answers 200, so only its certificate can make
    // the download fail.
    void download_errors_show_reason_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << 404 << true << "Güncelleme dosyası sunucuda bulunamadı.";
        QTest::newRow("403") << 403 << true << "Erişim engellendi.";
        QTest::newRow("plain http address") << 0 << true
                                            << "Güncelleme adresi güvenli bir bağlantı (HTTPS) değil; indirme yapılmadı.";
        QTest::newRow("untrusted server") << 200 << false
                                          << "Dosya indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar "
                                             "deneyin.";
    }
    void download_errors_show_reason() {
        QFETCH(int, status);
        QFETCH(bool, trusted);
        QFETCH(QString, reason);
        bench_->server().set_reply("/files/setup", TlsTestServer::Reply::of(status, "body"));
        TestCertificateAuthority stranger(env_.path("stranger"), "stranger");
        // Trusts an authority that did not issue the server's certificate, so the TLS handshake
        // fails before any reply is read. The next init() brings back the bench's own authorities.
        if (!trusted) use_environment([&](UpdateEnvironment& e) { e.trusted_authorities = stranger.certificates(); });
        BoxCatcher boxes;
        const QString url = status == 0 ? QString("http://127.0.0.1:%1/files/setup").arg(bench_->server().port())
                                        : bench_->url("/files/setup");
        DownloadDialog dialog(url, "2.7.0");
        QCOMPARE(run_download(dialog), int(QDialog::Rejected));
        // The address must be refused before connecting. An error after a failed connection would
        // show a box too, so the request count is checked as well.
        if (status == 0) QCOMPARE(bench_->server().requests().size(), size_t(0));
        QCOMPARE(boxes.titles, QStringList{"İndirme Hatası"});
        QCOMPARE(boxes.texts, QStringList{"Güncelleme indirilirken bir hata oluştu.\n\n" + reason});
    }

    // The reason is a part of the message: a signature that can't be fetched reads differently
    // from one that was fetched but doesn't fit.
    void unverified_installer_is_deleted_and_not_started_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unsigned") << "unsigned" << "İmza dosyası alınamadı";
        QTest::newRow("tampered") << "tampered" << "geçerli değil";
        QTest::newRow("rollback to an older signed installer") << "older release" << "geçerli değil";
        QTest::newRow("wrong platform") << "wrong platform" << "geçerli değil";
    }
    void unverified_installer_is_deleted_and_not_started() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QByteArray installer = installer_script();
        // Stays empty for the "unsigned" row. The other rows each sign a statement that differs
        // from the offer in one point: the bytes (a "#" added), the version (2.5.0 against 2.7.0)
        // or the platform.
        QByteArray signature;
        if (kind == "tampered") signature = bench_->sign_statement("2.7.0", installer + "#");
        if (kind == "older release") signature = bench_->sign_statement("2.5.0", installer);
        if (kind == "wrong platform") signature = bench_->sign_statement("2.7.0", installer, "other-platform");
        // Set before publish_installer(), so that a row's signature can take its place. In the
        // other order the 404 would hide it, and each row would fail for the same reason as the
        // unsigned one.
        bench_->server().set_reply("/files/setup.sig", TlsTestServer::Reply::of(404, ""));
        bench_->publish_installer("/files/setup", installer, signature);
        BoxCatcher boxes;
        const qint64 mark = log_mark();
        DownloadDialog dialog(bench_->url("/files/setup"), "2.7.0");
        QCOMPARE(run_download(dialog), int(QDialog::Rejected));
        QCOMPARE(boxes.titles, QStringList{"Hata"});
        QVERIFY2(boxes.texts.first().contains("doğrulanamadı"), qPrintable(boxes.texts.first()));
        QVERIFY2(boxes.texts.first().contains(reason), qPrintable(boxes.texts.first()));
        // An empty directory rules out the rejected installer and a bridge script alike.
        QVERIFY(QDir(bench_->download_dir()).isEmpty());
        QVERIFY(!QFileInfo::exists(marker_));
        QVERIFY(!log_since(mark).contains("Yükleyici köprü"));
    }

    // A Debian package is verified like an installer, then offered, never run.
    void debian_package_offered_not_run() {
        const QByteArray package = installer_script();
        bench_->publish_installer("/files/orvella_2.7.0_amd64.deb", package, bench_->sign_statement("2.7.0", package));
        QStringList opened;
        // Replaces the opening of the package with a recorder, so no package tool starts on the
        // test machine. Returning true reports success to the dialog.
        use_environment([&](UpdateEnvironment& e) {
            e.open_package = [&](const QString& path) {
                opened << path;
                return true;
            };
        });
        BoxCatcher boxes;
        DownloadDialog dialog(bench_->url("/files/orvella_2.7.0_amd64.deb"), "2.7.0");
        // PackageOffered is a result of its own, so the caller can tell a package handed to the
        // user from a started installer.
        QCOMPARE(run_download(dialog), DownloadDialog::PackageOffered);
        const QString package_path = downloaded("Orvella_Setup.deb");
        QCOMPARE(opened, QStringList{package_path});
        QCOMPARE(read_file(package_path), package);
        // apt may read a local package as its own unprivileged user, so others need read access.
        // Write access for others would let the package change between its verification and its
        // installation.
        QVERIFY(QFileInfo(package_path).permissions().testFlag(QFileDevice::ReadOther));
        QVERIFY(!QFileInfo(package_path).permissions().testFlag(QFileDevice::WriteOther));
        QCOMPARE(boxes.titles, QStringList{"Güncelleme Hazır"});
        QVERIFY2(boxes.texts.first().contains("sudo apt install " + package_path), qPrintable(boxes.texts.first()));
        // Nothing was run: no bridge, no installer.
        QVERIFY(!QFileInfo::exists(QDir(bench_->download_dir()).absoluteFilePath("run_updater.sh")));
        QVERIFY(!QFileInfo::exists(marker_));

        // Through the update dialog the program keeps running (the dialog is not accepted).
        QFile::remove(package_path);
        // The same offer again, now from the update dialog. The first package was removed, so this
        // run starts without it, and the catcher created above answers its box too.
        UpdateDialog offer("2.6.3", "2.7.0", "", bench_->url("/files/orvella_2.7.0_amd64.deb"), config_.get());
        offer.open();
        offer.findChild<QPushButton*>("upgradeButton")->click();
        QCOMPARE(offer.result(), int(QDialog::Rejected));
        // One opening from each of the two runs.
        QCOMPARE(opened.size(), 2);
    }

    // Without a public key no signature can be verified, so the dialog must refuse before it sends
    // anything. The request count of 0 shows that not even the signature was asked for.
    void build_without_key_never_downloads() {
        use_environment([](UpdateEnvironment& e) { e.public_key.clear(); });
        bench_->publish_installer("/files/setup", "x", QByteArray());
        BoxCatcher boxes;
        DownloadDialog dialog(bench_->url("/files/setup"), "2.7.0");
        QCOMPARE(run_download(dialog), int(QDialog::Rejected));
        QCOMPARE(boxes.titles, QStringList{"Hata"});
        QCOMPARE(bench_->server().requests().size(), size_t(0));
    }

    void unknown_length_shows_busy_bar_then_finishes() {
        // The "#" turns the padding into a shell comment, so the larger file is still a script
        // that runs and writes the marker.
        const QByteArray installer = installer_script() + "#" + QByteArray(300000, 'p') + "\n";
        TlsTestServer::Reply reply;
        reply.body = installer.toStdString();
        // A chunked reply carries no Content-Length, so the dialog can't know the total size.
        reply.chunked = true;
        reply.pause_ms = 10;
        bench_->server().set_reply("/files/setup", reply);
        TlsTestServer::Reply sig;
        // The signature file holds the signed statement as Base64 text, and its address is the
        // installer's with ".sig" added.
        sig.body = bench_->sign_statement("2.7.0", installer).toBase64().toStdString();
        bench_->server().set_reply("/files/setup.sig", sig);

        DownloadDialog dialog(bench_->url("/files/setup"), "2.7.0");
        QSignalSpy closed(&dialog, &QDialog::finished);
        dialog.open();
        auto* bar = dialog.findChild<QProgressBar*>();
        auto* info = dialog.findChild<QLabel*>("downloadInfo");
        // With a known size the text goes on with a percentage, so this ending appears only when
        // the total is unknown.
        QTRY_VERIFY_WITH_TIMEOUT(info->text().endsWith(" MB indirildi"), kTimeoutMs);
        // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar instead of a
        // percentage.
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(closed.wait(kTimeoutMs));
        QCOMPARE(closed.first().first().toInt(), int(QDialog::Accepted));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker_), kTimeoutMs);
    }

    void known_length_shows_percent() {
        const QByteArray installer = installer_script() + "#" + QByteArray(2 * 1048576, 'p') + "\n";
        TlsTestServer::Reply reply;
        reply.body = installer.toStdString();
        // The server stops after exactly 1 MiB, which holds the dialog at one steady state that
        // can be compared word for word.
        reply.stall_after = 1048576;
        bench_->server().set_reply("/files/setup", reply);
        DownloadDialog dialog(bench_->url("/files/setup"), "2.7.0");
        dialog.open();
        auto* info = dialog.findChild<QLabel*>("downloadInfo");
        // The script and the "#" line make the file slightly longer than 2 MiB, so 1048576 bytes
        // are just under half of it. The percentage is cut off and not rounded, which gives 49 and
        // not 50.
        QTRY_COMPARE_WITH_TIMEOUT(info->text(), QString("1.0 MB / 2.0 MB indirildi (%49)"), kTimeoutMs);
        QCOMPARE(dialog.findChild<QLabel*>("downloadStatus")->text(), QString("v2.7.0 indiriliyor..."));
        QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 49);
        button(&dialog, "İptal")->click();
        // Comes after the cancel: released earlier, the server would send the rest and the dialog
        // would move on.
        bench_->server().release_stalls();
    }

    void cancel_deletes_partial_download() {
        TlsTestServer::Reply reply;
        reply.body = std::string(400000, 'x');
        // Stops at 100000 of 400000 bytes, so the cancel is sure to meet an unfinished file.
        reply.stall_after = 100000;
        bench_->server().set_reply("/files/setup", reply);
        const qint64 mark = log_mark();
        DownloadDialog dialog(bench_->url("/files/setup"), "2.7.0");
        QSignalSpy closed(&dialog, &QDialog::finished);
        dialog.open();
        auto* info = dialog.findChild<QLabel*>("downloadInfo");
        QTRY_VERIFY_WITH_TIMEOUT(info->text().contains("MB /"), kTimeoutMs);
        QVERIFY(QFileInfo::exists(downloaded()));
        button(&dialog, "İptal")->click();
        // The click must close the dialog directly, as no event loop runs between it and this
        // check. The file may go a little later, so its removal is waited for.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toInt(), int(QDialog::Rejected));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(downloaded()), kTimeoutMs);
        QVERIFY(log_since(mark).contains("Güncelleme indirme işlemi kullanıcı tarafından iptal edildi."));
        bench_->server().release_stalls();
    }

    // --- about and help ------------------------------------------------------------------

    void about_dialog_shows_maker_and_version() {
        AboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Hakkında"));
        QCOMPARE(dialog.size(), QSize(540, 380));
        // The logo is checked by its scaled width, so a picture that failed to load or kept its
        // own size is noticed.
        const QPixmap logo = dialog.findChild<QLabel*>("aboutLogo")->pixmap();
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.width(), 320);
        const QString text = dialog.findChild<QLabel*>("aboutText")->text();
        QVERIFY(text.contains(QString("Sürüm: v%1").arg(VERSION)));
        QVERIFY(text.contains("Bilgi Teknolojisi Çözümleri"));
        QVERIFY(text.contains("href=\"mailto:"));
        QVERIFY(text.contains("href=\"https://wa.me/"));
        QVERIFY(text.contains("sadece profesyonel destek hizmetleri ücretlendirilmektedir."));
        QVERIFY(dialog.findChild<QLabel*>("aboutText")->openExternalLinks());
        // Pictures are saved only if the variable names a directory. An ordinary run writes none.
        const QString shots = qEnvironmentVariable("ORVELLA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) dialog.grab().save(shots + "/about_dialog.png");
    }

    void about_dialog_says_when_build_installs_no_updates() {
        const QString note = AboutDialog::no_updates_note("kestravteknoloji.com");
        QVERIFY(note.startsWith("Bu sürüm güncellemeleri kendisi kurmaz"));
        {
            AboutDialog with_key;
            QVERIFY(!with_key.findChild<QLabel*>("aboutText")->text().contains("güncellemeleri kendisi kurmaz"));
        }
        use_environment([](UpdateEnvironment& e) { e.public_key.clear(); });
        AboutDialog without_key;
        // Compares with the whole note, domain included, so the domain passed to no_updates_note()
        // above has to be the one the dialog uses.
        QVERIFY(without_key.findChild<QLabel*>("aboutText")->text().contains(note));
        const QString shots = qEnvironmentVariable("ORVELLA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) without_key.grab().save(shots + "/about_dialog_no_updates.png");
    }

    // Two ways to have no logo: a file that exists but isn't an image, and a path with no file.
    // Both must end in the name as text.
    void about_dialog_without_logo_shows_name() {
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("logo.png"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not an image") > 0);
        // Closing writes the buffered bytes out. Until then the dialog could find an empty file
        // instead of a broken image.
        file.close();
        AboutDialog broken(nullptr, garbage);
        QCOMPARE(broken.findChild<QLabel*>("aboutLogo")->text(), QString("<b>KESTRAV TEKNOLOJİ</b>"));
        AboutDialog missing(nullptr, dir.filePath(QStringLiteral("none.png")));
        QCOMPARE(missing.findChild<QLabel*>("aboutLogo")->text(), QString("<b>KESTRAV TEKNOLOJİ</b>"));
    }

    void about_links_data() {
        QCOMPARE(AboutDialog::bare_domain("https://www.kestrav.com.tr"), QString("kestrav.com.tr"));
        QCOMPARE(AboutDialog::bare_domain("https://destek.example.org/yol"), QString("destek.example.org"));
        QCOMPARE(AboutDialog::whatsapp_link("0850 123 45 67", "90"), QString("https://wa.me/908501234567"));
    }

    // Only places relative to the program are looked at: a page left in a
    // source tree (the build machine's) is never opened. `opened` is the page
    // opened, empty for none.
    void help_opens_first_page_found_data() {
        QTest::addColumn<QStringList>("placed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("beside the executable") << QStringList{"bin/help.html"} << "bin/help.html";
        QTest::newRow("resources folder") << QStringList{"bin/resources/help.html"} << "bin/resources/help.html";
        QTest::newRow("installed data folder") << QStringList{"share/orvella/help.html"} << "share/orvella/help.html";
        QTest::newRow("beside wins over installed")
            << QStringList{"bin/help.html", "share/orvella/help.html"} << "bin/help.html";
        QTest::newRow("resources win over installed")
            << QStringList{"bin/resources/help.html", "share/orvella/help.html"} << "bin/resources/help.html";
        QTest::newRow("source tree only") << QStringList{"src/resources/help.html"} << "";
        QTest::newRow("nothing near the program (this source tree has one)") << QStringList{} << "";
    }
    void help_opens_first_page_found() {
        QFETCH(QStringList, placed);
        QFETCH(QString, opened);
        const QString root = env_.path("help-" + QString(QTest::currentDataTag()).replace(' ', '_'));
        // Made even if the row puts nothing in it, because it stands for the program's directory.
        QDir().mkpath(root + "/bin");
        for (const QString& relative : placed) {
            QDir().mkpath(QFileInfo(root + "/" + relative).absolutePath());
            QFile page(root + "/" + relative);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write("<html></html>");
        }
        QList<QUrl> urls;
        set_help_opener_for_tests([&](const QUrl& url) {
            urls << url;
            return true;
        });
        set_help_location_for_tests(root + "/bin");
        // Building the HelpDialog is enough to open the page, so the recorder and the location
        // must be in place before this.
        HelpDialog help;
        // Reset before the checks, because a failing check returns from the function at once and
        // would leave the opener holding a reference to the dead list.
        set_help_opener_for_tests({});
        set_help_location_for_tests({});
        if (opened.isEmpty())
            QVERIFY2(urls.isEmpty(), qPrintable(urls.value(0).toString()));
        else
            QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(root + "/" + opened))});
        // Looks at the candidate paths as well as the page opened, so a place outside the root is
        // noticed even if no file exists there.
        for (const QString& candidate : help_page_candidates(root + "/bin"))
            QVERIFY2(candidate.startsWith(root + "/"), qPrintable(candidate));
    }

    // A build tree has the page beside its programs, copied there by the build.
    void build_tree_has_the_help_page() {
        const QString beside = QFileInfo(TestEnvironment::guiPath()).absolutePath() + "/help.html";
        // Checked before the comparison, since read_file() returns nothing for a missing file and
        // two missing pages would compare equal.
        QVERIFY2(QFileInfo(beside).isFile(), qPrintable(beside));
        QCOMPARE(read_file(beside), read_file(QStringLiteral(ORVELLA_SOURCE_DIR) + "/resources/help.html"));
    }

    void help_missing_everywhere_logs_one_warning() {
        const QString root = env_.path("help-none");
        QDir().mkpath(root + "/bin");
        int opened = 0;
        // Counts the calls and reports success each time, so a page opened by mistake shows up in
        // the counter.
        set_help_opener_for_tests([&](const QUrl&) { return ++opened > 0; });
        set_help_location_for_tests(root + "/bin");
        const qint64 mark = log_mark();
        open_help();
        set_help_opener_for_tests({});
        set_help_location_for_tests({});
        QCOMPARE(opened, 0);
        const QString log = log_since(mark);
        // Several places are searched, but the user's log gets one line and not one for each
        // place.
        QCOMPARE(log.count("Yardım dosyası bulunamadı: "), 1);
        QVERIFY(log.contains("Yardım dosyası bulunamadı: " + root + "/bin/resources/help.html"));
    }

    void shipped_help_page_is_self_contained() {
        const QString page = QStringLiteral(ORVELLA_SOURCE_DIR) + "/resources/help.html";
        const QString html = QString::fromUtf8(read_file(page));
        // The checks for absent text below would all pass on an empty string, so a page that can't
        // be read has to fail here.
        QVERIFY2(!html.isEmpty(), qPrintable(page));
        QVERIFY(html.contains("<meta charset=\"utf-8\">", Qt::CaseInsensitive));
        QVERIFY(html.contains("lang=\"tr\""));
        // Nothing fetched from elsewhere: no external scripts, styles or pictures.
        QVERIFY(!html.contains("src=\"http", Qt::CaseInsensitive));
        QVERIFY(!html.contains("<link", Qt::CaseInsensitive));
        for (const char* topic : {"İlk kurulum", "Tasarım", "curl", "Sanal PDF Yazıcı", "Temizlik", "Etiket çıkmıyorsa"})
            QVERIFY2(html.contains(QString::fromUtf8(topic)), topic);
        const QString shots = qEnvironmentVariable("ORVELLA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            // Qt's rich-text view understands only part of the page's style: a rough picture.
            QTextBrowser view;
            view.resize(960, 1400);
            view.setHtml(html);
            view.grab().save(shots + "/help_page.png");
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateDialogs)
#include "test_update_dialogs.moc"
