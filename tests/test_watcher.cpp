#include "test_env.h"

#include "core/intake/folder_watcher.h"
#include "platform/folder_notifier.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Real file-system events in real folders.
class WatcherTest : public QObject {
    Q_OBJECT

    struct Spies {
        explicit Spies(FolderWatcher& w)
            : detected(&w, &FolderWatcher::file_detected),
              deleted(&w, &FolderWatcher::file_deleted),
              moved(&w, &FolderWatcher::file_moved) {}
        int total() const { return detected.count() + deleted.count() + moved.count(); }
        QSignalSpy detected, deleted, moved;
    };

    static void writeFile(const QString& path, const QByteArray& bytes = "%PDF-1.4\n") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
    }

    // The notifier reports in the order things happened, so a marker file
    // written after the action under test is reported after every report the
    // action caused: once the marker is seen, no report of the action is still
    // on its way, and the counts can be checked for what must NOT be there.
    static QString marker(const QString& folder) { return folder + "/zz-marker.pdf"; }
    static void writeMarkerAndWait(const Spies& s, const QString& folder) {
        writeFile(marker(folder));
        QTRY_VERIFY_WITH_TIMEOUT(!s.detected.isEmpty() && s.detected.last().at(0).toString() == marker(folder), 10000);
    }

private slots:
    void init() { env_ = std::make_unique<TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void copiedFileIsReportedOnce() {
        QTemporaryDir dir;
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        // Written in many pieces, as a copy does.
        QFile f(dir.path() + "/lab.pdf");
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 50; ++i) {
            f.write(QByteArray(4096, 'x'));
            f.flush();
        }
        f.close();
        QTRY_COMPARE(s.detected.count(), 1);
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), 2);  // its own report and the marker's
        QCOMPARE(s.detected.at(0).at(0).toString(), dir.path() + "/lab.pdf");
    }

    void copyWithCpIsReportedOnce() {
        QTemporaryDir src, dir;
        writeFile(src.path() + "/a.pdf", QByteArray(300000, 'y'));
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        QCOMPARE(QProcess::execute("cp", {src.path() + "/a.pdf", dir.path() + "/a.pdf"}), 0);
        QTRY_COMPARE(s.detected.count(), 1);
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), 2);  // its own report and the marker's
    }

    void renames_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");  // moved / detected / deleted / none
        QTest::newRow("a.pdf -> b.pdf") << "a.pdf" << "b.pdf" << "moved";
        QTest::newRow("x.tmp -> x.pdf") << "x.tmp" << "x.pdf" << "detected";
        QTest::newRow("x.pdf -> x.bak") << "x.pdf" << "x.bak" << "deleted";
        QTest::newRow("a.txt -> b.txt") << "a.txt" << "b.txt" << "none";
        QTest::newRow("x.tmp -> REPORT.PDF") << "x.tmp" << "REPORT.PDF" << "detected";
        QTest::newRow("x.tmp -> report.pdf.part") << "x.tmp" << "report.pdf.part" << "none";
    }
    void renames() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        writeFile(dir.path() + "/" + from);  // present before watching: not reported
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        QVERIFY(QFile::rename(dir.path() + "/" + from, dir.path() + "/" + to));
        if (expected == "moved") {
            QTRY_COMPARE(s.moved.count(), 1);
            QCOMPARE(s.moved.at(0).at(0).toString(), dir.path() + "/" + from);
            QCOMPARE(s.moved.at(0).at(1).toString(), dir.path() + "/" + to);
        } else if (expected == "detected") {
            QTRY_COMPARE(s.detected.count(), 1);
            QCOMPARE(s.detected.at(0).at(0).toString(), dir.path() + "/" + to);
        } else if (expected == "deleted") {
            QTRY_COMPARE(s.deleted.count(), 1);
            QCOMPARE(s.deleted.at(0).at(0).toString(), dir.path() + "/" + from);
        }
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), (expected == "none" ? 0 : 1) + 1);  // the marker's own report
    }

    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reported");
        QTest::newRow("lower") << "a.pdf" << true;
        QTest::newRow("upper") << "REPORT.PDF" << true;
        QTest::newRow("mixed") << "Rapor.Pdf" << true;
        QTest::newRow("partial download") << "report.pdf.part" << false;
        QTest::newRow("other") << "notes.txt" << false;
        QTest::newRow("turkish") << "Ayşe Çelik.pdf" << true;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        writeFile(dir.path() + "/" + name);
        QFile::remove(dir.path() + "/" + name);
        if (reported) {
            QTRY_COMPARE(s.deleted.count(), 1);
            QCOMPARE(s.detected.count(), 1);
            QCOMPARE(s.detected.at(0).at(0).toString(), dir.path() + "/" + name);
            QCOMPARE(s.deleted.at(0).at(0).toString(), dir.path() + "/" + name);
        }
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), (reported ? 2 : 0) + 1);  // the marker's own report
    }

    void deletionIsReported() {
        QTemporaryDir dir;
        writeFile(dir.path() + "/old.pdf");
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        QVERIFY(QFile::remove(dir.path() + "/old.pdf"));
        QTRY_COMPARE(s.deleted.count(), 1);
        QCOMPARE(s.deleted.at(0).at(0).toString(), dir.path() + "/old.pdf");
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), 2);  // its own report and the marker's
    }

    void subfolderIsIgnored() {
        QTemporaryDir dir;
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        QVERIFY(QDir(dir.path()).mkdir("sub.pdf"));  // a directory, even with a PDF-like name
        writeFile(dir.path() + "/sub.pdf/inner.pdf");
        QVERIFY(QFile::rename(dir.path() + "/sub.pdf/inner.pdf", dir.path() + "/sub.pdf/inner2.pdf"));
        QVERIFY(QDir(dir.path() + "/sub.pdf").removeRecursively());
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), 1);  // the marker only
    }

    void movesAcrossTheFolderBoundary() {
        QTemporaryDir outside, dir;
        writeFile(outside.path() + "/in.pdf");
        writeFile(dir.path() + "/out.pdf");
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        QVERIFY(QFile::rename(outside.path() + "/in.pdf", dir.path() + "/in.pdf"));
        QTRY_COMPARE(s.detected.count(), 1);
        QCOMPARE(s.detected.at(0).at(0).toString(), dir.path() + "/in.pdf");
        QVERIFY(QFile::rename(dir.path() + "/out.pdf", outside.path() + "/out.pdf"));
        QTRY_COMPARE(s.deleted.count(), 1);
        QCOMPARE(s.deleted.at(0).at(0).toString(), dir.path() + "/out.pdf");
        writeMarkerAndWait(s, dir.path());
        QCOMPARE(s.total(), 3);  // its two reports and the marker's
    }

    void moveBetweenTwoWatchedFolders() {
        QTemporaryDir a, b;
        writeFile(a.path() + "/x.pdf");
        FolderWatcher w(QStringList{a.path(), b.path()});
        Spies s(w);
        w.start();
        QVERIFY(QFile::rename(a.path() + "/x.pdf", b.path() + "/y.pdf"));
        QTRY_COMPARE(s.moved.count(), 1);
        QCOMPARE(s.moved.at(0).at(0).toString(), a.path() + "/x.pdf");
        QCOMPARE(s.moved.at(0).at(1).toString(), b.path() + "/y.pdf");
        writeMarkerAndWait(s, b.path());
        QCOMPARE(s.total(), 2);  // its own report and the marker's
    }

    // The watched folder deleted and made again (a user tidying up, a sync
    // tool), at once or later, removed or moved away: the loss and the return
    // are reported, and it is watched again.
    void deletedFolderIsWatchedAgain_data() {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("later");
        QTest::newRow("removed, made again at once") << false << false;
        QTest::newRow("removed, made again later") << false << true;
        QTest::newRow("moved away, made again later") << true << true;
    }
    void deletedFolderIsWatchedAgain() {
        QFETCH(bool, moved);
        QFETCH(bool, later);
        QTemporaryDir parent;
        const QString folder = parent.path() + "/PAYLASIM";
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/old.pdf");
        FolderWatcher w(folder);
        Spies s(w);
        QSignalSpy lost(&w, &FolderWatcher::folder_lost);
        QSignalSpy back(&w, &FolderWatcher::folder_returned);
        w.start();
        if (moved)
            QVERIFY(QDir().rename(folder, parent.path() + "/cop"));
        else
            QVERIFY(QDir(folder).removeRecursively());
        if (later) QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
        QVERIFY(QDir().mkpath(folder));
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.first().at(0).toString(), folder);
        QCOMPARE(back.first().at(0).toString(), folder);
        writeFile(folder + "/new.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(!s.detected.isEmpty() && s.detected.last().at(0).toString() == folder + "/new.pdf", 10000);
        // The moved folder is no longer watched: nothing comes from it.
        if (moved) writeFile(parent.path() + "/cop/elsewhere.pdf");
        writeMarkerAndWait(s, folder);
        for (const QList<QVariant>& report : s.detected) QVERIFY(!report.at(0).toString().contains("/cop/"));
    }

    void missingFolderIsCreated() {
        QTemporaryDir root;
        const QString folder = root.path() + "/not/yet/there";
        FolderWatcher w(folder);
        Spies s(w);
        w.start();
        QVERIFY(QFileInfo(folder).isDir());
        writeFile(folder + "/a.pdf");
        QTRY_COMPARE(s.detected.count(), 1);
    }

    void uncreatableFolderIsLeftOut() {
        QTemporaryDir root;
        writeFile(root.path() + "/plainfile");
        const QString bad = root.path() + "/plainfile/sub";  // below a file: cannot exist
        FolderWatcher w(QStringList{QString(), bad, root.path()});
        Spies s(w);
        w.start();
        QCOMPARE(w.watched_folders(), QStringList{root.path()});
        writeFile(root.path() + "/a.pdf");
        QTRY_COMPARE(s.detected.count(), 1);
    }

    void nothingIsReportedAfterStop() {
        QTemporaryDir dir;
        FolderWatcher w(dir.path());
        Spies s(w);
        w.start();
        w.stop();
        // A second watcher on the same folder sees the file; the stopped one's
        // thread has ended, so anything it could have sent would already be here.
        FolderWatcher witness(dir.path());
        Spies seen(witness);
        witness.start();
        writeFile(dir.path() + "/late.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(seen.detected.count(), 1, 10000);
        QCOMPARE(s.total(), 0);
        w.stop();  // a second stop is harmless
    }

    void notifierThreadEndsWithinItsBound() {
        QTemporaryDir dir;
        std::atomic<int> events{0};
        platform::FolderNotifier n([&](const platform::FolderEvent&) { ++events; });
        QVERIFY(n.add_folder(dir.path().toStdString()));
        QVERIFY(n.start());
        writeFile(dir.path() + "/a.pdf");
        QTRY_COMPARE(events.load(), 1);
        QVERIFY(n.stop(3000));  // true: the thread ended within the bound
    }

    void stopIsBoundedEvenWhenAReceiverHangs() {
        QTemporaryDir dir;
        std::atomic<bool> inside{false}, release{false};
        std::atomic<int> events{0};
        // Held only by the receiver: it is released when the notifier's thread,
        // left to end on its own, has ended and dropped its state.
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> threadState = alive;
        {
            platform::FolderNotifier n([&, alive](const platform::FolderEvent&) {
                ++events;
                inside = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            QVERIFY(n.add_folder(dir.path().toStdString()));
            QVERIFY(n.start());
            writeFile(dir.path() + "/a.pdf");
            QTRY_VERIFY(inside.load());
            writeFile(dir.path() + "/b.pdf");  // would be a second delivery
            QVERIFY(!n.stop(300));  // gave up waiting instead of hanging
            release = true;         // the thread now ends on its own
        }
        alive.reset();
        QTRY_VERIFY_WITH_TIMEOUT(threadState.expired(), 10000);  // the thread has ended
        QCOMPARE(events.load(), 1);  // nothing delivered after stop
    }

    void notifierRejectsMissingFolder() {
        platform::FolderNotifier n([](const platform::FolderEvent&) {});
        std::string error;
        QVERIFY(!n.add_folder("/nonexistent/orvella/folder", &error));
        QVERIFY(!error.empty());
        QVERIFY(n.start());
        QVERIFY(n.stop(3000));
    }

    // More events than the system keeps for one watcher arrive while its
    // thread is held by a receiver: the system drops the rest and says so
    // once. The events after the overflow are never reported, so the watcher
    // must say that the folder has to be listed again.
    void overflowingEventQueueIsReported() {
        const int queue = maxQueuedEvents();
        if (queue <= 0 || queue > 200000) QSKIP("the event queue of this system is too large to fill in a test");
        QTemporaryDir dir;
        FolderWatcher w(dir.path());
        Spies s(w);
        QSignalSpy lost(&w, &FolderWatcher::events_lost);
        QSemaphore release;
        std::atomic<bool> held{false};
        // On the notifier's thread: it reads no event while this runs.
        connect(
            w.handler(), &PDFHandler::new_file_detected, w.handler(),
            [&](const QString&) {
                if (!held.exchange(true)) release.acquire();
            },
            Qt::DirectConnection);
        auto unblock = qScopeGuard([&] { release.release(); });
        w.start();
        writeFile(dir.path() + "/first.pdf");
        QTRY_VERIFY(held.load());
        QVERIFY(createEmptyFiles(dir.path(), queue + 10));
        writeFile(dir.path() + "/late.pdf");  // its event is beyond the overflow: lost
        release.release();
        unblock.dismiss();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 20000);
        QCOMPARE(lost.at(0).at(0).toString(), dir.path());
        // Watching goes on after the overflow.
        writeMarkerAndWait(s, dir.path());
        QVERIFY(!s.detected.contains(QVariantList{dir.path() + "/late.pdf"}));
    }

    // A watched folder that is a mount point: its file system unmounted and
    // one mounted on it again. The watch on the old file system hears nothing
    // of the new one, so each change counts as the folder lost and back.
    void remountedFolderIsWatchedAgain() {
        if (::geteuid() != 0) QSKIP("mounting a file system needs root");
        QTemporaryDir dir;
        const QString folder = dir.path() + "/paylasim";
        QVERIFY(QDir().mkpath(folder));
        const QByteArray target = QFile::encodeName(folder);
        auto mount_tmpfs = [&] { return ::mount("orvella-test", target.constData(), "tmpfs", 0, "size=4m") == 0; };
        if (!mount_tmpfs()) QSKIP("mounting a tmpfs is not permitted here");
        auto unmount_all = qScopeGuard([&] {
            while (::umount2(target.constData(), MNT_DETACH) == 0) {
            }
        });
        FolderWatcher w(folder);
        Spies s(w);
        QSignalSpy lost(&w, &FolderWatcher::folder_lost);
        QSignalSpy back(&w, &FolderWatcher::folder_returned);
        w.start();
        QCOMPARE(::umount(target.constData()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
        QVERIFY(mount_tmpfs());
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 2, 10000);
        QCOMPARE(back.at(1).at(0).toString(), folder);
        writeFile(folder + "/yeni.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(s.detected.count(), 1, 10000);
        QCOMPARE(s.detected.at(0).at(0).toString(), folder + "/yeni.pdf");
    }

private:
    static int maxQueuedEvents() {
        QFile f(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        bool ok = false;
        const int n = QString::fromLatin1(f.readAll()).trimmed().toInt(&ok);
        return ok ? n : -1;
    }
    // `count` new empty files (not PDFs): one creation event each.
    static bool createEmptyFiles(const QString& folder, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/bos_%1.tmp").arg(i));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            ::close(fd);
        }
        return true;
    }

    std::unique_ptr<TestEnvironment> env_;
};

QTEST_GUILESS_MAIN(WatcherTest)
#include "test_watcher.moc"
