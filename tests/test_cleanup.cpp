// Clean-up without widgets: which files the folder clean-up deletes (endings,
// age, subfolders, symbolic links), the change-of-day rule, the timed-deletion
// worker on its own thread, the day's counters and the autostart entry.
#include "core/cleanup/cleanup_worker.h"
#include "core/intake/daily_counters.h"
#include "core/cleanup/folder_cleanup.h"
#include "platform/autostart.h"
#include "test_env.h"
#include "test_files.h"
#include "utils/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// A fixed "now" handed to the code under test, so that the expected ages do not depend on when the
// tests run.
const QDateTime NOW(QDate(2026, 3, 25), QTime(9, 0));
const QDateTime YESTERDAY(QDate(2026, 3, 24), QTime(15, 0));
const QDateTime THIS_MORNING(QDate(2026, 3, 25), QTime(7, 30));

// The time is set after writing, because writing would move it to the present.
QString touch(const QString& path, const QDateTime& when) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_all(path, QByteArrayLiteral("x"));
    set_modified(path, when);
    return path;
}

// Lists hidden and system entries too, so that a leftover of that kind cannot go unnoticed, and
// sorts by name so that lists can be compared directly.
QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// Checks the clean-up against real files: what the functions return is compared with what is left
// on disk and, in places, with the log. The folders come from env_, and each test builds the files
// it needs, so the tests do not rely on one another's order.
class TestCleanup : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    // Numbers the folders, including those that tests create outside dir_, so that nothing left by
    // one test shows up in another.
    int round_ = 0;
    QString dir_;

