// The settings dialog driven for real on a private data directory: what it shows
// for stored values, what it writes back (every conversion of the save table),
// that "İptal" writes nothing and "KAYDET" writes config.json once, the server
// status lines, the exclusion of standalone mode and the upload server, the
// printer list read off the GUI thread (also from a real cupsd and from one that
// does not answer), and that each tab fits the fixed window.
#include "core/upload/network_address.h"
#include "core/printing/label_printer.h"
#include "core/upload/server_certificate.h"
#include "cups_sandbox.h"
#include "platform/autostart.h"
#include "test_env.h"
#include "ui/help_icon.h"
#include "ui/settings_dialog.h"
#include "ui/settings_help_texts.h"
#include "ui/system_choices.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>

// JSON values compared by their text, which also tells 58 from 58.0.
#define QCOMPARE_JSON(actual, expected) \
    QCOMPARE(QString::fromStdString((actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// The dialog's own caption for the virtual printer, spelled exactly as the dialog spells it:
// real_cupsd_lists_installed_printers expects this text at the head of a list that the test did
// not build.
const QString kVirtual = QStringLiteral("Sanal PDF Yazıcı (Test)");

// A choice list is the entries plus an error text, and the empty second member means the list was
// read without trouble. The order matters: save_converts_choices picks entry 2 and expects
// "Etiket_B" in the store.
ChoiceList fake_printers() { return {{kVirtual, QStringLiteral("Etiket_A"), QStringLiteral("Etiket_B")}, QString()}; }
ChoiceList fake_addresses() {
    return {{QStringLiteral("Otomatik (Tavsiye Edilen)"), QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
             QStringLiteral("192.168.1.20")},
            QString()};
}
// Hands over the functions, not their results: the dialog calls them itself, away from the GUI
// thread. A source given to the dialog must therefore be callable from another thread and own or
// share whatever it touches.
SettingsDialog::Sources fake_sources() { return {fake_printers, fake_addresses}; }

// A file that cannot be opened gives an empty array, the same result as an empty file. The whole
// content is read at once, so two calls can be compared byte for byte.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a control shows, as one text: a field's text, a list's entry, a box's state.
QString shown(QWidget* w) {
    // The casts are tried one after the other and the first that fits decides. The control classes
    // handled here do not derive from one another, so the order does not change the result.
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* b = qobject_cast<QCheckBox*>(w)) return b->isChecked() ? "on" : "off";
    // One fixed decimal, so that a stored 25 reads "25.0" and 50.5 reads "50.5", the form used in
    // the rows of shows_stored_value_data.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return QString::number(d->value(), 'f', 1);
    if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
    // A kind of control not handled above gives "?", which matches no expected text in the rows,
    // so a row for such a control fails instead of passing by accident.
    return QStringLiteral("?");
}

// Finds a button by its exact caption and returns the first match, or null if there is none.
// Callers mostly use the result directly, so a caption changed in the dialog has to be changed in
// the tests too.
QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The same search for radio buttons, again by exact caption, including the colon in "Belirli
// Sayfaları Yazdır:". Null means that no radio button has that text.
QRadioButton* radio(QWidget* root, const QString& text) {
    for (QRadioButton* r : root->findChildren<QRadioButton*>())
        if (r->text() == text) return r;
    return nullptr;
}

// Answers the next message box with its only button and hands back title and text.
// The timer belongs to `owner`: a box that never comes leaves no answerer behind
// for a later test.
void answer_next_box(QString* title, QString* text, QObject* owner) {
    // A message box opened by a click runs its own event loop and keeps the click from returning,
    // so the test cannot answer it in the next statement. A timer can, because it also fires
    // inside that inner loop. It must be started before the click that opens the box.
    auto* timer = new QTimer(owner);
    // The pointers are captured by value, so both strings must live until the box has been
    // answered or `owner` has been destroyed. The callers keep them as locals and answer within
    // the same test.
    QObject::connect(timer, &QTimer::timeout, [timer, title, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Skips other windows and boxes that are not on screen yet. Finding none is no error:
            // the timer fires again after 10 ms and looks once more.
            if (!box || !box->isVisible()) continue;
            *title = box->windowTitle();
            *text = box->text();
            // The timer stops before the click, so one call answers one box; a second box needs a
            // second call. It is removed with deleteLater because this code runs inside the
            // timer's own signal, and deleting it at once would destroy the running lambda.
            timer->stop();
            timer->deleteLater();
            // The click comes last, when title and text are already copied, since it closes the
            // box and hands control back to the code that opened it. It needs a box with at least
            // one button.
            box->buttons().first()->click();
            return;
        }
    });
    // The result arrives through the two strings while the caller is blocked in its click; right
    // after this line they are still unchanged.
    timer->start(10);
}

}  // namespace

// Each test builds its own store with fresh_config, opens a dialog on it with open_dialog, acts on
// controls found by their configuration key, and then looks at the control, the store in memory or
// the file on disk. Slots ending in "_data" supply the rows for the slot of the same name. The
// shared state is the private data directory and the current store; fresh_config replaces both
// contents, so tests do not depend on what an earlier one saved.
class TestSettingsDialog : public QObject {
    Q_OBJECT

    TestEnvironment env_;  // before the store and the log
    // Held by pointer so that fresh_config can close one store and start another on an emptied
    // directory. Dialogs get the raw pointer, so a dialog must be gone before the store is
    // replaced; as locals of the tests they are. Being declared after env_, the store is also
    // destroyed before the directory's owner.
    std::unique_ptr<ConfigManager> config_;

    QString config_path() const { return env_.dataDir() + "/config.json"; }
    // Counts the backup files lying in the folder now. A missing folder gives an empty list and so
    // 0, which is the state fresh_config leaves behind.
    int backup_count() const {
        return QDir(env_.dataDir() + "/backups").entryList({"config_backup_*.json"}, QDir::Files).size();
    }

    // A fresh store holding the defaults overlaid by `values`, saved to disk.
    void fresh_config(const Json& values = Json::object()) {
        // The old store goes first, so that no live object refers to the directory while its files
        // are deleted.
        config_.reset();
        QDir(env_.dataDir()).removeRecursively();
        // The directory must exist again before the new store is constructed, as the store works
        // on the files in it.
        QDir().mkpath(env_.dataDir());
        config_ = std::make_unique<ConfigManager>();
        // The false keeps each value in memory only, so the overlay reaches the disk through the
        // single save_config below instead of one write per key. Keys that `values` does not name
        // keep their defaults.
        for (auto it = values.begin(); it != values.end(); ++it) config_->set(it.key(), it.value(), false);
        config_->save_config();
        // Backups made while the store was being set up are dropped, so backup_count starts at 0
        // and a test can count exactly the saves it triggers itself.
        QDir(env_.dataDir() + "/backups").removeRecursively();
    }

    // Opens a dialog without a parent on the current store, with made-up lists unless the caller
    // passes other sources. The lists arrive later from loader threads, so a test that depends on
    // them waits for printer_list_loaded or address_list_loaded first.
    std::unique_ptr<SettingsDialog> open_dialog(SettingsDialog::Sources sources = fake_sources()) {
        auto dialog = std::make_unique<SettingsDialog>(config_.get(), nullptr, std::move(sources));
        // Replaces the autostart writer with one that reports success and does nothing, so saving
        // in a test does not change the login entries of the machine it runs on. Tests that watch
        // the call set their own writer afterwards.
        dialog->set_autostart_writer([](bool) { return true; });
        return dialog;
    }

    // Each settings control carries its configuration key as object name, so one string finds both
    // the control and the stored value. T must fit the control's class, otherwise the search finds
    // nothing.
    template <typename T>
    static T* field(QWidget* dialog, const char* key) {
        T* w = dialog->findChild<T*>(QLatin1String(key));
        // Ends the whole test program, so callers can use the pointer unchecked. QVERIFY does not
        // fit here: it leaves the function with a plain return, and this function has to return a
        // pointer.
        if (!w) qFatal("no field %s", key);
        return w;
    }

private slots:
    void initTestCase() {
        apply_light_theme(*qApp);  // the look and sizes of the real program
        // The log marks its first use in config.json once per process: get that
        // done now, so no later test sees config.json change behind its back.
        get_logger();
        // Gives the variable used in the folder rows a known value, so
        // "%ORVELLA_SETTINGS_TEST_HOME%/Gelen" must expand to the "etiketler" path of the test
        // directory followed by "/Gelen". It is set once here and stays for all tests.
        qputenv("ORVELLA_SETTINGS_TEST_HOME", env_.path("etiketler").toUtf8());
    }

    // ---- what an opened dialog shows ----

