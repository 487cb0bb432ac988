// The configuration store on real files in a private data directory.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <memory>
#include <thread>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "core/labels/label_design.h"
#include "cli_runner.h"
#include "platform/file_names.h"
#include "test_env.h"
#include "test_files.h"
#include "utils/config.h"
#include "utils/fernet.h"
#include "utils/logger.h"
#include "utils/lost_settings.h"

namespace {

// A fresh data directory, home and working folder for one test; nothing is
// taken from the real installation or from older locations.
struct Fixture {
    // Built before the constructor body, which needs its paths, and destroyed after the destructor
    // body, so the process has already left the private working folder and dropped its cached
    // state when this member goes.
    TestEnvironment env;
    // The key cache, the logger and the test locations belong to the process, not to a store, so
    // what an earlier test left in them would leak into this one. They are reset before the first
    // log line or store touches the new directory. The three folders named here are never created
    // by the fixture, so a store finds nothing to carry over unless a test points
    // set_test_locations somewhere else.
    Fixture() {
        reset_encryption_key_cache_for_tests();
        AppLogger::reset_for_tests();
        QDir().mkpath(env.path("cwd"));
        // A store also looks for an encryption.key in the working folder (see workingFolderKey),
        // so every test needs a private one. The mkpath has to come first: changing into a folder
        // that does not exist fails and would leave the process where the previous test put it.
        QDir::setCurrent(env.path("cwd"));
        ConfigManager::set_test_locations({env.path("no-bundle"), env.path("no-legacy"), env.path("no-exe")});
        log_debug(QStringLiteral("test start"));  // the log is set up before config.json exists
    }
    // Mirrors the constructor. It runs as well when a check fails halfway, because a failed
    // QVERIFY or QCOMPARE simply returns from the test function, so the next test starts from the
    // same process state either way.
    ~Fixture() {
        QDir::setCurrent(QDir::tempPath());
        ConfigManager::set_test_locations({});
        reset_encryption_key_cache_for_tests();
        AppLogger::reset_for_tests();
    }
    QString data(const QString& rel) const { return env.dataDir() + "/" + rel; }
};

// A file that is missing or does not parse comes back as a null value instead of an error. That is
// why tests ask is_object() or is_array() before they trust the content: null fails both.
Json read_json(const QString& path) {
    Json j;
    if (!json_io::read_file(path, &j)) return Json();
    return j;
}

// The time stamp in the name has a fixed width and starts with the year, so sorting by name is
// sorting by age: first() is the oldest backup and last() the newest. The pattern leaves out the
// config_damaged_ copies that live in the same folder.
QStringList backups(const Fixture& fx) {
    return QDir(fx.data("backups")).entryList({"config_backup_*.json"}, QDir::Files, QDir::Name);
}

// Comparing text instead of values keeps the kind of a number visible: the integer 45 prints as 45
// and the real as 45.0. As plain values the two would compare equal, and a setting that changed
// its kind on the way through the store would go unnoticed.
std::string dump(const Json& j) {
    return j.dump();
}

// Damaged files carry a prefix of their own, so they are counted apart from the backup rotation.
// Tests use this list and backups() together to show which of the two a save added to.
QStringList damaged_copies(const Fixture& fx) {
    return QDir(fx.data("backups")).entryList({"config_damaged_*.json"}, QDir::Files, QDir::Name);
}

// `levels` arrays (or objects under the key "a") nested inside each other.
QByteArray nested(int levels, bool objects = false) {
    // With two levels this gives {"a":{"a":1}} for objects and [[]] for arrays. The innermost
    // array is empty but counts as a level, while the 1 inside the objects does not, so `levels`
    // is exactly the depth the parser's limit sees in both forms.
    if (objects) return QByteArray("{\"a\":").repeated(levels) + "1" + QByteArray("}").repeated(levels);
    return QByteArray("[").repeated(levels) + QByteArray("]").repeated(levels);
}

// orvella-cli in the fixture's own working folder.
CliResult run_cli(const Fixture& fx, const QStringList& args) { return run_cli(args, 60000, fx.env.path("cwd")); }

// Every file below the data directory with its size and modification time,
// except the log, which every command writes.
QStringList data_dir_state(const Fixture& fx) {
    // Folders are listed along with files, so an empty folder created by a command shows up too,
    // and hidden entries are included so that a leftover temporary file cannot slip by.
    QStringList state;
    QDirIterator it(fx.env.dataDir(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = QDir(fx.env.dataDir()).relativeFilePath(fi.filePath());
        // The folder itself and everything below it are left out by two separate tests; a bare
        // prefix test on "logs" would also drop a neighbour such as logs2 from the comparison.
        if (rel == "logs" || rel.startsWith("logs/")) continue;
        state << QStringLiteral("%1 %2 %3").arg(rel).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    // The directory iterator promises no order, and the lists of two moments are compared element
    // by element, so without sorting equal states could look different.
    state.sort();
    return state;
}

}  // namespace

// Qt Test calls the private slots in order of declaration and runs a slot once per row when a slot
// of the same name with _data exists. Tests that touch the disk build their own Fixture, so they
// can run alone or in any order. Inside a test, closing a store and opening another on the same
// directory plays the part of a program restart, and run_cli or QProcess plays that of a second
// program.
class TestConfig : public QObject {
    Q_OBJECT

private slots:
    // The first store lives in the inner block, so it is gone before `again` opens the same
    // directory and can learn only what reached the disk.
    void firstStart() {
        Fixture fx;
        {
            ConfigManager config;
            QVERIFY(config.is_new());
            QVERIFY(QFileInfo(fx.data("config.json")).isFile());
            QVERIFY(backups(fx).isEmpty());
            // Read from the file and not through the store, because the store decrypts on reading:
            // the enc: prefix can be seen only in the raw document.
            const Json stored = read_json(fx.data("config.json"));
            QVERIFY(stored.is_object());
            QVERIFY(QString::fromStdString(stored["http_sunucu_sifre"].get<std::string>()).startsWith("enc:"));
            // A password of this installation's own, never the published one.
            const QString password = config.get_text("http_sunucu_sifre");
            // The generated password is checked by length and by being different from the
            // published one; its characters are random, so no fixed value can be expected here.
            QCOMPARE(password.size(), 12);
            QVERIFY(password != QStringLiteral("739204"));
            QCOMPARE(int(config.server_password_state()), int(ConfigManager::PasswordState::Own));
            QVERIFY(config.server_password_refusal().isEmpty());
            QCOMPARE(read_all(fx.data("profiles/VARSAYILAN.json")).toStdString(),
                     ConfigManager::DEFAULT_DESIGN_CONTENT());
            QVERIFY(QFileInfo(fx.env.homeDir() + "/Documents/printed_labels").isDir());
            QCOMPARE(config.printed_labels_path(), fx.env.homeDir() + "/Documents/printed_labels");
            QVERIFY(QFileInfo(fx.data("PAYLASIM")).isDir());
            QCOMPARE(config.get_text("izlenen_klasor"), fx.data("PAYLASIM"));
            const QByteArray key = read_all(fx.data("encryption.key"));
            // A Fernet key is 32 bytes in base64, which takes 4 characters for every 3 bytes
            // begun: 11 groups, 44 characters. The exact size also shows that the store writes the
            // key without a line end.
            QCOMPARE(key.size(), 44);
            QVERIFY(Fernet::is_valid_key(key.toStdString()));
#ifndef Q_OS_WIN
            // The first check wants both owner bits set, the second wants none of the listed
            // others, so together they ask for a file the owner alone can read and write. Windows
            // is left out because access there is not governed by these bits.
            const auto perms = QFileInfo(fx.data("encryption.key")).permissions();
            QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                               QFileDevice::WriteOther | QFileDevice::ExeOwner)));
#endif
            // The keys in table order.
            QStringList keys;
            // Iterating the parsed file gives the keys in file order, and the order of
            // DEFAULT_CONFIG() is what they are held against. Moving a row in the settings table
            // therefore moves it in every newly written file, and a key that is missing or extra
            // fails here as well.
            for (auto& [k, v] : stored.items()) keys << QString::fromStdString(k);
            QStringList expected;
            for (auto& [k, v] : ConfigManager::DEFAULT_CONFIG().items()) expected << QString::fromStdString(k);
            QCOMPARE(keys, expected);
        }
        // The absence of a backup is the evidence that this start wrote nothing: replacing an
        // existing config.json first puts a copy of it into backups, as backupsCappedAtFive shows.
        ConfigManager again;
        QVERIFY(!again.is_new());
        QVERIFY(backups(fx).isEmpty());  // nothing to save: the password is already encrypted
    }

    void defaultDesignContent() {
        Json parsed;
        // The built-in design is text, so it is parsed first; the structure is then compared with
        // a value built by hand, and the text with a fresh dump of what was parsed.
        QVERIFY(json_io::parse(QByteArray::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()), &parsed));
        // The order of the pairs and the spelling of the numbers both matter, since the comparison
        // is made on dumps. Writing 0 for 0.0, or 45.0 for 45, would fail although the values are
        // equal.
        auto text = [](double y, const char* value, double font) {
            return Json{{"type", "text"},       {"x", 0.0},          {"y", y},        {"value", value},
                        {"font_size_mm", font}, {"align", "center"}, {"width_mm", 45}};
        };
        // The list under "elements" becomes an array because its members are objects; the outer
        // lists become objects because each member is a pair starting with a text. Adding an
        // element to the built-in design means adding it here at the same position.
        const Json expected = {{"width_mm", 45},
                               {"height_mm", 25},
                               {"elements",
                                {text(0.8, "{ad_soyad}", 2.5), text(3.8, "{tarih}", 1.8),
                                 Json{{"type", "barcode"},
                                      {"x", 0.0},
                                      {"y", 6.1},
                                      {"value", "{barkod}"},
                                      {"height_mm", 10.0},
                                      {"module_width", 2.0},
                                      {"align", "center"},
                                      {"width_mm", 45},
                                      {"show_text", true},
                                      {"hri_font_size_mm", 2.5}},
                                 text(18.8, "{lab_adi}", 2.0), text(21.5, "{dr_adi}", 2.0)}}};
        // Same content, same key order, same integer/real kinds.
        QCOMPARE(parsed.dump(), expected.dump());
        // And exactly the layout of a 2-space dump.
        QCOMPARE(json_io::dump_pretty(parsed, 2), ConfigManager::DEFAULT_DESIGN_CONTENT());
    }

    // The file breaks off inside a text, as after an interrupted write. The store falls back to
    // the backup, and because that backup has no password entry the constructor makes one and
    // saves, which is the moment the damaged file has to be moved out of the way.
    void damagedConfigUsesBackup() {
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), "{\"yazici_adi\": \"Bozuk"));
        QVERIFY(write_all(fx.data("backups/config_backup_20200101_000000.json"),
                          "{\"_schema_version\": 2, \"yazici_adi\": \"Yedek Yazıcı\"}"));
        ConfigManager config;
        // A damaged config.json still counts as an existing installation, so the store does not
        // call itself new.
        QVERIFY(!config.is_new());
        QCOMPARE(config.get_text("yazici_adi"), QStringLiteral("Yedek Yazıcı"));
        // The backup's settings are the user's own: the upload server stays as they say.
        QVERIFY(config.get_bool("http_sunucu_aktif", false));
        // An empty reason means that no settings count as lost, since the backup stood in for the
        // damaged file. The next test is the opposite case.
        QVERIFY(lost_settings_reason(config.data_dir()).isEmpty());
        // The construction saved (the password got encrypted): the damaged file was
        // kept aside, not put into the rotation where it would hide the good backup.
        QCOMPARE(backups(fx), QStringList{"config_backup_20200101_000000.json"});
        const QStringList damaged = damaged_copies(fx);
        QCOMPARE(damaged.size(), 1);
        QCOMPARE(read_all(fx.data("backups/" + damaged.first())), QByteArray("{\"yazici_adi\": \"Bozuk"));
        QCOMPARE(QString::fromStdString(read_json(fx.data("config.json"))["yazici_adi"].get<std::string>()),
                 QStringLiteral("Yedek Yazıcı"));
    }

    // A damaged config.json without a backup: the defaults stand in, and with
    // them the published default password, so the upload server is switched
    // off, for this run and the next, until the user turns it on again.
    void damagedConfigWithoutBackupKeepsTheServerOff() {
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), "{\"http_sunucu_aktif\": true, \"yazici_adi\": \"Bozuk"));
        {
            ConfigManager config;
            // The fallback is true here, so a false can come only from the setting. The damaged
            // text asks for true, yet nothing of a file that does not parse is taken over.
            QVERIFY(!config.get_bool("http_sunucu_aktif", true));
            QVERIFY(lost_settings_reason(config.data_dir()).startsWith("Ayarlar dosyası (config.json) bozuk"));
            // Reloading drops what is in memory and reads the file the constructor has just
            // written. If the switch-off lived in memory alone, the server would come back on at
            // this point.
            config.reload_config();
            QVERIFY(!config.get_bool("http_sunucu_aktif", true));
        }
        // The save that replaced the damaged file wrote it so.
        QCOMPARE(read_json(fx.data("config.json"))["http_sunucu_aktif"].dump(), std::string("false"));
        // By now config.json is a sound document, so nothing is damaged any more and the false is
        // read as an ordinary setting. The user's set() then saves true, and the temporary store
        // in the line after reads that back from disk, which shows that the switch-off is not
        // applied again.
        ConfigManager restarted;
        QVERIFY(!restarted.get_bool("http_sunucu_aktif", true));
        restarted.set("http_sunucu_aktif", true);
        QVERIFY(ConfigManager().get_bool("http_sunucu_aktif", false));
        QVERIFY(QString::fromUtf8(read_all(fx.data("logs/app.log"))).contains("HTTP yükleme sunucusu varsayılan parolayla açılmaz"));
    }

    void damagedConfigIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"yazici_adi\": \"Bozuk");
        QTest::newRow("not an object") << QByteArray("[\"yazici_adi\"]");
        // Sound JSON that is refused for its depth alone: 100000 arrays inside the document's own
        // object. The other two rows fail for their syntax and for not being an object.
        QTest::newRow("nested too deep") << QByteArray("{\"ozel\": " + nested(100000) + "}");
    }
    void damagedConfigIsKeptAside() {
        QFETCH(QByteArray, content);
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), content));
        // A design that is already there keeps the later constructor from adding the default one,
        // and gives the snapshot below a second file that must stay as it is.
        QVERIFY(write_all(fx.data("profiles/VARSAYILAN.json"), "{}"));

        // Reading a setting changes nothing on disk, however damaged the file.
        const QStringList before = data_dir_state(fx);
        // The command runs in a process of its own, so a crash on the deeply nested row is
        // reported as a result and does not take the test program down with it.
        const CliResult get = run_cli(fx, {"config", "get", "yazici_adi"});
        QVERIFY(get.finished && !get.crashed);
        QCOMPARE(get.exit_code, 0);
        QCOMPARE(QString::fromUtf8(get.out), QStringLiteral("Sanal PDF Yazıcı (Test)\n"));
        // The complaint goes to the error stream while the output holds just the default value and
        // the exit code stays 0. A script that reads the output gets a usable answer even from a
        // damaged file.
        QVERIFY2(get.err.contains("Cannot load config.json"), get.err.constData());
        QCOMPARE(data_dir_state(fx), before);

        // The first save keeps the damaged file under a name of its own and says where.
        ConfigManager config;  // saves: the default password gets encrypted
        // One copy, not two: the command above read the same damaged file but left it where it
        // was, so the constructor's save is the first to move it aside.
        QCOMPARE(damaged_copies(fx).size(), 1);
        const QString kept = fx.data("backups/" + damaged_copies(fx).first());
        QCOMPARE(read_all(kept), content);
        const QString log = QString::fromUtf8(read_all(fx.data("logs/app.log")));
        // The log shows the path in the form of the platform, so the expected one is converted
        // too; on Windows the separators would not match otherwise. The shortened log is there for
        // the failure message and takes no part in the check.
        QVERIFY2(log.contains("config.json is damaged") && log.contains(QDir::toNativeSeparators(kept)),
                 qPrintable(log.right(2000)));
        QVERIFY(read_json(config.config_path()).is_object());

        // Later saves, in the same second or not, never overwrite it.
        config.set("yazici_hizi", 3);
        config.set("yazici_hizi", 4);
        QCOMPARE(damaged_copies(fx).size(), 1);
        QCOMPARE(read_all(kept), content);

        // A second damage is kept beside the first.
        QVERIFY(write_all(config.config_path(), "{\"ikinci\": "));
        config.set("yazici_hizi", 5);
        QVERIFY(config.last_save_ok());
        QCOMPARE(damaged_copies(fx).size(), 2);
        QCOMPARE(read_all(kept), content);
        QCOMPARE(read_all(config.last_damaged_copy()), QByteArray("{\"ikinci\": "));
        QCOMPARE(read_json(config.config_path())["yazici_hizi"].dump(), std::string("5"));
    }

    void deeplyNestedConfig_data() {
        QTest::addColumn<QByteArray>("deep");
        QTest::addColumn<bool>("withBackup");
        // Each of the three shapes is run with and without a backup, six rows in all. The row name
        // is a temporary that lives until the end of the statement, which is enough because newRow
        // copies it.
        for (bool backup : {false, true}) {
            const char* suffix = backup ? " / backup" : " / defaults";
            QTest::newRow(QByteArray("arrays").append(suffix).constData()) << nested(100000) << backup;
            QTest::newRow(QByteArray("objects").append(suffix).constData()) << nested(100000, true) << backup;
            // The smallest depth that is refused: 64 arrays here plus the surrounding object make
            // 65. The two rows above are far beyond it, deep enough to exhaust the stack of a
            // parser that calls itself for each level.
            QTest::newRow(QByteArray("65 levels").append(suffix).constData()) << nested(64) << backup;
        }
    }
    void deeplyNestedConfig() {
        QFETCH(QByteArray, deep);
        QFETCH(bool, withBackup);
        Fixture fx;
        // One level more than `deep` itself: the document's own object.
        QVERIFY(write_all(fx.data("config.json"), "{\"yazici_adi\": \"Derin\", \"ozel\": " + deep + "}"));
        if (withBackup)
            QVERIFY(write_all(fx.data("backups/config_backup_20200101_000000.json"), "{\"yazici_adi\": \"Yedek\"}"));
        const CliResult get = run_cli(fx, {"config", "get", "yazici_adi"});
        // Finishing and not crashing are checked apart, so that a hang, a crash and a wrong answer
        // each give their own failure.
        QVERIFY(get.finished);
        QVERIFY2(!get.crashed, get.err.right(500).constData());
        QCOMPARE(get.exit_code, 0);
        QCOMPARE(QString::fromUtf8(get.out),
                 withBackup ? QStringLiteral("Yedek\n") : QStringLiteral("Sanal PDF Yazıcı (Test)\n"));
        // The text of the message matters: it shows that the depth limit refused the file, and not
        // a syntax error or some other check that would have led to the same output.
        QVERIFY2(get.err.contains("Cannot load config.json: nested deeper than 64 levels"), get.err.constData());
    }

    void jsonDepthLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // The limit is 64 levels inclusive, and arrays and objects count alike: 64 of either pass
        // and 65 of either do not.
        QTest::newRow("64 arrays") << nested(64) << true;
        QTest::newRow("65 arrays") << nested(65) << false;
        QTest::newRow("64 objects") << nested(64, true) << true;
        QTest::newRow("65 objects") << nested(65, true) << false;
        // The 200 brackets and braces sit inside a text, so the real depth is 1. A check that
        // counted characters without following the quotes would refuse this.
        QTest::newRow("brackets inside a string") << "[\"" + QByteArray("[{").repeated(100) + "\"]" << true;
        // The text here starts with an escaped quote, which does not end it, so the 100 brackets
        // after it are still text. If the escape were overlooked they would be counted as arrays.
        QTest::newRow("escaped quote inside a string")
            << "[\"\\\"" + QByteArray("[").repeated(100) + "\", 1]" << true;
        // The opposite trap: the text is one escaped backslash, so the quote after it does end it.
        // The 64 arrays that follow are real and, with the outer one, make 65. A check that took
        // that quote for an escaped one would think it was still inside the text and let the
        // document pass.
        QTest::newRow("deep after a string") << "[\"\\\\\", " + nested(64) + "]" << false;
        // Replacing "][" puts commas between the 50 copies, since inside one copy a closing
        // bracket is never followed by an opening one. Each sibling is 63 deep and the outer array
        // adds 1, so the depth is 64, although 3151 arrays are opened in total.
        QTest::newRow("siblings do not add up") << "[" + nested(63).repeated(50).replace("][", "],[") + "]" << true;
        // Nothing is closed, so the text is also a syntax error. The expected message is still the
        // one about depth, which means the limit has to strike before the parser gets to the end
        // of the text.
        QTest::newRow("deep and broken") << QByteArray("[").repeated(100000) << false;
    }
    void jsonDepthLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        Json value;
        QString error;
        // The message is asked for in every row but looked at only on refusal. Its beginning is
        // checked and the byte position after it is not, so the rows need no counted offsets.
        QCOMPARE(json_io::parse(text, &value, &error), accepted);
        if (!accepted) QVERIFY2(error.startsWith("nested deeper than 64 levels at byte "), qPrintable(error));
    }

    void deepNestingRefusedByEveryReader() {
        Fixture fx;
        const QByteArray deep = "[{\"filename\": \"a.pdf\", \"x\": " + nested(100000) + "}]";
        // Written before the store is opened, so whether the history is read at once or on first
        // use, this is the content it meets.
        QVERIFY(write_all(fx.data("history.json"), deep));
        ConfigManager config;
        QVERIFY(!config.is_processed("a.pdf"));  // a damaged history reads as empty
        // QFAIL returns from the test and throws nothing, so the handler sees just the exception
        // from parse(). One of another type would pass through it and fail the test in Qt Test
        // itself.
        try {
            LabelDesign::parse("{\"elements\": " + nested(100000).toStdString() + "}");
            QFAIL("a design nested this deep was accepted");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QByteArray(e.what()).contains("nested deeper than 64 levels"), e.what());
        }
        // The log's settings, read when a program opens its store.
        QVERIFY(write_all(fx.data("config.json"), "{\"log_saklama_gun_sayisi\": 9, \"x\": " + nested(100000) + "}"));
        // The store above has already set up the logger, so without this reset the 3 read below
        // could be left over from that earlier setup.
        AppLogger::reset_for_tests();
        ConfigManager::configure_log(fx.env.dataDir());
        QCOMPARE(get_logger().retention_days(), 3);
    }

    void unusableConfig_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("withBackup");
        // The first row and the empty file are no JSON at all, the next three are JSON but no
        // objects, and the last two are objects whose version is not a number. In those last two
        // the name "X" must not appear anywhere: a version of the wrong kind spoils the whole
        // document and not just its own entry.
        const QList<QPair<const char*, QByteArray>> docs = {
            {"not json", "{ nope"},
            {"array", "[1, 2, 3]"},
            {"text", "\"config\""},
            {"null", "null"},
            {"empty file", ""},
            {"schema version is text", "{\"_schema_version\": \"2\", \"yazici_adi\": \"X\"}"},
            {"schema version is null", "{\"_schema_version\": null, \"yazici_adi\": \"X\"}"},
        };
        for (const auto& [name, content] : docs) {
            QTest::newRow((QByteArray(name) + " / defaults").constData()) << content << false;
            QTest::newRow((QByteArray(name) + " / backup").constData()) << content << true;
        }
    }
    void unusableConfig() {
        QFETCH(QByteArray, content);
        QFETCH(bool, withBackup);
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), content));
        if (withBackup)
            QVERIFY(write_all(fx.data("backups/config_backup_20200101_000000.json"), "{\"yazici_adi\": \"Yedek\"}"));
        ConfigManager config;
        QCOMPARE(config.get_text("yazici_adi"),
                 withBackup ? QStringLiteral("Yedek") : QStringLiteral("Sanal PDF Yazıcı (Test)"));
        // The width is 45.0 in every row. The backup has a printer name and nothing else, so its
        // missing keys are filled from the defaults just as they are when no backup exists.
        QCOMPARE(dump(config.stored_value("etiket_genislik_mm")), std::string("45.0"));
    }

    void typeCheck_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("loaded");
        // A real setting takes only numbers written as reals: 50 is replaced by the default while
        // 50.0 in the next row is kept. The command line and the typed writers therefore have to
        // store 50.0 when they are given 50.
        QTest::newRow("int in real key") << "etiket_genislik_mm" << QByteArray("50") << QByteArray("45.0");
        QTest::newRow("real in real key") << "etiket_genislik_mm" << QByteArray("50.0") << QByteArray("50.0");
        QTest::newRow("exponent is real") << "etiket_yukseklik_mm" << QByteArray("3e1") << QByteArray("30.0");
        QTest::newRow("bool in real key") << "etiket_genislik_mm" << QByteArray("true") << QByteArray("45.0");
        // A bool passes as a whole number on load and stays a bool, whereas 200.0 in the next row
        // is refused although it has no fraction. The reverse does not hold: "int in bool key"
        // further down falls back to the default.
        QTest::newRow("bool in int key") << "yazici_koyuluk" << QByteArray("true") << QByteArray("true");
        QTest::newRow("real in int key") << "yazici_koyuluk" << QByteArray("200.0") << QByteArray("180");
        QTest::newRow("text in int key") << "yazici_koyuluk" << QByteArray("\"200\"") << QByteArray("180");
        QTest::newRow("darkness below its range") << "yazici_koyuluk" << QByteArray("-5") << QByteArray("180");
        QTest::newRow("darkness above its range") << "yazici_koyuluk" << QByteArray("256") << QByteArray("180");
        QTest::newRow("darkness at its limit") << "yazici_koyuluk" << QByteArray("255") << QByteArray("255");
        // 4294985376 is 4294967296 + 18080, so cut down to 32 bits it would turn into 18080, a
        // perfectly valid port. The range has to be checked on the full value, before any
        // conversion to a smaller type.
        QTest::newRow("port beyond 16 bits") << "http_sunucu_port" << QByteArray("4294985376") << QByteArray("8080");
        QTest::newRow("port 0") << "http_sunucu_port" << QByteArray("0") << QByteArray("8080");
        QTest::newRow("port 65535") << "http_sunucu_port" << QByteArray("65535") << QByteArray("65535");
        // This is 2 to the power of 64, one more than the largest unsigned 64-bit integer, so no
        // integer type can carry it to the range check. It has to end in the default too, and not
        // in an error or a wrapped number.
        QTest::newRow("port beyond 64 bits")
            << "http_sunucu_port" << QByteArray("18446744073709551616") << QByteArray("8080");
        QTest::newRow("speed 0") << "yazici_hizi" << QByteArray("0") << QByteArray("2");
        // Zero is a legal value here and not a missing one, unlike for the port and the speed
        // above. The range runs from 0 to 3600 with both ends included, and a value outside it
        // falls back to 60 instead of being moved to the nearest end.
        QTest::newRow("job follow off") << "yazici_is_takip_saniye" << QByteArray("0") << QByteArray("0");
        QTest::newRow("job follow an hour") << "yazici_is_takip_saniye" << QByteArray("3600") << QByteArray("3600");
        QTest::newRow("job follow beyond an hour") << "yazici_is_takip_saniye" << QByteArray("3601") << QByteArray("60");
        QTest::newRow("negative job follow") << "yazici_is_takip_saniye" << QByteArray("-1") << QByteArray("60");
        QTest::newRow("negative counter") << "istatistik_hatali_baski" << QByteArray("-1") << QByteArray("0");
        // A finite number that a double can hold, so no check for infinity would catch it. It is
        // the range of the setting that turns it away.
        QTest::newRow("huge width") << "etiket_genislik_mm" << QByteArray("1e308") << QByteArray("45.0");
        QTest::newRow("width below its range") << "etiket_genislik_mm" << QByteArray("9.5") << QByteArray("45.0");
        QTest::newRow("negative tray time")
            << "son_tepsi_bildirim_zamani" << QByteArray("-1.0") << QByteArray("0.0");
        QTest::newRow("minutes beyond a year")
            << "yazdirilanlari_sil_dakika" << QByteArray("9999999999") << QByteArray("90");
        QTest::newRow("log retention beyond ten years")
            << "log_saklama_gun_sayisi" << QByteArray("36500") << QByteArray("3");
        QTest::newRow("int in bool key") << "otomatik_yazdir" << QByteArray("1") << QByteArray("false");
        QTest::newRow("null in bool key") << "sistem_tepsisine_kucult" << QByteArray("null") << QByteArray("true");
        // The resolution is kept as text even though it looks like a number, so a plain 300 is of
        // the wrong kind and the default "203" takes its place.
        QTest::newRow("int in text key") << "yazici_dpi" << QByteArray("300") << QByteArray("\"203\"");
        QTest::newRow("object in text key")
            << "yazici_adi" << QByteArray("{}") << QByteArray("\"Sanal PDF Yazıcı (Test)\"");
        QTest::newRow("list in int key") << "http_sunucu_port" << QByteArray("[1]") << QByteArray("8080");
        // A key that DEFAULT_CONFIG() lacks has no default to be measured against, so any value
        // stays as it is, null included. The typed readers still judge such a value when it is
        // read (see typedReaders).
        QTest::newRow("key outside table") << "tablo_baslik_durumu" << QByteArray("5") << QByteArray("5");
        QTest::newRow("null outside table") << "ozel" << QByteArray("null") << QByteArray("null");
    }
    void typeCheck() {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, loaded);
        Fixture fx;
        // Version 2 is written into every document so that no schema migration has a hand in the
        // result.
        QVERIFY(
            write_all(fx.data("config.json"), "{\"_schema_version\": 2, \"" + key.toUtf8() + "\": " + stored + "}"));
        ConfigManager config;
        // The fallback makes a dropped key visible: it would print as "absent" in quotes. Without
        // it, a null that was kept and a key that was lost could not be told apart in the row that
        // stores null.
        QCOMPARE(QString::fromStdString(dump(config.stored_value(key.toStdString(), "absent"))),
                 QString::fromUtf8(loaded));
    }

    void schemaMigration_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("failed");   // istatistik_hatali_baski after load
        QTest::addColumn<QByteArray>("version");  // _schema_version after load
        // A document without a version is treated like an old one: the counter is added when it is
        // missing and left alone when it is there, as the 7 in the next row shows.
        QTest::newRow("no version") << QByteArray("{\"yazici_hizi\": 3}") << QByteArray("0") << QByteArray("2");
        QTest::newRow("no version, counter kept")
            << QByteArray("{\"istatistik_hatali_baski\": 7}") << QByteArray("7") << QByteArray("2");
        QTest::newRow("version 1") << QByteArray("{\"_schema_version\": 1}") << QByteArray("0") << QByteArray("2");
        QTest::newRow("version 0") << QByteArray("{\"_schema_version\": 0}") << QByteArray("0") << QByteArray("2");
        // The number does not fit into 32 bits, so the version has to be compared at full width.
        // However far below 2 it is, the result is the same as for version 1.
        QTest::newRow("very old") << QByteArray("{\"_schema_version\": -9000000000}") << QByteArray("0")
                                  << QByteArray("2");
        QTest::newRow("version 2") << QByteArray("{\"_schema_version\": 2, \"istatistik_hatali_baski\": 4}")
                                   << QByteArray("4") << QByteArray("2");
        // A file from a newer program keeps its version, also when it is saved. Writing 2 over the
        // 3 would tell that newer program to migrate its own file once more.
        QTest::newRow("newer version kept")
            << QByteArray("{\"_schema_version\": 3}") << QByteArray("0") << QByteArray("3");
    }
    void schemaMigration() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, failed);
        QFETCH(QByteArray, version);
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), document));
        ConfigManager config;
        QCOMPARE(QByteArray::fromStdString(dump(config.stored_value("istatistik_hatali_baski"))), failed);
        QCOMPARE(QByteArray::fromStdString(dump(config.stored_value("_schema_version"))), version);
        // The checks above look at memory; saving and reading the file again shows that the
        // migrated values, and not the ones found, are what ends up on disk.
        config.save_config();
        const Json on_disk = read_json(fx.data("config.json"));
        QCOMPARE(QByteArray::fromStdString(dump(on_disk["_schema_version"])), version);
        QCOMPARE(QByteArray::fromStdString(dump(on_disk["istatistik_hatali_baski"])), failed);
    }

    void byteExactOutput() {
        Fixture fx;
        // The token has to be made with the key of this fixture, or the store could not decrypt it
        // at the end. The store in the block creates that key, together with a config.json that is
        // replaced below.
        QString token;
        {
            ConfigManager first;  // makes the key
            token = encrypt_password(QStringLiteral("gizli"));
        }
        const QString watch = fx.env.path("izlenen");
        // Keys in a scrambled order, some missing, some unknown, non-ASCII text.
        const QString document =
            QStringLiteral(
                "{\"ozel_liste\": [1, 2.5, \"ç\"], \"yazici_adi\": \"Zebra Yazıcı ĞÜŞ\", \"_schema_version\": 2,"
                " \"etiket_genislik_mm\": 58.5, \"http_sunucu_sifre\": \"%1\", \"izlenen_klasor\": \"%2\","
                " \"tablo_baslik_durumu\": \"000000ff\", \"ozel_nesne\": {\"b\": true, \"a\": null}, "
                "\"yazici_koyuluk\": 30}")
                .arg(token, watch);
        QVERIFY(write_all(fx.data("config.json"), document.toUtf8()));
        // Loading orders and completes the document and the explicit save makes sure it is
        // written, whether or not the constructor found a reason of its own to save.
        ConfigManager config;
        config.save_config();
        // The table's keys come first and in table order, the missing ones with their defaults.
        // The keys outside the table follow in the order the file had them, and inside ozel_nesne
        // "b" stays before "a". The indent is four spaces, non-ASCII letters are written as they
        // are, and there is no line end after the last brace. The token comes out unchanged:
        // encrypting it again would give other text, since each encryption uses a new IV.
        const QString expected = QString::fromUtf8(
                                     "{\n"
                                     "    \"_schema_version\": 2,\n"
                                     "    \"aktif_tasarim_profili\": \"VARSAYILAN\",\n"
                                     "    \"istatistik_yazdirilan_is\": 0,\n"
                                     "    \"istatistik_yazdirilan_etiket\": 0,\n"
                                     "    \"istatistik_silinen_dosya\": 0,\n"
                                     "    \"istatistik_hatali_baski\": 0,\n"
                                     "    \"son_tepsi_bildirim_zamani\": 0.0,\n"
                                     "    \"izlenen_klasor\": \"@WATCH@\",\n"
                                     "    \"standalone_izlenen_klasor\": \"@SOURCE@\",\n"
                                     "    \"yazici_adi\": \"Zebra Yazıcı ĞÜŞ\",\n"
                                     "    \"yazici_teknolojisi\": \"normal\",\n"
                                     "    \"etiket_genislik_mm\": 58.5,\n"
                                     "    \"etiket_yukseklik_mm\": 25.0,\n"
                                     "    \"yazici_dpi\": \"203\",\n"
                                     "    \"yazici_koyuluk\": 30,\n"
                                     "    \"yazici_hizi\": 2,\n"
                                     "    \"yazici_yonlendirme\": \"portrait\",\n"
                                     "    \"onizleme_otomatik_sigdir\": true,\n"
                                     "    \"onizleme_paneli_gorunur\": true,\n"
                                     "    \"yazici_is_takip_saniye\": 60,\n"
                                     "    \"otomatik_yazdir\": false,\n"
                                     "    \"tekli_calisma_modu_aktif\": false,\n"
                                     "    \"turkce_karakter_donusumu\": true,\n"
                                     "    \"yazdirma_sayfalari_modu\": \"first\",\n"
                                     "    \"yazdirma_sayfa_araligi\": \"\",\n"
                                     "    \"yazdirilanlari_sil_dakika\": 90,\n"
                                     "    \"yazdirilanlari_sil_aktif\": false,\n"
                                     "    \"yazdirilmayanlari_ertesi_gun_sil\": true,\n"
                                     "    \"http_sunucu_aktif\": true,\n"
                                     "    \"http_sunucu_port\": 8080,\n"
                                     "    \"http_sunucu_kullanici_adi\": \"admin\",\n"
                                     "    \"http_sunucu_sifre\": \"@TOKEN@\",\n"
                                     "    \"http_sunucu_ip_adresi\": \"Otomatik (Tavsiye Edilen)\",\n"
                                     "    \"sistem_tepsisine_kucult\": true,\n"
                                     "    \"windows_baslangista_calistir\": true,\n"
                                     "    \"pencere_geometri\": \"\",\n"
                                     "    \"pencere_durumu\": \"normal\",\n"
                                     "    \"son_temizlik_tarihi\": \"\",\n"
                                     "    \"istatistik_son_gun_tarihi\": \"\",\n"
                                     "    \"acilista_guncelleme_denetle\": true,\n"
                                     "    \"guncelleme_erteleyis_tarihi\": \"\",\n"
                                     "    \"log_saklama_gun_sayisi\": 3,\n"
                                     "    \"ilk_log_tarihi\": \"\",\n"
                                     "    \"zorunlu_pdf_kapatma\": true,\n"
                                     "    \"ozel_liste\": [\n"
                                     "        1,\n"
                                     "        2.5,\n"
                                     "        \"ç\"\n"
                                     "    ],\n"
                                     "    \"tablo_baslik_durumu\": \"000000ff\",\n"
                                     "    \"ozel_nesne\": {\n"
                                     "        \"b\": true,\n"
                                     "        \"a\": null\n"
                                     "    }\n"
                                     "}")
                                     .replace("@WATCH@", watch)
                                     .replace("@SOURCE@", QString::fromStdString(
                                                              platform::default_standalone_source_folder()))
                                     .replace("@TOKEN@", token);
        QCOMPARE(QString::fromUtf8(read_all(fx.data("config.json"))), expected);
        // No temporary file is left behind.
        QCOMPARE(QDir(fx.env.dataDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"config.json", "config.lock", "encryption.key"}));
        // Shows that the token in the file is not only kept letter by letter but still opens with
        // the key of this directory.
        QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("gizli"));
    }

    // The information system's temporary folder is a Windows path: elsewhere a
    // fresh installation proposes no source folder at all (the key stays, empty).
    void standaloneSourceDefaultFitsTheSystem() {
        Fixture fx;
        ConfigManager config;
        config.save_config();
#ifdef _WIN32
        QCOMPARE(config.get_text("standalone_izlenen_klasor"), QStringLiteral("C:/ZADUVO/Source/Temp"));
#else
        QCOMPARE(config.get_text("standalone_izlenen_klasor"), QString());
        // An empty text read from the store could also mean a missing key, so the file is searched
        // for the entry itself. The comma and the line end belong to the pattern because this key
        // is not the last one.
        QVERIFY(read_all(fx.data("config.json")).contains("\"standalone_izlenen_klasor\": \"\",\n"));
#endif
    }

    void backupsCappedAtFive() {
        Fixture fx;
        for (int day = 1; day <= 7; ++day)
            QVERIFY(write_all(fx.data(QStringLiteral("backups/config_backup_2020010%1_000000.json").arg(day)), "{}"));
        ConfigManager config;
        // Opening the store wrote the first config.json, but there was no older one to preserve.
        // The cap is applied together with a copy, so seven old backups stay untouched until then.
        QCOMPARE(backups(fx).size(), 7);  // no config.json yet: nothing copied, nothing rotated
        // The copy keeps the modification time of the file it preserves.
        const QDateTime old_time = QDateTime::fromSecsSinceEpoch(1600000000);
        {
            // setFileTime needs an open file. ReadWrite leaves the content alone, while WriteOnly
            // would empty the file and the backup would then preserve nothing.
            QFile f(fx.data("config.json"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
        }
        // Read after the time was changed and before set(), so this is exactly the document that
        // the save is about to replace.
        const QByteArray before = read_all(fx.data("config.json"));
        // The save adds an eighth backup and then removes the oldest until five are left: the 1st,
        // 2nd and 3rd go, the 4th to the 7th stay, and the new one is last by name.
        config.set("yazici_hizi", 4);
        const QStringList names = backups(fx);
        QCOMPARE(names.size(), 5);
        QVERIFY(names.first() >= QStringLiteral("config_backup_20200104_000000.json"));
        const QString newest = fx.data("backups/" + names.last());
        // Only the year and the month are compared, so a midnight between the save and this line
        // does no harm within a month.
        QVERIFY(names.last().startsWith("config_backup_" + QDateTime::currentDateTime().toString("yyyyMMdd").left(6)));
        // A backup holds the document from before the change, so the new speed must not be in it.
        QCOMPARE(read_all(newest), before);
        QCOMPARE(QFileInfo(newest).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
        // Pins the complete name. Both the sorting by age and the pattern in backups() rely on
        // this form, eight digits for the day and six for the time.
        QVERIFY(QRegularExpression("^config_backup_\\d{8}_\\d{6}\\.json$").match(names.last()).hasMatch());
    }

    void environmentExpansion_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // The value has a letter outside ASCII, so the expansion is also checked for reading the
        // variable in the right encoding.
        const QString v = QStringLiteral("/ev/Kullanıcı");
        QTest::newRow("percent") << "%ORVELLA_T_HOME%\\Etiketler" << v + "\\Etiketler";
        QTest::newRow("dollar") << "$ORVELLA_T_HOME/Etiketler" << v + "/Etiketler";
        QTest::newRow("braces") << "${ORVELLA_T_HOME}x" << v + "x";
        // Both styles in one text. The hyphen cannot be part of a variable name, so it ends the
        // first reference and stays in the result between the two values.
        QTest::newRow("two") << "$ORVELLA_T_HOME-%ORVELLA_T_HOME%" << v + "-" + v;
        // A reference to a variable that is not set stays exactly as written in all three styles.
        // Replacing it with nothing would turn "%ORVELLA_T_UNSET%\x" into "\x", a different but
        // valid-looking path.
        QTest::newRow("unset percent") << "%ORVELLA_T_UNSET%\\x"
                                       << "%ORVELLA_T_UNSET%\\x";
        QTest::newRow("unset dollar") << "$ORVELLA_T_UNSET/x"
                                      << "$ORVELLA_T_UNSET/x";
        QTest::newRow("unset braces") << "${ORVELLA_T_UNSET}/x"
                                      << "${ORVELLA_T_UNSET}/x";
        // From here on the signs do not form a complete reference, so the text comes back
        // unchanged, even where the variable named after an open brace is set.
        QTest::newRow("lone percent") << "100%"
                                      << "100%";
        QTest::newRow("double percent") << "a%%b"
                                        << "a%%b";
        QTest::newRow("lone dollar") << "5$"
                                     << "5$";
        QTest::newRow("dollar space") << "$ x"
                                      << "$ x";
        QTest::newRow("open brace") << "${ORVELLA_T_HOME"
                                    << "${ORVELLA_T_HOME";
        QTest::newRow("plain") << "C:/Etiketler"
                               << "C:/Etiketler";
    }
    void environmentExpansion() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Fixture fx;
        // The environment belongs to the process and the fixture does not restore it, so each row
        // sets one variable and removes the other instead of relying on what an earlier test left.
        qputenv("ORVELLA_T_HOME", QStringLiteral("/ev/Kullanıcı").toUtf8());
        qunsetenv("ORVELLA_T_UNSET");
        ConfigManager config;
        // Passing false keeps the change in memory, which is all these checks need. The second key
        // is not in the settings table and shows that expansion depends on the text and not on the
        // key.
        config.set("standalone_izlenen_klasor", stored.toStdString(), false);
        config.set("ozel_yol", stored.toStdString(), false);
        QCOMPARE(config.get_text("standalone_izlenen_klasor"), expected);
        QCOMPARE(config.get_text("ozel_yol"), expected);
        // Expansion happens on reading. The stored text keeps its reference, so the setting goes
        // on following the variable when that changes or when the file is used under another
        // account.
        QCOMPARE(QString::fromStdString(config.stored_value("ozel_yol").get<std::string>()), stored);
        QCOMPARE(expand_environment_references(stored), expected);
        // A fallback text is expanded too.
        QCOMPARE(config.get_text("yok"), QString());
        // The key does not exist, so get() hands out the fallback, and it passes through the same
        // expansion as a stored text.
        QCOMPARE(QString::fromStdString(config.get("yok", stored.toStdString()).get<std::string>()), expected);
    }

    void watchedFolderWithVariableIsCreated() {
        Fixture fx;
        qputenv("ORVELLA_T_ROOT", fx.env.path("kok").toUtf8());
        // The folder is created while the store is being constructed, so the file has to be in
        // place before that.
        QVERIFY(write_all(fx.data("config.json"), "{\"izlenen_klasor\": \"%ORVELLA_T_ROOT%/Etiketler\"}"));
        {
            ConfigManager config;
            QVERIFY(QFileInfo(fx.env.path("kok/Etiketler")).isDir());
            QCOMPARE(config.get_text("izlenen_klasor"), fx.env.path("kok/Etiketler"));
        }
        // The same once more with the other style of reference, in a new file and a new store,
        // because the first one has already dealt with its folder.
        QVERIFY(write_all(fx.data("config.json"), "{\"izlenen_klasor\": \"${ORVELLA_T_ROOT}/Diger\"}"));
        ConfigManager config;
        QVERIFY(QFileInfo(fx.env.path("kok/Diger")).isDir());
        // An unexpanded text would be a relative path, and creating it would leave a folder
        // literally named after the reference in the working folder. This looks for exactly that.
        QVERIFY(!QFileInfo(fx.env.path("cwd/${ORVELLA_T_ROOT}")).exists());
    }

    void passwordRoundTrip_data() {
        QTest::addColumn<QString>("given");  // "<null>" stands for no value
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "s3cret"
                               << "s3cret";
        QTest::newRow("turkish") << "Şifre ğüşİ"
                                 << "Şifre ğüşİ";
        // Spaces around a password are part of it, while in the rows below a text of nothing but
        // spaces counts as no password. Trimming therefore serves the decision and must not touch
        // the stored value.
        QTest::newRow("surrounding space kept") << " a b "
                                                << " a b ";
        // No password is kept as none (the server then stays off), never as the published one.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("white space") << "   "
                                     << "";
        QTest::newRow("no value") << "<null>"
                                  << "";
    }
    void passwordRoundTrip() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        Fixture fx;
        {
            ConfigManager config;
            // The Json() that stands for no value is null, which a caller can pass to set() for a
            // text setting. It has to end up as an empty text, since the next line reads the
            // stored value as a string.
            config.set("http_sunucu_sifre", given == "<null>" ? Json() : Json(given.toStdString()));
            const QString stored = QString::fromStdString(config.stored_value("http_sunucu_sifre").get<std::string>());
            // The enc: prefix is present exactly when there is a password. An empty one is stored
            // as an empty text, so that "none" can be told from "cannot be decrypted" without a
            // key.
            QCOMPARE(stored.startsWith("enc:"), !expected.isEmpty());
            // Every text contains the empty text, so without the condition this check would fail
            // in the rows that expect no password.
            if (!expected.isEmpty()) QVERIFY(!stored.contains(expected));
            QCOMPARE(config.get_text("http_sunucu_sifre"), expected);
            // The question mark stands for a failed decryption. An empty result is a success here,
            // because text without the prefix is handed back as it is.
            QCOMPARE(decrypt_password(stored).value_or("?"), expected);
            QCOMPARE(int(config.server_password_state()), int(expected.isEmpty() ? ConfigManager::PasswordState::Missing
                                                                                 : ConfigManager::PasswordState::Own));
        }
        // An entry that is there but empty is left empty on the next start. A new password is made
        // only when the entry is missing altogether, as the next test shows.
        ConfigManager reopened;
        QCOMPARE(reopened.get_text("http_sunucu_sifre"), expected);
        if (!expected.isEmpty()) QVERIFY(!read_all(fx.data("config.json")).contains(expected.toUtf8()));
    }

    // A config.json made without a password entry (shipped defaults, a hand-made
    // file) gets a password of its own as well; the published password of older
    // versions is kept (an information system may send it), and reported.
    void passwordOfConfigurationsMadeElsewhere_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("state");  // ConfigManager::PasswordState, -1: a fresh one of 12 characters
        // The missing entry is the one case that leads to a new password. The other three rows
        // have an entry and keep what it says, each with the state that describes it.
        QTest::newRow("no entry") << QByteArray("{\"yazici_hizi\": 3}") << -1;
        QTest::newRow("published, in clear") << QByteArray("{\"http_sunucu_sifre\": \"739204\"}")
                                             << int(ConfigManager::PasswordState::Published);
        QTest::newRow("empty") << QByteArray("{\"http_sunucu_sifre\": \"\"}")
                               << int(ConfigManager::PasswordState::Missing);
        QTest::newRow("not decryptable") << QByteArray("{\"http_sunucu_sifre\": \"enc:gAAAAABbozuk\"}")
                                         << int(ConfigManager::PasswordState::Undecryptable);
    }
    void passwordOfConfigurationsMadeElsewhere() {
        QFETCH(QByteArray, file);
        QFETCH(int, state);
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), file));
        ConfigManager config;
        QVERIFY(!config.is_new());
        const QString password = config.get_text("http_sunucu_sifre");
        if (state < 0) {
            QCOMPARE(int(config.server_password_state()), int(ConfigManager::PasswordState::Own));
            QCOMPARE(password.size(), 12);
            // Searching backwards from position 0 can match nowhere but at the start, so this is a
            // test for the prefix.
            QVERIFY(read_json(fx.data("config.json"))["http_sunucu_sifre"].get<std::string>().rfind("enc:", 0) == 0);
            // Making the password saves the file, and that save must carry the settings it was
            // loaded with.
            QCOMPARE(read_json(fx.data("config.json"))["yazici_hizi"].dump(), std::string("3"));
            return;
        }
        QCOMPARE(int(config.server_password_state()), state);
        // In every other state the published password must not be handed out, least of all as a
        // substitute for an empty or unreadable entry.
        QVERIFY(password != QStringLiteral("739204") || state == int(ConfigManager::PasswordState::Published));
        // A refusal text is given when there is no usable password, so it has to be there for the
        // missing and the unreadable one. The published password is reported by its state but does
        // not produce a refusal.
        QCOMPARE(config.server_password_refusal().isEmpty(), state == int(ConfigManager::PasswordState::Published));
    }

    // Any command that makes config.json gives it a fresh password, never the published one.
    void commandLineMakesItsOwnPassword() {
        Fixture fx;
        // No store has been opened in this directory yet, so it is the command that creates
        // config.json, the key and the password while it sets an unrelated key.
        QCOMPARE(run_cli(fx, {"config", "set", "yazici_hizi", "3"}).exit_code, 0);
        const Json stored = read_json(fx.data("config.json"));
        QVERIFY(stored["http_sunucu_sifre"].get<std::string>().rfind("enc:", 0) == 0);
        // The output ends with a line end that does not belong to the password, hence the trimming
        // before its length is compared.
        const QByteArray password = run_cli(fx, {"config", "get", "http_sunucu_sifre"}).out.trimmed();
        QCOMPARE(password.size(), 12);
        QVERIFY(password != "739204");
        // Two installations, two passwords.
        Fixture other;
        // Creating the second fixture moved the process to another working folder. The first
        // directory is not used again after this; its password was already read into a variable.
        QCOMPARE(run_cli(other, {"config", "set", "yazici_hizi", "3"}).exit_code, 0);
        QVERIFY(run_cli(other, {"config", "get", "http_sunucu_sifre"}).out.trimmed() != password);
    }

    void passwordFunctions() {
        Fixture fx;
        // These four lines fix the contract the store builds on. Empty stays empty, and the prefix
        // alone decides whether a text counts as encrypted: text with it is not encrypted twice,
        // text without it decrypts to itself, and text that has it but is no valid token gives no
        // value, as opposed to an empty one.
        QCOMPARE(encrypt_password(QString()), QString());
        QCOMPARE(encrypt_password(QStringLiteral("enc:abc")), QStringLiteral("enc:abc"));
        QCOMPARE(decrypt_password(QStringLiteral("düz")).value_or("?"), QStringLiteral("düz"));
        QVERIFY(!decrypt_password(QStringLiteral("enc:bozuk")).has_value());
        const QString token = encrypt_password(QStringLiteral("x"));
        QVERIFY(token.startsWith("enc:"));
        QVERIFY(encrypt_password(QStringLiteral("x")) != token);  // fresh IV every time
        // An already encrypted value is stored as it is; a number is kept as its text, encrypted.
        ConfigManager config;
        // The stored text has to equal the token exactly. Encrypting the token once more would
        // also give a text with the prefix, but get_text would then return the token in place of
        // the password.
        config.set("http_sunucu_sifre", token.toStdString());
        QCOMPARE(QString::fromStdString(config.stored_value("http_sunucu_sifre").get<std::string>()), token);
        config.set("http_sunucu_sifre", 123456);
        QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("123456"));
        QVERIFY(config.stored_value("http_sunucu_sifre").get<std::string>().rfind("enc:", 0) == 0);
    }

    void deletedKeyFile() {
        Fixture fx;
        {
            ConfigManager config;
            config.set("http_sunucu_sifre", "abc");
        }
        // Kept to show at the end that the new file holds a different key and not a restored one.
        const QByteArray old_key = read_all(fx.data("encryption.key"));
        QVERIFY(QFile::remove(fx.data("encryption.key")));
        reset_encryption_key_cache_for_tests();  // as at the next start
        ConfigManager config;
        // For a password that cannot be decrypted get() gives the caller's fallback, the same as
        // for a missing key. The following lines ask for it in the other ways callers use and must
        // not get the encrypted text from any of them.
        QCOMPARE(QString::fromStdString(config.get("http_sunucu_sifre", "yedek").get<std::string>()),
                 QStringLiteral("yedek"));
        // Never the published password in its place: none, and the server stays off saying why.
        QCOMPARE(config.get_text("http_sunucu_sifre"), QString());
        QCOMPARE(QString::fromStdString(config.get("http_sunucu_sifre", "").get<std::string>()), QString());
        QCOMPARE(config.value(Settings::server_password), QString());
        QCOMPARE(int(config.server_password_state()), int(ConfigManager::PasswordState::Undecryptable));
        // The beginning of the message is enough to tell this refusal from the one for a password
        // that was never set.
        QVERIFY(config.server_password_refusal().startsWith(QStringLiteral("Kayıtlı sunucu şifresi çözülemedi")));
        // A new key file was written when the key was first needed.
        const QByteArray new_key = read_all(fx.data("encryption.key"));
        QCOMPARE(new_key.size(), 44);
        QVERIFY(new_key != old_key);
        // A fresh password works with the new key.
        config.set("http_sunucu_sifre", "yeni");
        QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("yeni"));
    }

    void damagedKeyFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("replaced");  // short content counts as no key: a new file is written
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("short") << QByteArray("abc\n") << true;
        // These two are long enough to count as an attempt at a key but are not usable as one.
        // Such a file is left as it is, and the process works with a key of its own that is not
        // written anywhere.
        QTest::newRow("not a key") << QByteArray("this is not a fernet key!!") << false;
        QTest::newRow("wrong length") << QByteArray("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4Q==") << false;
    }
    void damagedKeyFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, replaced);
        Fixture fx;
        QVERIFY(write_all(fx.data("encryption.key"), content));
        {
            // Setting and reading passwords has to work in the running process even when the key
            // in use could not be stored.
            ConfigManager config;  // makes and encrypts a password of its own
            QCOMPARE(config.get_text("http_sunucu_sifre").size(), 12);
            config.set("http_sunucu_sifre", "parola");
            QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("parola"));
        }
        const QByteArray now = read_all(fx.data("encryption.key"));
        if (replaced) {
            QVERIFY(Fernet::is_valid_key(now.toStdString()));
        } else {
            // Comparing the whole content shows that the file was not even rewritten with a
            // cleaned form of itself.
            QCOMPARE(now, content);  // left untouched
            // The key served that process only: the next one cannot read the password.
            reset_encryption_key_cache_for_tests();
            ConfigManager next;
            QCOMPARE(next.get_text("http_sunucu_sifre"), QString());
            QCOMPARE(int(next.server_password_state()), int(ConfigManager::PasswordState::Undecryptable));
        }
    }

    void validKeyWithLineEndIsUsed() {
        Fixture fx;
        const std::string key = Fernet::generate_key();
        // An editor or a copy through another system may add a line end. It has to be removed
        // before the key is checked, otherwise 46 characters would be judged as no key.
        QVERIFY(write_all(fx.data("encryption.key"), QByteArray::fromStdString(key) + "\r\n"));
        // Encrypted with the key directly and not through encrypt_password(), which would take the
        // key from the store's own file handling, the very thing under test.
        const std::string token = Fernet(key).encrypt("eski parola");
        QVERIFY(
            write_all(fx.data("config.json"), QByteArray("{\"http_sunucu_sifre\": \"enc:") + token.c_str() + "\"}"));
        ConfigManager config;
        QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("eski parola"));
    }

    void profileSafeNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");  // "" = refused
        // The characters that are not allowed are removed and not replaced, so two different names
        // can lead to the same file. renameProfile has the row for that case.
        QTest::newRow("slash and question mark") << "Yeni/Tasarım?"
                                                 << "YeniTasarım.json";
        QTest::newRow("trimmed") << "  Etiket 2  "
                                 << "Etiket 2.json";
        QTest::newRow("dash underscore") << "a-b_c"
                                         << "a-b_c.json";
        // Letters and digits of any script are kept, so the rule has to ask for the Unicode class
        // of a character and not for a range of ASCII codes.
        QTest::newRow("other scripts") << "Ωμέγα ١٢ 漢字"
                                       << "Ωμέγα ١٢ 漢字.json";
        // Dots and slashes both go, which leaves no way to step out of the profiles folder. The
        // next row shows the price: the dot in a version number goes as well.
        QTest::newRow("path") << "../../kötü"
                              << "kötü.json";
        QTest::newRow("dots") << "v1.2"
                              << "v12.json";
        // When nothing is left after cleaning, saving is refused; otherwise the file would be
        // named just ".json".
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only symbols") << "?*/"
                                      << "";
    }
    void profileSafeNames() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        Fixture fx;
        ConfigManager config;
        const bool ok = config.save_profile_file(name, QStringLiteral("{\"width_mm\": 40}"));
        // The return value has to agree with what is on disk, which the checks below confirm from
        // both sides.
        QCOMPARE(ok, !file.isEmpty());
        if (ok) {
            QCOMPARE(read_all(config.profiles_dir() + "/" + file), QByteArray("{\"width_mm\": 40}"));
            const auto profiles = config.get_profiles();
            QVERIFY(std::any_of(profiles.begin(), profiles.end(),
                                [&](const DesignProfile& p) { return p.name + ".json" == file; }));
        }
        QStringList files = QDir(config.profiles_dir()).entryList(QDir::Files);
        // The store put the default design there, so a refused name leaves 1 file and an accepted
        // one makes 2. A refusal that still left a file behind would show here.
        QCOMPARE(files.size(), ok ? 2 : 1);
        // Looks above the data directory for a file that the row with "../../" could have written
        // outside the profiles folder.
        QVERIFY(QDir(fx.env.path("")).entryList({"*.json"}, QDir::Files).isEmpty());
    }

    void renameProfile_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // Names that differ in letter case alone count as the same profile, because on some file
        // systems they are the same file and the rename could destroy it. The message is the one
        // for a name already taken, even though the taken name is the profile itself.
        QTest::newRow("letter case only") << "A"
                                          << "a" << false << "Bu isimde bir profil zaten var.";
        QTest::newRow("existing") << "A"
                                  << "B" << false << "Bu isimde bir profil zaten var.";
        QTest::newRow("existing other case") << "A"
                                             << "b" << false << "Bu isimde bir profil zaten var.";
        // The new name is cleaned before it is compared: " B? " becomes "B", which exists.
        // Comparing first and cleaning afterwards would overwrite that profile.
        QTest::newRow("existing after cleaning") << "A"
                                                 << " B? " << false << "Bu isimde bir profil zaten var.";
        QTest::newRow("missing") << "Yok"
                                 << "C" << false << "Eski profil dosyası bulunamadı.";
        // The old name goes through a check as well. If the path were followed, config.json would
        // be moved and become a profile; the last line of the test looks for it.
        QTest::newRow("missing path") << "../config"
                                      << "C" << false << "Eski profil dosyası bulunamadı.";
        QTest::newRow("cleaned") << "A"
                                 << "Yeni/İsim" << true << "Yeniİsim";
        // Here the cleaned name is empty, which has its own message and is not mistaken for a name
        // already taken.
        QTest::newRow("empty new name") << "A"
                                        << "///" << false << "Geçersiz profil adı.";
    }
    void renameProfile() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        Fixture fx;
        ConfigManager config;
        QVERIFY(config.save_profile_file("A", "{\"a\": 1}"));
        QVERIFY(config.save_profile_file("B", "{\"b\": 1}"));
        // Saved, so the file says A. This makes it possible to see below that a rename changes the
        // active name in memory and leaves the file to a later save.
        config.set("aktif_tasarim_profili", "A");
        // The second part of the answer depends on the first: the cleaned new name on success, the
        // text to show the user on failure. That is why the checks below can use `text` as a file
        // name.
        const auto [done, answer] = config.rename_profile_file(from, to);
        QCOMPARE(done, ok);
        QCOMPARE(answer, text);
        if (ok) {
            QVERIFY(!QFile::exists(config.profiles_dir() + "/A.json"));
            QCOMPARE(read_all(config.profiles_dir() + "/" + text + ".json"), QByteArray("{\"a\": 1}"));
            QCOMPARE(config.get_text("aktif_tasarim_profili"), text);  // in memory
            QCOMPARE(
                QString::fromStdString(read_json(config.config_path())["aktif_tasarim_profili"].get<std::string>()),
                QStringLiteral("A"));  // not saved yet
        } else {
            QVERIFY(QFile::exists(config.profiles_dir() + "/A.json"));
            QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("A"));
        }
        QVERIFY(QFile::exists(config.config_path()));
    }

    void deleteAndActiveProfile() {
        Fixture fx;
        ConfigManager config;
        QVERIFY(config.save_profile_file("Beta", "{}"));
        QVERIFY(config.save_profile_file("alfa", "{}"));
        QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("VARSAYILAN"));
        // Listing the profiles is more than a query: when the active one no longer exists, the
        // first in the list becomes active. The two uses of this helper are followed by a look at
        // the active name for that reason.
        auto names = [&] {
            QStringList out;
            for (const auto& p : config.get_profiles()) out << p.name;
            return out;
        };
        QCOMPARE(names(), (QStringList{"alfa", "Beta", "VARSAYILAN"}));  // by name, letter case ignored
        QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("VARSAYILAN"));
        // The return value says whether a file was really removed, so the second call for the same
        // name reports false. The path and the empty name are turned away in the same manner, and
        // config.json must still be there.
        QVERIFY(config.delete_profile_file("VARSAYILAN"));
        QVERIFY(!config.delete_profile_file("VARSAYILAN"));
        QVERIFY(!config.delete_profile_file("../config"));
        QVERIFY(!config.delete_profile_file(""));
        QVERIFY(QFile::exists(config.config_path()));
        QCOMPARE(names(), (QStringList{"alfa", "Beta"}));
        // "alfa" is first in the list once letter case is ignored. With a plain comparison of
        // characters "Beta" would come before it and be chosen.
        QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("alfa"));
        config.reload_config();  // the switch was not saved
        QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("VARSAYILAN"));
    }

    void unreadableProfileIsSkipped() {
        Fixture fx;
        ConfigManager config;
        // The two bytes cannot occur in UTF-8, so the file is no readable text and is left out.
        // The next file is no JSON either but is proper text, and stays in the list: what counts
        // for listing is whether the text can be read, not whether it is a design.
        QVERIFY(write_all(config.profiles_dir() + "/Bozuk.json", QByteArray("{\"v\": \"\xff\xfe\"}")));
        QVERIFY(write_all(config.profiles_dir() + "/Eski.json", QByteArray("eski biçim metni")));
        QVERIFY(write_all(config.profiles_dir() + "/not-a-profile.txt", QByteArray("{}")));
        QStringList names;
        for (const auto& p : config.get_profiles()) names << p.name;
        QCOMPARE(names, (QStringList{"Eski", "VARSAYILAN"}));
    }

    void history() {
        Fixture fx;
        {
            ConfigManager config;
            QVERIFY(!config.is_processed("a.pdf"));
            config.add_processed_file("a.pdf", Json{{"print_time", "01.02.2026 10:00:00"}, {"page_info", "1. Sayfa"}});
            config.add_processed_file("b.pdf");
            // A second call for the same name updates the entry and does not add one. The print
            // time, which is not mentioned here, stays; the page info is replaced in its place;
            // the time stamp is new and goes to the end. The entry itself also keeps its position
            // before b.pdf in the file.
            config.add_processed_file("a.pdf",
                                      Json{{"page_info", "Tamamı"}, {"timestamp", "2026-02-01T10:05:00.123456"}});
            QVERIFY(config.is_processed("a.pdf"));
            // The value is taken out without a check of its own, which is sound because the line
            // before has stopped the test if the name were unknown.
            const Json a = *config.get_processed_metadata("a.pdf");
            QCOMPARE(a.dump(), Json({{"filename", "a.pdf"},
                                     {"print_time", "01.02.2026 10:00:00"},
                                     {"page_info", "Tamamı"},
                                     {"timestamp", "2026-02-01T10:05:00.123456"}})
                                   .dump());
            QVERIFY(!config.get_processed_metadata("c.pdf").has_value());
        }
        const QByteArray text = read_all(fx.data("history.json"));
        // Entries are written with the file name first and then the details in the order they
        // arrived. An entry without details is reduced to its name, with no empty fields beside
        // it.
        QCOMPARE(QString::fromUtf8(text), QString::fromUtf8("[\n"
                                                            "    {\n"
                                                            "        \"filename\": \"a.pdf\",\n"
                                                            "        \"print_time\": \"01.02.2026 10:00:00\",\n"
                                                            "        \"page_info\": \"Tamamı\",\n"
                                                            "        \"timestamp\": \"2026-02-01T10:05:00.123456\"\n"
                                                            "    },\n"
                                                            "    {\n"
                                                            "        \"filename\": \"b.pdf\"\n"
                                                            "    }\n"
                                                            "]"));
        ConfigManager reopened;
        QVERIFY(reopened.is_processed("b.pdf"));
        // Clearing writes an empty array and does not delete the file, so the history stays
        // present as an empty one.
        reopened.clear_processed_files();
        QVERIFY(!reopened.is_processed("a.pdf"));
        QCOMPARE(read_all(fx.data("history.json")), QByteArray("[]"));
    }

    void historyLoading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        // Two forms are accepted: a bare name, which becomes an entry with just that name, and an
        // object with a file name. The number, the object without a file name and the null are
        // skipped one by one, without costing the entries around them.
        QTest::newRow("mixed")
            << QByteArray("[\"x.pdf\", {\"filename\": \"y.pdf\", \"page_info\": \"1\"}, 5, {\"other\": 1}, null]")
            << QStringList{"x.pdf", "y.pdf"};
        QTest::newRow("damaged") << QByteArray("[{") << QStringList{};
        // The object would be a valid entry inside a list, but the document itself has to be an
        // array, so nothing is taken from it.
        QTest::newRow("object") << QByteArray("{\"filename\": \"x.pdf\"}") << QStringList{};
    }
    void historyLoading() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        Fixture fx;
        QVERIFY(write_all(fx.data("history.json"), content));
        ConfigManager config;
        QStringList got;
        for (const Json& e : config.load_history()) got << QString::fromStdString(e["filename"].get<std::string>());
        QCOMPARE(got, names);
        // Adding must work whatever the file looked like, and must leave an array behind, which
        // repairs the rows with damaged content.
        config.add_processed_file("z.pdf");
        QVERIFY(read_json(fx.data("history.json")).is_array());
    }

    void internalMigrations() {
        Fixture fx;
        // This file already knows x.pdf, which the old list in config.json names again. The entry
        // here has details and the other one has none, so they must not be exchanged.
        QVERIFY(write_all(fx.data("history.json"), "[{\"filename\": \"x.pdf\", \"page_info\": \"eski\"}]"));
        QVERIFY(write_all(
            fx.data("config.json"),
            "{\n"
            "    \"_schema_version\": 2,\n"
            "    \"http_sunucu_sifre\": \"düz parola\",\n"
            "    \"design_profiles\": {\"Eski Tasarım\": \"{\\\"width_mm\\\": 50}\", \"Kötü/Ad\": \"legacy text\"},\n"
            "    \"processed_files\": [\"x.pdf\", {\"filename\": \"y.pdf\", \"page_info\": \"1. Sayfa\"}, \"z.pdf\", "
            "7, \"z.pdf\"]\n"
            "}"));
        // All of the moving happens in the constructor. The checks below read mainly from disk,
        // because the old keys may leave config.json only when their content has arrived
        // elsewhere.
        ConfigManager config;
        // The old profiles were texts inside the document. Each is written to its file as it
        // stands, so one that is no JSON is carried over too, and its name is cleaned by the same
        // rule as for a saved profile.
        QCOMPARE(read_all(config.profiles_dir() + "/Eski Tasarım.json"), QByteArray("{\"width_mm\": 50}"));
        QCOMPARE(read_all(config.profiles_dir() + "/KötüAd.json"), QString("legacy text").toUtf8());
        const Json on_disk = read_json(config.config_path());
        QVERIFY(!on_disk.contains("design_profiles"));
        QVERIFY(!on_disk.contains("processed_files"));
        QVERIFY(on_disk["http_sunucu_sifre"].get<std::string>().rfind("enc:", 0) == 0);
        // The password is looked for as plain text in the whole file, so a copy of it under some
        // other key would be found as well.
        QVERIFY(!read_all(config.config_path()).contains("düz parola"));
        QCOMPARE(config.get_text("http_sunucu_sifre"), QStringLiteral("düz parola"));
        QStringList names;
        for (const Json& e : read_json(fx.data("history.json")))
            names << QString::fromStdString(e["filename"].get<std::string>());
        // x.pdf comes first from the existing history, then the new names in the order of the old
        // list. The 7 is no entry, and the repeated z.pdf is taken once.
        QCOMPARE(names, (QStringList{"x.pdf", "y.pdf", "z.pdf"}));
        QCOMPARE(QString::fromStdString((*config.get_processed_metadata("x.pdf"))["page_info"].get<std::string>()),
                 QStringLiteral("eski"));
        QCOMPARE(QString::fromStdString((*config.get_processed_metadata("y.pdf"))["page_info"].get<std::string>()),
                 QStringLiteral("1. Sayfa"));
    }

    void carryOverFromOlderLocations() {
        Fixture fx;
        const QString legacy = fx.env.path("legacy");
        const QString exe = fx.env.path("exe");
        // Both places have a config.json, but just the second has a history. The test expects the
        // first config and that history, so each file is looked up by itself and not all of them
        // from one chosen place.
        QVERIFY(write_all(legacy + "/config.json", "{\"yazici_adi\": \"Eski Yer\"}"));
        QVERIFY(write_all(exe + "/config.json", "{\"yazici_adi\": \"Program Klasörü\"}"));
        QVERIFY(write_all(exe + "/history.json", "[\"h.pdf\"]"));
        {
            // This makes the file that should win the older of the two. The order of the places
            // decides, and a rule that took the newest file would fail here.
            QFile f(legacy + "/config.json");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
        }
        // The data directory has no key yet and the one in the working folder is valid, which is
        // the situation in which it is moved. The cases where it stays are in workingFolderKey.
        const std::string key = Fernet::generate_key();
        QVERIFY(write_all(fx.env.path("cwd/encryption.key"), QByteArray::fromStdString(key)));
        // Replaces the places set by the fixture. It has to happen before the store is built,
        // since files are carried over in the constructor.
        ConfigManager::set_test_locations({fx.env.path("no-bundle"), legacy, exe});
        ConfigManager config;
        QVERIFY(!config.is_new());
        QCOMPARE(config.get_text("yazici_adi"), QStringLiteral("Eski Yer"));
        QVERIFY(config.is_processed("h.pdf"));
        QVERIFY(QFile::exists(legacy + "/config.json"));  // copied, not moved
        // The key moved from the working folder into the data directory.
        QVERIFY(!QFile::exists(fx.env.path("cwd/encryption.key")));
        QCOMPARE(read_all(fx.data("encryption.key")), QByteArray::fromStdString(key));
    }

    void carryOverModificationTime() {
        Fixture fx;
        const QString legacy = fx.env.path("legacy");
        // Keys matter here: the copy must not be saved over before we look.
        QVERIFY(write_all(legacy + "/history.json", "[]"));
        {
            QFile f(legacy + "/history.json");
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
        }
        ConfigManager::set_test_locations({fx.env.path("no-bundle"), legacy, fx.env.path("no-exe")});
        ConfigManager config;
        // The copy keeps the time of its original, so the age of the data can still be seen. A
        // plain copy would carry the time of this test run.
        QCOMPARE(QFileInfo(fx.data("history.json")).lastModified().toSecsSinceEpoch(), 1500000000LL);
    }

    void workingFolderKey_data() {
        QTest::addColumn<QByteArray>("cwdKey");
        QTest::addColumn<bool>("sameAsOwn");
        QTest::addColumn<bool>("deleted");
        // The content is left empty because the row needs the key that the test creates later, and
        // takes it from there through the second column.
        QTest::newRow("copy of ours") << QByteArray() << true << true;
        QTest::newRow("another key") << QByteArray::fromStdString(Fernet::generate_key()) << false << false;
        QTest::newRow("not a key, none of ours") << QByteArray("unrelated file content") << false << false;
    }
    void workingFolderKey() {
        QFETCH(QByteArray, cwdKey);
        QFETCH(bool, sameAsOwn);
        QFETCH(bool, deleted);
        Fixture fx;
        // The row is recognised by its name, so the text here has to change together with the one
        // in the data function. In that row the data directory has no key, and the file in the
        // working folder must still be left alone because it does not contain one.
        const bool own_exists = QByteArray(QTest::currentDataTag()) != "not a key, none of ours";
        QByteArray own;
        if (own_exists) {
            own = QByteArray::fromStdString(Fernet::generate_key());
            QVERIFY(write_all(fx.data("encryption.key"), own));
        }
        // The copy has a line end that the original lacks. It must still be recognised as the same
        // key, so the comparison has to be made on the trimmed content and not on the raw bytes.
        QVERIFY(write_all(fx.env.path("cwd/encryption.key"), sameAsOwn ? own + "\n" : cwdKey));
        ConfigManager config;
        QCOMPARE(!QFile::exists(fx.env.path("cwd/encryption.key")), deleted);
        // A foreign key in the working folder must not replace the one in the data directory, or
        // the stored password could no longer be read.
        if (own_exists) QCOMPARE(read_all(fx.data("encryption.key")), own);
    }

    void bundleDefaults() {
        Fixture fx;
        const QString bundle = fx.env.path("bundle");
        QVERIFY(write_all(bundle + "/config.json", "{\"yazici_adi\": \"Kurulum\"}"));
        QVERIFY(write_all(bundle + "/profiles/VARSAYILAN.json", "{\"shipped\": true}"));
        QVERIFY(write_all(bundle + "/profiles/Ozel.json", "{\"ozel\": true}"));
        QVERIFY(write_all(bundle + "/encryption.key", QByteArray::fromStdString(Fernet::generate_key())));
        ConfigManager::set_test_locations({bundle, fx.env.path("no-legacy"), fx.env.path("no-exe")});
        ConfigManager config;
        QCOMPARE(config.get_text("yazici_adi"), QStringLiteral("Kurulum"));
        // The shipped design under the default name gives way to the built-in text, while
        // Ozel.json from the same folder is taken over as it is.
        QCOMPARE(read_all(config.profiles_dir() + "/VARSAYILAN.json").toStdString(),
                 ConfigManager::DEFAULT_DESIGN_CONTENT());
        QCOMPARE(read_all(config.profiles_dir() + "/Ozel.json"), QByteArray("{\"ozel\": true}"));
        // A key that came with the program would be the same for every installation, so the store
        // has to make its own even though a valid one lies ready in the bundle.
        QVERIFY(read_all(fx.data("encryption.key")) != read_all(bundle + "/encryption.key"));
        // A profiles folder that already has designs gets no VARSAYILAN.json.
    }

    void existingProfilesGetNoDefault() {
        Fixture fx;
        QVERIFY(write_all(fx.data("profiles/Benim.json"), "{}"));
        ConfigManager config;
        QVERIFY(!QFile::exists(config.profiles_dir() + "/VARSAYILAN.json"));
        QCOMPARE(config.get_profiles().size(), size_t(1));
        // The default active name has no file here, so the first existing design takes its place,
        // as it does after a deletion in deleteAndActiveProfile.
        QCOMPARE(config.get_text("aktif_tasarim_profili"), QStringLiteral("Benim"));
    }

    void saveFailureKeepsOldFile() {
        Fixture fx;
        ConfigManager config;
        config.set("yazici_adi", "Önce");
        const QByteArray before = read_all(config.config_path());
        // Another writer holds config.json and does not let go in time.
        auto other = std::make_unique<ConfigFileLock>(fx.env.dataDir());
        QVERIFY(other->locked());
        // The store waits for the lock up to this limit before it gives up. A short one keeps the
        // test quick; the outcome does not depend on it, because the lock is not released until
        // the checks are done.
        config.set_file_lock_timeout_ms(50);
        config.set("yazici_adi", "Sonra");
        QVERIFY(!config.last_save_ok());
        QCOMPARE(read_all(config.config_path()), before);
        // The new value stays in memory although it did not reach the file, so the running program
        // goes on with what the user chose and nothing has to be entered again.
        QCOMPARE(config.get_text("yazici_adi"), QStringLiteral("Sonra"));
        const QString log = QString::fromUtf8(read_all(fx.data("logs/app.log")));
        QVERIFY2(log.contains("[ERROR] Orvella: Error saving config: ") && log.contains("config.lock"), qPrintable(log));
        // Once the way is free again the next save goes through.
        other.reset();
        // No set() is needed in between: the value that failed to be written still counts as
        // unsaved and goes out with this save.
        config.save_config();
        QVERIFY(config.last_save_ok());
        QCOMPARE(QString::fromStdString(read_json(config.config_path())["yazici_adi"].get<std::string>()),
                 QStringLiteral("Sonra"));
    }

    void reloadDiscardsUnsaved() {
        Fixture fx;
        ConfigManager config;
        // Without saving, so the file still holds 2 and reloading has something to discard. The
        // second key is not in the file at all and has to vanish completely, not fall back to a
        // default.
        config.set("yazici_hizi", 5, false);
        config.set("ozel", "x", false);
        QCOMPARE(config.get_int("yazici_hizi", -1), 5LL);
        config.reload_config();
        QCOMPARE(config.get_int("yazici_hizi", -1), 2LL);
        QVERIFY(!config.contains("ozel"));
        // The counterpart: the same kind of change, but saved before the reload, has to survive
        // it. The fallback of -1 lies outside what the setting can hold, so it cannot be confused
        // with a real answer.
        config.set("yazici_hizi", 6, false);
        config.save_config();
        config.reload_config();
        QCOMPARE(config.get_int("yazici_hizi", -1), 6LL);
    }

    void readers() {
        Fixture fx;
        ConfigManager config;
        QCOMPARE(config.get_number("etiket_genislik_mm", 0), 45.0);
        // A whole number can be read as a real one, since nothing is lost. The lines below show
        // what is not converted: a bool is no integer and a number is no text, so both calls
        // return the fallback they were given.
        QCOMPARE(config.get_number("yazici_koyuluk", 0), 180.0);
        QCOMPARE(config.get_bool("otomatik_yazdir", true), false);
        QCOMPARE(config.get_int("otomatik_yazdir", 7), 7LL);
        QCOMPARE(config.get_text("yazici_koyuluk", "x"), QStringLiteral("x"));
        // For an unknown key get() returns the fallback as it is, and null when none was given.
        QCOMPARE(config.get("yok", 3).dump(), std::string("3"));
        QVERIFY(config.get("yok").is_null());
    }

    // The typed readers give the schema's kind: what the file holds when it is of
    // that kind, else the default (also for the keys a first start does not write).
    void typedReaders_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");  // "name=value" pairs the readers must give
        QTest::newRow("stored values") << QByteArray(R"({"yazici_koyuluk": 30, "etiket_genislik_mm": 58.5,
                                             "otomatik_yazdir": true, "yazici_adi": "Zebra",
                                             "http_sunucu_tls": true, "tablo_baslik_durumu": "00ff"})")
                                       << "darkness=30 width=58.5 auto=true printer=Zebra tls=true header=00ff";
        QTest::newRow("defaults of a fresh file") << QByteArray("{}")
                                                  << "darkness=180 width=45 auto=false printer=Sanal PDF Yazıcı (Test) "
                                                     "tls=false header=";
        // A bool fits a whole-number setting on load but is no number to read; a
        // whole number in a real setting is one.
        QTest::newRow("other kinds") << QByteArray(R"({"yazici_koyuluk": true, "etiket_genislik_mm": 50,
                                         "otomatik_yazdir": 1, "yazici_adi": 7,
                                         "http_sunucu_tls": "yes", "tablo_baslik_durumu": false})")
                                     << "darkness=180 width=45 auto=false printer=Sanal PDF Yazıcı (Test) tls=false "
                                        "header=";
    }

    void typedReaders() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        Fixture fx;
        QVERIFY(write_all(fx.data("config.json"), file));
        // Read-only access loads the document without the constructor writing to it. In the last
        // row two stages are at work: the darkness of true survives loading and is turned away by
        // the reader, while the width of 50 has already been replaced by 45.0 on loading, as the
        // rule for reals demands.
        const ConfigManager config(ConfigManager::Access::ReadOnly);
        // All six readers are gathered into one text, so a row states its expectation in one piece
        // and a failure shows every value at once. The real width prints as 45 without a decimal
        // part, so this test does not tell number kinds apart; typedWriters does that on the file.
        const QString got = QStringLiteral("darkness=%1 width=%2 auto=%3 printer=%4 tls=%5 header=%6")
                                .arg(config.value(Settings::printer_darkness))
                                .arg(config.value(Settings::label_width_mm))
                                .arg(config.value(Settings::auto_print) ? "true" : "false",
                                     config.value(Settings::printer_name),
                                     config.value(Settings::server_tls) ? "true" : "false",
                                     config.value(Settings::table_header_state));
        QCOMPARE(got, expected);
    }

    // The typed writers store the schema's number forms, and a key the first
    // start leaves out appears once it is set.
    void typedWriters() {
        Fixture fx;
        {
            ConfigManager config;
            QVERIFY(!read_json(fx.data("config.json")).contains("http_sunucu_tls"));
            // The first four changes stay in memory and the password at the end is set with saving
            // on, so a single save has to write all five.
            config.set_value(Settings::label_width_mm, 50.0, false);
            config.set_value(Settings::printer_darkness, 30, false);
            config.set_value(Settings::printer_name, QStringLiteral("Yazıcı ĞÜŞ"), false);
            config.set_value(Settings::server_tls, true, false);
            config.set_value(Settings::server_password, QStringLiteral("gizli"));
        }
        const QByteArray text = read_all(fx.data("config.json"));
        // The ".0" is essential: if the width were written as 50, the next load would refuse it as
        // an integer in a real setting and go back to 45.0.
        QVERIFY2(text.contains("\"etiket_genislik_mm\": 50.0,"), text.constData());
        QVERIFY(text.contains("\"yazici_koyuluk\": 30,"));
        QVERIFY(text.contains("\"yazici_adi\": \"Yazıcı ĞÜŞ\","));
        // No comma in this pattern, as opposed to those above: the key is not among those of the
        // first start, so it is added at the end of the document.
        QVERIFY(text.contains("\"http_sunucu_tls\": true"));
        QVERIFY(text.contains("\"http_sunucu_sifre\": \"enc:"));
        const ConfigManager again(ConfigManager::Access::ReadOnly);
        QCOMPARE(again.value(Settings::server_password), QStringLiteral("gizli"));
        QCOMPARE(again.value(Settings::label_width_mm), 50.0);
    }

    // Every key of the schema is one setting; the first start writes its rows in order.
    void schemaTable() {
        QSet<QString> keys;
        QStringList written;
        // The ids are taken to run from 0 to count() - 1 without gaps, which is what makes the
        // cast valid. An id added to the enumeration needs its row in the table.
        for (int i = 0; i < Settings::count(); ++i) {
            const auto id = static_cast<SettingId>(i);
            const QString key = QString::fromStdString(Settings::key(id));
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            // Key and id have to lead to each other in both directions. Together with the check
            // for duplicates this means that no row can hide another.
            QCOMPARE(Settings::find(Settings::key(id)), std::optional<SettingId>(id));
            if (Settings::written_at_first_start(id)) written << key;
        }
        QVERIFY(!Settings::find("yok"));
        QStringList defaults;
        for (auto& [k, v] : ConfigManager::DEFAULT_CONFIG().items()) defaults << QString::fromStdString(k);
        // The defaults are exactly the rows marked for the first start, in table order. A row
        // without the mark has its key and its reader but does not appear in a new file.
        QCOMPARE(defaults, written);
        // The range is a pair of reals for whole-number settings as well, and both ends belong to
        // it: typeCheck accepts 65535 and refuses 0.
        QCOMPARE(ConfigManager::numeric_range("http_sunucu_port"), std::make_optional(std::make_pair(1.0, 65535.0)));
    }

    void typeMatches_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("defaultValue");
        QTest::addColumn<bool>("matches");
        // The order of the arguments matters, since the rule is not symmetric: a bool is accepted
        // where the default is an integer, but an integer is not where the default is a bool. Null
        // fits no text, not even an empty one.
        QTest::newRow("bool/int") << QByteArray("true") << QByteArray("1") << true;
        QTest::newRow("int/real") << QByteArray("1") << QByteArray("1.0") << false;
        QTest::newRow("int/bool") << QByteArray("1") << QByteArray("true") << false;
        QTest::newRow("null/text") << QByteArray("null") << QByteArray("\"\"") << false;
        QTest::newRow("real/real") << QByteArray("2.5") << QByteArray("1.0") << true;
        QTest::newRow("text/text") << QByteArray("\"a\"") << QByteArray("\"\"") << true;
    }
    void typeMatches() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, defaultValue);
        QFETCH(bool, matches);
        Json v, d;
        QVERIFY(json_io::parse(value, &v));
        QVERIFY(json_io::parse(defaultValue, &d));
        QCOMPARE(ConfigManager::type_matches(v, d), matches);
    }

    void threadsShareTheStore() {
        Fixture fx;
        ConfigManager config;
        std::vector<std::thread> threads;
        // Each thread gets its own number by value, because the loop variable goes on changing
        // while the threads start. Each writes a counter of its own, so the final values can be
        // predicted whatever the order in which they run.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&config, t] {
                // Saving happens at 0, 5, 10 and 15, so each thread leaves 16 to 19 unsaved while
                // the others may still be saving. Merging with the file during those saves must
                // not put the counter back to 15. The three file names per thread come round again
                // and again, so adding has to recognise them.
                for (int i = 0; i < 20; ++i) {
                    config.set("sayac_" + std::to_string(t), i, i % 5 == 0);
                    config.add_processed_file(QStringLiteral("f%1_%2.pdf").arg(t).arg(i % 3));
                    (void)config.get_text("http_sunucu_sifre");
                }
            });
        // All checks come after the threads have ended. A failed Qt check returns from the
        // function it stands in, and inside the thread's function that would end just the thread.
        for (auto& th : threads) th.join();
        for (int t = 0; t < 4; ++t) QCOMPARE(config.get_int("sayac_" + std::to_string(t), -1), 19LL);
        // Four threads with three names each make 12 entries. More would mean that a repeated name
        // was added twice, fewer that one thread overwrote the work of another.
        QCOMPARE(int(read_json(fx.data("history.json")).size()), 12);
        QVERIFY(read_json(config.config_path()).is_object());
    }

    void commandLine() {
        Fixture fx;
        // One call of the program with the exact output it must give. The exit code is 0 for
        // success, 1 for a value that is refused or a key that does not exist, and 2 when the
        // command itself is not understood.
        struct Step {
            QStringList args;
            int exit_code;
            QByteArray out;
        };
        // The steps run in order on one data directory and build on each other: the 9090 set early
        // on must still be there after several bad ports were refused. Given text is turned into
        // the kind of the setting, so 50 comes back as 50.0 for a width and 300 stays text for the
        // resolution, while for a key outside the table it is read as JSON, as the list shows.
        const QList<Step> steps = {
            {{"config", "get", "etiket_genislik_mm"}, 0, "45.0\n"},
            {{"config", "get", "yazici_adi"}, 0, QString("Sanal PDF Yazıcı (Test)\n").toUtf8()},
            {{"config", "get", "otomatik_yazdir"}, 0, "false\n"},
            {{"config", "get", "http_sunucu_port"}, 0, "8080\n"},
            {{"config", "set", "etiket_genislik_mm", "50"}, 0, ""},
            {{"config", "get", "etiket_genislik_mm"}, 0, "50.0\n"},
            {{"config", "set", "http_sunucu_port", "9090"}, 0, ""},
            {{"config", "get", "http_sunucu_port"}, 0, "9090\n"},
            {{"config", "set", "otomatik_yazdir", "true"}, 0, ""},
            {{"config", "get", "otomatik_yazdir"}, 0, "true\n"},
            {{"config", "set", "yazici_dpi", "300"}, 0, ""},
            {{"config", "get", "yazici_dpi"}, 0, "300\n"},
            {{"config", "set", "yazici_adi", "Zebra ZD421 Şube"}, 0, ""},
            {{"config", "get", "yazici_adi"}, 0, QString("Zebra ZD421 Şube\n").toUtf8()},
            {{"config", "set", "http_sunucu_sifre", "123456"}, 0, ""},
            {{"config", "get", "http_sunucu_sifre"}, 0, "123456\n"},
            {{"config", "set", "ozel_liste", "[1, 2.0, \"a\"]"}, 0, ""},
            {{"config", "get", "ozel_liste"}, 0, "[1,2.0,\"a\"]\n"},
            {{"config", "set", "http_sunucu_port", "sekiz"}, 1, ""},
            {{"config", "set", "http_sunucu_port", "4294985376"}, 1, ""},
            {{"config", "set", "http_sunucu_port", "0"}, 1, ""},
            {{"config", "set", "yazici_koyuluk", "256"}, 1, ""},
            {{"config", "set", "etiket_yukseklik_mm", "1e308"}, 1, ""},
            {{"config", "get", "http_sunucu_port"}, 0, "9090\n"},
            {{"config", "set", "otomatik_yazdir", "1"}, 1, ""},
            {{"config", "get", "boyle_bir_ayar_yok"}, 1, ""},
            {{"config", "get"}, 2, ""},
            {{"config", "sil", "x"}, 2, ""},
            {{"config"}, 2, ""},
        };
        for (const Step& step : steps) {
            QProcess p;
            p.setWorkingDirectory(fx.env.path("cwd"));
            p.start(TestEnvironment::cliPath(), step.args);
            QVERIFY(p.waitForFinished(30000));
            // Reading empties the stream, so both are kept in variables for the checks and for the
            // message that shows the complete call when one fails.
            const QByteArray out = p.readAllStandardOutput();
            const QByteArray err = p.readAllStandardError();
            const QString what = step.args.join(' ') + " -> " + QString::fromUtf8(out + err);
            QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(what));
            QVERIFY2(p.exitCode() == step.exit_code, qPrintable(what));
            QVERIFY2(out == step.out, qPrintable(what));
            // A failing command has to say why, and on the error stream, since its output is
            // expected to be empty in the steps that fail.
            if (step.exit_code != 0) QVERIFY2(!err.isEmpty(), qPrintable(what));
        }
        const QByteArray stored = read_all(fx.data("config.json"));
        QVERIFY(stored.contains("\"etiket_genislik_mm\": 50.0"));
        QVERIFY(stored.contains("\"yazici_dpi\": \"300\""));
        QVERIFY(!stored.contains("123456"));
    }

    void commandLineSaveFailure() {
#ifndef Q_OS_UNIX
        QSKIP("needs a file size limit for the child process");
#else
        Fixture fx;
        { ConfigManager config; }
        // Taken after the store in the block has created everything, so the command below meets a
        // complete installation and fails at saving and not at its first start.
        const QByteArray before = read_all(fx.data("config.json"));
        // A disk that takes no more bytes (root ignores permissions): the child may
        // write no file beyond 100 bytes, and a write past that fails instead of
        // killing it.
        QProcess p;
        p.setWorkingDirectory(fx.env.path("cwd"));
        // The function runs in the child after the fork and before the program is started. The
        // test process keeps its own limits, and both the ignored signal and the file size limit
        // carry over into the started program.
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit is lowered. The hard one is read first and passed back
            // unchanged, because the call sets both at once.
            limit.rlim_cur = 100;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(TestEnvironment::cliPath(), {"config", "set", "yazici_hizi", "4"});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains("Error saving config"), err.constData());
        // The old file is intact byte for byte although the write broke off after 100 bytes, so
        // the new content must not be written into config.json directly.
        QCOMPARE(read_all(fx.data("config.json")), before);
        // No temporary file is left behind.
        QCOMPARE(QDir(fx.env.dataDir()).entryList({"config*"}, QDir::Files | QDir::Hidden),
                 (QStringList{"config.json", "config.lock"}));
