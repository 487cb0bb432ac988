// The three tabs of the settings dialog: every group, label and control, with
// ranges and help icons. Values are filled in later by load_values().
#include "ui/settings_dialog.h"

#include "platform/autostart.h"
#include "ui/help_icon.h"
#include "ui/settings_help_texts.h"
#include "ui/settings_values.h"
#include "ui/ui_helpers.h"
#include "utils/settings.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A tab page: a column of group boxes closed by a stretch.
QWidget* tab_page(std::initializer_list<QGroupBox*> groups) {
    // Page and groups start without a parent: addWidget() hands each group to the page, and the
    // caller has to place the returned page. The closing stretch takes the spare height, so the
    // groups keep their natural heights at the top instead of being pulled apart.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    for (QGroupBox* group : groups) column->addWidget(group);
    column->addStretch();
    return page;
}

// A field label that names its field for keyboard users and screen readers.
QLabel* field_label(const QString& text, QWidget* field) {
    // The accessible name is the caption without its closing colon, so "Yazıcı:" names the field
    // "Yazıcı". It replaces a name given to the field earlier; a caller that wants another one
    // must set it after this call.
    auto* label = new QLabel(text);
    label->setBuddy(field);
    QString name = text;
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    field->setAccessibleName(name);
    return label;
}

// A text field followed by a "Seç" button, in one row.
QWidget* folder_row(QLineEdit* field, QPushButton* choose) {
    // The row sits inside a group box that has margins of its own, so its own are zero and the
    // field lines up like one placed there directly. Spare width goes to the text field, not to
    // the button.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    layout->addWidget(choose);
    return row;
}

// Only the key's name is read, so a key of whatever value type will do; the text is turned into
// that type at saving. The setting's name becomes the object name, which lets findChild() reach
// the control by its setting.
template <typename T>
QLineEdit* keyed_line_edit(SettingKey<T> key) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromStdString(key.name()));
    return edit;
}

// Takes bool keys only, because the checked state is saved as it is, with no conversion in
// between.
QCheckBox* keyed_check_box(const QString& text, SettingKey<bool> key) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromStdString(key.name()));
    return box;
}

// The combo comes back empty, and the caller or a later step adds the entries. How a choice is
// stored differs by field: by position for printer language and orientation, by the visible text
// for the others.
template <typename T>
QComboBox* keyed_combo(SettingKey<T> key) {
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromStdString(key.name()));
    return combo;
}

}  // namespace

// ---- "Temel Ayarlar" ------------------------------------------------------------------

QWidget* SettingsDialog::build_basic_tab() {
    // The braces evaluate left to right, so the groups are built in the order they have on the
    // page. Each builder also assigns member controls that write_values_to_store() reads without a
    // null check, so a group can't be left out here alone.
    return tab_page({build_folder_group(), build_standalone_group(), build_printer_group(), build_pages_group()});
}

// This group has no field label, its title does that job. The accessible name is therefore set by
// hand instead of through field_label().
QGroupBox* SettingsDialog::build_folder_group() {
    auto* group = new QGroupBox(QStringLiteral("İzlenecek Klasör"));
    auto* layout = new QVBoxLayout(group);
    folder_input_ = keyed_line_edit(Settings::watched_folder);
    folder_input_->setPlaceholderText(QStringLiteral("Klasör yolu..."));
    folder_input_->setAccessibleName(QStringLiteral("İzlenecek Klasör"));
    auto* choose = new QPushButton(QStringLiteral("Seç"));
    // Two buttons in this tab read "Seç"; the accessible names tell a screen reader which folder
    // each one chooses.
    choose->setAccessibleName(QStringLiteral("İzlenecek klasörü seç"));
    choose->setAutoDefault(false);  // Enter saves (KAYDET); it never opens the chooser
    connect(choose, &QPushButton::clicked, this, &SettingsDialog::choose_folder);
    layout->addWidget(add_with_help(folder_row(folder_input_, choose), settings_help::watched_folder()));
    return group;
}

