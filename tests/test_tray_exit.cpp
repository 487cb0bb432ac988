// The main window's clean-up, counters, tray, exit, geometry and autostart,
// driven for real on a set clock: real files with real modification times in
// the watched and printed-labels folders, the real folder watcher, print queue
// and virtual printer. Modal boxes are answered from a timer.
#include "core/intake/ignored_files.h"
#include "core/intake/intake_service.h"
#include "core/upload/network_address.h"
#include "core/pdf/pdf_parser.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "core/intake/folder_watcher.h"
#include "core/upload/http_file_server.h"
#include "label_pdf.h"
#include "platform/autostart.h"
#include "box_answerer.h"
#include "test_env.h"
#include "window_settings.h"
#include "test_files.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/designer/json_editor.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/tray_icon.h"
#include "ui/window_geometry.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "virtual_display.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QPointer>
#include <QAction>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <type_traits>
#include <memory>

namespace {

const QDateTime MORNING(QDate(2026, 3, 25), QTime(9, 0));
const QDateTime YESTERDAY(QDate(2026, 3, 24), QTime(15, 0));
const QDateTime EARLY_TODAY(QDate(2026, 3, 25), QTime(7, 30));

QString touch(const QString& path, const QDateTime& when, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_all(path, bytes);
    set_modified(path, when);
    return path;
}

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A print system that takes the connection and never answers: a job sent
// to it waits inside the printer call.
class SilentSpooler {
public:
    explicit SilentSpooler(const QString& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.toUtf8().constData(), sizeof address.sun_path);
        ::unlink(address.sun_path);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    }
    ~SilentSpooler() { close(); }
    bool ok() const { return ok_; }
    // Closing the socket refuses every waiting connection: the printer call returns.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        QFile::remove(path_);
    }

private:
    QString path_;
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace

class TestTrayExit : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    QString watch_;
    QString outside_;
    int round_ = 0;
    std::unique_ptr<ManualClock> clock_;
    std::unique_ptr<MainWindow> window_;

    QString printed_dir() const { return ConfigManager().printed_labels_path(); }

    QString make_label(const QString& folder, const QString& name, const QString& barcode, const QDateTime& when) {
        const QString path = QDir(folder).filePath(name);
        QDir().mkpath(folder);
        [&] { QVERIFY(writeLabelPdf(path, {labelLines(QStringLiteral("AYŞE TEST"), barcode, name)})); }();
        set_modified(path, when);
        return path;
    }

    void configure(const std::function<void(ConfigManager&)>& extra = {}) {
        ConfigManager config;
        set_window_test_settings(config, watch_);
        config.set("pencere_geometri", "", false);
        config.set("pencere_durumu", "normal", false);
        config.set("sistem_tepsisine_kucult", false, false);
        config.set("yazdirilanlari_sil_aktif", false, false);
        config.set("yazdirilmayanlari_ertesi_gun_sil", true, false);
        config.set("son_temizlik_tarihi", "2026-03-25", false);
        config.set("istatistik_son_gun_tarihi", "2026-03-25", false);
        for (const char* key : {"istatistik_yazdirilan_is", "istatistik_yazdirilan_etiket", "istatistik_silinen_dosya",
                                "istatistik_hatali_baski"})
            config.set(key, 0, false);
        if (extra) extra(config);
        config.save_config();
    }

    // The window at the clock's time, once the files present at start are listed.
    MainWindow* open_window(const QDateTime& at = MORNING) {
        clock_ = std::make_unique<ManualClock>(at);
        window_ = std::make_unique<MainWindow>(nullptr, clock_.get());
        window_->parser()->set_retry_delay_ms(20);
        window_->intake()->print_queue()->set_worker_wait_ms(20);
        QSignalSpy loaded(window_->intake(), &IntakeService::initial_load_finished);
        [&] { QVERIFY(loaded.wait(20000)); }();
        return window_.get();
    }
    QStringList row_names() const {
        QStringList names;
        const QAbstractItemModel* rows = window_->table()->model();
        for (int row = 0; row < rows->rowCount(); ++row) names << rows->index(row, 0).data().toString();
        names.sort();
        return names;
    }
    static int thread_count() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }
    QString counter_texts() const {
        return QStringList{window_->jobs_label()->text(), window_->labels_label()->text(),
                           window_->failed_label()->text(), window_->deleted_label()->text()}
            .join(QStringLiteral(" | "));
    }

    // Starts the real program on `display`, waits until the window manager has
    // framed its window, reads where the client area is, and ends the program
    // with SIGTERM (which saves the geometry).
    void run_real_program_on(VirtualDisplay& display, QPoint* client, QRect* framed_rect = nullptr) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name());
        const QString temp = env_.path(QStringLiteral("tmp%1_%2").arg(round_).arg(++program_runs_));
        QDir().mkpath(temp);
        environment.insert("TMPDIR", temp);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        const QString started = QString::fromUtf8("Klasör izleyici başlatıldı: [") + watch_;
        const int starts_before = read_log().count(started);
        program.start(TestEnvironment::guiPath(), {});
        QVERIFY(program.waitForStarted(10000));
        const QString title = QString::fromUtf8("Orvella Aracı");
        // The main window, not the loading window shown before it.
        auto main_window = [&]() -> std::optional<VirtualDisplay::Window> {
            for (const VirtualDisplay::Window& window : display.find_windows(title))
                if (window.size.width() >= 1000) return window;
            return std::nullopt;
        };
        std::optional<VirtualDisplay::Window> window;
        const bool framed =
            QTest::qWaitFor([&] { return (window = main_window()) && display.framed(window->id); }, 30000);
        QVERIFY2(framed, qPrintable(display.tree() + QString::fromUtf8(program.readAll())));
        QTRY_VERIFY_WITH_TIMEOUT(read_log().count(started) > starts_before, 30000);
        // xwininfo fails when a window (the loading window) goes away while it walks
        // the tree: ask again until it answers.
        QVERIFY(QTest::qWaitFor([&] { return bool(window = main_window()); }, 10000));
        *client = window->client_pos;
        if (framed_rect)
            *framed_rect = QRect(window->client_pos, window->size).marginsAdded(display.frame_extents(window->id));
        ::kill(program.processId(), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 program.readAll().constData());
    }
    int program_runs_ = 0;

