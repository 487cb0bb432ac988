#include "../app/loading_window.h"
#include "test_env.h"
#include "test_files.h"
#include "virtual_display.h"
#include "window_settings.h"
#include "ui/single_instance.h"
#include "utils/logger.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QtTest>

#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// A helper process that takes a lock and then sits there, like a stuck earlier instance.
// It is this test executable started with "--hold-lock PATH" (or a copy of it under another name).
class LockHolder {
public:
    LockHolder(const QString& executable, const QString& lock_path) {
        process_.setProgram(executable);
        process_.setArguments({QStringLiteral("--hold-lock"), lock_path});
        process_.start();
    }
    ~LockHolder() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool wait_until_locked() {
        while (!process_.readAllStandardOutput().contains("locked")) {
            if (!process_.waitForReadyRead(10000)) return false;
        }
        return true;
    }
    // Asks the holder to answer on its standard output. A process that was sent
    // a termination signal before the question can no longer answer it.
    bool answers() {
        process_.write("ping\n");
        QByteArray got;
        while (!got.contains("pong")) {
            if (!process_.waitForReadyRead(10000)) return false;
            got += process_.readAllStandardOutput();
        }
        return true;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

int hold_lock_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLockFile lock(QString::fromLocal8Bit(argv[2]));
    if (!lock.tryLock(1000)) return 2;
    std::printf("locked\n");
    std::fflush(stdout);
    // Holds the lock until its standard input closes (the test ended or let it go).
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "ping") {
            std::printf("pong\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

qint64 lock_holder_pid(const QString& path) {
    QLockFile probe(path);
    qint64 pid = 0;
    QString host, app;
    return probe.getLockInfo(&pid, &host, &app) ? pid : 0;
}

// A real orvella process with a private temporary folder (so its lock is ours
// to see), on the offscreen platform or on the given X display.
class OrvellaProcess {
public:
    explicit OrvellaProcess(const QString& tmp_dir, const QString& x_display = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (x_display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), x_display);
        }
        env.insert(QStringLiteral("TMPDIR"), tmp_dir);
        process_.setProcessEnvironment(env);
        process_.setProgram(TestEnvironment::guiPath());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
    }
    ~OrvellaProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
    TestEnvironment env_;
    int questions_ = 0;
    int errors_ = 0;
    int hides_ = 0;
    int shows_ = 0;
    QString question_title_, question_text_, error_title_, error_text_;

    QString lock_path() const { return env_.path("tmp/orvella.lock"); }
    QString log_text() const { return read_text(env_.dataDir() + "/logs/app.log"); }

    // A SingleInstance whose boxes answer `answer` and record what they were asked.
    std::unique_ptr<SingleInstance> make_instance(QMessageBox::StandardButton answer, const QString& path = QString()) {
        auto instance = std::make_unique<SingleInstance>(path.isEmpty() ? lock_path() : path);
        instance->set_question_box([this, answer](const QString& title, const QString& text) {
            ++questions_;
            question_title_ = title;
            question_text_ = text;
            return answer;
        });
        instance->set_error_box([this](const QString& title, const QString& text) {
            ++errors_;
            error_title_ = title;
            error_text_ = text;
        });
        instance->set_splash_hooks([this] { ++hides_; }, [this] { ++shows_; });
        return instance;
    }

    // Settings for the real program: its own watched folder, no upload server,
    // no request to the maker's update server, no first-run welcome.
    void write_quiet_settings() {
        ConfigManager config;
        set_window_test_settings(config, env_.path("watch"));
        config.save_config();
    }

    // A lock file left behind by a process that has died since; its pid, or 0.
    qint64 leave_lock_of_dead_process() {
        LockHolder holder(QCoreApplication::applicationFilePath(), lock_path());
        if (!holder.wait_until_locked()) return 0;
        const qint64 pid = holder.pid();
        holder.process().kill();
        return holder.process().waitForFinished(5000) ? pid : 0;
    }

private slots:
    void initTestCase() {
        AppLogger::reset_for_tests();
        apply_light_theme(*qApp);
    }
    void init() {
        questions_ = errors_ = hides_ = shows_ = 0;
        QFile::remove(lock_path());
    }

    void default_lock_path() {
        QCOMPARE(SingleInstance::default_lock_path(), QDir::tempPath() + "/orvella.lock");
    }

    void loading_window() {
        LoadingWindow splash(get_app_icon());
        const Qt::WindowFlags flags = splash.windowFlags();
        QVERIFY((flags & Qt::WindowType_Mask) == Qt::SplashScreen);
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(splash.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(splash.minimumSize(), QSize(360, 260));
        QCOMPARE(splash.maximumSize(), QSize(360, 260));

        auto* bar = splash.findChild<QProgressBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->maximumHeight(), 6);
        QCOMPARE(splash.progress_value(), 0);
        QCOMPARE(splash.status_text(), QStringLiteral("Başlatılıyor..."));

        QStringList texts;
        for (QLabel* label : splash.findChildren<QLabel*>()) {
            texts << label->text();
            if (!label->pixmap().isNull()) QCOMPARE(label->pixmap().size(), QSize(80, 80));
        }
        QVERIFY(texts.contains("Orvella"));

        splash.show();
        splash.set_progress(10, QStringLiteral("Servisler hazırlanıyor..."));
        QCOMPARE(splash.progress_value(), 10);
        QCOMPARE(splash.status_text(), QStringLiteral("Servisler hazırlanıyor..."));
        splash.set_progress(40, QString());  // an empty message keeps the line
        QCOMPARE(splash.progress_value(), 40);
        QCOMPARE(splash.status_text(), QStringLiteral("Servisler hazırlanıyor..."));
        splash.set_progress(95, QStringLiteral("Pencere açılıyor..."));
        QCOMPARE(bar->value(), 95);
        QCOMPARE(splash.status_text(), QStringLiteral("Pencere açılıyor..."));

        // A white card with rounded, see-through corners.
        const QImage image = splash.grab().toImage();
        QCOMPARE(image.pixelColor(image.width() / 2, 40), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void free_lock_is_taken_without_a_question() {
        auto instance = make_instance(QMessageBox::Yes);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Acquired);
        QCOMPARE(questions_, 0);
        QCOMPARE(hides_, 0);
        const std::unique_ptr<QLockFile> lock = instance->take_lock();
        QVERIFY(lock && lock->isLocked());
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
        QCOMPARE(SingleInstance::exit_code(SingleInstance::Result::Acquired), 0);
    }

    void no_keeps_the_running_instance() {
        LockHolder holder(QCoreApplication::applicationFilePath(), lock_path());
        QVERIFY(holder.wait_until_locked());
        auto instance = make_instance(QMessageBox::No);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Declined);
        QCOMPARE(SingleInstance::exit_code(SingleInstance::Result::Declined), 1);
        QCOMPARE(questions_, 1);
        QCOMPARE(hides_, 1);
        QCOMPARE(question_title_, QStringLiteral("Program Zaten Açık"));
        QCOMPARE(question_text_,
                 QStringLiteral("Program şu an zaten açık görünüyor veya yanıt vermiyor.\n\nEğer programın açık "
                                "olmadığından eminseniz, takılı kalan eski işlemi sonlandırıp programı yeniden "
                                "başlatmak ister misiniz?"));
        QVERIFY(holder.running());
        QCOMPARE(lock_holder_pid(lock_path()), holder.pid());
    }

    void yes_ends_a_stuck_copy_of_this_program() {
        LockHolder holder(QCoreApplication::applicationFilePath(), lock_path());
        QVERIFY(holder.wait_until_locked());
        auto instance = make_instance(QMessageBox::Yes);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Acquired);
        QCOMPARE(questions_, 1);
        QCOMPARE(errors_, 0);
        QCOMPARE(shows_, 1);
        QVERIFY(holder.process().waitForFinished(5000));
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
        QVERIFY(log_text().contains(
            "[INFO] Orvella: [App] Eski işlem sonlandırıldı ve program başarıyla yeniden başlatıldı.\n"));
    }