    void shows_stored_value_data() {
        // Stored values are written as JSON text so that one column can carry strings, numbers and
        // booleans: R"("300")" is the string "300", 9090 is a number and false a boolean.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");  // JSON text of the stored value; "" = default
        QTest::addColumn<QString>("expected");

        // The name is missing from fake_printers and the list came without an error, so the
        // printer counts as uninstalled. With an error the same name would be kept; see
        // spooler_failure_keeps_stored_printer.
        QTest::newRow("printer gone -> virtual") << "yazici_adi" << R"("Kaldirilmis_Yazici")" << kVirtual;
        QTest::newRow("printer installed") << "yazici_adi" << R"("Etiket_B")" << "Etiket_B";
        QTest::newRow("printer default") << "yazici_adi" << "" << kVirtual;
        // The code is matched without regard to case: the store says "ZPL" while the dialog itself
        // saves "zpl".
        QTest::newRow("ZPL in capitals") << "yazici_teknolojisi" << R"("ZPL")" << "ZPL - Zebra / Intermec / Honeywell";
        QTest::newRow("ezpl") << "yazici_teknolojisi" << R"("ezpl")" << "EZPL - Godex (Native)";
        // An unknown language selects entry 0, the one saved as "normal", so the dialog always has
        // a language to save even for a value it does not know.
        QTest::newRow("unknown language -> raster") << "yazici_teknolojisi" << R"("postscript")"
                                                    << "Windows Grafik Modu (GDI) - Tüm Markalar";
        // The captions give dots per millimetre next to dpi: 300 / 25.4 is about 11.8, shown as
        // 12, and 152 / 25.4 is about 6. The stored value is the dpi number as a string.
        QTest::newRow("dpi 300") << "yazici_dpi" << R"("300")" << "12 dpmm (300 dpi)";
        QTest::newRow("dpi 152") << "yazici_dpi" << R"("152")" << "6 dpmm (152 dpi)";
        // A resolution that is not offered falls back to 203, which is entry 1 and also the
        // default, not to the first entry of the list.
        QTest::newRow("dpi 999 -> 203") << "yazici_dpi" << R"("999")" << "8 dpmm (203 dpi)";
        QTest::newRow("dpi default") << "yazici_dpi" << "" << "8 dpmm (203 dpi)";
        QTest::newRow("orientation landscape") << "yazici_yonlendirme" << R"("landscape")" << "Yatay (Landscape)";
        // Two different fallbacks meet in this setting: an unknown word selects the automatic
        // entry, while a configuration without a value of its own gets the default, portrait, as
        // the row below shows.
        QTest::newRow("orientation unknown -> auto") << "yazici_yonlendirme" << R"("sideways")"
                                                     << "Otomatik (Boyuta Göre)";
        QTest::newRow("orientation default") << "yazici_yonlendirme" << "" << "Dikey (Portrait)";
        QTest::newRow("folder with variables expanded")
            << "izlenen_klasor" << R"("%ORVELLA_SETTINGS_TEST_HOME%/Gelen")"
            << env_.path("etiketler") + "/Gelen";
        // The expected text is read from the default table, so this row follows when the default
        // folder changes.
        QTest::newRow("folder default") << "izlenen_klasor" << ""
                                         << QString::fromStdString(ConfigManager::DEFAULT_CONFIG()["izlenen_klasor"]);
        // The letters outside ASCII take the path through the JSON file and back into the field,
        // so a wrong text encoding on the way would show here.
        QTest::newRow("source folder") << "standalone_izlenen_klasor" << R"("D:/AHBS/Çıktı")" << "D:/AHBS/Çıktı";
        QTest::newRow("password shown decrypted") << "http_sunucu_sifre" << R"("gizli-Şifre")" << "gizli-Şifre";
        // "<made>" is a marker, not a text the field should show. shows_stored_value replaces it
        // with the password the store made, which differs from run to run.
        QTest::newRow("password made at the first start") << "http_sunucu_sifre" << "" << "<made>";
        QTest::newRow("user") << "http_sunucu_kullanici_adi" << R"("hemşire")" << "hemşire";
        QTest::newRow("port") << "http_sunucu_port" << "9090" << "9090";
        QTest::newRow("port default") << "http_sunucu_port" << "" << "8080";
        QTest::newRow("minutes") << "yazdirilanlari_sil_dakika" << "15" << "15";
        QTest::newRow("minutes default") << "yazdirilanlari_sil_dakika" << "" << "90";
        QTest::newRow("address listed") << "http_sunucu_ip_adresi" << R"("192.168.1.20")" << "192.168.1.20";
        // An address the machine no longer has selects the automatic entry. This can only be seen
        // after the address list has arrived, which is why shows_stored_value waits for it.
        QTest::newRow("address gone -> automatic") << "http_sunucu_ip_adresi" << R"("10.9.9.9")"
                                                   << "Otomatik (Tavsiye Edilen)";
        // 50.5 has a digit after the point, so a field that dropped its decimal would fail here;
        // the default height in the next row has to appear as "25.0".
        QTest::newRow("width") << "etiket_genislik_mm" << "50.5" << "50.5";
        QTest::newRow("height default") << "etiket_yukseklik_mm" << "" << "25.0";
        QTest::newRow("darkness") << "yazici_koyuluk" << "200" << "200";
        QTest::newRow("speed default") << "yazici_hizi" << "" << "2";
        QTest::newRow("page range") << "yazdirma_sayfa_araligi" << R"("1, 3-5")" << "1, 3-5";
        // For check boxes the expected text is "on" or "off", as made by shown(). Most of these
        // rows store the opposite of the default, so a box that ignored the stored value would
        // fail.
        QTest::newRow("auto print on") << "otomatik_yazdir" << "true" << "on";
        QTest::newRow("auto print default") << "otomatik_yazdir" << "" << "off";
        QTest::newRow("preview fit off") << "onizleme_otomatik_sigdir" << "false" << "off";
        QTest::newRow("turkish default") << "turkce_karakter_donusumu" << "" << "on";
        QTest::newRow("lock ending off") << "zorunlu_pdf_kapatma" << "false" << "off";
        QTest::newRow("tray off") << "sistem_tepsisine_kucult" << "false" << "off";
        QTest::newRow("autostart default") << "windows_baslangista_calistir" << "" << "on";
        QTest::newRow("update check off") << "acilista_guncelleme_denetle" << "false" << "off";
        QTest::newRow("timed delete on") << "yazdirilanlari_sil_aktif" << "true" << "on";
        QTest::newRow("next day off") << "yazdirilmayanlari_ertesi_gun_sil" << "false" << "off";
        QTest::newRow("http default") << "http_sunucu_aktif" << "" << "on";
        QTest::newRow("standalone on") << "tekli_calisma_modu_aktif" << "true" << "on";
    }

