// The intake service without widgets: event sequences on a test clock (no
// fixed sleeps), real PDFs, the real parser, print queue, standalone intake
// and the virtual printer. A printer that is not installed is asked for while
// the spooler cannot be reached (CUPS_SERVER points nowhere), so its jobs fail.
#include "core/upload/http_file_server.h"
#include "core/intake/admission_reader.h"
#include "core/intake/intake_service.h"
#include "core/pdf/pdf_parser.h"
#include "core/pdf/pdf_reader_refusals.h"
#include "core/pdf/pdf_reader_client.h"
#include "core/printing/label_printer.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/standalone_manager.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/folder_path.h"
#include "utils/logger.h"

#include "core/intake/folder_watcher.h"
#include "utils/worker_pool.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <system_error>

namespace {

bool copy_file(const QString& source, const QString& target) {
    QFile::remove(target);
    return QFile::copy(source, target);
}

}  // namespace

class TestIntakeService : public QObject {
    Q_OBJECT

private:
    TestEnvironment env_;
    int round_ = 0;
    QString watch_;
    QString staging_;
    QString source_;
    std::unique_ptr<ManualClock> clock_;
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<PDFParser> parser_;
    std::shared_ptr<LabelPrinter> printer_;
    std::unique_ptr<StandaloneManager> standalone_;
    std::unique_ptr<IntakeService> service_;

    QString staged(const QString& kind) {
        const QString path = QDir(staging_).filePath(kind + QStringLiteral(".pdf"));
        if (QFile::exists(path)) return path;
        if (kind == QLatin1String("refused")) {
            [&] { QVERIFY(QFile::copy(TestEnvironment::testDataPath(QStringLiteral("pdf/pages_31_gs.pdf")), path)); }();
        } else if (kind == QLatin1String("formatless")) {
            // Text, but no barcode line on the first page.
            [&] { QVERIFY(writeLabelPdf(path, {QStringList{QStringLiteral("AYŞE"), QStringLiteral("25.03.2026")}})); }();
        } else if (kind == QLatin1String("locked")) {
            // A label that needs a password to be opened.
            [&] { QVERIFY(write_encrypted_pdf(staged(QStringLiteral("good")), path, QStringLiteral("Kullanici-1"))); }();
        } else if (kind == QLatin1String("three")) {
            [&] { QVERIFY(writeLabelPdf(path, labelPages(3, QStringLiteral("AYŞE TEST"), kind))); }();
        } else {
            [&] { QVERIFY(writeLabelPdf(path, {labelLines(QStringLiteral("AYŞE TEST"), QStringLiteral("70519001"), kind)})); }();
        }
        return path;
    }

    void open_service(bool auto_print = false, bool standalone_mode = false, bool failing_printer = false) {
        config_ = std::make_shared<ConfigManager>();
        config_->set("izlenen_klasor", watch_.toStdString(), false);
        config_->set("http_sunucu_aktif", false, false);
        config_->set("otomatik_yazdir", auto_print, false);
        config_->set("tekli_calisma_modu_aktif", standalone_mode, false);
        config_->set("standalone_izlenen_klasor", source_.toStdString(), false);
        config_->set("yazici_adi", failing_printer ? "Olmayan Yazıcı" : "Sanal PDF Yazıcı (Test)", false);
        config_->set("yazici_teknolojisi", failing_printer ? "zpl" : "normal", false);
        config_->set("yazdirma_sayfalari_modu", "first", false);
        for (const char* key : {"istatistik_yazdirilan_is", "istatistik_yazdirilan_etiket", "istatistik_silinen_dosya",
                                "istatistik_hatali_baski"})
            config_->set(key, 0, false);
        config_->save_config();
        parser_ = std::make_shared<PDFParser>();
        parser_->set_retry_delay_ms(10);
        printer_ = std::make_shared<LabelPrinter>(config_.get());
        standalone_ = std::make_unique<StandaloneManager>(parser_.get(), config_.get());
        standalone_->set_ready_timings(2000, 1000, 20);
        service_ = std::make_unique<IntakeService>(config_, printer_, parser_, standalone_.get(), clock_.get());
        service_->print_queue()->set_worker_wait_ms(10);
    }

    // A port nobody listens on right now.
    static bool answers_on(int port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(2000);
    }
    // What the settings dialog's save leaves behind, then the window's restart.
    void apply_server_settings(bool on, int port) {
        config_->set("http_sunucu_aktif", on, false);
        config_->set("http_sunucu_port", port, false);
        config_->save_config();
        service_->start_http_server();
    }

    // Waits until every admission, rename and deletion so far has been applied.
    bool settled() { return QTest::qWaitFor([&] { return service_->pending_steps() == 0; }, 20000); }
    // The folder event of a new file, its 300 ms delay run on the test clock.
    void created(const QString& name, const QString& kind, const QString& folder = QString()) {
        const QString path = QDir(folder.isEmpty() ? watch_ : folder).filePath(name);
        QVERIFY(copy_file(staged(kind), path));
        service_->handle_new_file(path);
        clock_->advance_ms(300);
        QVERIFY(settled());
    }
    void printed(const QString& name, const QString& mode = QString()) {
        QSignalSpy done(service_.get(), &IntakeService::job_done);
        QCOMPARE(service_->process_and_print(QDir(watch_).filePath(name), true, mode),
                 IntakeService::PrintRequest::Queued);
        QVERIFY(done.wait(20000));
        QTRY_VERIFY(!service_->print_queue()->is_running());
        QVERIFY(settled());
    }