private slots:
    // Qt Test calls this before each test function and again for each data row, so every row gets
    // an empty folder.
    void init() {
        ++round_;
        dir_ = env_.path(QStringLiteral("c%1").arg(round_));
        QDir().mkpath(dir_);
    }

    // ---- folder clean-up ----------------------------------------------------

    void endings_by_folder_kind() {
        // The same six names go into both folders, so any difference in the result comes from the
        // kind of folder. In both, "f.pdf.bak" shows that only the last ending counts, and "B.PDF"
        // that case does not.
        const QString watched = dir_ + "/watch";
        const QString labels = dir_ + "/labels";
        for (const char* name : {"a.pdf", "B.PDF", "c.tmp", "d.txt", "e.json", "f.pdf.bak"}) {
            touch(watched + "/" + name, YESTERDAY);
            touch(labels + "/" + name, YESTERDAY);
        }
        touch(watched + "/sub/deep.pdf", YESTERDAY);
        // No time limit is passed, so age plays no part here.
        const CleanupOutcome outcome =
            delete_target_files({watched_folder_target(watched), printed_labels_target(labels)});
        QCOMPARE(names_in(watched), (QStringList{"d.txt", "e.json", "f.pdf.bak"}));
        QCOMPARE(names_in(labels), (QStringList{"e.json", "f.pdf.bak"}));
        QVERIFY(QFile::exists(watched + "/sub/deep.pdf"));  // never a subfolder
        // Three from the watched folder (a.pdf, B.PDF, c.tmp) and four from the labels folder,
        // where d.txt goes as well.
        QCOMPARE(outcome.deleted, 7);
        QVERIFY(outcome.names.contains("B.PDF"));
        QVERIFY(read_log().contains("[Cleanup] Silindi: " + watched + "/a.pdf"));
    }

    void age_rule_keeps_files_of_today() {
        touch(dir_ + "/old.pdf", YESTERDAY);
        touch(dir_ + "/today.pdf", THIS_MORNING);
        // Dated exactly at the limit, 00:00 of the same day: it has to stay, so only files older
        // than the limit are deleted.
        touch(dir_ + "/midnight.pdf", start_of_day(NOW));
        const CleanupOutcome outcome =
            delete_target_files({watched_folder_target(dir_)}, start_of_day(NOW));
        QCOMPARE(outcome.names, QStringList{"old.pdf"});
        QCOMPARE(names_in(dir_), (QStringList{"midnight.pdf", "today.pdf"}));
    }

    void symbolic_link_is_removed_as_a_link() {
        // Lies outside the cleaned folder and is old enough to be deleted, so its survival shows
        // that links are not followed when deleting.
        const QString outside = touch(env_.path(QStringLiteral("outside%1/precious.pdf").arg(round_)), YESTERDAY);
        const QString outside_dir = QFileInfo(outside).absolutePath();
        QVERIFY(QFile::link(outside, dir_ + "/link.pdf"));
        QVERIFY(QFile::link(outside_dir, dir_ + "/linked_folder.pdf"));  // a link to a folder is no file
        // The target never exists, which makes this link dangling from the start.
        QVERIFY(QFile::link(dir_ + "/gone.pdf", dir_ + "/dangling.pdf"));
        // Daily: the link's age is its target's; the dangling link has none and stays.
        CleanupOutcome outcome = delete_target_files({watched_folder_target(dir_)}, start_of_day(NOW));
        QCOMPARE(outcome.names, QStringList{"link.pdf"});
        QVERIFY(QFile::exists(outside));
        QCOMPARE(read_all(outside), QByteArrayLiteral("x"));
        // isSymLink() looks at the link itself, while QFile::exists() follows it and would be
        // false here even with the link in place.
        QVERIFY(QFileInfo(dir_ + "/dangling.pdf").isSymLink());
        // Manual: every link goes, nothing behind them.
        outcome = delete_target_files({watched_folder_target(dir_)});
        // Only the dangling link is left to delete: link.pdf went in the first run, and the link
        // to a folder is kept in both.
        QCOMPARE(outcome.names, QStringList{"dangling.pdf"});
        QVERIFY(QFileInfo(dir_ + "/linked_folder.pdf").isSymLink());
        QVERIFY(QFile::exists(outside));
        QCOMPARE(names_in(outside_dir), QStringList{"precious.pdf"});
    }

    void file_that_cannot_be_deleted_is_logged_and_skipped() {
        // Permission bits do not hold root back, so the failure this test needs would not happen.
        if (geteuid() == 0) QSKIP("root may delete from a read-only folder");
        const QString locked = dir_ + "/locked";
        touch(locked + "/stuck.pdf", YESTERDAY);
        touch(dir_ + "/free.pdf", YESTERDAY);
        // Deleting a file takes write permission on its folder, not on the file, so the folder is
        // what gets locked.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // The locked folder comes first, so that deleting free.pdf shows the run goes on after a
        // failure.
        const CleanupOutcome outcome =
            delete_target_files({watched_folder_target(locked), watched_folder_target(dir_)});
        // Restored before the checks, because a failing QCOMPARE leaves the function at once and
        // the folder would stay read-only.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(outcome.names, QStringList{"free.pdf"});
        QCOMPARE(outcome.failed, QStringList{"stuck.pdf"});
        QVERIFY(read_log().contains("Dosya silme hatası " + locked + "/stuck.pdf"));
    }

    void day_change_rule_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("expected");
        QTest::newRow("same day") << "2026-03-25" << true << int(DayChange::SameDay);
        // An empty date means that no day has been recorded yet; nothing is cleaned even though
        // clean-up is on.
        QTest::newRow("first start, clean-up on") << "" << true << int(DayChange::FirstDay);
        QTest::newRow("new day, clean-up on") << "2026-03-24" << true << int(DayChange::CleanAndReset);
        QTest::newRow("new day, clean-up off") << "2026-03-24" << false << int(DayChange::RecordOnly);
        // A recorded day later than today counts as a change too: the rule asks whether the days
        // differ, not which comes first.
        QTest::newRow("clock turned back") << "2026-03-26" << true << int(DayChange::CleanAndReset);
    }
    void day_change_rule() {
        QFETCH(QString, last);
        QFETCH(bool, wanted);
        QFETCH(int, expected);
        QCOMPARE(int(day_change(last, "2026-03-25", wanted)), expected);
    }

    // ---- timed deletion -----------------------------------------------------

    void entry_age_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("minutes");
        // From 08:15 to 09:00 is 45 minutes.
        QTest::newRow("time text") << "25.03.2026 08:15:00" << NOW << 45.0;
        QTest::newRow("time only, today") << "08:30:00" << NOW << 30.0;
        // A bare time later than "now" belongs to the day before: from 23:59:30 to 00:00:10 is 40
        // seconds. Read as today it would give an age of about minus 1439 minutes.
        QTest::newRow("time only, just before midnight")
            << "23:59:30" << QDateTime(QDate(2026, 3, 26), QTime(0, 0, 10)) << 40.0 / 60.0;
    }
    void entry_age() {
        QFETCH(QString, time);
        QFETCH(QDateTime, now);
        QFETCH(double, minutes);
        const auto age = CleanupWorker::age_minutes(time, now);
        QVERIFY(age.has_value());
        // Compared with a tolerance, since 40/60 has no exact binary value.
        QVERIFY2(qAbs(*age - minutes) < 1e-9, qPrintable(QString::number(*age)));
        // Text that is not a time gives no value at all, so a caller cannot take it for an age.
        QVERIFY(!CleanupWorker::age_minutes("dün", now).has_value());
    }

    void worker_deletes_old_entries_on_its_thread() {
        // The dates on disk are not what decides here: unparsable.pdf is a day old as a file but
        // stays, because the worker goes by the time in the entry.
        touch(dir_ + "/old.pdf", YESTERDAY);
        touch(dir_ + "/young.pdf", THIS_MORNING);
        touch(dir_ + "/unparsable.pdf", YESTERDAY);
        const QString outside = touch(env_.path(QStringLiteral("out%1/secret.pdf").arg(round_)), YESTERDAY);
        auto entry = [](const QString& name, const QString& time) {
            return QVariantMap{{"row", 0}, {"filename", name}, {"status", "Yeni"}, {"time", time}};
        };
        // With a limit of 30 minutes at 09:00, the entry of 08:00 is 60 minutes old and goes,
        // while that of 08:45 is 15 minutes old and stays. The entries of 07:00 are all old
        // enough, so the empty name and the path leading out of the folder must be turned down for
        // other reasons.
        const QList<QVariantMap> entries{
            entry("old.pdf", "25.03.2026 08:00:00"),
            entry("young.pdf", "25.03.2026 08:45:00"),
            entry("already_gone.pdf", "25.03.2026 07:00:00"),  // counted: the file is gone either way
            entry("unparsable.pdf", "sabah"),
            entry("", "25.03.2026 07:00:00"),
            entry("no_time.pdf", "-"),
            entry("../out" + QString::number(round_) + "/secret.pdf", "25.03.2026 07:00:00"),
        };
        QThread thread;
        // Created without a parent, because Qt does not move an object that has one to another
        // thread.
        auto* worker = new CleanupWorker(entries, dir_, 30, NOW);
        worker->moveToThread(&thread);
        QThread* ran_on = nullptr;
        // With the worker as context object, the lambda runs on the thread the worker now belongs
        // to; ran_on records this for the check below.
        connect(&thread, &QThread::started, worker, [worker, &ran_on] {
            ran_on = QThread::currentThread();
            worker->run();
        });
        // Qt still carries out deferred deletions when a thread finishes, so the worker is gone by
        // the time wait() returns.
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // Connected before the thread starts, or a quick worker could send its signal unseen.
        QSignalSpy finished(worker, &CleanupWorker::finished);
        thread.start();
        // The signal comes from the worker's thread, possibly before a wait() could begin.
        const bool done = QTest::qWaitFor([&] { return finished.count() == 1; }, 10000);
        // The thread is ended before done is checked: a failing QVERIFY returns at once, and
        // destroying a QThread that is still running aborts the program.
        thread.quit();
        QVERIFY(thread.wait(10000));
        QVERIFY(done);
        // Read only after wait(), when the other thread can no longer write it.
        QCOMPARE(ran_on, &thread);
        // old.pdf and already_gone.pdf; the other five entries are not counted.
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(finished.at(0).at(1).toStringList(), (QStringList{"old.pdf", "already_gone.pdf"}));
        QVERIFY(!QFile::exists(dir_ + "/old.pdf"));
        QVERIFY(QFile::exists(dir_ + "/young.pdf"));
        QVERIFY(QFile::exists(dir_ + "/unparsable.pdf"));
        QVERIFY(QFile::exists(outside));
        const QString log = read_log();
        QVERIFY(log.contains("[CleanupWorker] Silindi: old.pdf"));
        QVERIFY(log.contains(QString::fromUtf8("[CleanupWorker] unparsable.pdf hatası: ")));
    }

    // ---- counters -----------------------------------------------------------

    void counters_follow_the_day() {
        {
            // Each block opens its own ConfigManager, so a value seen in a later block must have
            // come from the disk.
            ConfigManager config;
            config.set("istatistik_son_gun_tarihi", "2026-03-25", false);
            config.set("istatistik_yazdirilan_is", 3, false);
            config.set("istatistik_yazdirilan_etiket", 1234, false);
            config.set("istatistik_silinen_dosya", 2, false);
            // The calls above pass false to hold back saving; this one leaves it out and writes
            // all five values together.
            config.set("istatistik_hatali_baski", 1);
        }
        {
            ConfigManager config;
            DailyCounters counters(&config);
            counters.start_day(QDate(2026, 3, 25));  // same day: the stored numbers
            QCOMPARE(counters.values().labels_printed, 1234);
            // One job with two labels: jobs go from 3 to 4 and labels from 1234 to 1236. The next
            // two calls take deleted files from 2 to 7 and failed prints from 1 to 2. Nothing here
            // saves explicitly, so the counters have to do it themselves.
            counters.add_printed_job(2);
            counters.add_deleted(5);
            counters.add_failed_print();
        }
        {
            ConfigManager config;  // every change reached the disk
            QCOMPARE(config.get_int("istatistik_yazdirilan_is", -1), 4);
            QCOMPARE(config.get_int("istatistik_yazdirilan_etiket", -1), 1236);
            QCOMPARE(config.get_int("istatistik_silinen_dosya", -1), 7);
            QCOMPARE(config.get_int("istatistik_hatali_baski", -1), 2);
            DailyCounters counters(&config);
            counters.start_day(QDate(2026, 3, 26));  // a new day: zero, and the day recorded
            QCOMPARE(counters.values().jobs_printed, 0);
        }
        ConfigManager config;
        QCOMPARE(config.get_text("istatistik_son_gun_tarihi"), QString("2026-03-26"));
        QCOMPARE(config.get_int("istatistik_yazdirilan_etiket", -1), 0);
        // Numbers changed on disk by another process are taken over.
        DailyCounters counters(&config);
        counters.start_day(QDate(2026, 3, 26));
        // Nothing has changed in the store since start_day(), so there is nothing to take over.
        QVERIFY(!counters.follow_stored());
        // Stands in for the other process: a second manager writes the value, and config sees it
        // only after reload_config().
        ConfigManager other;
        other.set("istatistik_hatali_baski", 9);
        config.reload_config();
        QVERIFY(counters.follow_stored());
        QCOMPARE(counters.values().failed_prints, 9);
    }

    void grouped_numbers_data() {
        QTest::addColumn<long long>("n");
        QTest::addColumn<QString>("text");
        // The rows cover no separator, the first number length that needs one, and a number with
        // two; the separator is a dot.
        QTest::newRow("0") << 0LL << "0";
        QTest::newRow("999") << 999LL << "999";
        QTest::newRow("1234") << 1234LL << "1.234";
        QTest::newRow("1200000") << 1200000LL << "1.200.000";
    }
    void grouped_numbers() {
        QFETCH(long long, n);
        QFETCH(QString, text);
        QCOMPARE(grouped_number(n), text);
    }

    // ---- autostart ----------------------------------------------------------

    void autostart_entry_written_and_removed() {
        // A config home of its own keeps the test away from the real autostart folder of the user
        // running it.
        const QString config_home = env_.path(QStringLiteral("xdg%1").arg(round_));
        qputenv("XDG_CONFIG_HOME", config_home.toUtf8());
        const QString entry = config_home + "/autostart/orvella.desktop";
        QCOMPARE(QString::fromStdString(platform::autostart_location()), entry);
        std::string error;
        // The space in the path is deliberate: without the quotes checked below, the command would
        // break apart at it.
        QVERIFY(platform::set_autostart(true, "/opt/Orvella Araci/orvella", &error));
        const QString text = read_text(entry);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY2(text.contains("Exec=\"/opt/Orvella Araci/orvella\"\n"), qPrintable(text));
        // Written again with another path: replaced, not appended.
        QVERIFY(platform::set_autostart(true, "/usr/bin/o$rv\"ella", &error));
        // Two layers of escaping are expected. Quoting puts a backslash before $ and the double
        // quote, and the rules for string values in desktop files then double each backslash, so
        // o$rv becomes o\\$rv in the file.
        QVERIFY2(read_text(entry).contains("Exec=\"/usr/bin/o\\\\$rv\\\\\"ella\"\n"), qPrintable(read_text(entry)));
        QCOMPARE(QDir(config_home + "/autostart").entryList(QDir::Files), QStringList{"orvella.desktop"});
        QVERIFY(platform::set_autostart(false, "", &error));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(platform::set_autostart(false, "", &error));  // nothing to remove is success
        // A config home that is a file: a clear failure.
        write_all(config_home + "/blocked", "x");
        // No folder can be created below a regular file, so writing the entry has to fail, for
        // root as well.
        qputenv("XDG_CONFIG_HOME", (config_home + "/blocked").toUtf8());
        // Emptied first, so that the text checked below can only come from this call.
        error.clear();
        QVERIFY(!platform::set_autostart(true, "/usr/bin/orvella", &error));
        QVERIFY(!error.empty());
        // The variable holds for the whole process, so it is pointed away from the blocked path
        // again.
        qputenv("XDG_CONFIG_HOME", (env_.homeDir() + "/.config").toUtf8());
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed, while the event loop that
// qWaitFor() relies on is still there.
QTEST_GUILESS_MAIN(TestCleanup)
#include "test_cleanup.moc"