// Two switches and a nested group with the source folder. The nested box is kept in a member so
// that other methods of the dialog can reach it as a whole, folder field and button together.
QGroupBox* SettingsDialog::build_standalone_group() {
    auto* group = new QGroupBox(QStringLiteral("Tek Başına Çalışma Modu"));
    auto* layout = new QVBoxLayout(group);
    chk_standalone_ =
        keyed_check_box(QStringLiteral("Tek Başına Çalışma Modu'nu Etkinleştir"), Settings::standalone_mode);
    // toggled() fires on a change only. A new box is unchecked, so setting it to false runs
    // nothing, while setting it to true runs the slot at once.
    connect(chk_standalone_, &QCheckBox::toggled, this, &SettingsDialog::on_standalone_toggled);
    // Left alignment keeps the box and its help icon at their natural width instead of stretching
    // them across the group.
    layout->addWidget(add_with_help(chk_standalone_, settings_help::standalone_mode()), 0, Qt::AlignLeft);
    chk_force_close_ =
        keyed_check_box(QStringLiteral("Dosyayı Kilitleyen Programları Otomatik Sonlandır"), Settings::force_close_pdf);
    layout->addWidget(add_with_help(chk_force_close_, settings_help::end_locking_programs()), 0, Qt::AlignLeft);

    grp_source_folder_ = new QGroupBox(QStringLiteral("Kaynak (Giriş) Klasörü"));
    auto* inner = new QVBoxLayout(grp_source_folder_);
    standalone_folder_input_ = keyed_line_edit(Settings::standalone_folder);
    standalone_folder_input_->setPlaceholderText(QStringLiteral("PDF'lerin geldiği klasör..."));
    standalone_folder_input_->setAccessibleName(QStringLiteral("Kaynak (Giriş) Klasörü"));
    auto* choose = new QPushButton(QStringLiteral("Seç"));
    choose->setAccessibleName(QStringLiteral("Kaynak klasörü seç"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field could
    // then press this one.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &SettingsDialog::choose_standalone_folder);
    inner->addWidget(add_with_help(folder_row(standalone_folder_input_, choose), settings_help::source_folder()));
    layout->addWidget(grp_source_folder_);
    return group;
}

// The printer list stays empty here and only the language list gets its entries. Saving takes the
// printer from the visible text, so an empty list would store an empty name.
QGroupBox* SettingsDialog::build_printer_group() {
    auto* group = new QGroupBox(QStringLiteral("Yazıcı Seçimi"));
    auto* grid = new QGridLayout(group);
    printer_combo_ = keyed_combo(Settings::printer_name);
    technology_combo_ = keyed_combo(Settings::printer_technology);
    // Saving looks up technology_values() by the position chosen here, so captions and values must
    // keep the same order and length. A position outside the list, such as -1 for no selection, is
    // stored as "normal".
    technology_combo_->addItems(settings_values::technology_captions());
    grid->addWidget(field_label(QStringLiteral("Yazıcı:"), printer_combo_), 0, 0);
    grid->addWidget(add_with_help(printer_combo_, settings_help::printer()), 0, 1);
    grid->addWidget(field_label(QStringLiteral("Yazıcı Dili:"), technology_combo_), 1, 0);
    grid->addWidget(add_with_help(technology_combo_, settings_help::printer_language()), 1, 1);
    // Stretch factors 1 and 4 share the width one fifth to four fifths: about 100 and 400 of 500
    // pixels, as long as the captions fit.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 4);
    return group;
}

// Three radio buttons stand for the single setting page_mode, which is why they carry no setting
// name as object name. Saving asks for "all", then "range", and takes "first" when neither is
// checked, so a fourth mode needs its own branch there.
QGroupBox* SettingsDialog::build_pages_group() {
    auto* group = new QGroupBox(QStringLiteral("Sayfa Yazdırma Ayarları"));
    auto* grid = new QGridLayout(group);
    chk_auto_print_ = keyed_check_box(QStringLiteral("Yeni dosyaları otomatik yazdır"), Settings::auto_print);
    grid->addWidget(add_with_help(chk_auto_print_, settings_help::auto_print()), 0, 0, 1, 2, Qt::AlignLeft);

    radio_first_ = new QRadioButton(QStringLiteral("Sadece İlk Sayfayı Yazdır"));
    radio_all_ = new QRadioButton(QStringLiteral("Tüm Sayfaları Yazdır"));
    radio_range_ = new QRadioButton(QStringLiteral("Belirli Sayfaları Yazdır:"));
    // The button group makes the three modes exclusive whatever their parents are. It is a child
    // of the group box and goes away with it.
    auto* modes = new QButtonGroup(group);
    for (QRadioButton* radio : {radio_first_, radio_all_, radio_range_}) modes->addButton(radio);
    // Free text without a validator. It is stored only while the range mode is chosen, so edits
    // made before switching to another mode are not saved.
    page_range_input_ = keyed_line_edit(Settings::page_range);
    page_range_input_->setPlaceholderText(QStringLiteral("Örn: 1, 3-5"));
    page_range_input_->setFixedHeight(28);
    page_range_input_->setAccessibleName(QStringLiteral("Yazdırılacak sayfalar"));
    // This follows changes only and doesn't set the starting state: a new radio button is off
    // while a new line edit is enabled. Code that fills in the values has to set the field's state
    // for the other two modes itself.
    connect(radio_range_, &QRadioButton::toggled, page_range_input_, &QLineEdit::setEnabled);

    // The first two modes span both columns; the third leaves the second column to the page field
    // beside it.
    grid->addWidget(radio_first_, 1, 0, 1, 2);
    grid->addWidget(radio_all_, 2, 0, 1, 2);
    grid->addWidget(radio_range_, 3, 0);
    grid->addWidget(page_range_input_, 3, 1);
    return group;
}

// ---- "Etiket ve Tasarım" ----------------------------------------------------------------

QWidget* SettingsDialog::build_label_tab() {
    return tab_page({build_size_group(), build_advanced_printer_group(), build_profiles_group()});
}

// Both sizes share one range, 10.0 to 300.0 mm with one decimal. The spin box rounds and clamps
// what it is given: 62.54 becomes 62.5 and 400 becomes 300.0, and the next save writes that
// adjusted value back.
QGroupBox* SettingsDialog::build_size_group() {
    auto* group = new QGroupBox(QStringLiteral("Etiket Boyutu (mm)"));
    auto* row = new QHBoxLayout(group);
    // One recipe for both boxes keeps their limits equal. The arrows move by a whole millimetre
    // and keep the decimal, so 57.5 goes to 58.5.
    auto size_box = [](SettingKey<double> key) {
        auto* spin = new QDoubleSpinBox;
        spin->setObjectName(QString::fromStdString(key.name()));
        spin->setDecimals(1);
        spin->setSingleStep(1.0);
        spin->setRange(10.0, 300.0);
        spin->setFixedWidth(85);
        return spin;
    };
    spin_width_ = size_box(Settings::label_width_mm);
    spin_height_ = size_box(Settings::label_height_mm);
    row->addWidget(field_label(QStringLiteral("Genişlik:"), spin_width_));
    row->addWidget(spin_width_);
    row->addSpacing(20);
    row->addWidget(field_label(QStringLiteral("Yükseklik:"), spin_height_));
    row->addWidget(spin_height_);
    row->addStretch();
    return group;
}

// The controls are created first and then placed by add_row, one grid line for each call. The
// order of those calls is the order on screen.
QGroupBox* SettingsDialog::build_advanced_printer_group() {
    auto* group = new QGroupBox(QStringLiteral("Gelişmiş Yazıcı Ayarları"));
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The row counter is captured by reference, so each call moves on by one line and a new row
    // can be put in between without renumbering. field_label() gives the field its accessible name
    // on the way.
    auto add_row = [&](const QString& label, QWidget* field, const QString& help) {
        grid->addWidget(field_label(label, field), row, 0);
        grid->addWidget(add_with_help(field, help), row, 1, Qt::AlignLeft);
        ++row;
    };
    // The keys hold long long but QSpinBox works in int; both ranges used below fit easily. Stored
    // values outside them are clamped when set: a darkness of 300 shows as 255, a speed of 0 as 1.
    auto int_box = [](SettingKey<long long> key, int min, int max) {
        auto* spin = new QSpinBox;
        spin->setObjectName(QString::fromStdString(key.name()));
        spin->setRange(min, max);
        spin->setFixedWidth(85);
        return spin;
    };

    // Unlike the language and orientation lists, the resolution is saved from its caption through
    // dpi_from_caption(). The order of these entries is free, but their wording must stay readable
    // to that function.
    dpi_combo_ = keyed_combo(Settings::printer_dpi);
    dpi_combo_->addItems(settings_values::dpi_captions());
    spin_darkness_ = int_box(Settings::printer_darkness, 0, 255);
    spin_speed_ = int_box(Settings::printer_speed, 1, 12);
    orientation_combo_ = keyed_combo(Settings::printer_orientation);
    // Saved by position through orientation_values(), so both lists must stay in step; a position
    // outside the list is stored as "auto".
    orientation_combo_->addItems(settings_values::orientation_captions());
    chk_preview_fit_ = keyed_check_box(QStringLiteral("Otomatik Sığdır"), Settings::preview_fit);
    chk_turkish_ = keyed_check_box(QStringLiteral("Türkçe Karakterleri Dönüştür"), Settings::fold_turkish);

    add_row(QStringLiteral("Yazıcı Çözünürlüğü:"), dpi_combo_, settings_help::resolution());
    add_row(QStringLiteral("Baskı Yoğunluğu (0-255):"), spin_darkness_, settings_help::darkness());
    add_row(QStringLiteral("Yazdırma Hızı (IPS):"), spin_speed_, settings_help::speed());
    add_row(QStringLiteral("Kağıt Yönü (PDF):"), orientation_combo_, settings_help::orientation());
    add_row(QStringLiteral("Önizleme:"), chk_preview_fit_, settings_help::preview_fit());
    add_row(QStringLiteral("Karakter Kodlama:"), chk_turkish_, settings_help::turkish_characters());
    // The check boxes keep their own visible text as their name.
    chk_preview_fit_->setAccessibleName(chk_preview_fit_->text());
    // Both calls must come after add_row, because field_label() has just named the boxes
    // "Önizleme" and "Karakter Kodlama", which doesn't say what checking them does.
    chk_turkish_->setAccessibleName(chk_turkish_->text());
    // Column 0 has no stretch, so the captions keep their natural width and the fields get all the
    // spare width.
    grid->setColumnStretch(1, 4);
    return group;
}

// The profile list is left empty here. Saving skips the active profile while the list has no
// entries, so a dialog without profiles keeps the stored choice instead of overwriting it with an
// empty name.
QGroupBox* SettingsDialog::build_profiles_group() {
    auto* group = new QGroupBox(QStringLiteral("Dizayn Profilleri"));
    auto* row = new QHBoxLayout(group);
    profile_combo_ = keyed_combo(Settings::active_design_profile);
    btn_manage_designs_ = new QPushButton(QStringLiteral("Tasarımları Yönet..."));
    btn_manage_designs_->setEnabled(false);  // until the opener hands over the design manager
    connect(btn_manage_designs_, &QPushButton::clicked, this, &SettingsDialog::open_design_manager);

    // Combo and button are packed into one widget because add_with_help() takes a single widget;
    // one help icon then serves both. The label still names the combo alone.
    auto* fields = new QWidget;
    auto* fields_row = new QHBoxLayout(fields);
    fields_row->setContentsMargins(0, 0, 0, 0);
    fields_row->addWidget(profile_combo_, 1);
    fields_row->addWidget(btn_manage_designs_);
    row->addWidget(field_label(QStringLiteral("Aktif Tasarım:"), profile_combo_));
    row->addWidget(add_with_help(fields, settings_help::design_profiles()), 1);
    return group;
}

// ---- "İleri Düzey" ---------------------------------------------------------------------

QString SettingsDialog::autostart_caption() {
    return QStringLiteral("%1 başlangıcında otomatik başlat").arg(QString::fromStdString(platform::system_name()));
}

// These groups hold more than stored values: the autostart box also drives autostart_writer_ at
// saving, and the HTTP group shows the server's state.
QWidget* SettingsDialog::build_advanced_tab() {
    return tab_page({build_system_group(), build_cleanup_group(), build_http_group()});
}

// Three plain switches without help icons. The autostart box is the odd one: saving stores its
// state and also passes it to autostart_writer_, so the setting and the system's own entry are
// updated together.
QGroupBox* SettingsDialog::build_system_group() {
    auto* group = new QGroupBox(QStringLiteral("Sistem Ayarları"));
    auto* layout = new QVBoxLayout(group);
    chk_tray_ = keyed_check_box(QStringLiteral("Kapat tuşuna basınca sistem tepsisinde çalışmaya devam et"),
                                Settings::minimize_to_tray);
    // The system the program runs on: "Windows başlangıcında ..." on Windows.
    chk_autostart_ = keyed_check_box(autostart_caption(), Settings::run_at_login);
    chk_update_check_ =
        keyed_check_box(QStringLiteral("Açılışta yeni güncellemeleri denetle"), Settings::check_updates_at_start);
    for (QCheckBox* box : {chk_tray_, chk_autostart_, chk_update_check_}) layout->addWidget(box);
    return group;
}

// Two separate cleanup rules that can both be on. Neither switch changes the other, and each has
// its own setting.
QGroupBox* SettingsDialog::build_cleanup_group() {
    auto* group = new QGroupBox(QStringLiteral("Temizlik Ayarları"));
    auto* layout = new QVBoxLayout(group);

    auto* timed = new QHBoxLayout;
    chk_delete_after_ =
        keyed_check_box(QStringLiteral("Tüm İşleri Şu Kadar Süre Sonra Sil"), Settings::delete_after_enabled);
    // Plain text without a validator; minutes_from_text() makes a number of it at saving. The
    // minutes are stored even while the box is off, so the period survives switching the rule off
    // and on again.
    minutes_input_ = keyed_line_edit(Settings::delete_after_minutes);
    minutes_input_->setFixedSize(60, 28);
    minutes_input_->setAlignment(Qt::AlignCenter);
    // Reacts to changes only: the box starts unchecked but the field starts enabled, so loading an
    // "off" value doesn't grey it out through this connection.
    connect(chk_delete_after_, &QCheckBox::toggled, minutes_input_, &QLineEdit::setEnabled);
    timed->addWidget(chk_delete_after_);
    timed->addStretch();
    timed->addWidget(field_label(QStringLiteral("Süre (Dk):"), minutes_input_));
    timed->addWidget(add_with_help(minutes_input_, settings_help::delete_minutes()));
    layout->addLayout(timed);

    chk_next_day_ = keyed_check_box(QStringLiteral("Tüm İşleri Ertesi Gün Temizle"), Settings::clear_next_day);
    layout->addWidget(add_with_help(chk_next_day_, settings_help::next_day_cleanup()), 0, Qt::AlignLeft);
    return group;
}

// Builds the server's fields first, then the status block with the firewall button. The labels
// start in the "off" state and are kept in members, because the real state is known only after
// building. Port, user, password, address and both switches are stored at saving; the status
// labels are display only.
QGroupBox* SettingsDialog::build_http_group() {
    auto* group = new QGroupBox(QStringLiteral("HTTP Sunucu (Uzaktan Dosya Yükleme)"));
    auto* layout = new QVBoxLayout(group);
    chk_http_ = keyed_check_box(QStringLiteral("HTTP Sunucuyu Etkinleştir"), Settings::server_enabled);
    connect(chk_http_, &QCheckBox::toggled, this, &SettingsDialog::on_http_toggled);
    layout->addWidget(add_with_help(chk_http_, settings_help::http_server()), 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    port_input_ = keyed_line_edit(Settings::server_port);
    port_input_->setFixedWidth(100);
    // Only a hint: with the field left blank, text() is still empty and port_from_text() decides
    // the port.
    port_input_->setPlaceholderText(QStringLiteral("8080"));
    user_input_ = keyed_line_edit(Settings::server_user);
    user_input_->setFixedWidth(200);
    password_input_ = keyed_line_edit(Settings::server_password);
    password_input_->setFixedWidth(150);  // room for "Göster" and "Kopyala" beside it
    password_input_->setEchoMode(QLineEdit::Password);
    // The addresses are not filled in here. Saving stores the visible text, not the position, so
    // the list may change its order between runs.
    ip_combo_ = keyed_combo(Settings::server_address);
    ip_combo_->setFixedWidth(200);
    int row = 0;
    // HTTPS is a property of the port: its box sits beside the port field.
    chk_tls_ = keyed_check_box(QStringLiteral("HTTPS (Şifreli Bağlantı)"), Settings::server_tls);
    chk_tls_->setAccessibleName(chk_tls_->text());
    // The box shares the port's line and has no help icon of its own, so its explanation is a
    // tooltip.
    chk_tls_->setToolTip(settings_help::https());
    connect(chk_tls_, &QCheckBox::toggled, this, &SettingsDialog::on_tls_toggled);
    // Port field and HTTPS box share one grid cell. This layout has no parent yet; the grid takes
    // it over in the loop below.
    auto* port_row = new QHBoxLayout;
    port_row->setSpacing(12);
    port_row->addWidget(port_input_);
    port_row->addWidget(chk_tls_);
    port_row->addStretch();
    // The password is shown on request and copied for the information system's
    // settings (a password field alone gives neither).
    auto* show_password = new QPushButton(QStringLiteral("Göster"));
    show_password->setObjectName(QStringLiteral("showPassword"));
    show_password->setAccessibleName(QStringLiteral("Şifreyi göster"));
    // Checkable, so the button stays pressed while the password is readable. It starts unchecked,
    // which matches the Password echo mode set above.
    show_password->setCheckable(true);
    show_password->setAutoDefault(false);
    connect(show_password, &QPushButton::toggled, this, [this](bool shown) {
        password_input_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto* copy_password = new QPushButton(QStringLiteral("Kopyala"));
    copy_password->setObjectName(QStringLiteral("copyPassword"));
    copy_password->setAccessibleName(QStringLiteral("Şifreyi kopyala"));
    copy_password->setAutoDefault(false);
    // Copies what the field holds at that moment, saved or not, and whether or not it is being
    // shown.
    connect(copy_password, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(password_input_->text()); });
    auto* password_row = new QHBoxLayout;
    password_row->setSpacing(6);
    password_row->addWidget(password_input_);
    password_row->addWidget(show_password);
    password_row->addWidget(copy_password);
    password_row->addStretch();
    // The first entry spells out the pair type and the others follow it. Each label names its own
    // field, even where that field shares its cell with buttons or a check box.
    for (auto [label, field] : {std::pair<QString, QWidget*>{QStringLiteral("Port Numarası:"), port_input_},
                                {QStringLiteral("Kullanıcı Adı:"), user_input_},
                                {QStringLiteral("Şifre:"), password_input_},
                                {QStringLiteral("Sunucu IP Adresi:"), ip_combo_}}) {
        grid->addWidget(field_label(label, field), row, 0);
        // Port and password already sit in rows of their own, so the row goes into the grid, not
        // the field; adding the field would pull it out of its row. Another field with neighbours
        // needs a branch here too.
        if (field == port_input_) grid->addLayout(port_row, row, 1);
        else if (field == password_input_) grid->addLayout(password_row, row, 1);
        else grid->addWidget(field, row, 1, Qt::AlignLeft);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // Text, mark and mark name all start as "Kapalı" and the address as "-". Whoever changes the
    // state has to update them together, or the picture and the words will disagree.
    lbl_server_status_ = new QLabel(QStringLiteral("Durum: Kapalı"));
    lbl_server_status_->setObjectName(QStringLiteral("serverStatus"));
    lbl_server_status_->setStyleSheet(QStringLiteral("color: #d32f2f; font-weight: bold;"));
    lbl_server_url_ = new QLabel(QStringLiteral("Sunucu URL: -"));
    lbl_server_url_->setObjectName(QStringLiteral("serverUrl"));
    lbl_server_url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_server_url_->setStyleSheet(QStringLiteral("color: #0366d6; font-size: 11px;"));
    lbl_server_notice_ = new QLabel;
    lbl_server_notice_->setObjectName(QStringLiteral("serverNotice"));
    lbl_server_notice_->setWordWrap(true);
    lbl_server_notice_->setStyleSheet(QStringLiteral("color: #d32f2f; font-weight: bold;"));
    // An explicit hide outlasts the showing of the dialog, and a hidden label takes no room in the
    // layout. The notice appears only after a call to setVisible(true).
    lbl_server_notice_->setVisible(false);
    // The state's mark is a picture of the program's own, not an emoji a font may lack.
    lbl_server_status_mark_ = new QLabel;
    lbl_server_status_mark_->setObjectName(QStringLiteral("serverStatusMark"));
    // The fixed size keeps the status text from shifting when the mark is exchanged.
    lbl_server_status_mark_->setFixedSize(16, 16);
    lbl_server_status_mark_->setPixmap(program_icon(QStringLiteral("status_off")).pixmap(16, 16));
    // A picture has no text to read out, so its meaning is given as the accessible name.
    lbl_server_status_mark_->setAccessibleName(QStringLiteral("Kapalı"));
    // The longest states ("Durum: Kapalı (Kaydedince duracak)") take two lines
    // beside the firewall button rather than push it out of the group.
    lbl_server_status_->setWordWrap(true);
    // Takes the width the mark and the firewall button leave over, and wraps within it.
    lbl_server_status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* status_row = new QHBoxLayout;
    status_row->setSpacing(6);
    status_row->addWidget(lbl_server_status_mark_);
    status_row->addWidget(lbl_server_status_, 1);
    auto* status_lines = new QVBoxLayout;  // the status lines read as one block
    status_lines->setSpacing(2);
    // The certificate's fingerprint, for clients to pin (filled from a worker thread).
    lbl_fingerprint_ = new QLabel;
    lbl_fingerprint_->setObjectName(QStringLiteral("tlsFingerprint"));
    lbl_fingerprint_->setWordWrap(true);
    // Selectable, so the fingerprint can be copied into a client instead of being typed.
    lbl_fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_fingerprint_->setStyleSheet(QStringLiteral("font-size: 10px;"));
    status_lines->addLayout(status_row);
    status_lines->addWidget(lbl_server_url_);
    status_lines->addWidget(lbl_fingerprint_);
    status_lines->addWidget(lbl_server_notice_);
    layout->addLayout(status_lines);

    // The firewall button shares the status line, so the group keeps its height.
    auto* firewall = new QPushButton(program_icon(QStringLiteral("shield")), QStringLiteral("Güvenlik Duvarı İzni Ekle"));
    firewall->setIconSize(QSize(16, 16));
    firewall->setObjectName(QStringLiteral("btnAccent"));
    firewall->setAccessibleName(QStringLiteral("Güvenlik Duvarı İzni Ekle"));
    firewall->setAutoDefault(false);
    firewall->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // its caption is never cut
    connect(firewall, &QPushButton::clicked, this, &SettingsDialog::add_firewall_rule);
    // The row already belongs to the group's layout, so the button is added at its right end,
    // after the stretching status text.
    status_row->addWidget(add_with_help(firewall, settings_help::firewall_button()));
    return group;
}