private slots:
    void initTestCase() { qputenv("CUPS_SERVER", env_.path(QStringLiteral("no-cupsd.sock")).toUtf8()); }

    void init() {
        ++round_;
        watch_ = env_.path(QStringLiteral("watch%1").arg(round_));
        outside_ = env_.path(QStringLiteral("outside%1").arg(round_));
        QDir().mkpath(watch_);
        QDir().mkpath(outside_);
        QFile::remove(IgnoredFiles::file_path(base_data_dir()));
        QDir(printed_dir()).removeRecursively();
        QDir().mkpath(printed_dir());
        ConfigManager().clear_processed_files();
    }

    void cleanup() { window_.reset(); }

    // ---- change of day ------------------------------------------------------

    void daily_cleanup_at_start_of_a_later_day() {
        configure([](ConfigManager& c) {
            c.set("son_temizlik_tarihi", "2026-03-24", false);
            c.set("istatistik_yazdirilan_is", 4, false);
            c.set("istatistik_silinen_dosya", 2, false);
        });
        make_label(watch_, "old.pdf", "70510001", YESTERDAY);
        make_label(watch_, "today.pdf", "70510002", EARLY_TODAY);
        touch(watch_ + "/old.tmp", YESTERDAY);
        touch(watch_ + "/notes.txt", YESTERDAY);  // not a kind the watched folder loses
        touch(printed_dir() + "/old_label.pdf", YESTERDAY);
        touch(printed_dir() + "/old_label.txt", YESTERDAY);
        touch(printed_dir() + "/new_label.txt", EARLY_TODAY);
        touch(printed_dir() + "/archive/kept.pdf", YESTERDAY);
        const QString target = touch(outside_ + "/elsewhere.pdf", YESTERDAY, "keep me");
        QVERIFY(QFile::link(target, watch_ + "/linked.pdf"));

        open_window();
        QCOMPARE(row_names(), (QStringList{"linked.pdf", "old.pdf", "today.pdf"}));
        QCOMPARE(counter_texts(), QString::fromUtf8("Yazdırılan İş: 4 | Yazdırılan Etiket: 0 | Hatalı Baskı: 0 | "
                                                    "Silinen Dosya: 2"));
        clock_->advance_ms(2000);  // the first tick

        QCOMPARE(names_in(watch_), (QStringList{"notes.txt", "today.pdf"}));
        QCOMPARE(names_in(printed_dir()), QStringList{"new_label.txt"});
        QVERIFY(QFile::exists(printed_dir() + "/archive/kept.pdf"));
        QCOMPARE(read_all(target), QByteArray("keep me"));
        QCOMPARE(row_names(), QStringList{"today.pdf"});
        QCOMPARE(counter_texts(), QString::fromUtf8("Yazdırılan İş: 0 | Yazdırılan Etiket: 0 | Hatalı Baskı: 0 | "
                                                    "Silinen Dosya: 0"));
        ConfigManager config;
        QCOMPARE(config.get_text("son_temizlik_tarihi"), QString("2026-03-25"));
        QCOMPARE(config.get_int("istatistik_yazdirilan_is", -1), 0);
        QCOMPARE(config.get_int("istatistik_silinen_dosya", -1), 0);
        const QString log = read_log();
        QVERIFY(log.contains("Date Change Detected (2026-03-24 -> 2026-03-25)"));
        QVERIFY(log.contains("Performing full daily cleanup and statistics RESET."));
        QVERIFY(log.contains("[Cleanup] Otomatik temizlik bitti: 5 dosya silindi."));
        QVERIFY(log.contains("[Cleanup] Silindi: " + watch_ + "/old.pdf"));
    }

    void running_program_crosses_midnight() {
        configure([](ConfigManager& c) { c.set("istatistik_yazdirilan_etiket", 1234, false); });
        make_label(watch_, "evening.pdf", "70510003", QDateTime(QDate(2026, 3, 25), QTime(21, 0)));
        open_window(QDateTime(QDate(2026, 3, 25), QTime(23, 59, 50)));
        QCOMPARE(window_->labels_label()->text(), QString::fromUtf8("Yazdırılan Etiket: 1.234"));
        clock_->advance_ms(2000);  // 23:59:52, same day
        QCOMPARE(row_names(), QStringList{"evening.pdf"});
        // A label printed just after midnight stays.
        touch(printed_dir() + "/after_midnight.pdf", QDateTime(QDate(2026, 3, 26), QTime(0, 0, 1)));
        clock_->advance_ms(10000);  // 00:00:02: the change of day is noticed within 10 s
        QVERIFY(!QFile::exists(watch_ + "/evening.pdf"));
        QVERIFY(QFile::exists(printed_dir() + "/after_midnight.pdf"));
        QCOMPARE(window_->table()->model()->rowCount(), 0);
        QCOMPARE(window_->labels_label()->text(), QString::fromUtf8("Yazdırılan Etiket: 0"));
        QCOMPARE(ConfigManager().get_text("son_temizlik_tarihi"), QString("2026-03-26"));
    }

    void change_of_day_without_clean_up_data() {
        QTest::addColumn<QString>("last_day");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("very first start, clean-up on") << "" << true;
        QTest::newRow("new day, clean-up off") << "2026-03-24" << false;
    }
    void change_of_day_without_clean_up() {
        QFETCH(QString, last_day);
        QFETCH(bool, wanted);
        configure([&](ConfigManager& c) {
            c.set("son_temizlik_tarihi", last_day.toStdString(), false);
            c.set("yazdirilmayanlari_ertesi_gun_sil", wanted, false);
            c.set("istatistik_hatali_baski", 3, false);
        });
        make_label(watch_, "old.pdf", "70510004", YESTERDAY);
        open_window();
        clock_->advance_ms(2000);
        QVERIFY(QFile::exists(watch_ + "/old.pdf"));
        QCOMPARE(row_names(), QStringList{"old.pdf"});
        QCOMPARE(window_->failed_label()->text(), QString::fromUtf8("Hatalı Baskı: 3"));
        QCOMPARE(ConfigManager().get_text("son_temizlik_tarihi"), QString("2026-03-25"));
    }

    void counters_follow_the_stored_numbers_on_the_same_day() {
        configure();
        open_window();
        ConfigManager other;  // another process counts a print
        other.set("istatistik_yazdirilan_is", 7);
        clock_->advance_ms(2000);
        QCOMPARE(window_->jobs_label()->text(), QString::fromUtf8("Yazdırılan İş: 7"));
    }

    void counters_after_a_restart() {
        configure([](ConfigManager& c) {
            c.set("istatistik_yazdirilan_is", 2, false);
            c.set("istatistik_yazdirilan_etiket", 5, false);
            c.set("istatistik_hatali_baski", 1, false);
            c.set("istatistik_silinen_dosya", 1, false);
        });
        const QString file = make_label(watch_, "one.pdf", "70510005", EARLY_TODAY);
        open_window();
        BoxAnswerer yes(QStringLiteral("Evet"));
        window_->delete_file_action(file);  // "Sil" counts and stores at once
        QCOMPARE(counter_texts(), QString::fromUtf8("Yazdırılan İş: 2 | Yazdırılan Etiket: 5 | Hatalı Baskı: 1 | "
                                                    "Silinen Dosya: 2"));
        window_.reset();
        open_window(MORNING.addSecs(3600));  // same day
        QCOMPARE(counter_texts(), QString::fromUtf8("Yazdırılan İş: 2 | Yazdırılan Etiket: 5 | Hatalı Baskı: 1 | "
                                                    "Silinen Dosya: 2"));
        window_.reset();
        open_window(MORNING.addDays(1));  // a new day
        QCOMPARE(counter_texts(), QString::fromUtf8("Yazdırılan İş: 0 | Yazdırılan Etiket: 0 | Hatalı Baskı: 0 | "
                                                    "Silinen Dosya: 0"));
        QCOMPARE(ConfigManager().get_text("istatistik_son_gun_tarihi"), QString("2026-03-26"));
    }

    // ---- " TEMİZLE" ---------------------------------------------------------

    void manual_cleanup_answered_no_changes_nothing() {
        configure();
        make_label(watch_, "a.pdf", "70510006", EARLY_TODAY);
        touch(printed_dir() + "/a_label.txt", EARLY_TODAY);
        open_window();
        BoxAnswerer no(QStringLiteral("Hayır"));
        window_->cleanup_all(false);
        QCOMPARE(no.titles, QStringList{QString::fromUtf8("Tümünü Sil")});
        // It says what goes and what stays (the watched folder's TXT files stay).
        QCOMPARE(no.texts.first(),
                 QString::fromUtf8("Bu işlem listeyi boşaltacak ve şunları silecektir:\n"
                                   "• izleme klasöründeki PDF ve TMP dosyaları\n"
                                   "• sanal yazıcı klasöründeki PDF, TXT ve TMP dosyaları\n\n"
                                   "İzleme klasöründeki TXT dosyaları, diğer dosyalar ve alt klasörler silinmez.\n\n"
                                   "Emin misiniz?"));
        QCOMPARE(names_in(watch_), QStringList{"a.pdf"});
        QCOMPARE(names_in(printed_dir()), QStringList{"a_label.txt"});
        QCOMPARE(row_names(), QStringList{"a.pdf"});
        QVERIFY(window_->intake()->watcher());
    }

    void manual_cleanup_answered_yes_empties_everything() {
        const QString source = env_.path(QStringLiteral("source%1").arg(round_));
        configure([&](ConfigManager& c) {
            c.set("tekli_calisma_modu_aktif", true, false);
            c.set("standalone_izlenen_klasor", source.toStdString(), false);
        });
        make_label(watch_, "a.pdf", "70510007", EARLY_TODAY);  // whatever their age
        make_label(watch_, "b.pdf", "70510008", YESTERDAY);
        touch(watch_ + "/c.tmp", EARLY_TODAY);
        touch(printed_dir() + "/a_label.pdf", EARLY_TODAY);
        touch(printed_dir() + "/a_label.txt", EARLY_TODAY);
        touch(source + "/waiting.pdf", EARLY_TODAY);
        touch(watch_ + "/notes.txt", EARLY_TODAY);  // the question says it stays
        const QString target = touch(outside_ + "/precious.pdf", EARLY_TODAY, "keep me");
        QVERIFY(QFile::link(target, watch_ + "/link.pdf"));
        write_all(IgnoredFiles::file_path(base_data_dir()), "refused.pdf\n");
        write_all(StandaloneManager::history_path(), "{}");
        open_window();
        QVERIFY(window_->table()->model()->rowCount() >= 2);

        BoxAnswerer yes(QStringLiteral("Evet"));
        window_->cleanup_all(false);
        QCOMPARE(yes.titles, (QStringList{QString::fromUtf8("Tümünü Sil"), QStringLiteral("Bilgi")}));
        QVERIFY(yes.texts.first().contains(QString::fromUtf8("• kaynak (giriş) klasöründeki PDF ve TMP dosyaları\n")));
        QCOMPARE(yes.texts.last(), QString::fromUtf8("İşlem tamamlandı.\n7 dosya silindi ve liste temizlendi."));
        QCOMPARE(names_in(watch_), QStringList{"notes.txt"});
        QCOMPARE(names_in(printed_dir()), QStringList{});
        QCOMPARE(names_in(source), QStringList{});
        QCOMPARE(read_all(target), QByteArray("keep me"));
        QCOMPARE(window_->table()->model()->rowCount(), 0);
        QCOMPARE(window_->intake()->file_count(), 0);
        QVERIFY(!QFile::exists(IgnoredFiles::file_path(base_data_dir())));
        QVERIFY(window_->intake()->ignored_files().names().isEmpty());
        QVERIFY(!QFile::exists(StandaloneManager::history_path()));
        QCOMPARE(window_->deleted_label()->text(), QString::fromUtf8("Silinen Dosya: 7"));
        QVERIFY(read_log().contains("[Cleanup] Manuel temizlik bitti: 7 dosya silindi."));

        // The watcher runs again: a file dropped now is listed.
        QVERIFY(window_->intake()->watcher());
        const QString staging = env_.path(QStringLiteral("staging%1").arg(round_));
        const QString fresh = make_label(staging, "fresh.pdf", "70510009", EARLY_TODAY);
        QVERIFY(QFile::copy(fresh, watch_ + "/fresh.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT((clock_->advance_ms(300), window_->find_row("fresh.pdf") >= 0), 15000);

        // An empty clean-up still reports its number.
        window_->intake()->watcher()->stop();
        QFile::remove(watch_ + "/fresh.pdf");
        window_->cleanup_all(false);
        QCOMPARE(yes.texts.last(), QString::fromUtf8("İşlem tamamlandı.\n0 dosya silindi ve liste temizlendi."));
    }

    void manual_cleanup_without_watched_folder_warns() {
        // A folder that cannot exist: its parent is a file.
        touch(watch_ + "/blocker", EARLY_TODAY);
        configure([&](ConfigManager& c) { c.set("izlenen_klasor", (watch_ + "/blocker/missing").toStdString(), false); });
        touch(printed_dir() + "/a_label.txt", EARLY_TODAY);
        open_window();
        BoxAnswerer ok;
        window_->cleanup_all(false);
        QCOMPARE(ok.texts, QStringList{QString::fromUtf8("İzlenen klasör bulunamadı.")});
        QCOMPARE(names_in(printed_dir()), QStringList{"a_label.txt"});
    }

    // ---- timed deletion -----------------------------------------------------

    // Only printed files go, timed from their print time: an order with an old
    // file time (a copy keeps its source's) that was never printed stays.
    void timed_deletion_on_its_worker_thread() {
        configure([](ConfigManager& c) {
            c.set("yazdirilanlari_sil_aktif", true, false);
            c.set("yazdirilanlari_sil_dakika", 30, false);
        });
        make_label(watch_, "unprinted.pdf", "70510010", YESTERDAY);
        make_label(watch_, "early.pdf", "70510011", YESTERDAY);
        make_label(watch_, "later.pdf", "70510012", YESTERDAY);
        // The history knows early.pdf: printed 45 minutes before the start.
        ConfigManager().add_processed_file(
            "early.pdf", Json{{"print_time", time_text(MORNING.addSecs(-45 * 60)).toStdString()},
                              {"page_info", "Tamamı"}});
        open_window();
        QVERIFY(window_->intake()->file("early.pdf")->state == FileState::Printed);
        const int threads_before = thread_count();
        QSignalSpy removed(window_->intake(), &IntakeService::file_removed);
        clock_->advance_ms(2000);  // the tick starts the worker
        QTRY_VERIFY_WITH_TIMEOUT(window_->find_row("early.pdf") < 0, 10000);
        QVERIFY(!QFile::exists(watch_ + "/early.pdf"));
        // Removed in the same pass had it been handed over: the unprinted files are still there.
        QCOMPARE(row_names(), (QStringList{"later.pdf", "unprinted.pdf"}));
        QVERIFY(QFile::exists(watch_ + "/unprinted.pdf"));
        QCOMPARE(window_->deleted_label()->text(), QString::fromUtf8("Silinen Dosya: 1"));
        QCOMPARE(ConfigManager().get_int("istatistik_silinen_dosya", -1), 1);
        // The worker's result reached the window: the one file it deleted left the list.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toString(), QString("early.pdf"));
        // The worker's thread ends and goes.
        QTRY_VERIFY_WITH_TIMEOUT(!window_->cleanup_worker_running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(thread_count() <= threads_before + 1, 10000);

        // later.pdf is printed now: it goes 30 minutes after its print, not before.
        window_->intake()->mark_printed("later.pdf");
        QCOMPARE(window_->row_status(window_->find_row("later.pdf")), QString::fromUtf8("Yazdırıldı"));
        clock_->advance_secs(29 * 60);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->cleanup_worker_running(), 10000);
        QVERIFY(QFile::exists(watch_ + "/later.pdf"));
        // A limit of 0 (an empty field) deletes nothing.
        ConfigManager().set("yazdirilanlari_sil_dakika", 0);
        clock_->advance_secs(10 * 60);
        QVERIFY(!window_->cleanup_worker_running());
        QVERIFY(read_log().contains(QString::fromUtf8("[Cleanup] Zamanlı silme çalışmadı: süre geçersiz (0 dk).")));
        QCOMPARE(row_names(), (QStringList{"later.pdf", "unprinted.pdf"}));
        ConfigManager().set("yazdirilanlari_sil_dakika", 30);
        // A tick that finds the previous pass still running waits for the next one.
        QTRY_VERIFY_WITH_TIMEOUT((clock_->advance_secs(10), window_->find_row("later.pdf") < 0), 10000);
        QVERIFY(!QFile::exists(watch_ + "/later.pdf"));
        // A day later the unprinted order is still listed and on disk.
        clock_->advance_secs(12 * 3600);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->cleanup_worker_running(), 10000);
        QCOMPARE(row_names(), QStringList{"unprinted.pdf"});
        QVERIFY(QFile::exists(watch_ + "/unprinted.pdf"));
    }

    // ---- status line --------------------------------------------------------

    void header_values_show_whole_at_default_size() {
        configure([&](ConfigManager& c) {
            c.set("http_sunucu_aktif", true, false);
            c.set("http_sunucu_port", 8080, false);
            c.set("http_sunucu_ip_adresi", "127.0.0.1", false);
        });
        open_window();
        QCOMPARE(window_->size(), QSize(1250, 750));
        QCOMPARE(window_->http_value_label()->text(), QString("http://127.0.0.1:8080"));
        QCOMPARE(window_->printer_value_label()->text(), QString::fromUtf8("Sanal PDF Yazıcı (Test)"));
        QCOMPARE(window_->folder_value_label()->text(), MainWindow::shorten_path(watch_));
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        for (QLabel* label :
             {window_->printer_value_label(), window_->folder_value_label(), window_->http_value_label()}) {
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(label->text()).arg(label->width()).arg(label->sizeHint().width())));
            QVERIFY(!label->toolTip().isEmpty() || label == window_->folder_value_label());
            QVERIFY(!label->accessibleName().isEmpty());
        }
    }

    void automatic_address_is_looked_up_off_the_gui_thread() {
        configure([&](ConfigManager& c) {
            c.set("http_sunucu_aktif", true, false);
            c.set("http_sunucu_port", 8181, false);
            c.set("http_sunucu_ip_adresi", "Otomatik (Tavsiye Edilen)", false);
        });
        open_window();
        QTRY_COMPARE_WITH_TIMEOUT(window_->http_value_label()->text(),
                                  QStringLiteral("http://%1:8181").arg(get_local_ip()), 10000);
    }

    // ---- tray and closing ---------------------------------------------------

    void tray_icon_and_menu() {
        configure();
        open_window();
        TrayIcon* tray = window_->tray();
        QVERIFY(tray);
        QCOMPARE(tray->icon()->toolTip(), QString("Orvella"));
        QStringList entries;
        for (QAction* action : tray->menu()->actions()) entries << (action->isSeparator() ? "-" : action->text());
        QCOMPARE(entries, (QStringList{QString::fromUtf8("Göster"), "Gizle", "-", QString::fromUtf8("Çıkış")}));
        tray->menu()->actions().at(1)->trigger();  // "Gizle"
        QVERIFY(window_->isHidden());
        window_->tray_icon_activated(QSystemTrayIcon::Context);
        QVERIFY(window_->isHidden());
        window_->tray_icon_activated(QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        window_->showMinimized();
        window_->tray_icon_activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!window_->isMinimized());
    }

    void closing_hides_to_the_tray_with_a_notice_every_three_days() {
        configure([](ConfigManager& c) {
            c.set("sistem_tepsisine_kucult", true, false);
            c.set("son_tepsi_bildirim_zamani", 0, false);
        });
        open_window();
        window_->set_tray_availability([] { return true; });
        const double start = MORNING.toSecsSinceEpoch();
        QVERIFY(!window_->close());
        QVERIFY(window_->isHidden());
        QVERIFY(!window_->is_quitting());
        QCOMPARE(ConfigManager().get_number("son_tepsi_bildirim_zamani", -1), start);
        window_->show_window();
        clock_->advance_secs(2 * 86400);
        QVERIFY(!window_->close());
        QCOMPARE(ConfigManager().get_number("son_tepsi_bildirim_zamani", -1), start);  // no second notice
        window_->show_window();
        clock_->advance_secs(86400);  // three days after the first
        QVERIFY(!window_->close());
        QCOMPARE(ConfigManager().get_number("son_tepsi_bildirim_zamani", -1), start + 3 * 86400);
        QVERIFY(window_->intake()->watcher());
    }

    void close_question_answered_no_keeps_running() {
        configure();
        open_window();
        BoxAnswerer no(QStringLiteral("Hayır"));
        QVERIFY(!window_->close());
        QCOMPARE(no.texts, QStringList{QString::fromUtf8("Programdan çıkmak istiyor musunuz?")});
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->is_quitting());
        QVERIFY(window_->tray());
        // Still taking files.
        const QString staging = env_.path(QStringLiteral("staging%1").arg(round_));
        const QString file = make_label(staging, "later.pdf", "70510012", EARLY_TODAY);
        QVERIFY(QFile::copy(file, watch_ + "/later.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT((clock_->advance_ms(300), window_->find_row("later.pdf") >= 0), 15000);
    }

    // Without a notification area a hidden window could never come back:
    // closing asks like with the setting off, whatever the setting says.
    void closing_without_a_tray_asks() {
        configure([](ConfigManager& c) { c.set("sistem_tepsisine_kucult", true, false); });
        open_window();
        window_->set_tray_availability([] { return false; });
        {
            BoxAnswerer no(QStringLiteral("Hayır"));
            QVERIFY(!window_->close());
            QCOMPARE(no.texts, QStringList{QString::fromUtf8("Programdan çıkmak istiyor musunuz?")});
        }
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->is_quitting());
        QVERIFY(read_log().contains(QString::fromUtf8("[Tray] Masaüstünde sistem tepsisi yok")));
        BoxAnswerer yes(QStringLiteral("Evet"));
        QVERIFY(window_->close());
        QVERIFY(window_->is_quitting());
    }

    // The same on a real X desktop with a window manager and no tray: the
    // system's own answer decides. The test runs itself on a private Xvfb.
    void closing_asks_on_a_desktop_without_a_tray() {
        if (qEnvironmentVariableIsSet("ORVELLA_TRAYLESS_CHILD")) {
            QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
            QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
            configure([](ConfigManager& c) { c.set("sistem_tepsisine_kucult", true, false); });
            open_window();
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
            {
                BoxAnswerer no(QStringLiteral("Hayır"));
                QVERIFY(!window_->close());
                QCOMPARE(no.texts, QStringList{QString::fromUtf8("Programdan çıkmak istiyor musunuz?")});
            }
            QVERIFY(window_->isVisible());
            BoxAnswerer yes(QStringLiteral("Evet"));
            QVERIFY(window_->close());
            QVERIFY(window_->is_quitting());
            return;
        }
        VirtualDisplay display;
        if (!display.start(true)) QSKIP(qPrintable(display.reason()));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name());
        environment.insert("ORVELLA_TRAYLESS_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"closing_asks_on_a_desktop_without_a_tray"});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestTrayExit::closing_asks_on_a_desktop_without_a_tray"), qPrintable(output));
    }

    // ---- exit ---------------------------------------------------------------

    void exit_while_a_job_waits_for_a_slow_printer() {
        const QString socket = env_.path(QStringLiteral("slow%1.sock").arg(round_));
        SilentSpooler spooler(socket);
        QVERIFY(spooler.ok());
        qputenv("CUPS_SERVER", socket.toUtf8());
        configure([](ConfigManager& c) {
            c.set("yazici_adi", "Yavaş Yazıcı", false);
            c.set("yazici_teknolojisi", "zpl", false);
        });
        const QString file = make_label(watch_, "slow.pdf", "70510013", EARLY_TODAY);
        open_window();
        const int threads_before = thread_count();
        window_->process_and_print(file, true);
        QTRY_VERIFY_WITH_TIMEOUT(read_log().contains("[Worker] Thread started for: slow.pdf"), 10000);

        BoxAnswerer yes(QStringLiteral("Evet"));
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(window_->close());
        const qint64 took = elapsed.elapsed();
        // Print job 3000 + 1000 ms, clean-up worker 1000 ms, watcher 3 s: the exit never waits longer.
        QVERIFY2(took < 3000 + 1000 + 1000 + 3000 + 1500, qPrintable(QString::number(took)));
        QVERIFY(window_->is_quitting());
        QVERIFY(!window_->tray());
        const QString log = read_log();
        QVERIFY(log.contains("[Exit] Cleaning up before shutdown..."));
        ConfigManager config;
        QVERIFY(!config.get_text("tablo_baslik_durumu").isEmpty());
        QCOMPARE(config.get_text("pencere_durumu"), QString("normal"));
        window_.reset();

        // The job really was inside the printer call when the exit gave up waiting for it.
        QVERIFY(log.contains("[Queue] Job thread still busy after shutdown wait; it is left to finish on its own."));
        // The printer answers at last (the connection is refused): the job's thread ends on its own.
        spooler.close();
        QTRY_VERIFY_WITH_TIMEOUT(read_log().contains("[Worker] Page 1 Print FAILED."), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(thread_count() <= threads_before, 30000);
        qputenv("CUPS_SERVER", env_.path(QStringLiteral("no-cupsd.sock")).toUtf8());
    }

    void exit_stops_a_running_cleanup_pass() {
        configure([](ConfigManager& c) {
            c.set("yazdirilanlari_sil_aktif", true, false);
            c.set("yazdirilanlari_sil_dakika", 30, false);
        });
        for (int i = 0; i < 40; ++i)
            make_label(watch_, QStringLiteral("f%1.pdf").arg(i), QStringLiteral("705200%1").arg(i, 2, 10, QChar('0')),
                       YESTERDAY);
        open_window();
        clock_->advance_ms(2000);  // the pass starts
        QElapsedTimer elapsed;
        elapsed.start();
        window_->quit_for_update();
        QVERIFY(window_->is_quitting());
        // Asked to stop before its next file, the pass has ended within the exit's wait.
        QVERIFY(!window_->cleanup_worker_running());
        QVERIFY2(elapsed.elapsed() < 1000 + 3000 + 1500, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!read_log().contains("[Exit] Cleanup thread still busy"));
        window_.reset();
    }

    void stop_request_takes_the_exit_path() {
        configure();
        struct sigaction before {};
        sigaction(SIGTERM, nullptr, &before);
        open_window();
        window_->setGeometry(QRect(QPoint(60, 50), window_->size()));
        std::raise(SIGTERM);  // what a log-out sends
        QTRY_VERIFY_WITH_TIMEOUT(window_->is_quitting(), 10000);
        QVERIFY(!window_->tray());
        QVERIFY(read_log().contains("[Exit] Cleaning up before shutdown..."));
        QCOMPARE(ConfigManager().get_text("pencere_geometri").section(',', 0, 1), QString("60,50"));
        window_.reset();
        // No window, no handler of its own: the handling from before is back.
        struct sigaction current {};
        sigaction(SIGTERM, nullptr, &current);
        QVERIFY(current.sa_handler == before.sa_handler);
    }

    // A stop request from the system while the settings dialog and the
    // designer are open, the designer with unsaved changes (and, in the second
    // row, its question about them on the screen): the dialogs end without a
    // question before the services stop, the changes are kept as a draft beside
    // the profile, and the program ends.
    void stop_request_with_the_designer_open_data() {
        QTest::addColumn<bool>("question_open");
        QTest::newRow("editing") << false;
        QTest::newRow("close question open") << true;
    }
    void stop_request_with_the_designer_open() {
        QFETCH(bool, question_open);
        configure();
        open_window();
        const QString draft = DesignManagerDialog::draft_path(*window_->config(), "VARSAYILAN");
        QFile::remove(draft);
        QString edited;
        bool raised = false;
        bool gave_up = false;
        QElapsedTimer since_raised;
        auto raise_stop = [&] {
            std::raise(SIGTERM);  // what a log-out sends
            raised = true;
            since_raised.start();
        };
        auto visible = [](auto* type_tag) {
            using T = std::remove_pointer_t<decltype(type_tag)>;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
            return static_cast<T*>(nullptr);
        };
        // One timer per dialog: a timer does not fire again while its own
        // handler waits inside a dialog's event loop.
        QTimer settings_driver, designer_driver, box_driver, guard;
        connect(&settings_driver, &QTimer::timeout, this, [&] {
            SettingsDialog* settings = visible(static_cast<SettingsDialog*>(nullptr));
            if (!settings || !edited.isEmpty() || QApplication::activeModalWidget() != settings) return;
            for (QPushButton* b : settings->findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8("Tasarımları Yönet...")) b->click();  // runs the designer
        });
        connect(&designer_driver, &QTimer::timeout, this, [&] {
            DesignManagerDialog* designer = visible(static_cast<DesignManagerDialog*>(nullptr));
            if (!designer || !edited.isEmpty()) return;
            edited = designer->editor()->toPlainText() + "\n";
            designer->editor()->setPlainText(edited);
            if (question_open)
                designer->close();  // asks about the changes
            else
                raise_stop();
        });
        connect(&box_driver, &QTimer::timeout, this, [&] {
            QMessageBox* box = visible(static_cast<QMessageBox*>(nullptr));
            if (!box || raised) return;
            QCOMPARE(box->windowTitle(), QString::fromUtf8("Kaydedilmemiş Değişiklikler"));
            raise_stop();
        });
        // A safety net for a failing run: dialogs that outlive the stop request
        // by far are closed, so that the test can report it.
        connect(&guard, &QTimer::timeout, this, [&] {
            if (!raised || gave_up || since_raised.elapsed() < 15000) return;
            gave_up = true;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                    dialog->done(QDialog::Rejected);
        });
        for (QTimer* timer : {&settings_driver, &designer_driver, &box_driver, &guard}) timer->start(20);
        window_->open_settings();  // returns when the settings dialog has ended
        for (QTimer* timer : {&settings_driver, &designer_driver, &box_driver, &guard}) timer->stop();
        QVERIFY(raised);
        QVERIFY2(!gave_up, "the dialogs stayed open after the stop request");
        QVERIFY(window_->is_quitting());
        QVERIFY(!window_->tray());
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QDialog*>(widget) || !widget->isVisible(), qPrintable(widget->windowTitle()));
        // The edit is kept beside the profile, not in it.
        QCOMPARE(read_text(draft), edited);
        QVERIFY(read_text(window_->config()->profiles_dir() + "/VARSAYILAN.json") != edited);
        const QString log = read_log();
        QVERIFY(log.contains(QString::fromUtf8("taslak olarak saklandı: ") + draft));
        QVERIFY(log.contains(QString::fromUtf8("[Exit] Açık pencere soru sorulmadan kapatıldı: Barkod Tasarım Yönetimi")));
        // The dialogs were closed before the services stopped.
        const qsizetype closed_at = log.lastIndexOf(QString::fromUtf8("[Exit] Açık pencere soru sorulmadan kapatıldı: Ayarlar"));
        QVERIFY(closed_at >= 0);
        QVERIFY(closed_at < log.lastIndexOf("[Exit] Cleaning up before shutdown..."));
        window_.reset();
    }

    void real_program_ends_cleanly_on_sigterm() {
        configure();
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen screen of this test (a front desk's), where the window opens at its default size.
        environment.insert("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen"));
        // The single-instance lock lies in the temporary folder: a private one,
        // so that programs started by tests running side by side do not meet.
        const QString temp = env_.path(QStringLiteral("tmp%1").arg(round_));
        QDir().mkpath(temp);
        environment.insert("TMPDIR", temp);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TestEnvironment::guiPath(), {});
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT((program.waitForReadyRead(100), read_log().contains(QString::fromUtf8("Klasör izleyici başlatıldı: [") + watch_)), 30000);
        ConfigManager before;
        QVERIFY(before.get_text("pencere_geometri").isEmpty());
        ::kill(program.processId(), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        ConfigManager after;
        QVERIFY(window_geometry::parse(after.get_text("pencere_geometri")).has_value());
        QVERIFY(!after.get_text("tablo_baslik_durumu").isEmpty());
    }

    // ---- geometry -----------------------------------------------------------

    void geometry_round_trip() {
        configure();
        open_window();
        window_->setGeometry(40, 30, 1100, 640);
        window_->perform_exit_cleanup();
        QCOMPARE(ConfigManager().get_text("pencere_geometri"), QString("40,30,1100,640"));
        QCOMPARE(ConfigManager().get_text("pencere_durumu"), QString("normal"));
        window_.reset();

        open_window();
        QCOMPARE(window_->geometry(), QRect(40, 30, 1100, 640));
        // Maximised: the last normal geometry is kept, the state stored.
        window_->showMaximized();
        QTRY_VERIFY(window_->isMaximized());
        window_->perform_exit_cleanup();
        QCOMPARE(ConfigManager().get_text("pencere_geometri"), QString("40,30,1100,640"));
        QCOMPARE(ConfigManager().get_text("pencere_durumu"), QString("maximized"));
        window_.reset();
        open_window();
        QTRY_VERIFY(window_->isMaximized());
    }

    void saved_geometry_that_cannot_be_used_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("on no screen") << "5000,5000,700,500";
        QTest::newRow("not four numbers") << "10,20,700";
        QTest::newRow("not numbers") << "a,b,c,d";
    }
    void saved_geometry_that_cannot_be_used() {
        QFETCH(QString, saved);
        configure([&](ConfigManager& c) { c.set("pencere_geometri", saved.toStdString(), false); });
        open_window();
        QCOMPARE(window_->size(), QSize(1250, 750));
        // Centred on the primary screen (the offscreen platform shifts a frame by its 2 px border).
        const QPoint centred = window_geometry::centred_default().topLeft();
        QVERIFY2((window_->pos() - centred).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(window_->pos().x()).arg(window_->pos().y())));
        if (!saved.startsWith("5000")) QVERIFY(read_log().contains("Error restoring window geometry: "));
    }

    // The real program on a private X server with a real window manager
    // (openbox draws a title bar): started twice, it opens where it was left.
    // Saving the framed position and restoring it as the client's moved the
    // window up by the title bar at every start.
    void window_keeps_its_place_under_a_window_manager() {
        VirtualDisplay display;
        if (!display.start(true)) QSKIP(qPrintable(display.reason()));
        configure([](ConfigManager& c) { c.set("pencere_geometri", "119,70,1100,640", false); });
        QList<QPoint> seen;
        QStringList saved;
        for (int start = 0; start < 2; ++start) {
            QPoint client;
            run_real_program_on(display, &client);
            if (QTest::currentTestFailed()) return;
            seen << client;
            saved << ConfigManager().get_text("pencere_geometri");
        }
        QCOMPARE(seen.at(0), QPoint(119, 70));
        QCOMPARE(seen.at(1), seen.at(0));
        QCOMPARE(saved, (QStringList{"119,70,1100,640", "119,70,1100,640"}));
    }

    // A window and its frame (30 px title bar, 8 px borders as an allowance)
    // moved and, where they must, made smaller to lie in a screen's area.
    void fitting_into_a_screen_area_data() {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("fits as it is") << QRect(100, 80, 1250, 750) << QRect(0, 0, 1600, 1000)
                                       << QRect(100, 80, 1250, 750);
        QTest::newRow("too tall for 1366 x 728") << QRect(58, -11, 1250, 750) << QRect(0, 0, 1366, 728)
                                                 << QRect(58, 30, 1250, 690);
        QTest::newRow("off the right and the bottom") << QRect(300, 200, 1500, 900) << QRect(0, 0, 1366, 728)
                                                      << QRect(8, 30, 1350, 690);
        QTest::newRow("task bar at the top") << QRect(10, 0, 800, 600) << QRect(0, 40, 1366, 728)
                                             << QRect(10, 70, 800, 600);
    }
    void fitting_into_a_screen_area() {
        QFETCH(QRect, client);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(window_geometry::fitted_into(client, area), fitted);
    }

    // A front desk's screen: 1366 × 768 with a 40 px task bar along the bottom.
    // The first window (no saved place) and one saved on a larger screen open
    // with the title bar and the status bar on the screen and out of the task
    // bar (fitted or maximised); the default size of 1250 × 750 did not fit.
    void window_fits_a_small_screen_with_a_task_bar_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("first start") << "";
        QTest::newRow("saved on a larger screen") << "300,200,1500,900";
    }
    void window_fits_a_small_screen_with_a_task_bar() {
        QFETCH(QString, saved);
        VirtualDisplay display;
        if (!display.start(true, QSize(1366, 768))) QSKIP(qPrintable(display.reason()));
        if (!display.start_tray_host(40)) QSKIP(qPrintable(display.reason()));
        const QRect work = display.work_area();
        QCOMPARE(work, QRect(0, 0, 1366, 728));
        configure([&](ConfigManager& c) { c.set("pencere_geometri", saved.toStdString(), false); });
        QPoint client;
        QRect framed;
        run_real_program_on(display, &client, &framed);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(work.contains(framed), qPrintable(QStringLiteral("window with its frame %1,%2 %3x%4 in the work area %5x%6")
                                                       .arg(framed.x())
                                                       .arg(framed.y())
                                                       .arg(framed.width())
                                                       .arg(framed.height())
                                                       .arg(work.width())
                                                       .arg(work.height())));
        if (saved.isEmpty()) {
            // No room for the default size: the first window opened maximised, and stays so next time.
            QCOMPARE(ConfigManager().get_text("pencere_durumu"), QString("maximized"));
            return;
        }
        // Where it was left is where it opens next time: on the screen as well.
        const auto kept = window_geometry::parse(ConfigManager().get_text("pencere_geometri"));
        QVERIFY(kept.has_value());
        QVERIFY2(work.contains(*kept), qPrintable(ConfigManager().get_text("pencere_geometri")));
    }

    // Quitting from the tray menu of a real tray host (trayer on a private X
    // server with openbox) while the upload server runs: a right click on the
    // icon, "Çıkış" in the menu, "Evet". The exit deletes the tray icon with
    // its menu and action; run inside the menu's handling of that click, it
    // freed the menu under its own feet and the program crashed on quitting.
    void quitting_from_a_real_tray_menu() {
        if (qEnvironmentVariableIsSet("ORVELLA_TRAY_HOST_CHILD")) {
            QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            const int port = probe.serverPort();
            probe.close();
            configure([&](ConfigManager& c) {
                c.set("http_sunucu_aktif", true, false);
                c.set("http_sunucu_port", port, false);
                c.set("http_sunucu_sifre", "Tepsi-Sifre-7", false);
            });
            open_window();
            QVERIFY(window_->intake()->http_server() && window_->intake()->http_server()->is_running());
            TrayIcon* tray = window_->tray();
            QVERIFY(tray);
            QTRY_VERIFY_WITH_TIMEOUT(tray->icon()->isVisible(), 10000);
            auto xdotool = [](const QStringList& arguments) {
                QProcess tool;
                tool.start("xdotool", arguments);
                return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
            };
            const QPointer<QMenu> menu = tray->menu();
            QAction* quit = menu->actions().last();
            QCOMPARE(quit->text(), QString::fromUtf8("Çıkış"));
            // Connected after the tray's own: true once the action's signal has returned.
            bool signal_returned = false;
            connect(quit, &QAction::triggered, this, [&] { signal_returned = true; });
            std::optional<bool> returned_when_asked;
            QTimer watch;
            connect(&watch, &QTimer::timeout, this, [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (qobject_cast<QMessageBox*>(widget) && widget->isVisible() && !returned_when_asked)
                        returned_when_asked = signal_returned;
            });
            watch.start(5);
            BoxAnswerer yes(QStringLiteral("Evet"));
            // The only icon of the tray host, at the left end of its bar (told by the parent).
            const QStringList at = qEnvironmentVariable("ORVELLA_TRAY_ICON_AT").split(',');
            QCOMPARE(at.size(), 2);
            const QPoint icon(at[0].toInt(), at[1].toInt());
            // The host embeds the icon a moment after it is shown: click until the menu comes.
            bool menu_shown = false;
            for (int attempt = 0; attempt < 10 && !menu_shown; ++attempt) {
                QVERIFY(xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"}));
                menu_shown = QTest::qWaitFor([&] { return menu && menu->isVisible(); }, 2000);
            }
            QVERIFY(menu_shown);
            const QPoint item = menu->mapToGlobal(menu->actionGeometry(quit).center());
            QVERIFY(xdotool({"mousemove", QString::number(item.x()), QString::number(item.y()), "click", "1"}));
            QTRY_VERIFY_WITH_TIMEOUT(window_->is_quitting(), 15000);
            QCOMPARE(yes.texts, QStringList{QString::fromUtf8("Programdan çıkmak istiyor musunuz?")});
            QVERIFY(returned_when_asked.has_value());
            QVERIFY2(*returned_when_asked, "the exit ran inside the tray menu's signal");
            QVERIFY(!window_->tray());
            QVERIFY(!window_->intake()->http_server() || !window_->intake()->http_server()->is_running());
            QTRY_VERIFY(!menu);  // gone with the icon, once its own event was over
            return;
        }
        VirtualDisplay display;
        if (!display.start(true)) QSKIP(qPrintable(display.reason()));
        if (!display.start_tray_host(24)) QSKIP(qPrintable(display.reason()));
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("xdotool is not installed");
        const QRect work = display.work_area();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name());
        environment.insert("ORVELLA_TRAY_HOST_CHILD", "1");
        environment.insert("ORVELLA_TRAY_ICON_AT", QStringLiteral("%1,%2").arg(12).arg(work.bottom() + 1 + 12));
        // glibc checks its heap harder and fills freed memory: a use after free shows.
        environment.insert("MALLOC_CHECK_", "3");
        environment.insert("MALLOC_PERTURB_", "165");
        // No session bus: Qt uses the X tray protocol the tray host speaks.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"quitting_from_a_real_tray_menu"});
        QVERIFY(child.waitForFinished(90000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestTrayExit::quitting_from_a_real_tray_menu"), qPrintable(output));
    }

    // ---- first run and autostart --------------------------------------------

    void settings_write_and_remove_the_autostart_entry() {
        configure();
        open_window();
        const QString entry = QString::fromStdString(platform::autostart_location());
        QVERIFY(entry.startsWith(env_.homeDir()));
        for (const bool on : {true, false}) {
            QTimer::singleShot(0, [on] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<SettingsDialog*>(widget);
                    if (!dialog) continue;
                    dialog->findChild<QCheckBox*>("windows_baslangista_calistir")->setChecked(on);
                    dialog->save_settings();
                }
            });
            BoxAnswerer ok;
            window_->open_settings();
            QCOMPARE(QFile::exists(entry), on);
        }
        QVERIFY(MainWindow::set_windows_baslangista_calistir(true));
        QVERIFY(read_text(entry).contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\""));
        QVERIFY(MainWindow::set_windows_baslangista_calistir(false));
        QVERIFY(!QFile::exists(entry));
    }

    void first_run_welcome_opens_the_settings() {
        configure();
        open_window();
        bool settings_opened = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<SettingsDialog*>(widget); dialog && dialog->isVisible()) {
                    settings_opened = true;
                    dialog->reject();
                }
        });
        poll.start(20);
        BoxAnswerer ok;
        window_->handle_first_run();
        QCOMPARE(ok.titles, QStringList{QString::fromUtf8("Hoş Geldiniz")});
        QVERIFY(ok.texts.first().startsWith(QString::fromUtf8("Orvella aracına hoş geldiniz!\n\nProgram ilk kez")));
        // It names the folder that was really made, not the desktop.
        const QString watched = ConfigManager().get_text("izlenen_klasor");
        QVERIFY(QFileInfo(watched).isDir());
        QVERIFY2(ok.texts.first().endsWith(QString::fromUtf8("Varsayılan izleme klasörü oluşturulmuştur:\n") +
                                           QDir::toNativeSeparators(watched)),
                 qPrintable(ok.texts.first()));
        QVERIFY(!ok.texts.first().contains(QString::fromUtf8("Masaüstü")));
        QVERIFY(settings_opened);
        // The upload password made for this installation, to be copied into the
        // information system; never the published one.
        const QString password = ConfigManager().get_text("http_sunucu_sifre");
        QCOMPARE(password.size(), 12);
        QVERIFY(password != QString::fromLatin1(ConfigManager::DEFAULT_PASSWORD));
        QVERIFY2(ok.texts.first().contains(QString::fromUtf8("Kullanıcı adı: admin\nŞifre: ") + password + "\n"),
                 qPrintable(ok.texts.first()));
    }
};

QTEST_MAIN(TestTrayExit)
#include "test_tray_exit.moc"
