// orvella-cli serve as a real process: a private data directory and watched
// folder, a throwaway cupsd with a capturing raw queue, the virtual printer,
// real curl uploads and real signals.
#include "core/intake/intake_lock.h"
#include "cups_sandbox.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"
#include "utils/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

const char* const RAW_QUEUE = "Etiket_Serve";
const char* const SLOW_QUEUE = "Yavas_Serve";  // still printing long after the job was sent
const char* const USER = "servis";
const char* const PASSWORD = "ZorSifre-2026";

// The children of process `pid` (over all its threads).
QStringList children_of(qint64 pid) {
    QStringList children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        children += read_text(QStringLiteral("%1/%2/children").arg(tasks, task)).split(' ', Qt::SkipEmptyParts);
    return children;
}

// A process that still runs (a zombie nobody reaped has ended).
bool process_alive(const QString& pid) {
    const QString stat = read_text(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    const int close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && stat.mid(close + 2, 1) != QLatin1String("Z");
}

// One serve process; its standard error is gathered as it comes.
class ServeProcess {
public:
    // `program`: another copy of orvella-cli (empty: the build's).
    explicit ServeProcess(const QStringList& args = {}, const QString& program = QString()) {
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { err_ += process_.readAllStandardError(); });
        process_.start(program.isEmpty() ? TestEnvironment::cliPath() : program,
                       QStringList{QStringLiteral("serve")} + args);
    }
    ~ServeProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() { return wait_for("[Serve] Başladı"); }
    bool wait_for(const QString& text, int ms = 20000) {
        return QTest::qWaitFor([&] { return err().contains(text); }, ms);
    }
    QString err() {
        err_ += process_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    void signal(int sig) { ::kill(pid_t(process_.processId()), sig); }
    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    int finish(int ms = 15000) {
        if (!QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, ms)) return -1;
        err();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QByteArray err_;
};

// The window program on the test's data folder, without a screen.
class WindowProcess {
public:
    explicit WindowProcess(const QString& temp) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QDir().mkpath(temp);
        environment.insert("TMPDIR", temp);  // a single-instance lock of its own
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(TestEnvironment::guiPath(), {});
    }
    ~WindowProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // In its output or in the log file.
    bool wait_for(const QString& text, int ms = 30000) {
        return QTest::qWaitFor([&] { return out().contains(text) || read_log().contains(text); }, ms);
    }
    QString out() {
        out_ += process_.readAll();
        return QString::fromUtf8(out_);
    }
    qint64 pid() const { return process_.processId(); }
    int end_by_signal() {
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(20000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QByteArray out_;
};

}  // namespace

class TestServe : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    CupsSandbox cups_;
    int round_ = 0;
    QString watch_;
    QString staging_;
    int port_ = 0;

    QString printed_dir() const { return ConfigManager().printed_labels_path(); }
    QStringList printed_pdfs() const { return QDir(printed_dir()).entryList({QStringLiteral("*.pdf")}, QDir::Files); }

    QString label(const QString& name, const QString& barcode) {
        const QString path = QDir(staging_).filePath(name);
        [&] { QVERIFY(writeLabelPdf(path, {labelLines(QStringLiteral("AYŞE TEST"), barcode, name)})); }();
        return path;
    }
    // Into the watched folder under a temporary name, then renamed: the file is whole when it is seen.
    void drop(const QString& source, const QString& name) {
        const QString part = QDir(watch_).filePath(name + QStringLiteral(".part"));
        QVERIFY(QFile::copy(source, part));
        QVERIFY(QFile::rename(part, QDir(watch_).filePath(name)));
    }

    // The barcodes of the virtual printer's labels ("{barcode}_P1_{HHMMSS}.pdf"), sorted.
    QStringList printed_barcodes() const {
        QStringList barcodes;
        for (const QString& name : printed_pdfs()) barcodes << name.section('_', 0, 0);
        barcodes.sort();
        return barcodes;
    }
    // The files whose jobs started, in the order of the log.
    static QStringList started_jobs(const QString& err) {
        QStringList names;
        static const QRegularExpression re(QStringLiteral("\\[Queue\\] Starting job: (\\S+)"));
        for (auto it = re.globalMatch(err); it.hasNext();) names << it.next().captured(1);
        return names;
    }
    // One upload through curl; the reply's JSON object (empty when it was not 200).
    QJsonObject curl_upload(const QString& file, const QString& name) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--fail"), QStringLiteral("--max-time"),
                    QStringLiteral("30"), QStringLiteral("-u"),
                    QStringLiteral("%1:%2").arg(QLatin1String(USER), QLatin1String(PASSWORD)), QStringLiteral("-F"),
                    QStringLiteral("file=@%1;filename=%2").arg(file, name),
                    QStringLiteral("http://127.0.0.1:%1/upload").arg(port_)});
        if (!curl.waitForFinished(40000) || curl.exitCode() != 0) return {};
        return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    }

    void configure(bool raw_queue, bool http) {
        ConfigManager config;
        config.set("izlenen_klasor", watch_.toStdString(), false);
        config.set("otomatik_yazdir", false, false);  // serve prints new files whatever this says
        config.set("tekli_calisma_modu_aktif", false, false);
        config.set("yazici_adi", raw_queue ? RAW_QUEUE : "Sanal PDF Yazıcı (Test)", false);
        config.set("yazici_teknolojisi", raw_queue ? "zpl" : "normal", false);
        config.set("yazdirma_sayfalari_modu", "first", false);
        config.set("http_sunucu_aktif", http, false);
        config.set("http_sunucu_port", port_, false);
        config.set("http_sunucu_kullanici_adi", USER, false);
        config.set("http_sunucu_sifre", PASSWORD, false);
        config.set("acilista_guncelleme_denetle", false, false);  // the window asks the maker's server else
        config.save_config();
    }