#endif
    }

    // Two stores of one data directory, each with a stale copy of the other's keys.
    void storesMergeIntoTheFile() {
        Fixture fx;
        ConfigManager first;
        ConfigManager second;
        first.set("yazici_hizi", 5);
        // This store still believes the speed is 2. If it wrote its whole memory, the 5 from the
        // other store would be lost; it has to write the key it changed into the document that is
        // on disk now.
        second.set("ozel_b", "b");  // `second` never saw yazici_hizi 5
        first.set("ozel_a", "a", false);
        first.set("http_sunucu_sifre", "yeni", false);
        first.save_config();  // several keys, one save
        // Another change from the store with the older view, this time after two keys and the
        // password were saved in one go by the other. None of them may be lost.
        second.set("yazici_koyuluk", 200);
        const Json stored = read_json(fx.data("config.json"));
        QCOMPARE(stored["yazici_hizi"].dump(), std::string("5"));
        QCOMPARE(stored["ozel_a"].dump(), std::string("\"a\""));
        QCOMPARE(stored["ozel_b"].dump(), std::string("\"b\""));
        QCOMPARE(stored["yazici_koyuluk"].dump(), std::string("200"));
        QCOMPARE(second.get_text("http_sunucu_sifre"), QStringLiteral("yeni"));  // a save also brings the file's news
        // Keys another store removed stay removed.
        QVERIFY(write_all(fx.data("config.json"),
                          "{\"_schema_version\": 1, \"processed_files\": [\"x.pdf\"], \"ozel_c\": 1}"));
        ConfigManager third;  // moves processed_files into the history and saves
        QVERIFY(third.is_processed("x.pdf"));
        // This store was opened long before the file was replaced and changes one key of its own.
        // It has to accept the file as it now is: the removed list stays away, and ozel_c, which
        // it has never seen, stays in.
        first.set("ozel_d", 2);
        const Json after = read_json(fx.data("config.json"));
        QVERIFY(!after.contains("processed_files"));
        QCOMPARE(after["ozel_c"].dump(), std::string("1"));
        QCOMPARE(after["ozel_d"].dump(), std::string("2"));
    }

    // Real processes changing settings at the same time: every key reported as set is there.
    void concurrentCommandLineSets() {
        Fixture fx;
        { ConfigManager config; }
        // Read before the processes start and through a new store, so it comes from the file. All
        // of them begin with this password in place and have no reason to make another.
        const QByteArray password_before = ConfigManager().get_text("http_sunucu_sifre").toUtf8();
        QCOMPARE(password_before.size(), 12);
        const int lanes = 4;
        const int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            // All four processes of a round are started before the first is waited for, so they
            // compete for the file. They are held through pointers because a QProcess can be
            // neither copied nor moved.
            std::vector<std::unique_ptr<QProcess>> running;
            for (int lane = 0; lane < lanes; ++lane) {
                auto p = std::make_unique<QProcess>();
                p->setWorkingDirectory(fx.env.path("cwd"));
                // Every one of the 48 calls sets a key of its own, so none can overwrite another
                // on purpose. A key missing at the end means that a process wrote back an older
                // document.
                p->start(TestEnvironment::cliPath(),
                         {"config", "set", QStringLiteral("ozel_%1_%2").arg(lane).arg(round), QString::number(round)});
                running.push_back(std::move(p));
            }
            for (auto& p : running) {
                QVERIFY(p->waitForFinished(60000));
                // A process that does not get its turn has to fail visibly. Only because each one
                // must report success here can every key be demanded below.
                QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                         p->readAllStandardError().constData());
            }
        }
        const Json stored = read_json(fx.data("config.json"));
        QVERIFY(stored.is_object());
        QStringList lost;
        for (int lane = 0; lane < lanes; ++lane)
            for (int round = 0; round < rounds; ++round) {
                const std::string key = QStringLiteral("ozel_%1_%2").arg(lane).arg(round).toStdString();
                // The program was given text and stored a number, so the comparison is made with a
                // number. Lost keys are collected first and then shown together, which tells more
                // about a pattern than the first one alone.
                if (!stored.contains(key) || stored[key] != Json(round)) lost << QString::fromStdString(key);
            }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(' ')));
        // Every backup is a whole document, and no temporary file is left.
        for (const QString& name : backups(fx)) QVERIFY2(read_json(fx.data("backups/" + name)).is_object(), qPrintable(name));
        QCOMPARE(QDir(fx.env.dataDir()).entryList({"config*"}, QDir::Files | QDir::Hidden),
                 (QStringList{"config.json", "config.lock"}));
        // No process may have taken a half-written file of another for a damaged one. The files
        // are replaced as a whole, so a reader meets either the old document or the new one.
        QVERIFY(damaged_copies(fx).isEmpty());
        // The password made at the first save survived the concurrent saves.
        QCOMPARE(run_cli(fx, {"config", "get", "http_sunucu_sifre"}).out, password_before + "\n");
    }
};

// Starts the tests with a core application and no window system, which is enough for the processes
// and files used here and lets them run on a machine without a display. The .moc file has to be
// included after the class, because the class is defined in a source file and its generated code
// needs the full definition.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