    // One step of a sequence: "create NAME KIND", "delete NAME", "rename OLD NEW", "print NAME", "printall NAME".
    void run(const QString& step) {
        const QStringList w = step.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("create")) {
            created(w[1], w[2]);
        } else if (w[0] == QLatin1String("delete")) {
            QFile::remove(QDir(watch_).filePath(w[1]));
            service_->handle_deleted_file(QDir(watch_).filePath(w[1]));
            QVERIFY(settled());
        } else if (w[0] == QLatin1String("rename")) {
            QVERIFY(QFile::rename(QDir(watch_).filePath(w[1]), QDir(watch_).filePath(w[2])));
            service_->handle_file_moved(QDir(watch_).filePath(w[1]), QDir(watch_).filePath(w[2]));
            QVERIFY(settled());
            clock_->advance_ms(300);  // a rename of an unlisted file is a new file
            QVERIFY(settled());
        } else if (w[0] == QLatin1String("print")) {
            printed(w[1]);
        } else if (w[0] == QLatin1String("printall")) {
            printed(w[1], QStringLiteral("all"));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private slots:
    void initTestCase() {
        // No spooler answers: a named printer can neither be found nor replaced.
        qputenv("CUPS_SERVER", env_.path(QStringLiteral("no-cupsd.sock")).toUtf8());
        qRegisterMetaType<IntakeFile>();
    }

    void init() {
        ++round_;
        watch_ = env_.path(QStringLiteral("watch%1").arg(round_));
        staging_ = env_.path(QStringLiteral("staging%1").arg(round_));
        source_ = env_.path(QStringLiteral("source%1").arg(round_));
        for (const QString& dir : {watch_, staging_, source_}) QDir().mkpath(dir);
        QFile::remove(IgnoredFiles::file_path(env_.dataDir()));
        pdf_reader_refusals::clear();
        ConfigManager().clear_processed_files();
        clock_ = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 25), QTime(9, 0)));
    }

    void cleanup() {
        // Reads still under way (a hanging stand-in reader) are given up.
        if (service_) service_->stop_pdf_reads();
        service_.reset();
        standalone_.reset();
    }

    // ---- fair reading, through the stand-in reader ----------------------------

    static std::shared_ptr<PdfReaderClient> fake_readers(int pool_size, const QString& program = QString()) {
        PdfReaderClient::Options options;
        options.program = program.isEmpty() ? QStringLiteral(FAKE_PDF_READER_PATH) : program;
        options.pool_size = pool_size;
        options.deadline_ms = 120000;
        options.memory_bytes = 0;
        return std::make_shared<PdfReaderClient>(options);
    }
    int opened(const QString& name) {
        return int(read_text(QDir(watch_).filePath(QStringLiteral("opened.log"))).split('\n').filter(name).size());
    }
    void event_for(const QString& path) {
        service_->handle_new_file(path);
        clock_->advance_ms(300);
    }

    // Files that hold a reader past the quick lane's time go to a slow lane of
    // their own: a good label that comes after them is admitted while they are
    // still being read there.
    void good_file_is_admitted_while_slow_files_hold_the_slow_lane() {
        open_service();
        parser_->set_reader_client(fake_readers(2));
        parser_->set_slow_reader_client(fake_readers(1));
        parser_->set_quick_read_ms(300);
        const int hostile = 6;
        for (int i = 0; i < hostile; ++i) {
            const QString path = QDir(watch_).filePath(QStringLiteral("hang%1.pdf").arg(i));
            QVERIFY(write_all(path, "%PDF-1.4 never answered"));
            event_for(path);
        }
        // Both quick readers are stuck on hostile files before the good one comes.
        QTRY_VERIFY_WITH_TIMEOUT(opened(QStringLiteral("hang")) >= 2, 20000);
        const QString good = QDir(watch_).filePath(QStringLiteral("iyi.pdf"));
        QVERIFY(copy_file(staged(QStringLiteral("good")), good));
        event_for(good);
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("iyi.pdf")) != nullptr, 15000);
        QCOMPARE(service_->file(QStringLiteral("iyi.pdf"))->state, FileState::New);
        // The hostile files are still being read (or waiting) in the slow lane, unlisted.
        QVERIFY(service_->admission_reader()->slow_lane_files() >= 1);
        for (int i = 0; i < hostile; ++i) QVERIFY(!service_->file(QStringLiteral("hang%1.pdf").arg(i)));
    }

    // A good label is read once: its admission's read is what its print uses.
    void a_printed_label_is_read_once() {
        open_service(true);
        parser_->set_reader_client(fake_readers(2));
        const QString good = QDir(watch_).filePath(QStringLiteral("bir.pdf"));
        QVERIFY(copy_file(staged(QStringLiteral("good")), good));
        QSignalSpy done(service_.get(), &IntakeService::job_done);
        event_for(good);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().at(1).toBool(), true);
        QCOMPARE(opened(QStringLiteral("bir.pdf")), 1);
        // A file changed after its admission is read again for its print.
        QVERIFY(settled());
        QTRY_VERIFY(!service_->print_queue()->is_running());
        QFile more(good);
        QVERIFY(more.open(QIODevice::Append));
        more.write("\n% saved again\n");
        more.close();
        done.clear();
        QCOMPARE(service_->process_and_print(good, true), IntakeService::PrintRequest::Queued);
        QVERIFY(done.wait(20000));
        QCOMPARE(opened(QStringLiteral("bir.pdf")), 2);
    }

    // A reader that cannot be started keeps the file waiting, unrefused; once
    // the reader can be started, the file is read and listed.
    void a_file_waits_for_a_reader_that_cannot_start() {
        open_service();
        const QString program = QDir(staging_).filePath(QStringLiteral("okuyucu"));
        parser_->set_reader_client(fake_readers(2, program));
        const QString good = QDir(watch_).filePath(QStringLiteral("bekleyen.pdf"));
        QVERIFY(copy_file(staged(QStringLiteral("good")), good));
        event_for(good);
        QTRY_COMPARE_WITH_TIMEOUT(service_->admission_reader()->files_waiting_for_a_reader(), 1, 20000);
        QVERIFY(!service_->file(QStringLiteral("bekleyen.pdf")));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_PDF_READER_PATH), program));
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("bekleyen.pdf")) != nullptr,
                                 AdmissionReader::NO_READER_RETRY_MS + 15000);
        QCOMPARE(service_->file(QStringLiteral("bekleyen.pdf"))->state, FileState::New);
        QVERIFY(pdf_reader_refusals::list().empty());
    }

    // "Yeniden dene": a file refused because it stopped the reader is read
    // again, its refusal forgotten.
    void a_reader_refusal_can_be_retried() {
        open_service();
        parser_->set_reader_client(fake_readers(2));
        parser_->set_retry_delay_ms(0);
        // The stand-in crashes on files named "crash": the name stays, the content is a label.
        const QString path = QDir(watch_).filePath(QStringLiteral("crash.pdf"));
        QVERIFY(copy_file(staged(QStringLiteral("good")), path));
        event_for(path);
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("crash.pdf")) != nullptr, 20000);
        IntakeFile refused = *service_->file(QStringLiteral("crash.pdf"));
        QCOMPARE(refused.state, FileState::Refused);
        QVERIFY(offers_reader_retry(refused));
        QCOMPARE(pdf_reader_refusals::list().size(), size_t(1));
        // The same content under the name of a good file: a reader that works now.
        parser_->set_reader_client(PdfReaderClient::shared());
        QVERIFY(service_->retry_reader_refusal(path));
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("crash.pdf")) != nullptr &&
                                     service_->file(QStringLiteral("crash.pdf"))->state == FileState::New,
                                 20000);
        QVERIFY(pdf_reader_refusals::list().empty());
        QVERIFY(!service_->ignored_files().contains(QStringLiteral("crash.pdf")));
        QVERIFY(!service_->retry_reader_refusal(path));  // nothing to retry any more
    }

    void sequences_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("failing_printer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("printable");
        QTest::addColumn<bool>("in_history");
        QTest::addColumn<QVector<int>>("counters");  // jobs, labels, deleted, failed
        QTest::addColumn<int>("files");

        const auto S = [](FileState s) { return int(s); };
        QTest::newRow("created") << QStringList{"create a.pdf good"} << false << "a.pdf" << S(FileState::New) << "Yeni"
                                 << true << false << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("refused") << QStringList{"create r.pdf refused"} << false << "r.pdf" << S(FileState::Refused)
                                 << "Uygun olmayan PDF (30+ sayfa)" << false << false << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("password protected")
            << QStringList{"create p.pdf locked"} << false << "p.pdf" << S(FileState::Refused)
            << "Uygun olmayan PDF (Okuma hatası: PDF parola ile korunuyor)" << false << false
            << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("formatless") << QStringList{"create f.pdf formatless"} << false << "f.pdf"
                                    << S(FileState::WrongFormat) << "Uygun formatta değil" << false << false
                                    << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("created, deleted") << QStringList{"create a.pdf good", "delete a.pdf"} << false << "a.pdf"
                                          << S(FileState::Missing) << "Klasörde Yok" << false << false
                                          << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("created, deleted, created again")
            << QStringList{"create a.pdf good", "delete a.pdf", "create a.pdf good"} << false << "a.pdf"
            << S(FileState::Missing) << "Klasörde Yok" << false << false << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("printed") << QStringList{"create a.pdf good", "print a.pdf"} << false << "a.pdf"
                                 << S(FileState::Printed) << "Yazdırıldı" << true << true << QVector<int>{1, 1, 0, 0} << 1;
        QTest::newRow("printed all pages") << QStringList{"create t.pdf three", "printall t.pdf"} << false << "t.pdf"
                                           << S(FileState::Printed) << "Yazdırıldı" << true << true
                                           << QVector<int>{1, 3, 0, 0} << 1;
        QTest::newRow("printed, deleted") << QStringList{"create a.pdf good", "print a.pdf", "delete a.pdf"} << false
                                          << "a.pdf" << S(FileState::PrintedDeleted) << "Yazdırıldı (Silindi)" << false
                                          << true << QVector<int>{1, 1, 0, 0} << 1;
        QTest::newRow("printed, renamed") << QStringList{"create a.pdf good", "print a.pdf", "rename a.pdf b.pdf"}
                                          << false << "b.pdf" << S(FileState::RenamedNew) << "Yeni" << true << false
                                          << QVector<int>{1, 1, 0, 0} << 1;
        QTest::newRow("refused, renamed") << QStringList{"create r.pdf refused", "rename r.pdf s.pdf"} << false
                                          << "s.pdf" << S(FileState::RenamedRefused) << "Uygun olmayan PDF (30+ sayfa)"
                                          << false << false << QVector<int>{0, 0, 0, 0} << 1;
        QTest::newRow("rename of an unlisted file") << QStringList{"create a.pdf good", "rename a.pdf x.pdf", "rename x.pdf y.pdf"}
                                                    << false << "y.pdf" << S(FileState::RenamedNew) << "Yeni" << true
                                                    << false << QVector<int>{0, 0, 0, 0} << 1;
        // The spooler cannot be reached: the label is not diverted to the
        // virtual printer, and the row says why it failed.
        QTest::newRow("failed job, printer list unreadable")
            << QStringList{"create a.pdf good", "print a.pdf"} << true << "a.pdf" << S(FileState::JobReport)
            << "Yazdırma Başarısız (Yazıcı listesi alınamadı)" << true << false << QVector<int>{0, 0, 0, 1} << 1;
    }
    void sequences() {
        QFETCH(QStringList, steps);
        QFETCH(bool, failing_printer);
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(QString, status);
        QFETCH(bool, printable);
        QFETCH(bool, in_history);
        QFETCH(QVector<int>, counters);
        QFETCH(int, files);
        open_service(false, false, failing_printer);
        service_->load_initial_files();
        QVERIFY(settled());
        for (const QString& step : std::as_const(steps)) {
            run(step);
            if (QTest::currentTestFailed()) return;
        }
        const IntakeFile* file = service_->file(name);
        QVERIFY(file);
        QCOMPARE(int(file->state), state);
        QCOMPARE(status_text(*file), status);
        QCOMPARE(file->printable, printable);
        QCOMPARE(config_->is_processed(name), in_history);
        const IntakeCounters& c = service_->counters();
        QCOMPARE((QVector<int>{int(c.jobs_printed), int(c.labels_printed), int(c.files_deleted), int(c.failed_prints)}),
                 counters);
        QCOMPARE(service_->file_count(), files);
        // The counters reached the configuration file.
        QCOMPARE(ConfigManager().get_int("istatistik_hatali_baski", -1), counters[3]);
    }

    // The watched folder deleted and made again, at once or after a while: the
    // loss and the return are logged, and the files that are in it when it
    // comes back are admitted, as are those dropped afterwards.
    void deleted_watched_folder_comes_back_data() {
        QTest::addColumn<bool>("later");
        QTest::newRow("made again at once") << false;
        QTest::newRow("made again later") << true;
    }
    void deleted_watched_folder_comes_back() {
        QFETCH(bool, later);
        open_service();
        service_->load_initial_files();
        QVERIFY(settled());
        service_->start_watcher();
        QVERIFY(QDir(watch_).removeRecursively());
        const QString lost = QStringLiteral("İzlenen klasör kayboldu (silindi ya da taşındı): ") + watch_;
        if (later) QTRY_VERIFY_WITH_TIMEOUT(read_log().contains(lost), 10000);
        // Put back whole, with a file in it (as a sync tool or an undo does).
        const QString rebuilt = env_.path(QStringLiteral("rebuilt%1").arg(round_));
        QVERIFY(QDir().mkpath(rebuilt));
        QVERIFY(copy_file(staged(QStringLiteral("good")), rebuilt + "/once.pdf"));
        QVERIFY(QDir().rename(rebuilt, watch_));
        QTRY_VERIFY_WITH_TIMEOUT(read_log().contains(QStringLiteral("İzlenen klasör yeniden bulundu: ") + watch_), 10000);
        QVERIFY(read_log().contains(lost));
        QVERIFY(copy_file(staged(QStringLiteral("good")), watch_ + "/sonra.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT((clock_->advance_ms(300), service_->file(QStringLiteral("once.pdf")) &&
                                                               service_->file(QStringLiteral("sonra.pdf"))),
                                 15000);
        QCOMPARE(service_->file(QStringLiteral("once.pdf"))->state, FileState::New);
        QCOMPARE(service_->file(QStringLiteral("sonra.pdf"))->state, FileState::New);
    }

    void refused_name_is_ignored_from_then_on() {
        open_service();
        created(QStringLiteral("r.pdf"), QStringLiteral("refused"));
        QVERIFY(service_->ignored_files().contains(QStringLiteral("r.pdf")));
        // The name is dropped at the event: no delay is even scheduled.
        QFile::remove(watch_ + "/r.pdf");
        QVERIFY(copy_file(staged(QStringLiteral("good")), watch_ + "/r.pdf"));
        service_->delete_file(watch_ + "/r.pdf");
        QCOMPARE(service_->file_count(), 0);
        const int timers = clock_->pending_timers();
        service_->handle_new_file(watch_ + "/r.pdf");
        QCOMPARE(clock_->pending_timers(), timers);
    }

    void two_events_within_the_delay_admit_once() {
        open_service();
        QVERIFY(copy_file(staged(QStringLiteral("good")), watch_ + "/c.pdf"));
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        service_->handle_new_file(watch_ + "/c.pdf");
        clock_->advance_ms(299);
        QCOMPARE(service_->pending_steps(), 0);  // still inside the delay
        service_->handle_new_file(watch_ + "//./c.pdf");
        clock_->advance_ms(1);
        QVERIFY(service_->is_in_processing(watch_ + "/c.pdf"));
        clock_->advance_ms(300);  // the second event's delay: the path is in processing
        QVERIFY(settled());
        QCOMPARE(added.count(), 1);
        // Held for 1000 ms after the admission ended, then taken up again.
        clock_->advance_ms(999);
        QVERIFY(service_->is_in_processing(watch_ + "/c.pdf"));
        clock_->advance_ms(1);
        QVERIFY(!service_->is_in_processing(watch_ + "/c.pdf"));
    }

    void automatic_printing_only_for_new_files_arriving_later() {
        QVERIFY(copy_file(staged(QStringLiteral("good")), watch_ + "/baslangic.pdf"));
        open_service(true);
        QSignalSpy done(service_.get(), &IntakeService::job_done);
        QSignalSpy loaded(service_.get(), &IntakeService::initial_load_finished);
        service_->load_initial_files();
        QVERIFY(loaded.wait(20000));
        QCOMPARE(service_->file(QStringLiteral("baslangic.pdf"))->state, FileState::New);
        QCOMPARE(service_->print_queue()->is_running(), false);

        created(QStringLiteral("sonra.pdf"), QStringLiteral("other"));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("sonra.pdf"));
        QCOMPARE(service_->file(QStringLiteral("sonra.pdf"))->state, FileState::Printed);
        QCOMPARE(service_->file(QStringLiteral("baslangic.pdf"))->state, FileState::New);
        // The history entry carries the time of the test clock.
        const auto meta = config_->get_processed_metadata(QStringLiteral("sonra.pdf"));
        QVERIFY(meta);
        QVERIFY(QString::fromStdString((*meta)["timestamp"].get<std::string>()).startsWith(QStringLiteral("2026-03-25T09:00")));
    }

    void results_apply_as_each_read_ends() {
        // A broken file (read with retries) ahead of a good one: the good one's
        // result does not wait for it, so the good row comes first.
        open_service();
        QFile broken(watch_ + "/bozuk.pdf");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("%PDF-1.4\nthis is not a pdf body\n");
        broken.close();
        QVERIFY(copy_file(staged(QStringLiteral("good")), watch_ + "/iyi.pdf"));
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        service_->handle_new_file(watch_ + "/bozuk.pdf");
        service_->handle_new_file(watch_ + "/iyi.pdf");
        clock_->advance_ms(300);
        QVERIFY(settled());
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(0).at(0).value<IntakeFile>().name, QStringLiteral("iyi.pdf"));
        QCOMPARE(added.at(1).at(0).value<IntakeFile>().name, QStringLiteral("bozuk.pdf"));
        QCOMPARE(added.at(1).at(0).value<IntakeFile>().state, FileState::Refused);
    }

    void print_requests_that_cannot_be_queued() {
        open_service();
        created(QStringLiteral("f.pdf"), QStringLiteral("formatless"));
        QCOMPARE(service_->process_and_print(watch_ + "/f.pdf"), IntakeService::PrintRequest::WrongFormat);
        created(QStringLiteral("a.pdf"), QStringLiteral("good"));
        QVERIFY(QFile::remove(watch_ + "/a.pdf"));
        QCOMPARE(service_->process_and_print(watch_ + "/a.pdf"), IntakeService::PrintRequest::FileMissing);
        QCOMPARE(service_->file(QStringLiteral("a.pdf"))->state, FileState::FileMissing);
        QCOMPARE(service_->process_and_print(watch_ + "/yok.pdf"), IntakeService::PrintRequest::NoFile);
    }

    void sil_of_a_gone_file_still_counts() {
        open_service();
        created(QStringLiteral("a.pdf"), QStringLiteral("good"));
        QVERIFY(QFile::remove(watch_ + "/a.pdf"));
        QSignalSpy removed(service_.get(), &IntakeService::file_removed);
        QVERIFY(service_->delete_file(watch_ + "/a.pdf"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(service_->counters().files_deleted, 1);
        QCOMPARE(ConfigManager().get_int("istatistik_silinen_dosya", -1), 1);
    }

    void standalone_copy_and_refusal() {
        open_service(false, true);
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        QVERIFY(copy_file(staged(QStringLiteral("good")), source_ + "/kaynak.pdf"));
        service_->handle_new_file(source_ + "/kaynak.pdf");
        clock_->advance_ms(300);
        QCOMPARE(service_->standalone_job_count(), 1);
        QVERIFY(service_->is_in_processing(source_ + "/kaynak.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(service_->standalone_job_count(), 0, 20000);
        QVERIFY(!service_->is_in_processing(source_ + "/kaynak.pdf"));
        const QStringList copies = QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies.first().startsWith(QStringLiteral("AY")));  // named after the patient
        QVERIFY(QFile::exists(source_ + "/kaynak.pdf"));           // the source stays
        QCOMPARE(added.count(), 0);  // the copy arrives through the watched folder's own event

        QVERIFY(copy_file(staged(QStringLiteral("refused")), source_ + "/ret.pdf"));
        service_->handle_new_file(source_ + "/ret.pdf");
        clock_->advance_ms(300);
        QTRY_COMPARE_WITH_TIMEOUT(service_->standalone_job_count(), 0, 20000);
        QVERIFY(service_->ignored_files().contains(QStringLiteral("ret.pdf")));
        QCOMPARE(QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);

        // A password-protected source is refused the same way, without a copy.
        QVERIFY(copy_file(staged(QStringLiteral("locked")), source_ + "/parola.pdf"));
        service_->handle_new_file(source_ + "/parola.pdf");
        clock_->advance_ms(300);
        QTRY_COMPARE_WITH_TIMEOUT(service_->standalone_job_count(), 0, 20000);
        QVERIFY(service_->ignored_files().contains(QStringLiteral("parola.pdf")));
        QCOMPARE(QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);
    }

    // A file belongs to the folder holding it, judged on whole path components.
    void folder_membership_by_whole_components_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("file in the folder") << "/d/tekli/a.pdf" << "/d/tekli" << true;
        QTest::newRow("folder with a trailing separator") << "/d/tekli/a.pdf" << "/d/tekli/" << true;
        QTest::newRow("dot and doubled separators") << "/d/x/..//tekli/./a.pdf" << "/d/tekli" << true;
        QTest::newRow("folder name continues") << "/d/tekli_out/a.pdf" << "/d/tekli" << false;
        QTest::newRow("folder name is a suffix") << "/d/eski_tekli/a.pdf" << "/d/tekli" << false;
        QTest::newRow("folder inside another") << "/d/tekli/etiket/a.pdf" << "/d/tekli" << false;
        QTest::newRow("folder text elsewhere in the path") << "/d/tekli/../x/d/tekli2/a.pdf" << "/d/tekli" << false;
        QTest::newRow("the folder itself") << "/d/tekli" << "/d/tekli" << false;
        QTest::newRow("no folder") << "/d/tekli/a.pdf" << "" << false;
        QTest::newRow("letter case kept") << "/d/Tekli/a.pdf" << "/d/tekli" << false;
    }
    void folder_membership_by_whole_components() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QCOMPARE(folder_path::directly_in(path, folder), inside);
    }

    // A watched folder whose path begins with the standalone source folder's
    // path is the watched folder: its files are admitted, not copied again as
    // standalone sources.
    void watched_folder_named_like_the_source_is_not_the_source() {
        watch_ = source_ + QStringLiteral("_etiketler");
        QVERIFY(QDir().mkpath(watch_));
        open_service(false, true);
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        created(QStringLiteral("izlenen.pdf"), QStringLiteral("good"));
        QCOMPARE(service_->standalone_job_count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 20000);
        QCOMPARE(added.at(0).at(0).value<IntakeFile>().name, QStringLiteral("izlenen.pdf"));
        QCOMPARE(QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files),
                 QStringList{QStringLiteral("izlenen.pdf")});  // no patient-named copy beside it
    }

    // A file name forged to hold a log record of its own (a line feed, a fake
    // date and level, a terminal escape) is logged inside its own record.
    void forged_file_name_stays_in_its_log_record() {
        open_service();
        const QString name = QString("r\n2026-03-25 09:00:00 [INFO] Orvella: sahte kayit\x1b[2J.pdf");
        // A file the reader cannot open: its refusal is logged with its path.
        const QString path = QDir(watch_).filePath(name);
        QVERIFY(copy_file(TestEnvironment::testDataPath(QStringLiteral("pdf/not_a_pdf.pdf")), path));
        service_->handle_new_file(path);
        clock_->advance_ms(300);
        QVERIFY(settled());
        const QByteArray log = read_all(get_logger().log_file());
        QVERIFY(!log.contains('\x1b'));
        static const QRegularExpression record(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[[A-Z]+\\] "));
        int forged_records = 0;
        for (const QByteArray& line : log.split('\n')) {
            if (!line.contains("sahte kayit")) continue;
            ++forged_records;
            QVERIFY2(record.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            QVERIFY2(line.contains("r\\n2026-03-25 09:00:00 [INFO] Orvella: sahte kayit\\x1b[2J.pdf"), line.constData());
        }
        QVERIFY(forged_records >= 1);
    }

    void new_day_resets_counters() {
        open_service();
        created(QStringLiteral("a.pdf"), QStringLiteral("good"));
        service_->mark_printed(QStringLiteral("a.pdf"), QStringLiteral("1. Sayfa"), QString(), false, 2);
        QCOMPARE(time_text(service_->file(QStringLiteral("a.pdf"))->print_time), QStringLiteral("25.03.2026 09:00:00"));
        service_.reset();
        // Same day: the counters come back.
        service_ = std::make_unique<IntakeService>(config_, printer_, parser_, standalone_.get(), clock_.get());
        QCOMPARE(service_->counters().labels_printed, 2);
        service_.reset();
        clock_->advance_secs(24 * 3600);
        service_ = std::make_unique<IntakeService>(config_, printer_, parser_, standalone_.get(), clock_.get());
        QCOMPARE(service_->counters().labels_printed, 0);
        QCOMPARE(ConfigManager().get_text("istatistik_son_gun_tarihi"), QStringLiteral("2026-03-26"));
    }

    void server_follows_saved_settings() {
        open_service();
        const int first = free_port();
        const int second = free_port();
        QVERIFY(first > 0 && second > 0 && first != second);

        apply_server_settings(true, first);
        QVERIFY(service_->http_server() && service_->http_server()->is_running());
        QVERIFY(answers_on(first));

        apply_server_settings(true, second);  // restarts on the new port
        QVERIFY(service_->http_server() && service_->http_server()->port() == second);
        QVERIFY(answers_on(second));
        QVERIFY(!answers_on(first));

        apply_server_settings(false, second);  // turned off: nothing listens
        QVERIFY(!service_->http_server());
        QVERIFY(service_->http_failure_reason().isEmpty());
        QVERIFY(!answers_on(second));
    }

    void quick_save_rounds_leave_one_server() {
        open_service();
        const int port = free_port();
        QVERIFY(port > 0);
        for (int round = 0; round < 20; ++round) apply_server_settings(true, port);
        QVERIFY(service_->http_server() && service_->http_server()->is_running());
        QVERIFY(service_->http_failure_reason().isEmpty());
        QVERIFY(answers_on(port));
        // Exactly one listener: the port cannot be taken by anyone else.
        QTcpServer other;
        QVERIFY(!other.listen(QHostAddress::AnyIPv4, quint16(port)));
    }

    void taken_port_is_reported_not_hidden() {
        open_service();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
        apply_server_settings(true, squatter.serverPort());
        QVERIFY(!service_->http_server());
        QVERIFY2(service_->http_failure_reason().contains(QString::number(squatter.serverPort())),
                 qPrintable(service_->http_failure_reason()));
        squatter.close();
        apply_server_settings(true, squatter.serverPort());  // free again: the next apply listens
        QVERIFY(service_->http_server() && service_->http_server()->is_running());
        QVERIFY(service_->http_failure_reason().isEmpty());
    }

    // A file that is slow to read holds up no other: a good file dropped after
    // it is listed first. The slow one is refused once its reader is stopped at
    // the deadline, and the next start lists it refused without reading it.
    void slowFileHoldsUpNoOther() {
        PdfReaderClient::Options options;
        options.program = QStringLiteral(FAKE_PDF_READER_PATH);  // "hang" in a name: never answers
        options.deadline_ms = 8000;
        auto readers = std::make_shared<PdfReaderClient>(options);
        open_service();
        parser_->set_reader_client(readers);
        const QString slow = QDir(watch_).filePath(QStringLiteral("yavas_hang.pdf"));
        const QString good = QDir(watch_).filePath(QStringLiteral("iyi.pdf"));
        QVERIFY(write_all(slow, "%PDF-1.4 slow"));
        QVERIFY(copy_file(staged(QStringLiteral("good")), good));
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        service_->handle_new_file(slow);
        service_->handle_new_file(good);
        clock_->advance_ms(300);
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("iyi.pdf")), 6000);
        QVERIFY(!service_->file(QStringLiteral("yavas_hang.pdf")));
        QCOMPARE(service_->file(QStringLiteral("iyi.pdf"))->state, FileState::New);
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("yavas_hang.pdf")), 30000);
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.first().first().value<IntakeFile>().name, QStringLiteral("iyi.pdf"));
        const IntakeFile* refused = service_->file(QStringLiteral("yavas_hang.pdf"));
        QCOMPARE(refused->state, FileState::Refused);
        QCOMPARE(refused->reason, QStringLiteral("Okuma hatası: PDF okunurken okuyucu durdu"));
        QVERIFY(read_log().contains(QStringLiteral("PDF refused %1: the PDF reader stopped: time limit of 8000 ms reached").arg(slow)));
        QVERIFY(settled());

        // The next start: listed as refused, not read again.
        service_.reset();
        open_service();
        parser_->set_reader_client(readers);
        service_->load_initial_files();
        QTRY_VERIFY_WITH_TIMEOUT(service_->file(QStringLiteral("yavas_hang.pdf")), 10000);
        QVERIFY(settled());
        QCOMPARE(service_->file(QStringLiteral("yavas_hang.pdf"))->state, FileState::Refused);
        QCOMPARE(service_->file(QStringLiteral("yavas_hang.pdf"))->reason,
                 QStringLiteral("Okuma hatası: PDF okunurken okuyucu durdu"));
        QCOMPARE(service_->file(QStringLiteral("iyi.pdf"))->state, FileState::New);
        // Read twice, both at its arrival: in the quick lane, then in the slow lane; never at the next start.
        const QStringList opened = read_text(QDir(watch_).filePath(QStringLiteral("opened.log"))).split('\n');
        QCOMPARE(opened.filter(QStringLiteral("yavas_hang.pdf")).size(), 2);
    }

    // The system dropped folder events (its queue overflowed while the
    // watcher's thread was held): the folder is listed again, so a label
    // whose event was lost is admitted and one that left is marked so.
    void lostFolderEventsListTheFolderAgain() {
        QFile max_events(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        QVERIFY(max_events.open(QIODevice::ReadOnly));
        const int queue = QString::fromLatin1(max_events.readAll()).trimmed().toInt();
        if (queue <= 0 || queue > 200000) QSKIP("the event queue of this system is too large to fill in a test");
        open_service();
        service_->start_watcher();
        created(QStringLiteral("gidecek.pdf"), QStringLiteral("good"));
        QSemaphore release;
        std::atomic<bool> held{false};
        // On the notifier's thread: it reads no event while this runs.
        connect(
            service_->watcher()->handler(), &PDFHandler::new_file_detected, service_->watcher()->handler(),
            [&](const QString& path) {
                if (path.endsWith(QLatin1String("tutucu.pdf")) && !held.exchange(true)) release.acquire();
            },
            Qt::DirectConnection);
        auto unblock = qScopeGuard([&] { release.release(); });
        QVERIFY(copy_file(staged(QStringLiteral("good")), QDir(watch_).filePath(QStringLiteral("tutucu.pdf"))));
        QTRY_VERIFY(held.load());
        for (int i = 0; i < queue + 10; ++i) {
            const QByteArray path = QFile::encodeName(QDir(watch_).filePath(QStringLiteral("bos_%1.tmp").arg(i)));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // Both events are past the overflow: only a new listing finds them.
        QVERIFY(QFile::remove(QDir(watch_).filePath(QStringLiteral("gidecek.pdf"))));
        QVERIFY(copy_file(staged(QStringLiteral("good")), QDir(watch_).filePath(QStringLiteral("gec.pdf"))));
        release.release();
        unblock.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(read_log().contains(QStringLiteral("İzlenen klasörün bildirimleri kaçırıldı (olay "
                                                                    "kuyruğu taştı): %1")
                                                         .arg(watch_)),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT((clock_->advance_ms(300), service_->file(QStringLiteral("gec.pdf")) != nullptr), 20000);
        QVERIFY(settled());
        QCOMPARE(service_->file(QStringLiteral("gec.pdf"))->state, FileState::New);
        QCOMPARE(service_->file(QStringLiteral("gidecek.pdf"))->state, FileState::Missing);
    }

    // Only regular files are read: a named pipe (a read would wait for a
    // writer for ever), a link to a device or a sparse file far over the
    // upload cap (a core busy for minutes) is listed refused, with its
    // reason, and never opened for reading. A link to an ordinary label is read.
    void specialFilesAreRefusedWithTheirReason_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");  // empty: admitted as an ordinary label
        QTest::newRow("named pipe") << "pipe" << "Normal dosya değil: adlandırılmış kanal (FIFO)";
        QTest::newRow("link to /dev/zero") << "zero" << "Normal dosya değil: aygıt dosyası";
        QTest::newRow("64 GiB sparse file") << "sparse" << "Dosya çok büyük: 65536 MiB, en fazla 50 MiB";
        QTest::newRow("link to a label") << "label_link" << "";
        QTest::newRow("ordinary label") << "label" << "";
    }
    void specialFilesAreRefusedWithTheirReason() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        open_service();
        const QString name = kind + QStringLiteral(".pdf");
        const QString path = QDir(watch_).filePath(name);
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("sparse")) {
            QFile sparse(path);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(64LL << 30));
        } else if (kind == QLatin1String("label_link")) {
            QVERIFY(QFile::link(staged(QStringLiteral("good")), path));
        } else {
            QVERIFY(copy_file(staged(QStringLiteral("good")), path));
        }
        service_->handle_new_file(path);
        clock_->advance_ms(300);
        QVERIFY(settled());
        const IntakeFile* file = service_->file(name);
        QVERIFY(file);
        if (reason.isEmpty()) {
            QCOMPARE(file->state, FileState::New);
            QCOMPARE(file->barcode, QStringLiteral("70519001"));
            return;
        }
        QCOMPARE(file->state, FileState::Refused);
        QCOMPARE(status_text(*file), QStringLiteral("Uygun olmayan PDF (%1)").arg(reason));
        QVERIFY(service_->ignored_files().contains(name));
        // Renamed to another PDF name, it is still not read.
        const QString renamed = QDir(watch_).filePath(QStringLiteral("yeni_") + name);
        QVERIFY(::rename(native.constData(), QFile::encodeName(renamed).constData()) == 0);
        service_->handle_file_moved(path, renamed);
        QVERIFY(settled());
        QCOMPARE(service_->file(QStringLiteral("yeni_") + name)->state, FileState::RenamedRefused);
        QCOMPARE(service_->file(QStringLiteral("yeni_") + name)->reason, reason);
        service_.reset();  // the stop waits for no reader
    }

    // 300 sources arrive at once in standalone mode while the system gives
    // the program no more than two new threads: every source is taken, in a
    // few threads, none dropped. (A thread per source lost 49 of 300 under a
    // service's task limit.)
    void standaloneSourcesWaitForAThread() {
        PdfReaderClient::Options options;
        options.program = QStringLiteral(FAKE_PDF_READER_PATH);  // "kaynak…": its own name as the patient's
        open_service(false, true);
        parser_->set_reader_client(std::make_shared<PdfReaderClient>(options));
        WorkerPool* pool = service_->standalone_pool();
        QVERIFY(pool);
        std::atomic<bool> allowed{false};
        std::atomic<int> made{0};
        pool->set_thread_maker([&](std::function<void()> body) {
            if (!allowed || made >= 2) throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
            ++made;
            return std::thread(std::move(body));
        });
        constexpr int SOURCES = 300;
        for (int i = 0; i < SOURCES; ++i) {
            const QString path = QDir(source_).filePath(QStringLiteral("kaynak_%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(write_all(path, "%PDF-1.4 kaynak " + QByteArray::number(i)));
            service_->handle_new_file(path);
        }
        clock_->advance_ms(300);
        QCOMPARE(service_->standalone_job_count(), SOURCES);
        // No thread at all for now: every source waits, none is dropped.
        QCOMPARE(pool->waiting_tasks(), SOURCES);
        QVERIFY(read_log().contains(QStringLiteral("[Standalone] Yeni iş parçacığı açılamadı")));
        allowed = true;  // the pool tries again by itself
        QTRY_VERIFY_WITH_TIMEOUT(service_->standalone_job_count() == 0, 120000);
        const QStringList copies = QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(copies.size(), SOURCES);
        QCOMPARE(pool->peak_threads(), 2);
        for (int i = 0; i < SOURCES; ++i)
            QVERIFY(!service_->is_in_processing(QDir(source_).filePath(QStringLiteral("kaynak_%1.pdf").arg(i, 3, 10, QLatin1Char('0')))));
    }

    // The same without a limit: the pool makes no more threads than its bound.
    void standaloneThreadsStayBounded() {
        PdfReaderClient::Options options;
        options.program = QStringLiteral(FAKE_PDF_READER_PATH);
        open_service(false, true);
        parser_->set_reader_client(std::make_shared<PdfReaderClient>(options));
        constexpr int SOURCES = 300;
        for (int i = 0; i < SOURCES; ++i) {
            const QString path = QDir(source_).filePath(QStringLiteral("kaynak_s%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(write_all(path, "%PDF-1.4 kaynak s" + QByteArray::number(i)));
            service_->handle_new_file(path);
        }
        clock_->advance_ms(300);
        QTRY_VERIFY_WITH_TIMEOUT(service_->standalone_job_count() == 0, 120000);
        QCOMPARE(QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), SOURCES);
        QVERIFY(service_->standalone_pool()->peak_threads() >= 1);
        QVERIFY(service_->standalone_pool()->peak_threads() <= service_->standalone_pool()->max_threads());
        QVERIFY(service_->standalone_pool()->max_threads() <= 8);
    }

    // Last of all: the settings that stand in for a damaged config.json stay
    // with this data folder for the rest of the process.
    // A damaged config.json without a readable backup: the configured folder
    // is unknown, and the default one is neither listed nor watched.
    void damagedSettingsKeepTheIntakeOff() {
        QDir(env_.dataDir() + QStringLiteral("/backups")).removeRecursively();
        QVERIFY(write_all(env_.dataDir() + QStringLiteral("/config.json"), "{\"izlenen_klasor\": \"/srv/etik"));
        config_ = std::make_shared<ConfigManager>();
        const QString default_folder = config_->value(Settings::watched_folder);
        QVERIFY(QDir().mkpath(default_folder));
        QVERIFY(copy_file(staged(QStringLiteral("good")), QDir(default_folder).filePath(QStringLiteral("varsayilan.pdf"))));
        parser_ = std::make_shared<PDFParser>();
        printer_ = std::make_shared<LabelPrinter>(config_.get());
        standalone_ = std::make_unique<StandaloneManager>(parser_.get(), config_.get());
        service_ = std::make_unique<IntakeService>(config_, printer_, parser_, standalone_.get(), clock_.get());
        QSignalSpy loaded(service_.get(), &IntakeService::initial_load_finished);
        service_->load_initial_files();
        service_->start_watcher();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(service_->file_count(), 0);
        QVERIFY(!service_->watcher());
        service_->check_watched_folder();
        QVERIFY(!service_->watcher());
        QVERIFY2(service_->intake_failure_reason().startsWith(
                     QStringLiteral("Ayarlar dosyası (config.json) bozuk ve okunabilir yedeği yok")),
                 qPrintable(service_->intake_failure_reason()));
        QVERIFY(read_log().contains(QStringLiteral("[Intake] Dosya alımı başlatılmadı: Ayarlar dosyası (config.json) bozuk")));
        // The user has seen and saved the settings: the folder they name is watched.
        service_->confirm_settings();
        service_->start_watcher();
        QVERIFY(service_->watcher());
        QVERIFY(service_->intake_failure_reason().isEmpty());
    }

    // A file is reported as being read the moment its check starts: a file the
    // reader is slow on (a damaged one is retried for seconds) is listed at once.
    void reading_is_reported_before_the_check_ends() {
        PdfReaderClient::Options options;
        options.program = QStringLiteral(FAKE_PDF_READER_PATH);  // "hang" in a name: never answers
        options.deadline_ms = 3000;
        open_service();
        parser_->set_reader_client(std::make_shared<PdfReaderClient>(options));
        const QString slow = QDir(watch_).filePath(QStringLiteral("bozuk_hang.pdf"));
        QVERIFY(write_all(slow, "%PDF-1.4 slow"));
        QSignalSpy reading(service_.get(), &IntakeService::file_reading);
        QSignalSpy added(service_.get(), &IntakeService::file_added);
        service_->handle_new_file(slow);
        clock_->advance_ms(300);
        QCOMPARE(reading.count(), 1);
        const IntakeFile file = reading.first().first().value<IntakeFile>();
        QCOMPARE(file.name, QStringLiteral("bozuk_hang.pdf"));
        QCOMPARE(file.state, FileState::Reading);
        QCOMPARE(status_text(file), QStringLiteral("Okunuyor..."));
        QVERIFY(!file.printable);
        QVERIFY(file.file_time.isValid());
        QCOMPARE(added.count(), 0);
        QVERIFY(!service_->file(file.name));  // not in the list before its result
        QVERIFY(added.wait(30000));
        QCOMPARE(added.first().first().value<IntakeFile>().state, FileState::Refused);
        QVERIFY(settled());
        QCOMPARE(reading.count(), 1);
    }

    // The start line in the log names the scheme the server really speaks.
    void server_start_line_names_its_scheme_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("https") << true;
    }
    void server_start_line_names_its_scheme() {
        QFETCH(bool, tls);
        open_service();
        const int port = free_port();
        QVERIFY(port > 0);
        config_->set("http_sunucu_tls", tls, false);
        const qsizetype mark = read_log().size();
        apply_server_settings(true, port);
        QVERIFY(service_->http_server() && service_->http_server()->is_running());
        const QString log = read_log().mid(mark);
        const QString scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
        QVERIFY2(log.contains(QStringLiteral("[HTTP Server] Başlatıldı: %1://0.0.0.0:%2").arg(scheme).arg(port)),
                 qPrintable(log));
        if (tls) QVERIFY2(!log.contains(QStringLiteral("Başlatıldı: http://")), qPrintable(log));
        apply_server_settings(false, port);
    }
};

QTEST_MAIN(TestIntakeService)
#include "test_intake_service.moc"
