/*
 * Checks the application log by the bytes it leaves in a test data directory: record format,
 * rotation by size, day archives, pruning by age, the first-log date in config.json and the
 * escaping of control characters. Archiving, pruning and the reading of config.json happen while
 * the logger is set up, so a test writes its files first and then calls fresh_logger(). The logger
 * is shared by the whole process, which is why init() and cleanup() reset it around every test
 * function and data row. Results are read back from disk, not asked of the logger, apart from a
 * few getters such as retention_days().
 */
#include "test_env.h"
#include "test_files.h"
#include "utils/config.h"
#include "utils/json.h"
#include "utils/logger.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// QVERIFY2 returns from the function it stands in, so both helpers must be void. A failed write is
// recorded against the running test, but the caller still goes on to its next statement.
void write_bytes(const QString& path, const QByteArray& bytes) { QVERIFY2(write_all(path, bytes), qPrintable(path)); }

// Archiving, and pruning of names without a usable date, go by the modification time; this is how
// a test makes a file old. Call it after the last write to the file, since a write renews the
// time.
void set_mtime(const QString& path, const QDateTime& when) { QVERIFY2(set_modified(path, when), qPrintable(path)); }

// A file of exactly `size` bytes made of complete lines.
void write_sized(const QString& path, qint64 size) {
    QByteArray bytes(size, 'x');
    // Line feeds land on offsets 99, 199, 299 and so on, so a full line is 100 bytes with its line
    // feed.
    for (qint64 i = 99; i < size; i += 100) bytes[i] = '\n';
    write_bytes(path, bytes);
}

// Anchored at both ends, and the dot does not match a line feed, so a match on text without its
// final line feed means exactly one record.
const QRegularExpression kFileRecord(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\\] Orvella: .*$"));

}  // namespace

// Qt Test runs the private slots in the order they are declared; a slot whose name ends in _data
// supplies the rows for the slot of the same name without that ending. The tests share nothing but
// env_ and the process-wide logger, both renewed by init().
class TestLogger : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env_;

    // Built from env_ on each call, so the paths follow the environment of the current test;
    // neither may be called once cleanup() has dropped it.
    QString logs() const { return env_->dataDir() + "/logs"; }
    QString config_path() const { return env_->dataDir() + "/config.json"; }
    // A fresh logger over the current data directory, with the settings the
    // store hands it when a program opens it (set-up runs now).
    AppLogger& fresh_logger() {
        // The reset must come first: it makes a second call within one test count as a new program
        // start, which the tests of the first-log date rely on.
        AppLogger::reset_for_tests();
        ConfigManager::configure_log(env_->dataDir());
        return get_logger();
    }