    // Runs one row: store the value, open the dialog, wait for both lists, then compare the text
    // of the control named after the key.
    void shows_stored_value() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Json values = Json::object();
        // An empty `stored` leaves the key out of the overlay, so the default from the fresh store
        // is what the dialog gets to show.
        if (!stored.isEmpty()) values[key.toStdString()] = Json::parse(stored.toStdString());
        // The server is on by default and excludes standalone mode. Both on at once is a case of
        // its own, tested in both_on_opens_with_server_box_cleared, so this row switches the
        // server off.
        if (key == "tekli_calisma_modu_aktif") values["http_sunucu_aktif"] = false;
        fresh_config(values);
        auto dialog = open_dialog();
        // Until the lists arrive, the printer box also holds the stored name, even of a printer
        // that is gone. Comparing earlier would find "Kaldirilmis_Yazici" where the row expects
        // the virtual printer.
        QTRY_VERIFY(dialog->printer_list_loaded() && dialog->address_list_loaded());
        // Looked up as a plain QWidget because the rows cover fields, lists, boxes and spin boxes;
        // shown() finds out which one it got.
        QWidget* w = dialog->findChild<QWidget*>(key);
        QVERIFY2(w, qPrintable(key));
        if (expected == "<made>") {
            // The first start made a password of its own, never the published one.
            expected = config_->get_text(key.toStdString());
            // The made password has 12 characters and must differ from DEFAULT_PASSWORD. After
            // these checks it becomes the expected text, so the field still has to show exactly
            // what the store holds.
            QCOMPARE(expected.size(), 12);
            QVERIFY(expected != QString::fromLatin1(ConfigManager::DEFAULT_PASSWORD));
        }
        QCOMPARE(shown(w), expected);
    }

    // The server group shows the password on request and copies it (for the
    // information system's settings): a password field alone allows neither.
    void password_can_be_shown_and_copied() {
        // The password contains a letter outside ASCII and a blank, so the copy has to hand over
        // the text exactly and not a simplified form of it.
        fresh_config({{"http_sunucu_sifre", "Kopya-Şifre 5"}});
        auto dialog = open_dialog();
        QLineEdit* password = field<QLineEdit>(dialog.get(), "http_sunucu_sifre");
        auto* show = dialog->findChild<QPushButton*>(QStringLiteral("showPassword"));
        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("copyPassword"));
        QVERIFY(show && copy);
        QCOMPARE(show->accessibleName(), QString::fromUtf8("Şifreyi göster"));
        QCOMPARE(copy->accessibleName(), QString::fromUtf8("Şifreyi kopyala"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The same button switches both ways: the first click shows the text, the second hides it
        // again. The password itself stays in the field throughout.
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Emptied first, so the text found afterwards can only come from the copy button. The
        // field is hidden again at this point, a mode in which QLineEdit's own copy does nothing,
        // so the button has to take the text another way.
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("Kopya-Şifre 5"));
    }

    void shows_page_mode_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("range_enabled");
        // The range field is open for typing only in the "range" mode. The last row stores a word
        // that is no mode and expects the same state as "first".
        QTest::newRow("first") << "first" << "Sadece İlk Sayfayı Yazdır" << false;
        QTest::newRow("all") << "all" << "Tüm Sayfaları Yazdır" << false;
        QTest::newRow("range") << "range" << "Belirli Sayfaları Yazdır:" << true;
        QTest::newRow("unknown -> first") << "odd" << "Sadece İlk Sayfayı Yazdır" << false;
    }

    void shows_page_mode() {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        QFETCH(bool, range_enabled);
        fresh_config({{"yazdirma_sayfalari_modu", stored.toStdString()}});
        auto dialog = open_dialog();
        QVERIFY(radio(dialog.get(), checked)->isChecked());
        QCOMPARE(field<QLineEdit>(dialog.get(), "yazdirma_sayfa_araligi")->isEnabled(), range_enabled);
        // Choosing the range by hand opens the field whatever mode was stored. In the "range" row
        // the button is already checked, and clicking a checked radio button of a group leaves it
        // checked.
        radio(dialog.get(), "Belirli Sayfaları Yazdır:")->click();
        QVERIFY(field<QLineEdit>(dialog.get(), "yazdirma_sayfa_araligi")->isEnabled());
    }

    void dependent_fields_follow_their_box() {
        // Both governing boxes start off, so the fields that depend on them must start disabled.
        fresh_config({{"yazdirilanlari_sil_aktif", false}, {"tekli_calisma_modu_aktif", false}});
        auto dialog = open_dialog();
        auto* minutes = field<QLineEdit>(dialog.get(), "yazdirilanlari_sil_dakika");
        QVERIFY(!minutes->isEnabled());
        // The click has to take effect at once, without saving. The minutes follow this box, while
        // the two controls checked below follow standalone mode, which stays off here.
        field<QCheckBox>(dialog.get(), "yazdirilanlari_sil_aktif")->click();
        QVERIFY(minutes->isEnabled());
        QVERIFY(!field<QCheckBox>(dialog.get(), "zorunlu_pdf_kapatma")->isEnabled());
        QVERIFY(!field<QLineEdit>(dialog.get(), "standalone_izlenen_klasor")->isEnabled());
    }

    // ---- what saving writes ----

    void save_converts_text_data() {
        // The last column is compared with the JSON dump of the stored value, so it also fixes the
        // type: 8080 without quotes is a number, and folders and user names carry their quotes.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // JSON text expected in the store

        // Ports from 1000 to 65535 are accepted. Anything outside becomes 8080 and not the nearest
        // limit: 999 gives 8080, and so does 65536.
        QTest::newRow("port 80 -> 8080") << "http_sunucu_port" << "80" << "8080";
        QTest::newRow("port 999 -> 8080") << "http_sunucu_port" << "999" << "8080";
        QTest::newRow("port 1000 kept") << "http_sunucu_port" << "1000" << "1000";
        QTest::newRow("port 65535 kept") << "http_sunucu_port" << "65535" << "65535";
        QTest::newRow("port 65536 -> 8080") << "http_sunucu_port" << "65536" << "8080";
        // More digits than an integer can hold. The conversion has to treat the overflow like any
        // other unusable text and fall back to 8080.
        QTest::newRow("port huge -> 8080") << "http_sunucu_port" << "99999999999999999999999" << "8080";
        QTest::newRow("port word -> 8080") << "http_sunucu_port" << "sekiz" << "8080";
        QTest::newRow("port empty -> 8080") << "http_sunucu_port" << "" << "8080";
        // Blanks around the number and a leading plus are accepted, so " +9000 " is stored as
        // 9000. A decimal point is not, even when the value is whole: "9000.0" in the next row
        // gives 8080.
        QTest::newRow("port blanks and sign") << "http_sunucu_port" << " +9000 " << "9000";
        QTest::newRow("port decimal -> 8080") << "http_sunucu_port" << "9000.0" << "8080";
        // Minutes that cannot be read become 0, not the default of 90.
        QTest::newRow("minutes word -> 0") << "yazdirilanlari_sil_dakika" << "yarım saat" << "0";
        QTest::newRow("minutes blanks") << "yazdirilanlari_sil_dakika" << "  15  " << "15";
        // Minutes have no range test, unlike the port: a readable negative number is stored as
        // typed.
        QTest::newRow("minutes negative") << "yazdirilanlari_sil_dakika" << "-5" << "-5";
        QTest::newRow("minutes plus") << "yazdirilanlari_sil_dakika" << "+7" << "7";
        QTest::newRow("minutes decimal -> 0") << "yazdirilanlari_sil_dakika" << "1.5" << "0";
        QTest::newRow("minutes empty -> 0") << "yazdirilanlari_sil_dakika" << "" << "0";
        QTest::newRow("minutes lone sign -> 0") << "yazdirilanlari_sil_dakika" << "-" << "0";
        // Text fields are stored exactly as typed, blanks at both ends included; only the number
        // fields ignore them.
        QTest::newRow("folder kept untrimmed") << "izlenen_klasor" << " D:/Yeni Klasör " << R"(" D:/Yeni Klasör ")";
        QTest::newRow("user as typed") << "http_sunucu_kullanici_adi" << "Çağrı " << R"("Çağrı ")";
        QTest::newRow("source folder") << "standalone_izlenen_klasor" << "E:/Kaynak" << R"("E:/Kaynak")";
    }

    // Types one text into a dialog on default settings, saves, and checks the result twice: in the
    // store the dialog was given and in a second store read from the disk.
    void save_converts_text() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        fresh_config();
        auto dialog = open_dialog();
        // setText does not run a validator, so texts such as "sekiz" reach the conversion in
        // save_settings even if the keyboard could not enter them.
        field<QLineEdit>(dialog.get(), key.toUtf8().constData())->setText(typed);
        dialog->save_settings();
        // save_settings closes the dialog with Accepted, although it was never shown here. A value
        // that had to be replaced, such as port 80, does not count as a failed save.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(config_->stored_value(key.toStdString()).dump()), stored);
        // ... and it reached the disk.
        ConfigManager reread;
        // Comparing the dumps again after the trip through the file shows that the type survives
        // as well: a port must not come back as "8080" in quotes.
        QCOMPARE(QString::fromStdString(reread.stored_value(key.toStdString()).dump()), stored);
    }

    void save_converts_choices_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        // These rows tie the position of each entry to the code that is stored for it. Reordering
        // a list in the dialog without its codes would save a different setting than the one the
        // user sees, and a row here would fail.
        QTest::newRow("language normal") << "yazici_teknolojisi" << 0 << R"("normal")";
        QTest::newRow("language zpl") << "yazici_teknolojisi" << 1 << R"("zpl")";
        QTest::newRow("language tspl") << "yazici_teknolojisi" << 2 << R"("tspl")";
        QTest::newRow("language pplb") << "yazici_teknolojisi" << 3 << R"("pplb")";
        QTest::newRow("language ezpl") << "yazici_teknolojisi" << 4 << R"("ezpl")";
        QTest::newRow("dpi 152") << "yazici_dpi" << 0 << R"("152")";
        QTest::newRow("dpi 203") << "yazici_dpi" << 1 << R"("203")";
        QTest::newRow("dpi 300") << "yazici_dpi" << 2 << R"("300")";
        QTest::newRow("dpi 600") << "yazici_dpi" << 3 << R"("600")";
        QTest::newRow("orientation auto") << "yazici_yonlendirme" << 0 << R"("auto")";
        QTest::newRow("orientation portrait") << "yazici_yonlendirme" << 1 << R"("portrait")";
        QTest::newRow("orientation landscape") << "yazici_yonlendirme" << 2 << R"("landscape")";
        QTest::newRow("printer") << "yazici_adi" << 2 << R"("Etiket_B")";
        // The delimiter j is needed because the text ends in a parenthesis followed by a quote,
        // which would close an ordinary raw string too early. The automatic choice is stored by
        // its caption, unlike the languages and orientations, which have short codes.
        QTest::newRow("address automatic kept as text") << "http_sunucu_ip_adresi" << 0
                                                        << R"j("Otomatik (Tavsiye Edilen)")j";
        QTest::newRow("address") << "http_sunucu_ip_adresi" << 3 << R"("192.168.1.20")";
    }

    void save_converts_choices() {
        QFETCH(QString, key);
        QFETCH(int, index);
        QFETCH(QString, stored);
        fresh_config();
        auto dialog = open_dialog();
        // Entry 2 of the printers and entry 3 of the addresses exist only once the lists are
        // there; before that the index would point past the end.
        QTRY_VERIFY(dialog->printer_list_loaded() && dialog->address_list_loaded());
        field<QComboBox>(dialog.get(), key.toUtf8().constData())->setCurrentIndex(index);
        dialog->save_settings();
        QCOMPARE(QString::fromStdString(config_->stored_value(key.toStdString()).dump()), stored);
    }

    void save_writes_numbers_and_boxes() {
        fresh_config();
        auto dialog = open_dialog();
        // The field has one decimal, so 58.04 is rounded to 58.0 as soon as it is set.
        field<QDoubleSpinBox>(dialog.get(), "etiket_genislik_mm")->setValue(58.04);
        field<QDoubleSpinBox>(dialog.get(), "etiket_yukseklik_mm")->setValue(500.0);  // clamps to 300
        field<QSpinBox>(dialog.get(), "yazici_koyuluk")->setValue(255);
        field<QSpinBox>(dialog.get(), "yazici_hizi")->setValue(0);  // clamps to 1
        // Each click turns a default around. Automatic printing and timed deletion start off and
        // must be stored as true; the other six start on and must be stored as false. Each key is
        // checked by itself below, so two mixed-up boxes would show.
        for (const char* key : {"onizleme_otomatik_sigdir", "turkce_karakter_donusumu", "otomatik_yazdir",
                                "yazdirilanlari_sil_aktif", "yazdirilmayanlari_ertesi_gun_sil",
                                "sistem_tepsisine_kucult", "acilista_guncelleme_denetle", "http_sunucu_aktif"})
            field<QCheckBox>(dialog.get(), key)->click();
        dialog->save_settings();

        QCOMPARE_JSON(config_->stored_value("etiket_genislik_mm"), Json(58.0));
        // A whole width must stay a floating-point number in the JSON, so it is written as 58.0
        // and not as 58. The comparison by text above already tells the two apart; this line names
        // the type.
        QVERIFY(config_->stored_value("etiket_genislik_mm").is_number_float());
        QCOMPARE_JSON(config_->stored_value("etiket_yukseklik_mm"), Json(300.0));
        QCOMPARE_JSON(config_->stored_value("yazici_koyuluk"), Json(255));
        QCOMPARE_JSON(config_->stored_value("yazici_hizi"), Json(1));
        QCOMPARE_JSON(config_->stored_value("onizleme_otomatik_sigdir"), Json(false));
        QCOMPARE_JSON(config_->stored_value("turkce_karakter_donusumu"), Json(false));
        QCOMPARE_JSON(config_->stored_value("otomatik_yazdir"), Json(true));
        QCOMPARE_JSON(config_->stored_value("yazdirilanlari_sil_aktif"), Json(true));
        QCOMPARE_JSON(config_->stored_value("yazdirilmayanlari_ertesi_gun_sil"), Json(false));
        QCOMPARE_JSON(config_->stored_value("sistem_tepsisine_kucult"), Json(false));
        QCOMPARE_JSON(config_->stored_value("acilista_guncelleme_denetle"), Json(false));
        QCOMPARE_JSON(config_->stored_value("http_sunucu_aktif"), Json(false));
    }

    void save_password_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("plain");
        // No password is kept as none (the server then stays off and says why), never as the published one.
        QTest::newRow("empty -> none") << "" << "";
        // Three blanks count as no password, although the user name and the folders keep theirs.
        QTest::newRow("blank -> none") << "   " << "";
        // A password with a blank inside and a letter outside ASCII must come back unchanged after
        // being stored in its encrypted form.
        QTest::newRow("new password") << "Yeni-Şifre 9" << "Yeni-Şifre 9";
    }

    void save_password() {
        QFETCH(QString, typed);
        QFETCH(QString, plain);
        fresh_config();
        auto dialog = open_dialog();
        field<QLineEdit>(dialog.get(), "http_sunucu_sifre")->setText(typed);
        dialog->save_settings();
        // Read straight from the disk, past the store, because the question is what someone
        // opening the file would see.
        const QByteArray on_disk = read_bytes(config_path());
        if (!plain.isEmpty()) QVERIFY(!on_disk.contains(plain.toUtf8()));  // never in clear
        // A stored password starts with "enc:" exactly when there is one. An empty password stays
        // an empty string without the mark, so "none" can be told from an encrypted value.
        QCOMPARE(QString::fromStdString(config_->stored_value("http_sunucu_sifre").get<std::string>()).startsWith("enc:"),
                 !plain.isEmpty());
        ConfigManager reread;
        // A second store, which knows nothing of the first one's memory, has to be able to turn
        // the stored form back into the typed text.
        QCOMPARE(reread.get_text("http_sunucu_sifre"), plain);
    }

    void save_page_mode_keeps_range_data() {
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("range");
        // The text in the range field is written only when the range mode is chosen. With the
        // other two modes "2-4" stays stored although the field says "7, 9", so the earlier range
        // is not lost.
        QTest::newRow("all keeps old range") << "Tüm Sayfaları Yazdır" << "all" << "2-4";
        QTest::newRow("first keeps old range") << "Sadece İlk Sayfayı Yazdır" << "first" << "2-4";
        QTest::newRow("range writes new range") << "Belirli Sayfaları Yazdır:" << "range" << "7, 9";
    }

    void save_page_mode_keeps_range() {
        QFETCH(QString, choose);
        QFETCH(QString, mode);
        QFETCH(QString, range);
        // The dialog opens in range mode, so the field can be edited like a user would do it
        // before another mode is chosen.
        fresh_config({{"yazdirma_sayfalari_modu", "range"}, {"yazdirma_sayfa_araligi", "2-4"}});
        auto dialog = open_dialog();
        field<QLineEdit>(dialog.get(), "yazdirma_sayfa_araligi")->setText("7, 9");
        radio(dialog.get(), choose)->click();
        dialog->save_settings();
        QCOMPARE(config_->get_text("yazdirma_sayfalari_modu"), mode);
        QCOMPARE(config_->get_text("yazdirma_sayfa_araligi"), range);
    }

    void save_expands_stored_variables() {
        // The field shows the expanded path and saving writes what the field shows. After a save
        // without any edit the store therefore holds the absolute path and no longer the variable.
        fresh_config({{"izlenen_klasor", "%ORVELLA_SETTINGS_TEST_HOME%/Gelen"}});
        auto dialog = open_dialog();
        dialog->save_settings();
        QCOMPARE_JSON(config_->stored_value("izlenen_klasor"), Json((env_.path("etiketler") + "/Gelen").toStdString()));
    }

    void dpi_changed_signal_data() {
        QTest::addColumn<QString>("stored");  // JSON text
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("emitted");
        // The signal depends on the stored value before and after the save, not on whether the
        // user touched the list.
        QTest::newRow("203 unchanged") << R"("203")" << 1 << false;
        QTest::newRow("203 -> 300") << R"("203")" << 2 << true;
        // 999 is not offered, so the dialog shows 203. Saving then replaces "999" by "203", which
        // is a change although the selection was never moved.
        QTest::newRow("999 shown as 203, saved as 203") << R"("999")" << 1 << true;
        QTest::newRow("600 unchanged") << R"("600")" << 3 << false;
    }

    void dpi_changed_signal() {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(bool, emitted);
        fresh_config({{"yazici_dpi", Json::parse(stored.toStdString())}});
        auto dialog = open_dialog();
        QSignalSpy spy(dialog.get(), &SettingsDialog::dpi_changed);
        // The connected function runs during the emission, so what it reads is the file as a
        // receiver of the signal would find it. If the signal came before the write, the old value
        // would still be there.
        bool saved_when_emitted = false;
        connect(dialog.get(), &SettingsDialog::dpi_changed, this,
                [&] { saved_when_emitted = read_bytes(config_path()).contains("\"yazici_dpi\": \"300\""); });
        // Index 2 is the entry for 300 dpi, the value the connected function looks for; so the
        // order is checked in that row only.
        field<QComboBox>(dialog.get(), "yazici_dpi")->setCurrentIndex(index);
        dialog->save_settings();
        QCOMPARE(spy.count(), emitted ? 1 : 0);
        if (emitted && index == 2) QVERIFY(saved_when_emitted);  // emitted after the write
    }

    void dpi_number_from_older_version_counts_as_changed() {
        fresh_config();
        // The number 203 and the string "203" name the same resolution but are different JSON
        // values. The save turns the number into the string, and that counts as a change, so the
        // signal is sent once with an unmoved selection.
        config_->set("yazici_dpi", 203, false);  // as an older version left it in memory
        auto dialog = open_dialog();
        QSignalSpy spy(dialog.get(), &SettingsDialog::dpi_changed);
        dialog->save_settings();
        QCOMPARE(spy.count(), 1);
        QCOMPARE_JSON(config_->stored_value("yazici_dpi"), Json("203"));
    }

    // ---- İptal and one save ----

    void cancel_leaves_config_byte_identical() {
        // Both settings are spelled out so that the last check of the test compares with a known
        // value instead of a default.
        fresh_config({{"http_sunucu_aktif", true}, {"tekli_calisma_modu_aktif", false}});
        // Taken after fresh_config has finished saving, so any difference found later comes from
        // the dialog.
        const QByteArray before = read_bytes(config_path());
        const int backups_before = backup_count();
        bool autostart_written = false;
        {
            auto dialog = open_dialog();
            // The assignment sets the flag and its value, true, is also the reported success.
            dialog->set_autostart_writer([&](bool) { return autostart_written = true; });
            // With the printers loaded the list has real entries to move to, and no late arrival
            // replaces the selection made below.
            QTRY_VERIFY(dialog->printer_list_loaded());
            // These loops change text, boxes, lists and numbers all over the dialog without naming
            // the controls, so a setting added later is covered too. What each ends up as is
            // unimportant; boxes may even switch each other while being flipped.
            for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) e->setText(e->text() + "x1");
            for (QCheckBox* b : dialog->findChildren<QCheckBox*>()) b->setChecked(!b->isChecked());
            for (QComboBox* c : dialog->findChildren<QComboBox*>()) c->setCurrentIndex(c->count() - 1);
            for (QAbstractSpinBox* s : dialog->findChildren<QAbstractSpinBox*>()) s->stepUp();
            radio(dialog.get(), "Tüm Sayfaları Yazdır")->click();
            dialog->show();
            button(dialog.get(), "İptal")->click();
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
        }
        // Checked after the dialog has been destroyed, so a write from its destructor would be
        // noticed as well.
        QCOMPARE(read_bytes(config_path()), before);
        QCOMPARE(backup_count(), backups_before);
        QVERIFY(!autostart_written);
        // The store in memory must be untouched too. A change left there would reach the disk with
        // the next save made by any other part of the program.
        QCOMPARE_JSON(config_->stored_value("http_sunucu_aktif"), Json(true));
    }

    void save_writes_config_once() {
        fresh_config();
        // The count below only means "one save" if there is no backup to begin with.
        QCOMPARE(backup_count(), 0);
        const QByteArray before = read_bytes(config_path());
        QByteArray at_autostart;
        bool autostart_value = false;
        auto dialog = open_dialog();
        // The writer photographs the file at the moment it is called. Comparing that copy with the
        // earlier content tells whether config.json had already been written by then.
        dialog->set_autostart_writer([&](bool enable) {
            at_autostart = read_bytes(config_path());
            autostart_value = enable;
            return true;
        });
        // The box starts on, so the writer must receive false; an untouched box would hand over
        // true.
        field<QCheckBox>(dialog.get(), "windows_baslangista_calistir")->setChecked(false);
        field<QLineEdit>(dialog.get(), "http_sunucu_port")->setText("9100");
        dialog->show();
        button(dialog.get(), "KAYDET")->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(backup_count(), 1);  // one save = one backup of the previous file
        // The one backup must hold the bytes from before the save, which shows that it was taken
        // from the old file and not from the new one.
        QCOMPARE(read_bytes(QDir(env_.dataDir() + "/backups")
                                .entryInfoList({"config_backup_*.json"}, QDir::Files)
                                .first()
                                .filePath()),
                 before);
        QCOMPARE(at_autostart, before);  // the autostart entry is applied before config.json is written
        QVERIFY(!autostart_value);
        // No temporary file may be left beside config.json after a successful save.
        QVERIFY(!QFile::exists(env_.dataDir() + "/config.tmp"));
        // Both changed settings must be in the same written file: the one save carries the port
        // and the autostart choice together.
        ConfigManager reread;
        QCOMPARE_JSON(reread.stored_value("http_sunucu_port"), Json(9100));
        QCOMPARE_JSON(reread.stored_value("windows_baslangista_calistir"), Json(false));
    }

    void failed_write_is_reported_and_keeps_the_dialog_open() {
        // The port is given explicitly because the test later checks that exactly this value is
        // still in memory after the failed write.
        fresh_config({{"http_sunucu_port", 8080}});
        const QByteArray before = read_bytes(config_path());
        // Another process holds config.json and does not let go in time.
        auto other_writer = std::make_unique<ConfigFileLock>(env_.dataDir());
        // Without the lock in hand the save below would succeed and the test would wait for a
        // message box that does not come.
        QVERIFY(other_writer->locked());
        // Shortens the store's wait for the lock to 50 ms, so the failure comes quickly.
        config_->set_file_lock_timeout_ms(50);
        auto dialog = open_dialog();
        dialog->show();
        // Counts the accepted signal and not only the result, so the failed attempt and the later
        // retry can be told apart on the same dialog.
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        field<QLineEdit>(dialog.get(), "http_sunucu_port")->setText("9200");
        QString title, text;
        // Must stand before the click: the error box keeps click() from returning until somebody
        // answers it.
        answer_next_box(&title, &text, dialog.get());
        button(dialog.get(), "KAYDET")->click();
        QCOMPARE(title, QStringLiteral("Ayarlar Kaydedilemedi"));
        QVERIFY(text.contains("diske yazılamadı"));
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog->isVisible());
        QCOMPARE(read_bytes(config_path()), before);
        // A failed save has to take the new values back out of the store; otherwise the program
        // would go on with 9200 while the file says 8080. The typed 9200 survives in the field
        // alone.
        QCOMPARE_JSON(config_->stored_value("http_sunucu_port"), 8080);  // memory agrees with the disk
        QCOMPARE(field<QLineEdit>(dialog.get(), "http_sunucu_port")->text(), QStringLiteral("9200"));  // edits kept

        // Frees the file, so the same dialog can now save the edits it kept, without anything
        // being typed again.
        other_writer.reset();
        button(dialog.get(), "KAYDET")->click();  // the retry succeeds
        QCOMPARE(accepted.count(), 1);
        // Read by a new store, so 9200 has to come from the disk and not from the memory of the
        // store in use.
        QCOMPARE_JSON(ConfigManager().stored_value("http_sunucu_port"), 9200);
    }

    // ---- standalone mode against the upload server ----

    void http_box_clears_standalone() {
        // Starts from the consistent state with standalone on and the server off, in which the
        // lock box and the source folder are usable.
        fresh_config({{"tekli_calisma_modu_aktif", true}, {"http_sunucu_aktif", false}});
        auto dialog = open_dialog();
        auto* standalone = field<QCheckBox>(dialog.get(), "tekli_calisma_modu_aktif");
        auto* http = field<QCheckBox>(dialog.get(), "http_sunucu_aktif");
        auto* status = dialog->findChild<QLabel*>("serverStatus");
        QVERIFY(standalone->isChecked());
        QVERIFY(field<QCheckBox>(dialog.get(), "zorunlu_pdf_kapatma")->isEnabled());
        QVERIFY(field<QLineEdit>(dialog.get(), "standalone_izlenen_klasor")->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Durum: Kapalı (Kaydedince duracak)"));

        // Ticking the server box clears standalone mode and, through it, disables the two controls
        // that belong to that mode. The status line now tells what saving would do, as no server
        // runs yet.
        http->click();
        QVERIFY(!standalone->isChecked());
        QVERIFY(!field<QCheckBox>(dialog.get(), "zorunlu_pdf_kapatma")->isEnabled());
        QVERIFY(!field<QLineEdit>(dialog.get(), "standalone_izlenen_klasor")->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Durum: Hazır (Kaydedince açılacak)"));
        QVERIFY(status->styleSheet().contains("#F57C00"));

        // The way back: ticking standalone clears the server box, enables the dependent controls
        // again and returns the status lines to "off". One click must settle all of it, with
        // neither box switching the other back.
        standalone->click();
        QVERIFY(!http->isChecked());
        QVERIFY(field<QCheckBox>(dialog.get(), "zorunlu_pdf_kapatma")->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Durum: Kapalı (Kaydedince duracak)"));
        QCOMPARE(dialog->findChild<QLabel*>("serverUrl")->text(), QStringLiteral("Sunucu URL: -"));
    }

    void both_on_opens_with_server_box_cleared() {
        // A combination the dialog itself does not produce but a stored file can hold. Standalone
        // wins: its box stays ticked and the server box opens cleared.
        fresh_config({{"tekli_calisma_modu_aktif", true}, {"http_sunucu_aktif", true}});
        auto dialog = open_dialog();
        QVERIFY(field<QCheckBox>(dialog.get(), "tekli_calisma_modu_aktif")->isChecked());
        QVERIFY(!field<QCheckBox>(dialog.get(), "http_sunucu_aktif")->isChecked());
        QCOMPARE(dialog->findChild<QLabel*>("serverStatus")->text(),
                 QStringLiteral("Durum: Kapalı (Kaydedince duracak)"));
        // Saving without any edit writes the resolved state, so the contradiction is gone from the
        // store afterwards.
        dialog->save_settings();
        QCOMPARE_JSON(config_->stored_value("http_sunucu_aktif"), Json(false));
    }

    // ---- server status lines ----

    void server_status_lines() {
        // A configuration that still holds the published password (a new one never does).
        fresh_config({{"http_sunucu_aktif", true}, {"http_sunucu_sifre", "739204"}});
        auto dialog = open_dialog();
        dialog->show();
        auto* status = dialog->findChild<QLabel*>("serverStatus");
        auto* url = dialog->findChild<QLabel*>("serverUrl");
        auto* warning = dialog->findChild<QLabel*>("serverNotice");
        QCOMPARE(status->text(), QStringLiteral("Durum: Hazır (Kaydedince açılacak)"));

        // The report of the running server replaces the line about saving. The URL takes the
        // reported port 9000, not the 8080 in the port field, since the field may hold an edit the
        // running server does not know.
        dialog->set_server_status(true, 9000);
        QCOMPARE(status->text(), QStringLiteral("Durum: AÇIK"));
        QVERIFY(status->styleSheet().contains("#2E7D32"));
        QCOMPARE(url->text(), QStringLiteral("Sunucu URL: http://%1:9000/").arg(get_local_ip()));
        // The address has to be selectable with the mouse so that it can be copied to another
        // machine.
        QVERIFY(url->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Running with the published default password: said in red, with the way out.
        QVERIFY(!warning->isHidden());
        QVERIFY(warning->styleSheet().contains("#d32f2f"));
        QVERIFY(warning->text().contains("varsayılan şifre"));
        QVERIFY(warning->text().contains("değiştir"));

        auto* http = field<QCheckBox>(dialog.get(), "http_sunucu_aktif");
        // Clearing the box while the server runs switches the lines back to what saving would do:
        // the URL becomes "-" and the warning about the running server goes.
        http->click();
        QCOMPARE(status->text(), QStringLiteral("Durum: Kapalı (Kaydedince duracak)"));
        QCOMPARE(url->text(), QStringLiteral("Sunucu URL: -"));
        QVERIFY(warning->isHidden());
        http->click();  // the server still runs, but the box no longer knows it
        QCOMPARE(status->text(), QStringLiteral("Durum: Hazır (Kaydedince açılacak)"));

        // A report of "not running" while the box is ticked reads plainly "Kapalı", without the
        // words about saving. No reason is passed, so the notice stays hidden;
        // failed_start_shows_the_reason covers the call with one.
        dialog->set_server_status(false, 9000);  // failed to start although the box is ticked
        QCOMPARE(status->text(), QStringLiteral("Durum: Kapalı"));
        QCOMPARE(dialog->findChild<QLabel*>("serverStatusMark")->accessibleName(), QStringLiteral("Kapalı"));
        QVERIFY(status->styleSheet().contains("#d32f2f"));
        QCOMPARE(url->text(), QStringLiteral("Sunucu URL: -"));
        QVERIFY(warning->isHidden());
    }

    // ---- HTTPS: the box beside the port and the certificate's fingerprint ----

    void https_box_shows_the_certificate_fingerprint_data() {
        QTest::addColumn<bool>("stored");  // http_sunucu_tls as saved; otherwise the user ticks the box
        QTest::newRow("stored on") << true;
        QTest::newRow("ticked in the dialog") << false;
    }
    void https_box_shows_the_certificate_fingerprint() {
        // In one row HTTPS is on when the dialog opens, in the other the user ticks the box. Both
        // must lead to the same fingerprint line, and both end with HTTPS saved as on.
        QFETCH(bool, stored);
        fresh_config({{"http_sunucu_aktif", true}, {"http_sunucu_tls", stored}});
        auto dialog = open_dialog();
        auto* box = field<QCheckBox>(dialog.get(), "http_sunucu_tls");
        auto* label = dialog->findChild<QLabel*>("tlsFingerprint");
        QCOMPARE(box->accessibleName(), QStringLiteral("HTTPS (Şifreli Bağlantı)"));
        QCOMPARE(box->isChecked(), stored);
        if (!stored) {
            QCOMPARE(label->text(), QStringLiteral("Sertifika parmak izi: - (HTTPS kapalı)"));
            // In the second row this relies on fresh_config having emptied the data directory,
            // since the row before it has already made a certificate.
            QVERIFY(!QFile::exists(ServerCertificate::key_path()));  // nothing made while HTTPS is off
            box->click();
        }
        // The certificate is made off the GUI thread: the dialog answers at once and fills the line later.
        QCOMPARE(label->text(), QStringLiteral("Sertifika parmak izi: okunuyor…"));
        dialog->show();
        // Both conditions are needed: the placeholder "Sertifika parmak izi: okunuyor…" has a
        // colon of its own, so a colon alone would end the wait too early.
        QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(':') && !label->text().contains("okunuyor"), 15000);
        // Loads the certificate the dialog has just had made. Equal fingerprints below show that
        // the label speaks of the certificate on disk and not of another one.
        const auto identity = ServerCertificate::load_or_create();
        QVERIFY(identity);
        // SHA-256 gives 32 bytes. Each is written as two hexadecimal digits and a colon, and the
        // last colon is dropped: 32 * 3 - 1 = 95 characters.
        QCOMPARE(identity->fingerprint.size(), 32 * 3 - 1);
        QVERIFY(QRegularExpression("^([0-9A-F]{2}:){31}[0-9A-F]{2}$").match(identity->fingerprint).hasMatch());
        QCOMPARE(label->accessibleName(), "Sertifika SHA-256 parmak izi: " + identity->fingerprint);
        // The label breaks the long fingerprint over lines, so the line breaks and the leading
        // words are removed before comparing. The accessible name above has it in one piece.
        QCOMPARE(QString(label->text()).remove('\n').remove("SHA-256 parmak izi: "), identity->fingerprint);
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The tallest state of the tab (running, default-password warning, fingerprint) still fits.
        dialog->set_server_status(true, 8080);
        // The sizes compared below are settled only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* tabs = dialog->findChild<QTabWidget*>();
        QWidget* page = nullptr;
        // Searches for the tab that contains the fingerprint instead of fixing its number, and
        // brings it to the front because a hidden page need not have its final layout. The loop
        // ends as soon as `page` is set.
        for (int i = 0; i < tabs->count() && !page; ++i)
            if (tabs->widget(i)->isAncestorOf(label)) {
                tabs->setCurrentIndex(i);
                page = tabs->widget(i);
            }
        QVERIFY(page);
        // Lets pending layout changes run, so the heights below belong to the current texts.
        QCoreApplication::processEvents();
        // minimumSizeHint is what the layout needs at least. If it exceeded the page's height in
        // this fixed window, controls would be squeezed or overlap.
        QVERIFY2(page->minimumSizeHint().height() <= page->height(),
                 qPrintable(QString("needs %1 px, has %2").arg(page->minimumSizeHint().height()).arg(page->height())));
        // The label's corner is translated to the dialog's coordinates, because its own position
        // is relative to its parent widget.
        QVERIFY(QRect(QPoint(0, 0), dialog->size()).contains(QRect(label->mapTo(dialog.get(), QPoint(0, 0)), label->size())));
        // The scheme follows the stored setting and not the box: in the second row the box is
        // ticked but unsaved, so the running server is still shown with http.
        QCOMPARE(dialog->findChild<QLabel*>("serverUrl")->text(),
                 QStringLiteral("Sunucu URL: %1://%2:8080/").arg(stored ? "https" : "http", get_local_ip()));
        dialog->save_settings();
        QCOMPARE_JSON(config_->stored_value("http_sunucu_tls"), Json(true));
    }

    void failed_start_shows_the_reason() {
        fresh_config({{"http_sunucu_aktif", true}, {"http_sunucu_sifre", "Kendi-Şifrem"}});
        auto dialog = open_dialog();
        // The third argument carries the reason for the failure, which the notice line repeats
        // after its own opening words.
        dialog->set_server_status(false, 8080, QStringLiteral("Port 8080 başka bir program tarafından kullanılıyor"));
        auto* notice = dialog->findChild<QLabel*>("serverNotice");
        QCOMPARE(dialog->findChild<QLabel*>("serverStatus")->text(), QStringLiteral("Durum: Kapalı"));
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), QStringLiteral("⚠️ Sunucu başlatılamadı: Port 8080 başka bir program tarafından kullanılıyor"));
        // A click on the server box changes the lines from the last report to what saving will do,
        // so the old reason must disappear with it.
        field<QCheckBox>(dialog.get(), "http_sunucu_aktif")->click();  // the line now speaks of the box
        QVERIFY(notice->isHidden());
    }

    void no_warning_with_own_password() {
        fresh_config({{"http_sunucu_aktif", true}, {"http_sunucu_sifre", "Kendi-Şifrem"}});
        auto dialog = open_dialog();
        dialog->show();
        // The counterpart to server_status_lines: the same running state, but with a password
        // other than the published one, so the notice stays hidden.
        dialog->set_server_status(true, 8080);
        QCOMPARE(dialog->findChild<QLabel*>("serverStatus")->text(), QStringLiteral("Durum: AÇIK"));
        QVERIFY(dialog->findChild<QLabel*>("serverNotice")->isHidden());
    }

    // ---- the active-design list ----

    void profile_list_falls_back() {
        fresh_config({{"aktif_tasarim_profili", "B_Tasarim"}});
        // Four designs are added to the built-in VARSAYILAN, so the list has five entries.
        for (const char* name : {"A_Tasarim", "B_Tasarim", "Çocuk", "Zeta"})
            QVERIFY(config_->save_profile_file(name, QString::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT())));
        auto dialog = open_dialog();
        auto* profiles = field<QComboBox>(dialog.get(), "aktif_tasarim_profili");
        QStringList listed;
        for (int i = 0; i < profiles->count(); ++i) listed << profiles->itemText(i);
        // By character code: "Ç" (U+00C7) after every ASCII letter.
        QCOMPARE(listed, (QStringList{"A_Tasarim", "B_Tasarim", "VARSAYILAN", "Zeta", "Çocuk"}));
        QCOMPARE(profiles->currentText(), QStringLiteral("B_Tasarim"));

        QString to_delete;
        // `to_delete` is captured by reference, so one opener serves both rounds: the test sets
        // the name just before each click. It stands for a design window in which the user deletes
        // a design.
        dialog->set_design_manager_opener([&](ConfigManager* config, QWidget* parent) {
            // QCOMPARE leaves its function with a plain return, which does not fit a function
            // returning bool. The inner lambda returns nothing, so the check can be made there.
            [&] { QCOMPARE(parent, dialog.get()); }();
            config->delete_profile_file(to_delete);
            // Although the opener answers false, the dialog has to read the list again after it;
            // the checks below would fail otherwise.
            return false;
        });
        // The selection differs from the configured "B_Tasarim", so the test can tell a return to
        // the configured profile from a selection that merely stayed.
        profiles->setCurrentText("Zeta");
        to_delete = "Zeta";  // the selected one goes: back to the configured active profile
        button(dialog.get(), "Tasarımları Yönet...")->click();
        QCOMPARE(profiles->currentText(), QStringLiteral("B_Tasarim"));

        profiles->setCurrentText("Çocuk");
        to_delete = "A_Tasarim";  // another one goes: the selection stays
        button(dialog.get(), "Tasarımları Yönet...")->click();
        QCOMPARE(profiles->currentText(), QStringLiteral("Çocuk"));
        // Five designs less "Zeta" and "A_Tasarim" leave three.
        QCOMPARE(profiles->count(), 3);
    }

    void profile_list_follows_the_repaired_active_profile() {
        fresh_config({{"aktif_tasarim_profili", "ZZZ"}});
        QVERIFY(config_->save_profile_file("AAA", "{}"));
        QVERIFY(config_->save_profile_file("ZZZ", "{}"));
        auto dialog = open_dialog();
        auto* profiles = field<QComboBox>(dialog.get(), "aktif_tasarim_profili");
        QCOMPARE(profiles->currentText(), QStringLiteral("ZZZ"));
        // The selected and configured profile goes: the store names another active
        // profile in memory, and the list selects that one.
        dialog->set_design_manager_opener([](ConfigManager* config, QWidget*) {
            // Deletes the very profile the configuration names, so the dialog cannot fall back to
            // that name as it does in the test above.
            config->delete_profile_file("ZZZ");
            return false;
        });
        button(dialog.get(), "Tasarımları Yönet...")->click();
        // "AAA" and the built-in design remain. The test leaves open which of them the store
        // picks; the list only has to contain the pick and select it.
        QCOMPARE(profiles->count(), 2);
        QVERIFY(profiles->findText(config_->get_text("aktif_tasarim_profili")) >= 0);
        QCOMPARE(profiles->currentText(), config_->get_text("aktif_tasarim_profili"));
    }

    void manage_designs_waits_for_an_opener() {
        fresh_config();
        auto dialog = open_dialog();
        // Without an opener the button has nothing to open, so it is disabled; setting one enables
        // it at once.
        QVERIFY(!button(dialog.get(), "Tasarımları Yönet...")->isEnabled());
        dialog->set_design_manager_opener([](ConfigManager*, QWidget*) { return false; });
        QVERIFY(button(dialog.get(), "Tasarımları Yönet...")->isEnabled());
    }

    // ---- the printer list off the GUI thread ----

    void slow_spooler_does_not_block() {
        fresh_config({{"yazici_adi", "Etiket_B"}});
        // Holds the printer source back until the test lets it go, so "not loaded yet" is a fixed
        // state and not a matter of timing. The future is shared because the source is kept in a
        // copyable function object, and a plain std::future cannot be copied.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        SettingsDialog::Sources sources{[released] {
                                            released.wait();  // a spooler that takes its time
                                            return fake_printers();
                                        },
                                        fake_addresses};
        auto dialog = open_dialog(sources);
        auto* printers = field<QComboBox>(dialog.get(), "yazici_adi");
        // Until the list arrives: the virtual printer and the stored name, the latter selected.
        QCOMPARE(printers->count(), 2);
        QCOMPARE(printers->itemText(0), kVirtual);
        QCOMPARE(printers->currentText(), QStringLiteral("Etiket_B"));
        QVERIFY(!dialog->printer_list_loaded());
        // The GUI thread keeps serving events meanwhile.
        QSignalSpy ticks(dialog.get(), &QObject::objectNameChanged);
        // Queued for the event loop, so it runs only if the GUI thread is free to process events.
        // If opening the dialog had left that thread waiting for the spooler, the name would not
        // change and the wait below would run out.
        QTimer::singleShot(0, dialog.get(), [&] { dialog->setObjectName("lebt"); });
        QVERIFY(ticks.wait(5000));
        release.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->printer_list_loaded(), 10000);
        // The full list replaces the two provisional entries, and the stored printer stays
        // selected through the exchange.
        QCOMPARE(printers->count(), 3);
        QCOMPARE(printers->currentText(), QStringLiteral("Etiket_B"));
    }

    // A print system that does not answer is said in the printer group: first
    // that the list is still being asked for, then that it could not be had.
    void printer_list_trouble_is_said() {
        fresh_config({{"yazici_adi", "Etiket_Kapali"}});
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The second member of the answer is the error text. The list still carries the virtual
        // printer, so the dialog has something to offer.
        SettingsDialog::Sources sources{[released] {
                                            released.wait();
                                            return ChoiceList{{kVirtual}, "cupsd yanıt vermiyor"};
                                        },
                                        fake_addresses};
        auto dialog = open_dialog(sources);
        QVERIFY(dialog->printer_list_notice().isEmpty());  // an answer in time needs no word
        // The notice appears by itself after a while, with the source still held back. That is why
        // it is empty in the line above and needs a wait here.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->printer_list_notice().startsWith(QStringLiteral("Yazıcı listesi alınıyor")),
                                 5000);
        release.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->printer_list_loaded(), 10000);
        QVERIFY2(dialog->printer_list_notice().contains(QStringLiteral("Yazdırma sistemi yanıt vermedi")),
                 qPrintable(dialog->printer_list_notice()));
        auto* notice = dialog->findChild<QLabel*>(QStringLiteral("printerListNotice"));
        QVERIFY(notice);
        // The label speaks in general words, and the error as the print system gave it goes to the
        // end of the tool tip.
        QVERIFY2(notice->toolTip().endsWith(QStringLiteral("cupsd yanıt vermiyor")), qPrintable(notice->toolTip()));
        // Whole, beside the buttons, with the tabs still fitting.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCoreApplication::processEvents();
        // Page 0 is the first tab, the one in front when the dialog opens.
        QWidget* page = dialog->findChild<QTabWidget*>()->widget(0);
        QVERIFY2(page->minimumSizeHint().height() <= page->height(),
                 qPrintable(QString("needs %1 px, has %2").arg(page->minimumSizeHint().height()).arg(page->height())));
        QVERIFY(notice->isVisible());
        // For a wrapped label heightForWidth tells how tall the text is at the given width. A
        // smaller label would cut off its last lines.
        QVERIFY2(notice->height() >= notice->heightForWidth(notice->width()),
                 qPrintable(QString("%1 px high, needs %2").arg(notice->height()).arg(notice->heightForWidth(notice->width()))));
        QVERIFY(dialog->rect().contains(QRect(notice->mapTo(dialog.get(), QPoint(0, 0)), notice->size())));
        // The notice shares the row with the buttons, so its text must not take away the width the
        // caption of KAYDET needs.
        QVERIFY(button(dialog.get(), "KAYDET")->width() >= button(dialog.get(), "KAYDET")->sizeHint().width());

        // A list that arrives says nothing.
        auto good = open_dialog();
        QTRY_VERIFY(good->printer_list_loaded());
        QVERIFY(good->printer_list_notice().isEmpty());
    }

    void spooler_failure_keeps_stored_printer() {
        fresh_config({{"yazici_adi", "Etiket_Kapali"}});
        // The answer comes at once but with an error, so the missing name proves nothing about the
        // printer. A spooler that is merely down must not make the dialog switch to the virtual
        // printer, which the next save would then store.
        SettingsDialog::Sources sources{[] { return ChoiceList{{kVirtual}, "cupsd yanıt vermiyor"}; },
                                        fake_addresses};
        auto dialog = open_dialog(sources);
        QTRY_VERIFY(dialog->printer_list_loaded());
        QCOMPARE(field<QComboBox>(dialog.get(), "yazici_adi")->currentText(), QStringLiteral("Etiket_Kapali"));
        // Saving while the print system is unreachable must write the old printer back unchanged.
        dialog->save_settings();
        QCOMPARE(config_->get_text("yazici_adi"), QStringLiteral("Etiket_Kapali"));
    }

    void dialog_closed_before_the_list_arrives() {
        fresh_config();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // This second promise reports in the other direction: it tells the test that the source
        // has got past its wait after the dialog was closed.
        std::promise<void> delivered;
        std::future<void> delivered_future = delivered.get_future();
        // A promise can be moved but not copied, while the source is kept in a copyable function
        // object. The shared pointer makes the lambda copyable and keeps the promise alive until
        // the loader thread is done with it.
        auto shared_delivered = std::make_shared<std::promise<void>>(std::move(delivered));
        SettingsDialog::Sources sources{[released, shared_delivered] {
                                            released.wait();
                                            shared_delivered->set_value();
                                            return fake_printers();
                                        },
                                        fake_addresses};
        auto dialog = open_dialog(sources);
        QCoreApplication::processEvents();  // the loader thread starts
        // The source is still waiting here and is released only in the next line, so a destructor
        // that waited for the loader thread would hang for good.
        dialog.reset();
        release.set_value();
        // Waits with a limit of 10 seconds, so a source that was never started shows up as a
        // failure and not as a test that does not end.
        QVERIFY(delivered_future.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QCoreApplication::processEvents();  // the late result finds no receiver: nothing happens
    }

    void real_cupsd_lists_installed_printers() {
        CupsSandbox cups;
        // A cupsd that cannot be started fails the test instead of skipping it, with the reason in
        // the message.
        if (!cups.start()) QFAIL(qPrintable("cupsd: " + cups.reason()));
        // addCaptureQueue returns an empty value when the queue could not be set up. The later
        // checks need both queues.
        QVERIFY(!cups.addCaptureQueue("Etiket_Kuyrugu").isEmpty());
        QVERIFY(!cups.addCaptureQueue("Barkod_2").isEmpty());

        fresh_config({{"yazici_adi", "Etiket_Kuyrugu"}});
        // The real sources of the program, so the dialog reads its list from the cupsd started
        // above instead of from fake_printers.
        auto dialog = open_dialog(SettingsDialog::system_sources());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->printer_list_loaded(), 20000);
        auto* printers = field<QComboBox>(dialog.get(), "yazici_adi");
        QStringList listed;
        for (int i = 0; i < printers->count(); ++i) listed << printers->itemText(i);
        // The virtual printer comes first and the installed ones follow by name: "Barkod_2" was
        // added second but is listed before "Etiket_Kuyrugu".
        QCOMPARE(listed, (QStringList{kVirtual, "Barkod_2", "Etiket_Kuyrugu"}));
        QCOMPARE(printers->currentText(), QStringLiteral("Etiket_Kuyrugu"));

        // The next dialog gets a list that was read without an error and lacks the stored name,
        // which is the difference from an unreachable spooler.
        QVERIFY(cups.removeQueue("Etiket_Kuyrugu"));  // uninstalled: the virtual printer is chosen
        auto reopened = open_dialog(SettingsDialog::system_sources());
        QTRY_VERIFY_WITH_TIMEOUT(reopened->printer_list_loaded(), 20000);
        QCOMPARE(field<QComboBox>(reopened.get(), "yazici_adi")->currentText(), kVirtual);
    }

    void silent_cupsd_does_not_freeze() {
        // A "spooler" that accepts connections and never answers.
        QTcpServer silent;
        // No port is given, so the system picks a free one; serverPort below tells which.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Kept to be put back at the end. qgetenv gives a null array for a variable that is not
        // set, which is different from one set to an empty text.
        const QByteArray old_server = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(silent.serverPort()));

        fresh_config({{"yazici_adi", "Etiket_Uzakta"}});
        // The real reader of printers is combined with made-up addresses, so the CUPS connection
        // is the only real thing this test waits for.
        auto dialog = open_dialog(SettingsDialog::Sources{read_printer_choices, fake_addresses});
        auto* printers = field<QComboBox>(dialog.get(), "yazici_adi");
        QCOMPARE(printers->currentText(), QStringLiteral("Etiket_Uzakta"));
        // The spooler is asked (a connection arrives) while the GUI thread stays free.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        // The connection has arrived and has not been answered, so the read is still under way
        // while this thread runs the test.
        QVERIFY(!dialog->printer_list_loaded());
        // The spooler goes away: the read ends with an error, and the stored name stays.
        while (QTcpSocket* s = silent.nextPendingConnection()) s->abort();
        // Closing the listener after aborting the open connections means that a new attempt is
        // refused instead of waiting again.
        silent.close();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->printer_list_loaded(), 60000);
        QCOMPARE(printers->currentText(), QStringLiteral("Etiket_Uzakta"));
        QVERIFY2(dialog->printer_list_notice().contains(QStringLiteral("Yazdırma sistemi yanıt vermedi")),
                 qPrintable(dialog->printer_list_notice()));
        // Puts the environment back as it was: a variable that was not set before is removed, not
        // set to an empty text.
        if (old_server.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", old_server);
    }

    // ---- folder choosers and the firewall button ----

    void folder_chooser_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("button_name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("accept");
        QTest::newRow("watched, chosen") << "izlenen_klasor" << "İzlenecek klasörü seç" << "Klasör Seç" << true;
        QTest::newRow("watched, cancelled") << "izlenen_klasor" << "İzlenecek klasörü seç" << "Klasör Seç" << false;
        QTest::newRow("source, chosen") << "standalone_izlenen_klasor" << "Kaynak klasörü seç" << "Kaynak Klasör Seç"
                                        << true;
    }

    void folder_chooser() {
        QFETCH(QString, key);
        QFETCH(QString, button_name);
        QFETCH(QString, title);
        QFETCH(bool, accept);
        const QString start = env_.path("klasorler/Başlangıç");
        const QString chosen = env_.path("klasorler/Seçilen");
        QVERIFY(QDir().mkpath(start) && QDir().mkpath(chosen));
        // The source folder and its button belong to standalone mode, so that mode is on and the
        // server, which would exclude it, is off. The tested folder starts at an existing path
        // that differs from the one to be chosen.
        fresh_config({{key.toStdString(), start.toStdString()}, {"tekli_calisma_modu_aktif", true},
                      {"http_sunucu_aktif", false}});
        auto dialog = open_dialog();
        QString seen_title, seen_dir;
        QWidget* seen_parent = nullptr;
        // Takes the place of the system's folder window, which a test could not operate, and
        // records what the dialog passes to it.
        dialog->set_folder_picker([&](QWidget* parent, const QString& t, const QString& start_dir) {
            seen_parent = parent;
            seen_title = t;
            seen_dir = start_dir;
            return accept ? chosen : QString();  // "" = the user cancelled
        });
        QPushButton* choose = nullptr;
        // Both choosers have the caption "Seç", so button() could not tell them apart; the
        // accessible name does.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->accessibleName() == button_name) choose = b;
        QVERIFY(choose);
        choose->click();
        QCOMPARE(seen_parent, static_cast<QWidget*>(dialog.get()));
        QCOMPARE(seen_title, title);
        // The chooser has to open at the folder the field currently shows.
        QCOMPARE(seen_dir, start);
        // An empty answer must leave the field as it was and not clear it.
        QCOMPARE(field<QLineEdit>(dialog.get(), key.toUtf8().constData())->text(), accept ? chosen : start);
    }

    // Enter in a field, or on a focused "Seç", saves: KAYDET is the default
    // button and the "Seç" buttons are never pressed by Enter.
    void enter_saves_and_never_opens_the_chooser() {
        fresh_config({{"http_sunucu_aktif", false}});
        auto dialog = open_dialog();
        int picked = 0;
        // Counts its calls, so the test can prove that Enter did not reach a chooser button.
        dialog->set_folder_picker([&](QWidget*, const QString&, const QString&) {
            ++picked;
            return QString();
        });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(button(dialog.get(), "KAYDET")->isDefault());
        QList<QPushButton*> choosers;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Seç")) choosers << b;
        QCOMPARE(choosers.size(), 2);
        // In a dialog a focused button with autoDefault set is the one Enter presses. Turning it
        // off for both choosers leaves KAYDET as the button Enter goes to.
        for (QPushButton* b : choosers) QVERIFY(!b->autoDefault() && !b->isDefault());

        auto* folder = field<QLineEdit>(dialog.get(), "izlenen_klasor");
        const QString typed = env_.path("enter_ile");
        folder->setText(typed);
        choosers.first()->setFocus();  // the button beside the field, reached with Tab
        // The key goes to the focused chooser, which does not act on it; the event passes up to
        // the dialog, and that presses its default button. So the typed folder is saved and
        // `picked` stays 0.
        QTest::keyClick(choosers.first(), Qt::Key_Return);
        QCOMPARE(picked, 0);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(config_->get_text("izlenen_klasor"), typed);
    }

    // The autostart box names the system the program runs on.
    void autostart_names_this_system() {
        fresh_config();
        auto dialog = open_dialog();
        auto* box = field<QCheckBox>(dialog.get(), "windows_baslangista_calistir");
        // The expected name comes from the platform layer, so the same test holds on each system
        // it is built for.
        const QString system = QString::fromStdString(platform::system_name());
        QVERIFY(!system.isEmpty());
        QCOMPARE(box->text(), system + QString::fromUtf8(" başlangıcında otomatik başlat"));
#ifndef _WIN32
        QVERIFY2(!box->text().contains("Windows"), qPrintable(box->text()));
#endif
    }

    // The state marks and the firewall button's shield are pictures of the
    // program's own: no text of the dialog needs an emoji font to be read.
    void marks_are_pictures_not_emoji() {
        fresh_config({{"http_sunucu_aktif", true}});
        auto dialog = open_dialog();
        dialog->show();
        auto* mark = dialog->findChild<QLabel*>("serverStatusMark");
        QVERIFY(mark);
        // Each state is a step plus the picture and the name the mark must have after it. The
        // steps build on one another: the server runs, then its box is cleared, then it is ticked
        // again. The order of the rows therefore matters.
        const struct {
            std::function<void()> step;
            const char* picture;
            QString name;
        } states[] = {
            {[&] { dialog->set_server_status(true, 8080); }, "status_on", QStringLiteral("Açık")},
            {[&] { field<QCheckBox>(dialog.get(), "http_sunucu_aktif")->click(); }, "status_off",
             QStringLiteral("Kapalı")},
            {[&] { field<QCheckBox>(dialog.get(), "http_sunucu_aktif")->click(); }, "status_pending",
             QStringLiteral("Bekliyor")},
        };
        for (const auto& state : states) {
            state.step();
            QCOMPARE(mark->accessibleName(), state.name);
            // Makes sure the picture exists. Without this, a missing file could give two empty
            // images that compare as equal in the next line.
            QVERIFY(!program_icon(state.picture).isNull());
            // Compared as images at the mark's 16 by 16 pixels, because two pixmaps cannot be
            // compared directly.
            QCOMPARE(mark->pixmap().toImage(), program_icon(state.picture).pixmap(16, 16).toImage());
        }
        // Back to the running state, so the texts read below include the status and URL lines of a
        // running server.
        dialog->set_server_status(true, 8080);
        QStringList emoji;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            // The text is taken as whole code points, since a character above U+FFFF is stored as
            // two units in a QString. Anything above that limit counts as emoji here; the four
            // codes listed are pictures below it, which the first test would let through.
            for (const uint c : text.toUcs4())
                if (c > 0xFFFF || c == 0x2705 || c == 0x274C || c == 0x23F3 || c == 0x231B) emoji << text;
        }
        QVERIFY2(emoji.isEmpty(), qPrintable(emoji.join(" | ")));
        QPushButton* firewall = button(dialog.get(), "Güvenlik Duvarı İzni Ekle");
        QVERIFY(!firewall->icon().isNull());
        QCOMPARE(firewall->accessibleName(), QStringLiteral("Güvenlik Duvarı İzni Ekle"));
    }

    void firewall_button_takes_the_port_field_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("port");
        // The button uses the number as typed, while saving would turn 80 into 8080. Only text
        // that is no number at all falls back to 8080.
        QTest::newRow("80 as typed, no range test") << "80" << 80;
        QTest::newRow("letters -> 8080") << "sekiz" << 8080;
        QTest::newRow("blanks around") << " 9100 " << 9100;
    }

    void firewall_button_takes_the_port_field() {
        QFETCH(QString, typed);
        QFETCH(int, port);
        // No firewall tool on the search path: the button reports that and changes nothing.
        const QByteArray old_path = qgetenv("PATH");
        // An existing but empty directory becomes the whole search path, so no firewall program
        // can be found or started, whatever is installed on the machine.
        QVERIFY(QDir().mkpath(env_.path("bos_yol")));
        qputenv("PATH", env_.path("bos_yol").toUtf8());
        fresh_config();
        auto dialog = open_dialog();
        dialog->show();
        field<QLineEdit>(dialog.get(), "http_sunucu_port")->setText(typed);
        QString title, text;
        // Set up before the click, because the button answers with a message box that blocks until
        // it is closed.
        answer_next_box(&title, &text, dialog.get());
        button(dialog.get(), "Güvenlik Duvarı İzni Ekle")->click();
        // Restored right after the click and before the checks, since a failing check leaves the
        // function at once and later tests would inherit the empty path.
        qputenv("PATH", old_path);
        QCOMPARE(title, QStringLiteral("Güvenlik Duvarı"));
        // The blank after the number is part of the search: without it "Port 80" would also be
        // found in "Port 8080", and the first row would prove nothing.
        QVERIFY2(text.contains(QStringLiteral("Port %1 ").arg(port)), qPrintable(text));
        QCOMPARE_JSON(config_->stored_value("http_sunucu_port"), 8080);  // nothing saved
    }

    // ---- help icons, names and the face ----

    void help_icons_carry_every_text() {
        fresh_config();
        auto dialog = open_dialog();
        QStringList shown_texts;
        // The icons are collected from all tabs, including those not in front, because
        // findChildren does not ask whether a widget is visible.
        for (HelpIcon* icon : dialog->findChildren<HelpIcon*>()) {
            shown_texts << icon->help_text();
            // Shown as rich text: the words marked "**" bold, never the marks themselves.
            QCOMPARE(icon->toolTip(), help_rich_text(icon->help_text()));
            QCOMPARE(icon->shown_text(), icon->toolTip());
            QVERIFY2(!icon->toolTip().contains(QStringLiteral("**")), qPrintable(icon->help_text().left(40)));
            QCOMPARE(icon->size(), QSize(20, 20));
            QCOMPARE(icon->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(icon->parentWidget()->objectName(), QStringLiteral("helpContainer"));
        }
        const QStringList expected{
            settings_help::watched_folder(),  settings_help::design_profiles(), settings_help::standalone_mode(),
            settings_help::end_locking_programs(), settings_help::source_folder(), settings_help::auto_print(),
            settings_help::delete_minutes(),  settings_help::next_day_cleanup(), settings_help::http_server(),
            settings_help::firewall_button(), settings_help::printer(),         settings_help::printer_language(),
            settings_help::resolution(),      settings_help::darkness(),        settings_help::speed(),
            settings_help::orientation(),     settings_help::preview_fit(),     settings_help::turkish_characters()};
        // Eighteen icons and eighteen expected texts, each of which must occur. So no text is
        // missing, and no icon with an additional text can slip in.
        QCOMPARE(shown_texts.size(), 18);
        for (const QString& text : expected) QVERIFY2(shown_texts.contains(text), qPrintable(text.left(40)));
        // The literal marks of the texts.
        QVERIFY(settings_help::printer().contains("Eğer **Sanal PDF Yazıcı (Test)** seçerseniz, oluşturulan etiketler\n"
                                                  "'Belgelerim/printed_labels' klasörüne PDF olarak kaydedilir."));
        QVERIFY(settings_help::design_profiles().contains("\n\nÖrnek:\n• VARSAYILAN.json → Standart etiket düzeni\n"));
        QVERIFY(settings_help::preview_fit().endsWith(
            "Yazdırma kalitesini ETKİLEMEZ, sadece ekranda rahat görmenizi sağlar."));
        QVERIFY(settings_help::standalone_mode().endsWith(
            "\n\n⚠️ ÖNEMLİ: Veri çakışmasını önlemek için bu mod etkinken 'HTTP Sunucu' özelliği otomatik olarak "
            "devre dışı bırakılır."));
    }

    void help_icon_click_opens_box() {
        fresh_config();
        auto dialog = open_dialog();
        dialog->show();
        // Any icon will do, as help_icons_carry_every_text has checked them all; this test is
        // about the click.
        HelpIcon* icon = dialog->findChildren<HelpIcon*>().first();
        QString title, text;
        answer_next_box(&title, &text, dialog.get());
        // Returns only after the timer has answered the box, so title and text are filled in when
        // the next line runs.
        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Yardım"));
        QCOMPARE(text, icon->shown_text());
    }

    // "**" in a help text means bold: the tool tip and the box show the word
    // bold (rich text), with the text's own "<" and "&" kept as text.
    void help_texts_show_bold_not_marks() {
        // Three conversions in one sample: a pair of "**" becomes <b> and </b>, a line break
        // becomes <br>, and "<&>" becomes "&lt;&amp;&gt;". The whole is wrapped in a paragraph.
        QCOMPARE(help_rich_text(QStringLiteral("Eğer **Sanal PDF Yazıcı (Test)** seçerseniz\n• **ZPL**: Zebra <&>")),
                 QStringLiteral(
                     "<p>Eğer <b>Sanal PDF Yazıcı (Test)</b> seçerseniz<br>• <b>ZPL</b>: Zebra &lt;&amp;&gt;</p>"));
        // A message box or tool tip left to detect the format uses this same guess. If it said no,
        // the user would see the tags as text.
        QVERIFY(Qt::mightBeRichText(help_rich_text(settings_help::printer())));
        fresh_config();
        auto dialog = open_dialog();
        dialog->show();
        HelpIcon* printer_help = nullptr;
        // Picks the printer's icon by its help text, since that text has the bold words the checks
        // below look for.
        for (HelpIcon* icon : dialog->findChildren<HelpIcon*>())
            if (icon->help_text() == settings_help::printer()) printer_help = icon;
        QVERIFY(printer_help);
        QVERIFY(printer_help->toolTip().contains(QStringLiteral("<b>Sanal PDF Yazıcı (Test)</b>")));
        QString title, text;
        answer_next_box(&title, &text, dialog.get());
        QTest::mouseClick(printer_help, Qt::LeftButton);
        QVERIFY2(
            text.contains(QStringLiteral("<b>Sanal PDF Yazıcı (Test)</b>")) && !text.contains(QStringLiteral("**")),
            qPrintable(text));
        // The box takes it as rich text: what it draws has no marks.
        QTextDocument drawn;
        // Reading the text as HTML and taking the plain text back gives what a reader sees: the
        // words of the sentence without tags and without marks.
        drawn.setHtml(text);
        QVERIFY(!drawn.toPlainText().contains(QStringLiteral("**")));
        QVERIFY(drawn.toPlainText().contains(QStringLiteral("Eğer Sanal PDF Yazıcı (Test) seçerseniz")));
    }

    void every_control_has_a_name() {
        fresh_config();
        auto dialog = open_dialog();
        dialog->show();
        QStringList unnamed;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // Kinds of widget a user operates or reads. Plain containers are left out, as a screen
            // reader needs no name for them.
            const bool user_facing = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                     qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                     qobject_cast<QLabel*>(w);
            // Parts of other controls (a spin box's editor, the tab bar's scroll arrows) are named by their owner.
            QWidget* owner = w->parentWidget();
            if (!user_facing || qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QTabBar*>(owner)) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // The name is what a screen reader would say, whether it comes from the caption, from
            // a linked label or from an explicit setting. Blanks alone count as no name.
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString("%1 '%2'").arg(w->metaObject()->className(), w->objectName());
        }
        // All nameless controls are collected before failing, so one run lists every one of them
        // with class and object name.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    void face_of_the_dialog() {
        fresh_config();
        auto dialog = open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ayarlar"));
        QCOMPARE(dialog->size(), QSize(500, 640));
        // Equal limits mean that the window cannot be resized, which is why other tests check that
        // all texts fit this one size.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        auto* tabs = dialog->findChild<QTabWidget*>();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Temel Ayarlar"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Etiket ve Tasarım"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("İleri Düzey"));
        QCOMPARE(button(dialog.get(), "KAYDET")->objectName(), QStringLiteral("btnAccent"));
        QCOMPARE(button(dialog.get(), "İptal")->objectName(), QStringLiteral("btnSecondary"));
        QCOMPARE(button(dialog.get(), "Güvenlik Duvarı İzni Ekle")->objectName(), QStringLiteral("btnAccent"));
        QCOMPARE(field<QLineEdit>(dialog.get(), "http_sunucu_sifre")->echoMode(), QLineEdit::Password);
        QCOMPARE(field<QLineEdit>(dialog.get(), "izlenen_klasor")->placeholderText(), QStringLiteral("Klasör yolu..."));
        auto* width = field<QDoubleSpinBox>(dialog.get(), "etiket_genislik_mm");
        // These limits are behind the clamping in save_writes_numbers_and_boxes: 500 became 300
        // there and speed 0 became 1. Changing a limit means changing both tests.
        QCOMPARE(width->minimum(), 10.0);
        QCOMPARE(width->maximum(), 300.0);
        QCOMPARE(width->decimals(), 1);
        QCOMPARE(field<QSpinBox>(dialog.get(), "yazici_koyuluk")->maximum(), 255);
        QCOMPARE(field<QSpinBox>(dialog.get(), "yazici_hizi")->minimum(), 1);
        QCOMPARE(field<QSpinBox>(dialog.get(), "yazici_hizi")->maximum(), 12);
    }

    // Each tab at the fixed size: the page's content fits (nothing squeezed below
    // its minimum or pushed out), and every visible control lies inside the window.
    // With ORVELLA_SCREENSHOT_DIR set, each tab is also written there as a PNG.
    void tabs_fit_the_fixed_size() {
        fresh_config({{"http_sunucu_aktif", true}, {"izlenen_klasor", "C:/ProgramData/Orvella/PAYLASIM"}});
        auto dialog = open_dialog();
        // As the window opens it: with the designer to open (the help page's picture shows the button usable).
        dialog->set_design_manager_opener([](ConfigManager*, QWidget*) { return false; });
        QVERIFY(button(dialog.get(), "Tasarımları Yönet...")->isEnabled());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Real entries can be wider than the provisional ones, so both lists must be in before
        // anything is measured.
        QTRY_VERIFY(dialog->printer_list_loaded() && dialog->address_list_loaded());
        dialog->set_server_status(true, 8080);  // the tallest state: with the password warning
        auto* tabs = dialog->findChild<QTabWidget*>();
        const QByteArray shots = qgetenv("ORVELLA_SCREENSHOT_DIR");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QWidget* page = tabs->widget(i);
            // Switching the tab only schedules the new layout. Processing the events carries it
            // out, so the page has its real size when it is measured.
            QCoreApplication::processEvents();
            QVERIFY2(page->minimumSizeHint().height() <= page->height(),
                     qPrintable(QString("%1: needs %2 px, has %3").arg(tabs->tabText(i))
                                    .arg(page->minimumSizeHint().height()).arg(page->height())));
            QVERIFY2(page->minimumSizeHint().width() <= page->width(),
                     qPrintable(QString("%1: needs %2 px wide, has %3").arg(tabs->tabText(i))
                                    .arg(page->minimumSizeHint().width()).arg(page->width())));
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // Hidden widgets, such as a notice without text, take no part in the layout, and
                // their old position says nothing.
                if (!w->isVisible()) continue;
                // mapTo translates the widget's corner from its own coordinates to those of the
                // dialog, so widgets nested at different depths can be compared with the same
                // window rectangle.
                const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
                QVERIFY2(dialog->rect().contains(r), qPrintable(w->objectName() + " " + w->metaObject()->className()));
                // A label that does not wrap needs its full natural width, or its text is cut off.
                // Wrapping labels may be narrower and are checked by height in
                // advanced_tab_texts_fit.
                if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
                if (auto* box = qobject_cast<QAbstractButton*>(w))
                    QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
            }
            // Pictures are taken only when the variable names a folder, which must exist already,
            // as saving a picture does not create it. The files count from 1: tab 0 becomes
            // settings_tab_1.png.
            if (!shots.isEmpty())
                dialog->grab().save(QString::fromLocal8Bit(shots) + QString("/settings_tab_%1.png").arg(i + 1));
        }
    }

    // "İleri Düzey" in each state of the server lines: every text is whole
    // (a label at least as wide as its text, or tall enough for its wrapped
    // lines), the firewall button's caption is not cut, all inside the window.
    void advanced_tab_texts_fit_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("closing on save") << "closing";
        QTest::newRow("opening on save") << "opening";
        QTest::newRow("running, default password") << "running";
        QTest::newRow("failed to start") << "failed";
        QTest::newRow("running over https") << "https";
    }
    void advanced_tab_texts_fit() {
        QFETCH(QString, state);
        // The server starts ticked in every row, and HTTPS is on in the last one only. The
        // "opening" row needs no further step below, as this is the state the dialog opens in.
        fresh_config({{"http_sunucu_aktif", true}, {"http_sunucu_tls", state == "https"}});
        auto dialog = open_dialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* tabs = dialog->findChild<QTabWidget*>();
        tabs->setCurrentIndex(2);
        // The running states report the server as started; the failed one passes a long reason,
        // which gives the notice line a text that has to wrap.
        if (state == "running" || state == "https") dialog->set_server_status(true, 8080);
        if (state == "failed")
            dialog->set_server_status(false, 8080, "Port 8080 açılamadı (başka bir program kullanıyor olabilir).");
        if (state == "closing") field<QCheckBox>(dialog.get(), "http_sunucu_aktif")->setChecked(false);
        if (state == "https")
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QLabel*>("tlsFingerprint")->text().contains("SHA-256"), 20000);
        // The steps above changed texts and visibility. The layout has to catch up before sizes
        // are read.
        QCoreApplication::processEvents();
        QWidget* page = tabs->widget(2);
        QVERIFY2(page->minimumSizeHint().height() <= page->height(),
                 qPrintable(QString("needs %1 px, has %2").arg(page->minimumSizeHint().height()).arg(page->height())));
        if (state == "closing")
            QCOMPARE(dialog->findChild<QLabel*>("serverStatus")->text(),
                     QStringLiteral("Durum: Kapalı (Kaydedince duracak)"));
        if (state == "opening")
            QCOMPARE(dialog->findChild<QLabel*>("serverStatus")->text(),
                     QStringLiteral("Durum: Hazır (Kaydedince açılacak)"));
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
            QVERIFY2(dialog->rect().contains(r), qPrintable(w->objectName() + " " + w->metaObject()->className()));
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                if (label->wordWrap()) {
                    // The height a wrapped text needs depends on the width it was given, so both
                    // are taken from the label as it is laid out now.
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(QString("%1: %2 px high, needs %3")
                                            .arg(label->text())
                                            .arg(label->height())
                                            .arg(label->heightForWidth(label->width()))));
                    // Wrapped, but never one word per line.
                    QVERIFY2(label->width() >= 120, qPrintable(label->text()));
                } else {
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
                }
            }
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                QVERIFY2(button->width() >= button->sizeHint().width(),
                         qPrintable(QString("%1: %2 px, needs %3")
                                        .arg(button->text())
                                        .arg(button->width())
                                        .arg(button->sizeHint().width())));
        }
    }

    // Closes the last test's store while the private data directory is still there.
    void cleanupTestCase() { config_.reset(); }
};

// Supplies main() with the application object the widgets need and runs the private slots as
// tests. The moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