private slots:
    void initTestCase() {
        if (!cups_.start()) QFAIL(qPrintable("cupsd: " + cups_.reason()));
        QVERIFY(!cups_.addCaptureQueue(RAW_QUEUE).isEmpty());
        QVERIFY(cups_.addScriptedQueue(SLOW_QUEUE, "slowserve", "sleep 60\nexit 0"));
    }

    void init() {
        ++round_;
        watch_ = env_.path(QStringLiteral("watch%1").arg(round_));
        staging_ = env_.path(QStringLiteral("staging%1").arg(round_));
        QDir().mkpath(watch_);
        QDir().mkpath(staging_);
        QDir(printed_dir()).removeRecursively();
        ConfigManager().clear_processed_files();
        port_ = free_port();
        QVERIFY(port_ > 0);
    }

    void dropped_pdfs_are_printed_once_each() {
        configure(false, false);
        ServeProcess serve;
        QVERIFY(serve.started());
        const QStringList names{QStringLiteral("bir.pdf"), QStringLiteral("iki.pdf"), QStringLiteral("uc.pdf")};
        for (int i = 0; i < names.size(); ++i) drop(label(names[i], QStringLiteral("7052000%1").arg(i)), names[i]);
        for (const QString& name : names) QVERIFY2(serve.wait_for(name + QStringLiteral(": Yazdırıldı")), qPrintable(serve.err()));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        // The process has ended: nothing can be printed a second time any more.
        QCOMPARE(printed_pdfs().size(), names.size());
        for (const QString& name : names) QVERIFY(ConfigManager().is_processed(name));
    }

    void upload_is_printed_on_the_raw_queue() {
        configure(true, true);
        const int before = cups_.capturedJobs(RAW_QUEUE).size();
        ServeProcess serve;
        QVERIFY(serve.started());
        QVERIFY(serve.wait_for(QStringLiteral("[HTTP Server] Başlatıldı")));
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--max-time"), QStringLiteral("30"),
                    QStringLiteral("-u"), QStringLiteral("%1:%2").arg(QLatin1String(USER), QLatin1String(PASSWORD)),
                    QStringLiteral("-F"), QStringLiteral("file=@%1").arg(label(QStringLiteral("yukle.pdf"), QStringLiteral("70521234"))),
                    QStringLiteral("http://127.0.0.1:%1/upload").arg(port_)});
        QVERIFY(curl.waitForFinished(40000));
        QCOMPARE(curl.exitCode(), 0);
        QVERIFY2(cups_.waitForJobs(RAW_QUEUE, before + 1, 30000), qPrintable(serve.err()));
        QVERIFY(serve.wait_for(QStringLiteral(": Yazdırıldı")));
        serve.signal(SIGINT);
        QCOMPARE(serve.finish(), 0);
        const QStringList jobs = cups_.capturedJobs(RAW_QUEUE);
        QCOMPARE(jobs.size(), before + 1);
        QFile job(jobs.last());
        QVERIFY(job.open(QIODevice::ReadOnly));
        const QByteArray bytes = job.readAll();
        QVERIFY(bytes.startsWith("^XA") || bytes.contains("^XA"));
        QVERIFY(bytes.contains("70521234"));
    }

    void sigterm_during_a_job_lets_it_finish() {
        configure(false, false);
        ServeProcess serve;
        QVERIFY(serve.started());
        drop(label(QStringLiteral("is.pdf"), QStringLiteral("70529999")), QStringLiteral("is.pdf"));
        // The job waits a second before it reads the file: the signal comes inside the job.
        QVERIFY(serve.wait_for(QStringLiteral("[Queue] Starting job: is.pdf")));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        const QString err = serve.err();
        QVERIFY2(err.contains(QStringLiteral("is.pdf: Yazdırıldı")), qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("[Serve] Durdu.")));
        QVERIFY(err.indexOf(QStringLiteral("[Serve] Durduruluyor")) < err.indexOf(QStringLiteral("is.pdf: Yazdırıldı")));
        QCOMPARE(printed_pdfs().size(), 1);
        // The history was saved before the end.
        QVERIFY(ConfigManager().is_processed(QStringLiteral("is.pdf")));
        // The log file has the same records as standard error.
        QFile log(env_.dataDir() + QStringLiteral("/logs/app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("[Serve] Durdu.")));
    }

    void no_print_only_admits() {
        configure(false, false);
        ServeProcess serve({QStringLiteral("--no-print")});
        QVERIFY(serve.started());
        drop(label(QStringLiteral("sadece.pdf"), QStringLiteral("70523333")), QStringLiteral("sadece.pdf"));
        QVERIFY(serve.wait_for(QStringLiteral("sadece.pdf: Yeni barkod=70523333")));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QVERIFY(!serve.err().contains(QStringLiteral("[Queue] Job added")));
        QCOMPARE(printed_pdfs().size(), 0);
    }

    // A password-protected PDF in the folder at start and another dropped
    // while running: both listed as refused, the good file after them printed,
    // and serve still answers a stop.
    void password_protected_pdfs_are_refused() {
        configure(false, false);
        const QString locked = QDir(staging_).filePath(QStringLiteral("parola.pdf"));
        QVERIFY(write_encrypted_pdf(label(QStringLiteral("acik.pdf"), QStringLiteral("70524444")), locked,
                                    QStringLiteral("Kullanici-1")));
        QVERIFY(QFile::copy(locked, QDir(watch_).filePath(QStringLiteral("basta.pdf"))));
        ServeProcess serve;
        QVERIFY(serve.started());
        const QString refused = QStringLiteral(": Uygun olmayan PDF (Okuma hatası: PDF parola ile korunuyor)");
        QVERIFY2(serve.wait_for(QStringLiteral("basta.pdf") + refused), qPrintable(serve.err()));
        drop(locked, QStringLiteral("sonra.pdf"));
        drop(label(QStringLiteral("iyi.pdf"), QStringLiteral("70525555")), QStringLiteral("iyi.pdf"));
        QVERIFY2(serve.wait_for(QStringLiteral("sonra.pdf") + refused), qPrintable(serve.err()));
        QVERIFY2(serve.wait_for(QStringLiteral("iyi.pdf: Yazdırıldı")), qPrintable(serve.err()));
        QVERIFY(serve.running());
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QCOMPARE(printed_pdfs().size(), 1);
    }

    void second_instance_is_refused() {
        configure(false, false);
        ServeProcess first;
        QVERIFY(first.started());
        ServeProcess second;
        QCOMPARE(second.finish(), 1);
        QVERIFY2(second.err().contains(QStringLiteral("zaten çalışıyor")), qPrintable(second.err()));
        QVERIFY(first.running());
        first.signal(SIGTERM);
        QCOMPARE(first.finish(), 0);
        // Once the first has ended, the lock is free again.
        ServeProcess third;
        QVERIFY(third.started());
        third.signal(SIGTERM);
        QCOMPARE(third.finish(), 0);
    }

    // The window and serve on one data folder would print every file twice.
    // Both take the intake lock of the data folder (the window at its start,
    // before it builds its services): whichever comes second does not start
    // its intake and names the holder. This process stands in for the window.
    void window_and_serve_share_one_intake() {
        configure(false, false);
        {
            IntakeLock window(env_.dataDir());
            QCOMPARE(window.acquire(), IntakeLock::Result::Taken);
            ServeProcess serve;
            QCOMPARE(serve.finish(), 1);
            const QString err = serve.err();
            QVERIFY2(err.contains(QStringLiteral("Orvella bu veri klasöründe zaten çalışıyor (%1, süreç %2")
                                      .arg(env_.dataDir())
                                      .arg(QCoreApplication::applicationPid())),
                     qPrintable(err));
            QVERIFY(!err.contains(QStringLiteral("[Serve] Başladı")));
        }
        ServeProcess serve;
        QVERIFY(serve.started());
        {
            IntakeLock window(env_.dataDir());
            QCOMPARE(window.acquire(), IntakeLock::Result::HeldElsewhere);
            QCOMPARE(window.holder_pid(), serve.pid());
            QVERIFY2(window.refusal().contains(QStringLiteral("süreç %1, 'orvella-cli serve'").arg(serve.pid())),
                     qPrintable(window.refusal()));
        }
        drop(label(QStringLiteral("tek.pdf"), QStringLiteral("70524444")), QStringLiteral("tek.pdf"));
        QVERIFY2(serve.wait_for(QStringLiteral("tek.pdf: Yazdırıldı")), qPrintable(serve.err()));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QCOMPARE(printed_pdfs().size(), 1);
        // Free again once serve has ended.
        IntakeLock window(env_.dataDir());
        QCOMPARE(window.acquire(), IntakeLock::Result::Taken);
    }

    // The same through the real window program.
    void real_window_and_serve_share_one_intake() {
        configure(false, false);
        {
            WindowProcess window(env_.path(QStringLiteral("tmp-window%1").arg(round_)));
            QVERIFY2(window.wait_for(QStringLiteral("Klasör izleyici başlatıldı: [") + watch_), qPrintable(window.out()));
            ServeProcess serve;
            QCOMPARE(serve.finish(), 1);
            QVERIFY2(serve.err().contains(QStringLiteral("süreç %1, Orvella penceresi").arg(window.pid())),
                     qPrintable(serve.err()));
            QCOMPARE(window.end_by_signal(), 0);
        }
        ServeProcess serve;
        QVERIFY(serve.started());
        WindowProcess window(env_.path(QStringLiteral("tmp-window%1b").arg(round_)));
        // Said in a box and in the log, before the window and its services are built.
        QVERIFY2(window.wait_for(QStringLiteral("[App] Başlatılmadı: Orvella bu veri klasöründe zaten çalışıyor")),
                 qPrintable(window.out()));
        QVERIFY(read_log().contains(QStringLiteral("süreç %1, 'orvella-cli serve'").arg(serve.pid())));
        QVERIFY(!window.out().contains(QStringLiteral("Klasör izleyici başlatıldı")));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
    }

    // A data folder the service cannot write: said as such, not as a second instance.
    void read_only_data_folder_is_named() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("salt-okunur"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        auto writable_again = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QProcess serve;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVELLA_DATA_DIR", folder);
        environment.insert("HOME", folder);
        serve.setProcessEnvironment(environment);
        if (::geteuid() == 0)  // root writes anywhere: the service's own user does not
            serve.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                    TestEnvironment::cliPath(), "serve"});
        else
            serve.start(TestEnvironment::cliPath(), {"serve"});
        QVERIFY(serve.waitForFinished(30000));
        const QString err = QString::fromUtf8(serve.readAllStandardError());
        QCOMPARE(serve.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("Veri klasörüne yazılamıyor (%1)").arg(folder)), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("zaten çalışıyor")));
    }

    // Special files named .pdf among the labels: 60 named pipes, a link to
    // /dev/zero and a 64 GiB sparse file. Each is listed refused with its
    // reason without being read, a good label dropped after them prints, and
    // SIGTERM ends serve at once (no thread waits on a pipe).
    void special_files_hold_up_nothing() {
        configure(false, false);
        ServeProcess serve;
        QVERIFY(serve.started());
        constexpr int PIPES = 60;
        for (int i = 0; i < PIPES; ++i)
            QCOMPARE(::mkfifo(QFile::encodeName(QDir(watch_).filePath(QStringLiteral("kanal_%1.pdf").arg(i))).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QDir(watch_).filePath(QStringLiteral("sifir.pdf"))));
        {
            QFile sparse(QDir(watch_).filePath(QStringLiteral("buyuk.pdf")));
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(64LL << 30));
        }
        drop(label(QStringLiteral("iyi.pdf"), QStringLiteral("70527777")), QStringLiteral("iyi.pdf"));
        QVERIFY2(serve.wait_for(QStringLiteral("iyi.pdf: Yazdırıldı")), qPrintable(serve.err()));
        for (int i = 0; i < PIPES; ++i)
            QVERIFY2(serve.wait_for(QStringLiteral("kanal_%1.pdf: Uygun olmayan PDF (Normal dosya değil: adlandırılmış "
                                                   "kanal (FIFO))").arg(i)),
                     qPrintable(serve.err()));
        QVERIFY(serve.wait_for(QStringLiteral("sifir.pdf: Uygun olmayan PDF (Normal dosya değil: aygıt dosyası)")));
        QVERIFY(serve.wait_for(QStringLiteral("buyuk.pdf: Uygun olmayan PDF (Dosya çok büyük: 65536 MiB, en fazla 50 MiB)")));
        QElapsedTimer elapsed;
        elapsed.start();
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QVERIFY2(elapsed.elapsed() < 4000, qPrintable(QString::number(elapsed.elapsed()) + "\n" + serve.err()));
        QCOMPARE(printed_pdfs().size(), 1);
    }

    // The watched folder is a mount point: its file system is unmounted and one
    // is mounted on it again. Both changes are logged like a folder that went
    // and came back, and a label dropped into the new file system prints.
    void remounted_watched_folder_goes_on() {
        if (::geteuid() != 0) QSKIP("mounting a file system needs root");
        const QByteArray target = QFile::encodeName(watch_);
        auto mount_tmpfs = [&] { return ::mount("orvella-test", target.constData(), "tmpfs", 0, "size=8m") == 0; };
        if (!mount_tmpfs()) QSKIP("mounting a tmpfs is not permitted here");
        auto unmount_all = qScopeGuard([&] {
            while (::umount2(target.constData(), MNT_DETACH) == 0) {
            }
        });
        configure(false, false);
        ServeProcess serve;
        QVERIFY(serve.started());
        QVERIFY(serve.wait_for(QStringLiteral("Klasör izleyici başlatıldı")));
        QCOMPARE(::umount(target.constData()), 0);
        QVERIFY2(serve.wait_for(QStringLiteral("İzlenen klasör kayboldu")), qPrintable(serve.err()));
        QVERIFY2(serve.wait_for(QStringLiteral("İzlenen klasör yeniden bulundu: %1").arg(watch_)), qPrintable(serve.err()));
        QVERIFY(mount_tmpfs());
        QVERIFY2(QTest::qWaitFor([&] { return serve.err().count(QStringLiteral("İzlenen klasör yeniden bulundu")) >= 2; },
                                 20000),
                 qPrintable(serve.err()));
        QCOMPARE(serve.err().count(QStringLiteral("İzlenen klasör kayboldu")), 2);
        drop(label(QStringLiteral("baglanti.pdf"), QStringLiteral("70528888")), QStringLiteral("baglanti.pdf"));
        QVERIFY2(serve.wait_for(QStringLiteral("baglanti.pdf: Yazdırıldı")), qPrintable(serve.err()));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
    }

    // A damaged config.json with no backup: the configured folder is unknown,
    // so no folder is watched (not the default one either) and the log says
    // why; the upload server does not open with the published default password.
    void damaged_config_without_backup_keeps_the_server_off() {
        QVERIFY(QDir(env_.dataDir() + QStringLiteral("/backups")).removeRecursively());
        QVERIFY(write_all(env_.dataDir() + QStringLiteral("/config.json"), "{\"http_sunucu_aktif\": true, \"izl"));
        ServeProcess serve;
        QVERIFY(serve.started());
        const QString err = serve.err();
        QVERIFY2(err.contains(QStringLiteral("[HTTP Server] Başlatılmadı: Ayarlar dosyası (config.json) bozuk")),
                 qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("[HTTP Server] Başlatıldı")));
        // No folder is taken from: the one in the settings is unknown, and the
        // default one is not the user's.
        QVERIFY2(err.contains(QStringLiteral("[Intake] Dosya alımı başlatılmadı: Ayarlar dosyası (config.json) bozuk")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("[Serve] Başladı: klasör izlenmiyor")), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("Klasör izleyici başlatıldı")));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QVERIFY(!serve.err().contains(QStringLiteral("Yazdırıldı")));
        {
            // The next start reads the defaults that replaced the damaged file:
            // the folder among them is still nobody's choice.
            ServeProcess again;
            QVERIFY(again.started());
            QVERIFY2(again.err().contains(QStringLiteral("[Intake] Dosya alımı başlatılmadı")), qPrintable(again.err()));
            QVERIFY(!again.err().contains(QStringLiteral("Klasör izleyici başlatıldı")));
            again.signal(SIGTERM);
            QCOMPARE(again.finish(), 0);
        }
        // The folder set again ("config set izlenen_klasor …"): watched from the next start on.
        ConfigManager().set("izlenen_klasor", watch_.toStdString());
        {
            ServeProcess set;
            QVERIFY(set.started());
            QVERIFY2(set.wait_for(QStringLiteral("Klasör izleyici başlatıldı: [%1]").arg(watch_)), qPrintable(set.err()));
            QVERIFY(!set.err().contains(QStringLiteral("[Intake] Dosya alımı başlatılmadı")));
            drop(label(QStringLiteral("bozuk.pdf"), QStringLiteral("70525555")), QStringLiteral("bozuk.pdf"));
            QVERIFY2(set.wait_for(QStringLiteral("bozuk.pdf: Yazdırıldı")), qPrintable(set.err()));
            set.signal(SIGTERM);
            QCOMPARE(set.finish(), 0);
        }
        // Off for the next start too, until the user turns it on.
        QVERIFY(!ConfigManager().get_bool("http_sunucu_aktif", true));
    }

    // A killed serve takes its PDF readers with it, also one that is busy with
    // a file it never finishes (the stand-in reader, beside a copy of the program).
    void readers_end_with_a_killed_serve() {
        configure(false, false);
        const QString bin = env_.path(QStringLiteral("bin%1").arg(round_));
        QDir().mkpath(bin);
        const QString program = QDir(bin).filePath(QStringLiteral("orvella-cli"));
        QVERIFY(QFile::copy(TestEnvironment::cliPath(), program));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_PDF_READER_PATH), QDir(bin).filePath(QStringLiteral("orvella-pdf-reader"))));
        ServeProcess serve({}, program);
        QVERIFY(serve.started());
        QVERIFY(write_all(QDir(watch_).filePath(QStringLiteral("hang.pdf")), "%PDF-1.4 never answered"));
        QStringList readers;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         readers = children_of(serve.pid());
                         return read_text(QDir(watch_).filePath(QStringLiteral("opened.log"))).contains(QStringLiteral("hang.pdf")) &&
                                !readers.isEmpty();
                     },
                     20000),
                 qPrintable(serve.err()));
        serve.signal(SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !serve.running(); }, 10000));
        for (const QString& reader : std::as_const(readers))
            QTRY_VERIFY2_WITH_TIMEOUT(!process_alive(reader), qPrintable(QStringLiteral("reader %1 outlived serve").arg(reader)), 5000);
    }

    // A print system that stops answering while a delivered job is followed:
    // SIGTERM still ends serve within its promised time.
    void sigterm_with_a_frozen_print_system() {
        configure(true, false);
        ConfigManager config;
        config.set("yazici_adi", SLOW_QUEUE);
        ServeProcess serve;
        QVERIFY(serve.started());
        drop(label(QStringLiteral("donuk2.pdf"), QStringLiteral("70526667")), QStringLiteral("donuk2.pdf"));
        QVERIFY2(serve.wait_for(QStringLiteral("donuk2.pdf: Yazdırıldı")), qPrintable(serve.err()));
        QVERIFY(cups_.freeze());
        QElapsedTimer elapsed;
        elapsed.start();
        serve.signal(SIGTERM);
        const int code = serve.finish(60000);
        const qint64 took = elapsed.elapsed();
        QVERIFY(cups_.thaw());
        QCOMPARE(code, 0);
        QVERIFY2(took < 4000, qPrintable(QString::number(took) + "\n" + serve.err()));
        QVERIFY(serve.err().contains(QStringLiteral("[Serve] Durdu.")));
    }

    // A stop leaves labels that were accepted but not yet printed: each is
    // named in the log as a warning, and the next start prints every one of
    // them, in their order, exactly once.
    void labels_left_at_a_stop_print_once_at_the_next_start_data() {
        QTest::addColumn<bool>("all_queued");
        QTest::newRow("all in the queue") << true;
        QTest::newRow("some still being admitted") << false;
    }
    void labels_left_at_a_stop_print_once_at_the_next_start() {
        QFETCH(bool, all_queued);
        configure(false, false);
        QStringList names, barcodes;
        for (int i = 0; i < 10; ++i) {
            names << QStringLiteral("birak%1.pdf").arg(i);
            barcodes << QStringLiteral("7061%1%2").arg(round_).arg(i, 3, 10, QLatin1Char('0'));
        }
        int printed_before_stop = 0;
        QStringList left;  // in the order they came
        {
            ServeProcess serve;
            QVERIFY(serve.started());
            for (int i = 0; i < names.size(); ++i) drop(label(names[i], barcodes[i]), names[i]);
            QVERIFY2(serve.wait_for(all_queued ? QStringLiteral("[Queue] Job added: birak9.pdf")
                                               : QStringLiteral("[Queue] Starting job: ")),
                     qPrintable(serve.err()));
            serve.signal(SIGTERM);
            QCOMPARE(serve.finish(), 0);
            printed_before_stop = printed_pdfs().size();
            QVERIFY2(printed_before_stop < names.size(), qPrintable(serve.err()));
            const QStringList printed = printed_barcodes();
            for (int i = 0; i < names.size(); ++i)
                if (!printed.contains(barcodes[i])) left << names[i];
            const QString err = serve.err();
            QCOMPARE(err.count(QStringLiteral("[WARNING] [Queue] Yazdırılmadı, bir sonraki başlangıçta "
                                              "yazdırılacak: birak")),
                     names.size() - printed_before_stop);
        }
        ServeProcess again;
        QVERIFY(again.started());
        QVERIFY2(QTest::qWaitFor([&] { return printed_pdfs().size() >= names.size(); }, 60000),
                 qPrintable(again.err()));
        QVERIFY2(again.wait_for(QStringLiteral("[Queue] All jobs finished.")), qPrintable(again.err()));
        again.signal(SIGTERM);
        QCOMPARE(again.finish(), 0);
        // Every label once, none twice, and the ones left went out in the order they came.
        QStringList expected = barcodes;
        expected.sort();
        QCOMPARE(printed_barcodes(), expected);
        QCOMPARE(started_jobs(again.err()), left);
        for (const QString& name : names) QVERIFY(ConfigManager().is_processed(name));
    }

    // Ten different labels uploaded under one name, the service stopped at once
    // after the last answer: every one is kept under a name of its own, and
    // every one reaches the printer exactly once after the restart.
    void uploads_under_one_name_left_at_a_stop_print_once() {
        configure(true, true);
        const int before = cups_.capturedJobs(RAW_QUEUE).size();
        QStringList barcodes;
        {
            ServeProcess serve;
            QVERIFY(serve.started());
            QVERIFY(serve.wait_for(QStringLiteral("[HTTP Server] Başlatıldı")));
            for (int i = 0; i < 10; ++i) {
                barcodes << QStringLiteral("7062%1%2").arg(round_).arg(i, 3, 10, QLatin1Char('0'));
                const QString source = label(QStringLiteral("kaynak%1.pdf").arg(i), barcodes.last());
                const QJsonObject reply = curl_upload(source, QStringLiteral("ayni.pdf"));
                QVERIFY2(reply.value(QStringLiteral("success")).toBool(), qPrintable(serve.err()));
                const QString stored = i == 0 ? QStringLiteral("ayni.pdf") : QStringLiteral("ayni_%1.pdf").arg(i + 1);
                QCOMPARE(reply.value(QStringLiteral("stored_name")).toString(), stored);
                QCOMPARE(reply.value(QStringLiteral("filename")).toString(), stored);
                QVERIFY(QFileInfo::exists(QDir(watch_).filePath(stored)));
            }
            serve.signal(SIGTERM);
            QCOMPARE(serve.finish(), 0);
        }
        ServeProcess again;
        QVERIFY(again.started());
        QVERIFY2(cups_.waitForJobs(RAW_QUEUE, before + 10, 90000), qPrintable(again.err()));
        QVERIFY2(again.wait_for(QStringLiteral("[Queue] All jobs finished.")), qPrintable(again.err()));
        again.signal(SIGTERM);
        QCOMPARE(again.finish(), 0);
        const QStringList jobs = cups_.capturedJobs(RAW_QUEUE).mid(before);
        QCOMPARE(jobs.size(), 10);
        for (const QString& barcode : barcodes) {
            int found = 0;
            for (const QString& job : jobs) found += read_all(job).contains(barcode.toLatin1()) ? 1 : 0;
            QVERIFY2(found == 1, qPrintable(barcode + QStringLiteral(" printed %1 times").arg(found)));
        }
    }

    // A job that was being handed to the printer when the program ended may
    // have printed: it is not sent again, its row says so, and the log asks for
    // a look. A job left before that point prints.
    void a_job_cut_off_at_the_printer_is_not_sent_again() {
        configure(false, false);
        drop(label(QStringLiteral("kesik.pdf"), QStringLiteral("70630001")), QStringLiteral("kesik.pdf"));
        drop(label(QStringLiteral("bekleyen.pdf"), QStringLiteral("70630002")), QStringLiteral("bekleyen.pdf"));
        const QString journal =
            QStringLiteral(
                "{\"next_job\":8}\n"
                "{\"job\":5,\"stage\":\"accepted\",\"at\":\"2026-12-18T08:00:00.000\",\"path\":\"%1\","
                "\"silent\":true,\"page_mode\":\"\",\"accepted_at\":\"2026-12-18T08:00:00.000\"}\n"
                "{\"job\":6,\"stage\":\"accepted\",\"at\":\"2026-12-18T08:00:01.000\",\"path\":\"%2\","
                "\"silent\":true,\"page_mode\":\"\",\"accepted_at\":\"2026-12-18T08:00:01.000\"}\n"
                "{\"job\":5,\"stage\":\"queued\",\"at\":\"2026-12-18T08:00:02.000\"}\n"
                "{\"job\":5,\"stage\":\"sent\",\"at\":\"2026-12-18T08:00:03.000\"}\n")
                .arg(QDir(watch_).filePath(QStringLiteral("kesik.pdf")),
                     QDir(watch_).filePath(QStringLiteral("bekleyen.pdf")));
        QVERIFY(write_all(QDir(env_.dataDir()).filePath(QStringLiteral("print_journal.jsonl")), journal.toUtf8()));
        ServeProcess serve;
        QVERIFY(serve.started());
        QVERIFY2(serve.wait_for(QStringLiteral("kesik.pdf: Yazdırma sonucu bilinmiyor (yazıcıyı kontrol edin)")),
                 qPrintable(serve.err()));
        QVERIFY2(serve.wait_for(QStringLiteral("bekleyen.pdf: Yazdırıldı")), qPrintable(serve.err()));
        QVERIFY(serve.err().contains(
            QStringLiteral("[WARNING] [Queue] kesik.pdf: bir önceki çalışmada yazıcıya gönderilirken kesildi")));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
        QCOMPARE(printed_barcodes(), QStringList{QStringLiteral("70630002")});
        QVERIFY(!serve.err().contains(QStringLiteral("Starting job: kesik.pdf")));
        // Said once: the next start lists it without asking again.
        ServeProcess again;
        QVERIFY(again.started());
        QVERIFY(again.wait_for(QStringLiteral("kesik.pdf: Yeni")));
        again.signal(SIGTERM);
        QCOMPARE(again.finish(), 0);
        QCOMPARE(printed_barcodes(), QStringList{QStringLiteral("70630002")});
    }

    // The window keeps the same queue: a job the last run left is printed at
    // its start, also with automatic printing off (the job was asked for).
    void window_prints_a_job_the_last_run_left() {
        configure(false, false);
        drop(label(QStringLiteral("pencere.pdf"), QStringLiteral("70640001")), QStringLiteral("pencere.pdf"));
        drop(label(QStringLiteral("liste.pdf"), QStringLiteral("70640002")), QStringLiteral("liste.pdf"));
        const QString journal =
            QStringLiteral(
                "{\"job\":3,\"stage\":\"queued\",\"at\":\"2026-12-18T08:00:00.000\",\"path\":\"%1\","
                "\"silent\":false,\"page_mode\":\"\",\"accepted_at\":\"2026-12-18T08:00:00.000\"}\n")
                .arg(QDir(watch_).filePath(QStringLiteral("pencere.pdf")));
        QVERIFY(write_all(QDir(env_.dataDir()).filePath(QStringLiteral("print_journal.jsonl")), journal.toUtf8()));
        WindowProcess window(env_.path(QStringLiteral("tmp-window%1").arg(round_)));
        QVERIFY2(window.wait_for(QStringLiteral("[Queue] pencere.pdf: önceki çalışmadan kalan iş yazdırılıyor.")),
                 qPrintable(window.out()));
        QVERIFY2(QTest::qWaitFor([&] { return printed_pdfs().size() == 1; }, 30000), qPrintable(window.out()));
        QVERIFY(window.wait_for(QStringLiteral("[Queue] All jobs finished.")));
        QCOMPARE(window.end_by_signal(), 0);
        // Only the job: the file merely found in the folder is listed, not printed.
        QCOMPARE(printed_barcodes(), QStringList{QStringLiteral("70640001")});
        QVERIFY(!ConfigManager().is_processed(QStringLiteral("liste.pdf")));
    }

    // A lock file left by a power cut (empty, garbled, or naming a process
    // that is gone or is not this tool) keeps no one from starting: it is taken
    // over, the take-over is logged, and no other process is blamed.
    void stale_intake_lock_is_taken_over_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(40, '\0');
        QTest::newRow("garbled") << QByteArray("\x8f\x01kilit\xff\n\n");
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        ended.waitForFinished(10000);
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("process gone") << QByteArray::number(ended.processId()) + "\norvella-cli\n" + host;
        QTest::newRow("living process not ours")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n" + host;
    }
    void stale_intake_lock_is_taken_over() {
        QFETCH(QByteArray, content);
        configure(false, false);
        const QString lock = QDir(env_.dataDir()).filePath(IntakeLock::file_name());
        QVERIFY(write_all(lock, content));
        ServeProcess serve;
        QVERIFY2(serve.started(), qPrintable(serve.err()));
        const QString err = serve.err();
        QVERIFY2(err.contains(QStringLiteral("[WARNING] [App] Eskimiş çalışma kilidi devralındı (%1)").arg(lock)),
                 qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("zaten çalışıyor")));
        // It is a real lock again: a second start is refused while this one runs.
        ServeProcess second;
        QCOMPARE(second.finish(), 1);
        QVERIFY(second.err().contains(QStringLiteral("süreç %1, 'orvella-cli serve'").arg(serve.pid())));
        serve.signal(SIGTERM);
        QCOMPARE(serve.finish(), 0);
    }
};

QTEST_MAIN(TestServe)
#include "test_serve.moc"