private slots:
    // Qt Test calls this before each data row too, so one row's files cannot influence the next
    // row.
    void init() {
        AppLogger::reset_for_tests();
        env_ = std::make_unique<TestEnvironment>();
    }
    void cleanup() {
        // The logger is reset while its environment still exists, so it is not left set up on the
        // directory of an environment that has ended.
        AppLogger::reset_for_tests();
        env_.reset();
    }

    void formats() {
        // The 456 milliseconds must not show up: a file record's time stops at whole seconds. The
        // console form carries neither time nor channel name.
        const QDateTime when(QDate(2026, 1, 31), QTime(14, 3, 12, 456));
        QCOMPARE(AppLogger::format_file_record(AppLogger::Level::Info, "Uygulama başlatılıyor...", when),
                 QStringLiteral("2026-01-31 14:03:12 [INFO] Orvella: Uygulama başlatılıyor..."));
        QCOMPARE(AppLogger::format_console_record(AppLogger::Level::Warning, "[Queue] dolu"),
                 QStringLiteral("[WARNING] [Queue] dolu"));
        QCOMPARE(AppLogger::level_name(AppLogger::Level::Debug), QStringLiteral("DEBUG"));
        QCOMPARE(AppLogger::level_name(AppLogger::Level::Critical), QStringLiteral("CRITICAL"));
        QCOMPARE(AppLogger::channel_name(), QStringLiteral("Orvella"));
    }

    void every_level_reaches_the_file() {
        AppLogger& logger = fresh_logger();
        QCOMPARE(logger.log_file(), logs() + "/app.log");
        // The free functions must reach the same logger that fresh_logger() has just set up. Debug
        // is included because no level is filtered out of the file.
        log_debug("bir");
        log_info("iki ğüşiöç");
        log_warning("üç");
        log_error("dört");
        log_critical("beş");
        // Skipping empty parts drops the piece after the final line feed, so five records give
        // five lines.
        const QStringList lines = QString::fromUtf8(read_all(logs() + "/app.log")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        const QStringList levels{"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};
        const QStringList texts{"bir", "iki ğüşiöç", "üç", "dört", "beş"};
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(kFileRecord.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            QVERIFY(lines[i].endsWith(QStringLiteral(" [%1] Orvella: %2").arg(levels[i], texts[i])));
        }
    }

    void exception_variant_appends_the_failure() {
        fresh_logger();
        try {
            throw std::runtime_error("disk dolu");
        } catch (...) {
            // Gets just the message, so the failure's type and text have to come from the
            // exception being handled; the call belongs inside a catch block.
            log_exception("[Queue] Yazdırma hatası");
        }
        const QString text = QString::fromUtf8(read_all(logs() + "/app.log"));
        QVERIFY2(text.contains("[ERROR] Orvella: [Queue] Yazdırma hatası\n"), qPrintable(text));
        QVERIFY2(text.contains("std::runtime_error: disk dolu\n"), qPrintable(text));
    }

    void rotation_data() {
        // The row at 0 pins the comparison: a record that would bring the file to exactly
        // kMaxBytes already goes to a new file. One byte less and it is still appended.
        QTest::addColumn<qint64>("margin");  // bytes left below the limit after the record
        QTest::addColumn<bool>("rolls");
        QTest::newRow("one byte below the limit") << qint64(1) << false;
        QTest::newRow("exactly at the limit") << qint64(0) << true;
        QTest::newRow("beyond the limit") << qint64(-500) << true;
    }
    void rotation() {
        QFETCH(qint64, margin);
        QFETCH(bool, rolls);
        QDir().mkpath(logs());
        const QString message = QStringLiteral("kayıt");
        // Measured in UTF-8 bytes, not characters: the dotless ı takes two, so this record is 44
        // bytes with its line feed. The timestamp has a fixed width, so the later record has the
        // same size although its time differs.
        const qint64 record_size =
            (AppLogger::format_file_record(AppLogger::Level::Debug, message, QDateTime::currentDateTime()) + "\n")
                .toUtf8()
                .size();
        // With a 44-byte record, margin 1 gives an existing file of kMaxBytes - 45, which grows to
        // kMaxBytes - 1 and stays. Margin 0 gives kMaxBytes - 44, which would reach the limit and
        // rolls. Margin -500 starts with a file already 456 bytes over it.
        const qint64 existing = AppLogger::kMaxBytes - record_size - margin;
        write_sized(logs() + "/app.log", existing);
        fresh_logger().debug(message);
        const QString log = logs() + "/app.log";
        if (rolls) {
            // The old file moves whole and the new record opens the next one: rotation happens
            // before the write, so a record is not divided between the two.
            QCOMPARE(QFileInfo(log + ".1").size(), existing);
            QCOMPARE(QFileInfo(log).size(), record_size);
        } else {
            QVERIFY(!QFileInfo::exists(log + ".1"));
            QCOMPARE(QFileInfo(log).size(), existing + record_size);
        }
    }

    void fourth_rotation_drops_the_oldest() {
        QDir().mkpath(logs());
        const QString log = logs() + "/app.log";
        write_bytes(log + ".1", "newest\n");
        write_bytes(log + ".2", "middle\n");
        write_bytes(log + ".3", "oldest\n");
        // Five bytes of room are fewer than any record needs, so the first message forces the
        // roll-over. Then .2 becomes .3, .1 becomes .2 and app.log becomes .1; the former .3 is
        // lost.
        write_sized(log, AppLogger::kMaxBytes - 5);
        fresh_logger().debug("yeni dosya");
        QCOMPARE(QFileInfo(log + ".1").size(), AppLogger::kMaxBytes - 5);
        QCOMPARE(read_all(log + ".2"), QByteArray("newest\n"));
        QCOMPARE(read_all(log + ".3"), QByteArray("middle\n"));
        QVERIFY(!QFileInfo::exists(log + ".4"));
        QVERIFY(read_all(log).endsWith("Orvella: yeni dosya\n"));
        QVERIFY(kFileRecord.match(QString::fromUtf8(read_all(log)).trimmed()).hasMatch());
    }

    void rotation_while_running() {
        AppLogger& logger = fresh_logger();
        const QString log = logs() + "/app.log";
        // Each record is 100038 bytes: 37 for time, level and channel, the chunk, and a line feed.
        // 54 of them make 5402052 bytes.
        const QString chunk(100000, QLatin1Char('a'));
        // About 5.4 MB in records of 100 kB: exactly one roll-over, no record split between files.
        for (int i = 0; i < 54; ++i) logger.debug(chunk);
        QVERIFY(QFileInfo::exists(log + ".1"));
        QVERIFY(!QFileInfo::exists(log + ".2"));
        QVERIFY(QFileInfo(log + ".1").size() < AppLogger::kMaxBytes);
        // The rotated file holds the older records, so it goes first. A record lost or cut at the
        // boundary would change the number of lines or break the ending checked below.
        const QList<QByteArray> lines = (read_all(log + ".1") + read_all(log)).split('\n');
        QCOMPARE(lines.size(), 55);  // 54 records and the empty tail
        for (int i = 0; i < 54; ++i) QVERIFY(lines[i].endsWith(chunk.toLatin1()));
    }

    void yesterdays_log_is_archived() {
        QDir().mkpath(logs());
        const QString log = logs() + "/app.log";
        write_bytes(log, "dünkü kayıt\n");
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        // The log's own modification time decides which day it belongs to, and it must be set
        // before the logger starts.
        set_mtime(log, yesterday);
        fresh_logger().info("bugün");
        // The archive carries the day the log was last written, not the day it was archived.
        const QString archive = logs() + "/app_" + yesterday.date().toString("yyyyMMdd") + ".log";
        QCOMPARE(read_all(archive), QByteArray("dünkü kayıt\n"));
        const QByteArray current = read_all(log);
        QVERIFY(!current.contains("dünkü"));
        QVERIFY(current.endsWith("[INFO] Orvella: bugün\n"));
    }

    void archive_of_the_same_day_is_appended_to() {
        QDir().mkpath(logs());
        const QString log = logs() + "/app.log";
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        const QString archive = logs() + "/app_" + yesterday.date().toString("yyyyMMdd") + ".log";
        // An archive for that day already exists, as after an earlier start. The log must be added
        // behind its content, not replace it.
        write_bytes(archive, "sabah\n");
        write_bytes(log, "akşam\n");
        set_mtime(log, yesterday);
        fresh_logger();
        QCOMPARE(read_all(archive), QByteArray("sabah\nakşam\n"));
        QVERIFY(!QFileInfo::exists(log));  // removed before the new log receives anything
    }

    void todays_log_stays() {
        QDir().mkpath(logs());
        const QString log = logs() + "/app.log";
        // Written just now, so its date is today: the new record is added after the old one and no
        // archive appears.
        write_bytes(log, "bugünkü\n");
        fresh_logger().debug("devam");
        QVERIFY(read_all(log).startsWith("bugünkü\n"));
        QCOMPARE(QDir(logs()).entryList({"app_*.log"}, QDir::Files).size(), 0);
    }

    void prune_data() {
        QTest::addColumn<int>("retention");  // -1: no config.json
        QTest::addColumn<QString>("name");   // %1 = a date N days ago, as YYYYMMDD
        QTest::addColumn<int>("days_ago");   // of the date in the name, or of the mtime for other names
        QTest::addColumn<bool>("deleted");
        // A file goes once its age in days reaches the retention. With 3, two days stays and three
        // goes; with 0 even today's archive, aged 0, goes.
        QTest::newRow("default 3: two days old kept") << -1 << "app_%1.log" << 2 << false;
        QTest::newRow("default 3: three days old goes") << -1 << "app_%1.log" << 3 << true;
        QTest::newRow("retention 5: four days kept") << 5 << "app_%1.log" << 4 << false;
        QTest::newRow("retention 5: six days goes") << 5 << "app_%1.log" << 6 << true;
        QTest::newRow("retention 0: today's archive goes") << 0 << "app_%1.log" << 0 << true;
        QTest::newRow("retention 0: yesterday goes") << 0 << "app_%1.log" << 1 << true;
        // The date is read between the first underscore and the next, so the rest of the name does
        // not turn the file into one judged by its mtime.
        QTest::newRow("date up to the next underscore") << 3 << "app_%1_extra.log" << 4 << true;
        QTest::newRow("date up to the next underscore, recent") << 3 << "app_%1_extra.log" << 1 << false;
        QTest::newRow("no date: old mtime goes") << 3 << "app_notes.log" << 4 << true;
        QTest::newRow("no date: recent mtime kept") << 3 << "app_notes.log" << 2 << false;
        // Month 13 and day 41 make no date although there are eight digits, so the modification
        // time decides: one day is under the limit of 3, five days is over it.
        QTest::newRow("invalid date: judged by mtime") << 3 << "app_20261341.log" << 1 << false;
        QTest::newRow("invalid date: old mtime goes") << 3 << "app_20261341.log" << 5 << true;
        // Retention 0 is the strictest setting, so these two rows show that the name alone keeps a
        // file: neither begins with "app_".
        QTest::newRow("rotated files are never pruned") << 0 << "app.log.2" << 30 << false;
        QTest::newRow("other files are never pruned") << 0 << "other_%1.log" << 30 << false;
    }
    void prune() {
        QFETCH(int, retention);
        QFETCH(QString, name);
        QFETCH(int, days_ago);
        QFETCH(bool, deleted);
        // Must be on disk before fresh_logger(), which reads the retention during set-up. At -1 no
        // file is written and the default of 3 applies.
        if (retention >= 0) write_bytes(config_path(), QStringLiteral("{\"log_saklama_gun_sayisi\": %1}").arg(retention).toUtf8());
        QDir().mkpath(logs());
        // Names without a placeholder get this time less one minute as their mtime: days_ago 4
        // makes the file four days and a minute old.
        const QDateTime then = QDateTime::currentDateTime().addDays(-days_ago);
        const QString file_name = name.contains("%1") ? name.arg(then.date().toString("yyyyMMdd")) : name;
        const QString path = logs() + "/" + file_name;
        write_bytes(path, "eski\n");
        // Files judged by their names get a fresh mtime so that only the name can decide.
        set_mtime(path, name.contains("%1") ? QDateTime::currentDateTime() : then.addSecs(-60));
        const AppLogger& logger = fresh_logger();
        QCOMPARE(logger.retention_days(), retention >= 0 ? retention : 3);
        QCOMPARE(!QFileInfo::exists(path), deleted);
    }

    void first_log_date_needs_config() {
        fresh_logger().info("ilk");
        // The first-log date goes into an existing config.json; logging alone must not create the
        // file.
        QVERIFY(!QFileInfo::exists(config_path()));
    }

    void first_log_date_is_written_once() {
        // Holds what a careless rewrite would alter: key order, a real that must stay 203.0, a
        // non-ASCII letter, escaped backslashes and no final line feed.
        const QByteArray original =
            "{\n    \"izlenen_klasor\": \"C:\\\\PAYLAŞIM\",\n    \"log_saklama_gun_sayisi\": 7,\n"
            "    \"yazici_dpi\": 203.0,\n    \"ilk_log_tarihi\": \"\"\n}";
        write_bytes(config_path(), original);
        // Taken on both sides of the start, since the exact second is unknown. The format runs
        // from year to second with fixed widths, so comparing the strings compares the times.
        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        QCOMPARE(fresh_logger().retention_days(), 7);
        const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        const QByteArray written = read_all(config_path());
        Json doc;
        QVERIFY(json_io::parse(written, &doc));
        const QString stamp = QString::fromStdString(doc["ilk_log_tarihi"].get<std::string>());
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp));
        // Key order, reals, non-ASCII text and the 4-space layout are kept.
        QByteArray expected = original;
        expected.replace("\"ilk_log_tarihi\": \"\"", "\"ilk_log_tarihi\": \"" + stamp.toUtf8() + "\"");
        QCOMPARE(written, expected);
        // Nothing else is left behind but the lock file that serialises writers of config.json.
        QCOMPARE(QDir(env_->dataDir()).entryList(QDir::Files | QDir::Hidden), (QStringList{"config.json", "config.lock"}));

        // The next start leaves the file alone.
        set_mtime(config_path(), QDateTime::currentDateTime().addDays(-2));
        // Read back instead of reusing the value just set, because a file system may store times
        // more coarsely.
        const QDateTime mtime = QFileInfo(config_path()).lastModified();
        fresh_logger();
        QCOMPARE(read_all(config_path()), written);
        QCOMPARE(QFileInfo(config_path()).lastModified(), mtime);
    }

    void missing_first_log_date_is_added_at_the_end() {
        // The keys are deliberately not in alphabetical order: b must still come before a after
        // the rewrite, with the new key last, three in all.
        write_bytes(config_path(), "{\"b\": 1, \"a\": [1, 2]}");
        fresh_logger();
        Json doc;
        QVERIFY(json_io::read_file(config_path(), &doc));
        QCOMPARE(doc.size(), size_t(3));
        QCOMPARE(doc.begin().key(), std::string("b"));
        QCOMPARE((--doc.end()).key(), std::string("ilk_log_tarihi"));
        QVERIFY(read_all(config_path()).startsWith("{\n    \"b\": 1,\n    \"a\": [\n        1,"));
    }

    void unreadable_config_falls_back_to_three_days_data() {
        QTest::addColumn<QByteArray>("content");
        // The 9 in each row differs from the fallback of 3, so a value picked up by mistake would
        // show. The last row is valid JSON and already has a first-log date, which leaves the
        // logger nothing to fill in.
        QTest::newRow("broken JSON") << QByteArray("{\"log_saklama_gun_sayisi\": 9,");
        QTest::newRow("not an object") << QByteArray("[9]");
        QTest::newRow("retention is text") << QByteArray("{\"log_saklama_gun_sayisi\": \"9\", \"ilk_log_tarihi\": \"x\"}");
    }
    void unreadable_config_falls_back_to_three_days() {
        QFETCH(QByteArray, content);
        write_bytes(config_path(), content);
        QCOMPARE(fresh_logger().retention_days(), 3);
        // A config that cannot be used is left byte for byte as it was, so the user's text is
        // still there to repair.
        QCOMPARE(read_all(config_path()), content);
    }

    void outside_values_are_escaped_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QString("Şükrü Öz.pdf") << 200 << QString("Şükrü Öz.pdf");
        QTest::newRow("line breaks") << QString("a\r\nb") << 200 << QString("a\\r\\nb");
        // The literal is split after \x1b because a hex escape takes every hex digit that follows,
        // and c is one.
        QTest::newRow("tab, escape, DEL, C1") << QString("a\tb\x1b" "c\x7f") + QChar(0x85) << 200
                                              << QString("a\\tb\\x1bc\\x7f\\x85");
        QTest::newRow("line and paragraph separators") << QString(QChar(0x2028)) + QChar(0x2029) << 200
                                                       << QString("\\u2028\\u2029");
        QTest::newRow("backslash is escaped too") << QString("C:\\n") << 200 << QString("C:\\\\n");
        QTest::newRow("cut and marked") << QString(250, 'x') << 200 << QString(200, 'x') + "…(+50)";
        // The limit counts UTF-16 units. The text has six, and a cut at 3 would fall inside the
        // emoji's pair, so it moves back to 2 and the mark reports the other 4.
        QTest::newRow("a surrogate pair is never split")
            << QString("ab") + QString::fromUcs4(U"\U0001F600") + "cd" << 3 << QString("ab…(+4)");
    }
    void outside_values_are_escaped() {
        QFETCH(QString, value);
        QFETCH(int, maxChars);
        QFETCH(QString, logged);
        QCOMPARE(escape_log_value(value, maxChars), logged);
    }

    void escaped_value_stays_in_its_record() {
        AppLogger& logger = fresh_logger();
        // The value looks like a complete record after its line break. If that break reached the
        // file raw, a reader could not tell the second line from a real entry.
        logger.warning("[Auth] deneme: " + escape_log_value("x\n2026-01-31 14:03:12 [INFO] Orvella: sahte"));
        const QList<QByteArray> lines = read_all(logger.log_file()).split('\n');
        QCOMPARE(lines.size(), 2);  // one record and the final line feed
        QVERIFY(lines[0].endsWith("[Auth] deneme: x\\n2026-01-31 14:03:12 [INFO] Orvella: sahte"));
    }

    // Values from outside reach the log through the callers' own messages,
    // unescaped by them: the log writes each message as one record, its line
    // breaks and terminal escapes written as escapes, on the file and the console.
    void forged_values_stay_one_record_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        const QString forged = QString("x\n2026-01-31 14:03:12 [INFO] Orvella: sahte\x1b[2J\r");
        const QString shown = QString("x\\n2026-01-31 14:03:12 [INFO] Orvella: sahte\\x1b[2J\\r");
        QTest::newRow("watched-folder file name")
            << QStringLiteral("[AutoPrint] Starting print for: %1.pdf").arg(forged)
            << QStringLiteral("[AutoPrint] Starting print for: %1.pdf").arg(shown);
        QTest::newRow("printer message")
            << QStringLiteral("[Printer] Yazıcı işi sonucu: a.pdf -> aborted (iş 7) %1").arg(forged)
            << QStringLiteral("[Printer] Yazıcı işi sonucu: a.pdf -> aborted (iş 7) %1").arg(shown);
        QTest::newRow("manifest version")
            << QStringLiteral("Yeni bir güncelleme bulundu: %1 (Mevcut: 2.6.3)").arg(forged)
            << QStringLiteral("Yeni bir güncelleme bulundu: %1 (Mevcut: 2.6.3)").arg(shown);
        QTest::newRow("manifest address")
            << QStringLiteral("İndirme başlatılıyor: https://o.example/%1 -> /tmp/k.exe").arg(forged)
            << QStringLiteral("İndirme başlatılıyor: https://o.example/%1 -> /tmp/k.exe").arg(shown);
        QTest::newRow("barcode with a raw ESC") << QString("Barkod: 7051\x1b[31m2389") << QString("Barkod: 7051\\x1b[31m2389");
        QTest::newRow("upload name with separators")
            << QString("[HTTP Server] Dosya alindi: a") + QChar(0x2028) + QChar(0x85) + "b.pdf"
            << QString("[HTTP Server] Dosya alindi: a\\u2028\\x85b.pdf");
        // Unlike escape_log_value(), the logger leaves backslashes alone. Otherwise paths would be
        // doubled, and so would the escapes in values a caller has already escaped.
        QTest::newRow("a Windows path keeps its backslashes")
            << QString("İzlenen klasör: C:\\Users\\x\\n") << QString("İzlenen klasör: C:\\Users\\x\\n");
    }
    void forged_values_stay_one_record() {
        QFETCH(QString, message);
        QFETCH(QString, logged);
        AppLogger& logger = fresh_logger();
        logger.warning(message);
        const QList<QByteArray> lines = read_all(logger.log_file()).split('\n');
        QCOMPARE(lines.size(), 2);  // one record and the final line feed
        QVERIFY(!lines[0].contains('\x1b') && !lines[0].contains('\r'));
        // Takes everything after the first separator. The forged text contains " Orvella: " again,
        // and section() with just a start index keeps that later part.
        QCOMPARE(QString::fromUtf8(lines[0]).section(QStringLiteral(" Orvella: "), 1), logged);
    }

    // The failure's text may carry outside values too; only the line break
    // before "Traceback" is the record's own.
    void exception_text_is_escaped_too() {
        AppLogger& logger = fresh_logger();
        try {
            throw std::runtime_error("bozuk\n2026-01-31 14:03:12 [INFO] Orvella: sahte\x1b");
        } catch (...) {
            log_exception("[Worker] Kritik\nHata");
        }
        const QList<QByteArray> lines = read_all(logger.log_file()).split('\n');
        // The message line, the failure line and the empty piece after the final line feed. Breaks
        // inside either text would raise the count.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith("[ERROR] Orvella: [Worker] Kritik\\nHata"), lines[0].constData());
        QVERIFY2(lines[1].endsWith("std::runtime_error: bozuk\\n2026-01-31 14:03:12 [INFO] Orvella: sahte\\x1b"),
                 lines[1].constData());
    }

    void concurrent_writers_write_whole_lines() {
        AppLogger& logger = fresh_logger();
        constexpr int kThreads = 8;
        // 8 threads with 400 records make 3200 lines, roughly 1.8 MB. This has to stay below
        // kMaxBytes, since a roll-over would move lines to app.log.1, which is not read here.
        constexpr int kRecords = 400;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                // Each thread has its own tail length, 200 for thread 0 up to 291 for thread 7, so
                // a line mixed from two threads fails the length check. The letter takes two
                // bytes, so a write cut within it would show as well.
                const QString tail(200 + t * 13, QChar(u'ş'));
                for (int i = 0; i < kRecords; ++i)
                    logger.debug(QStringLiteral("[Worker] thread %1 record %2 %3").arg(t).arg(i).arg(tail));
            });
        }
        // Joined before the file is read, so that every record has been handed over; the threads
        // also hold a reference to logger.
        for (auto& th : threads) th.join();
        const QStringList lines = QString::fromUtf8(read_all(logs() + "/app.log")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kThreads * kRecords);
        // One digit for the thread number, so kThreads may not exceed 10 without widening this.
        const QRegularExpression body(QStringLiteral("\\[DEBUG\\] Orvella: \\[Worker\\] thread (\\d) record (\\d+) (ş+)$"));
        // The record number expected next from each thread. Lines of different threads may
        // interleave freely, but a gap, a repeat or a swap within one thread fails.
        std::vector<int> next(kThreads, 0);
        for (const QString& line : lines) {
            const auto m = body.match(line);
            QVERIFY2(m.hasMatch() && kFileRecord.match(line).hasMatch(), qPrintable(line.left(120)));
            const int t = m.captured(1).toInt();
            QCOMPARE(m.captured(2).toInt(), next[t]++);  // each thread's records in its own order
            QCOMPARE(m.captured(3).size(), 200 + t * 13);
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