    void yes_leaves_an_unrelated_holder_running() {
        // The same program under another name stands for a process that reused the id.
        const QString other = env_.path("other_tool");
        QFile::remove(other);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), other));
        QVERIFY(QFile::setPermissions(other, QFile::permissions(other) | QFile::ExeOwner));
        LockHolder holder(other, lock_path());
        QVERIFY(holder.wait_until_locked());
        auto instance = make_instance(QMessageBox::Yes);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Acquired);  // its lock file was deleted
        QVERIFY(holder.answers());  // no termination signal reached it
        QVERIFY(holder.running());
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
    }

    void yes_never_ends_this_process() {
        QLockFile mine(lock_path());
        QVERIFY(mine.tryLock(0));
        auto instance = make_instance(QMessageBox::Yes);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Acquired);
        QCOMPARE(questions_, 1);
        mine.unlock();
    }

    void lock_that_cannot_be_reset_shows_the_error() {
        // A folder where the lock file should be: it can neither be taken nor deleted.
        const QString path = env_.path("tmp/blocked.lock");
        QVERIFY(QDir().mkpath(path + "/inside"));
        auto instance = make_instance(QMessageBox::Yes, path);
        const SingleInstance::Result result = instance->acquire();
        QCOMPARE(result, SingleInstance::Result::ResetFailed);
        QCOMPARE(SingleInstance::exit_code(result), 1);
        QCOMPARE(errors_, 1);
        QCOMPARE(error_title_, QStringLiteral("Hata"));
        QCOMPARE(error_text_, QStringLiteral("Program başarıyla sıfırlanamadı. Lütfen bilgisayarınızı yeniden başlatın."));
        QCOMPARE(shows_, 0);
    }

    void lock_of_a_dead_process_is_taken_over() {
        const qint64 dead_pid = leave_lock_of_dead_process();
        QVERIFY(dead_pid > 0);
        QCOMPARE(lock_holder_pid(lock_path()), dead_pid);
        auto instance = make_instance(QMessageBox::No);
        QCOMPARE(instance->acquire(), SingleInstance::Result::Acquired);
        QCOMPARE(questions_, 0);
    }

    // The real program: a second start stops at the lock and asks. The question
    // is a modal box, so once it is on screen the process cannot go on by itself.
    void second_orvella_is_refused() {
        VirtualDisplay display;
        if (!display.start(false)) QSKIP(qPrintable("no virtual X display: " + display.reason()));
        QLockFile mine(lock_path());
        QVERIFY(mine.tryLock(0));
        OrvellaProcess second(env_.path("tmp"), display.name());
        QVERIFY(second.process().waitForStarted(10000));
        const bool asked = QTest::qWaitFor([&] { return display.tree().contains("Program Zaten"); }, 15000);
        QVERIFY2(asked, qPrintable(QString("no question on screen; the program %1, said:\n%2\nwindows:\n%3")
                                       .arg(second.process().state() == QProcess::Running ? "runs" : "has ended")
                                       .arg(QString::fromLocal8Bit(second.process().readAll()))
                                       .arg(display.tree())));
        QCOMPARE(second.process().state(), QProcess::Running);
        QVERIFY(mine.isLocked());
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
        second.process().kill();
        QVERIFY(second.process().waitForFinished(5000));
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
        mine.unlock();
    }

    // A stop request (SIGTERM, as a log-out sends) at any moment of the start,
    // from its first line ("Uygulama başlatılıyor...") to the standing window:
    // the program ends in order with status 0 and leaves no lock behind. The
    // moments are spread over the start (the splash, the locks, the window's
    // construction, its first events).
    void stop_request_during_start_data() {
        QTest::addColumn<int>("delay_ms");
        for (int ms : {0, 2, 5, 10, 20, 40, 70, 100, 150, 220, 300, 400, 550, 750, 1000})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }
    void stop_request_during_start() {
        QFETCH(int, delay_ms);
        write_quiet_settings();
        OrvellaProcess program(env_.path("tmp"));
        QVERIFY(program.process().waitForStarted(10000));
        // Its first log line on the console: from here on the program is its own.
        QByteArray said_first;
        while (!said_first.contains("Uygulama ba")) {
            QVERIFY2(program.process().waitForReadyRead(10000), said_first.constData());
            said_first += program.process().readAll();
        }
        // The moment is chosen by time: the start has no outside sign for each step.
        if (delay_ms > 0) QThread::msleep(static_cast<unsigned long>(delay_ms));
        QCOMPARE(::kill(static_cast<pid_t>(program.process().processId()), SIGTERM), 0);
        QVERIFY(program.process().waitForFinished(20000));
        const QString said = QString::fromLocal8Bit(said_first + program.process().readAll());
        QVERIFY2(program.process().exitStatus() == QProcess::NormalExit, qPrintable("ended by the signal:\n" + said));
        QVERIFY2(program.process().exitCode() == 0, qPrintable(said));
        QVERIFY(!QFile::exists(lock_path()));
    }

    // The stop request while the start waits for the user (the question about
    // an instance that seems to run): the box closes unanswered, the program
    // ends with status 0, and the running instance keeps its lock.
    void stop_request_while_the_lock_question_shows() {
        VirtualDisplay display;
        if (!display.start(false)) QSKIP(qPrintable("no virtual X display: " + display.reason()));
        write_quiet_settings();
        QLockFile mine(lock_path());
        QVERIFY(mine.tryLock(0));
        OrvellaProcess second(env_.path("tmp"), display.name());
        QVERIFY(second.process().waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([&] { return display.tree().contains("Program Zaten"); }, 15000),
                 qPrintable(QString::fromLocal8Bit(second.process().readAll())));
        QCOMPARE(::kill(static_cast<pid_t>(second.process().processId()), SIGTERM), 0);
        QVERIFY(second.process().waitForFinished(10000));
        const QString said = QString::fromLocal8Bit(second.process().readAll());
        QVERIFY2(second.process().exitStatus() == QProcess::NormalExit, qPrintable("ended by the signal:\n" + said));
        QVERIFY2(second.process().exitCode() == 0, qPrintable(said));
        QVERIFY(log_text().contains(QString::fromUtf8("[App] Başlatma sırasında kapatma isteği alındı; program kapatılıyor.")));
        QVERIFY(mine.isLocked());
        QCOMPARE(lock_holder_pid(lock_path()), QCoreApplication::applicationPid());
        mine.unlock();
    }

    void orvella_takes_over_a_dead_instances_lock() {
        const qint64 dead_pid = leave_lock_of_dead_process();
        QVERIFY(dead_pid > 0);
        QCOMPARE(lock_holder_pid(lock_path()), dead_pid);
        OrvellaProcess next(env_.path("tmp"));
        QVERIFY(next.process().waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder_pid(lock_path()), next.process().processId(), 20000);
        QCOMPARE(next.process().state(), QProcess::Running);
        // The orderly exit (stop requests, the print queue, the PDF readers)
        // takes a few seconds on a loaded machine: this test is about the lock.
        next.process().terminate();
        QVERIFY(next.process().waitForFinished(20000));
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--hold-lock") == 0) return hold_lock_main(argc, argv);
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
