/*
 * Fills the tabbed settings window from the stored configuration and keeps fields that depend on
 * each other in step while the user edits. The constructor builds the tabs, loads the stored
 * values with provisional printer and address lists, then starts loaders whose answers replace
 * those lists without losing the selection. Standalone mode and the upload server untick each
 * other. The server status line follows both the server box and the state reported through
 * set_server_status, whose notice shows only while that state is still the one displayed. The
 * certificate fingerprint is requested once, when HTTPS is first found ticked.
 */
#include "ui/settings_dialog.h"

#include "core/upload/network_address.h"
#include "core/printing/label_printer.h"
#include "core/upload/server_certificate.h"
#include "ui/firewall_action.h"
#include "ui/settings_values.h"
#include "ui/system_choices.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kRed = "#d32f2f";
constexpr const char* kGreen = "#2E7D32";
constexpr const char* kOrange = "#F57C00";

// Refills a list and keeps the entry that was selected when it is still listed,
// else selects the first entry.
void refill_keeping_selection(QComboBox* combo, const QStringList& names) {
    // Read before clear() empties the box. It is the selection at this moment, so a choice the
    // user made while the list was loading survives as well as the stored one.
    const QString selected = combo->currentText();
    // clear() and addItems() change the current index on the way; blocked, these passing states
    // reach no connected slot.
    QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(names);
    const int index = combo->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // With B selected, the names A, B, C give index 1; if B is gone, index 0 selects A. On an
    // empty list the box is left without a selection.
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// A list that shows `fixed` and, until the real list arrives, the stored text
// selected (so saving before the list arrives keeps the stored choice).
void fill_provisional(QComboBox* combo, const QStringList& fixed, const QString& stored) {
    combo->clear();
    combo->addItems(fixed);
    // With fixed = {A} and stored = B the list becomes A, B with B selected. A stored text that is
    // already fixed is not added twice, and an empty one adds nothing, so the first fixed entry is
    // selected.
    if (!stored.isEmpty() && !fixed.contains(stored)) combo->addItem(stored);
    const int index = combo->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

// Only passes on the two functions without calling them, so building the default argument of the
// constructor waits for neither list.
SettingsDialog::Sources SettingsDialog::system_sources() { return {read_printer_choices, read_address_choices}; }

SettingsDialog::SettingsDialog(ConfigManager* config_manager, QWidget* parent, Sources sources)
    : QDialog(parent), config_(config_manager) {
    setWindowTitle(QStringLiteral("Ayarlar"));
    setWindowIcon(get_app_icon());
    setFixedSize(500, 640);
    setStyleSheet(QStringLiteral("QDialog { background-color: #F7F7F7; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(build_basic_tab(), QStringLiteral("Temel Ayarlar"));
    tabs->addTab(build_label_tab(), QStringLiteral("Etiket ve Tasarım"));
    tabs->addTab(build_advanced_tab(), QStringLiteral("İleri Düzey"));
    layout->addWidget(tabs);

    auto* buttons = new QHBoxLayout;
    // Beside the buttons, seen from every tab (the tabs have no line to spare):
    // the printer list is still asked for, or the print system did not answer.
    lbl_printer_notice_ = new QLabel(this);
    lbl_printer_notice_->setObjectName(QStringLiteral("printerListNotice"));
    lbl_printer_notice_->setWordWrap(true);
    // Hidden explicitly, because printer_list_notice() asks isHidden() and must return an empty
    // text until a notice is really shown.
    lbl_printer_notice_->setVisible(false);
    lbl_printer_notice_->setAccessibleName(QStringLiteral("Yazıcı listesi"));
    buttons->addWidget(lbl_printer_notice_, 1);
    buttons->addStretch();
    auto* btn_cancel = new QPushButton(QStringLiteral("İptal"), this);
    btn_cancel->setObjectName(QStringLiteral("btnSecondary"));
    btn_cancel->setMinimumWidth(100);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* btn_save = new QPushButton(QStringLiteral("KAYDET"), this);
    btn_save->setObjectName(QStringLiteral("btnAccent"));
    btn_save->setMinimumWidth(100);
    btn_save->setDefault(true);  // Enter in a field saves
    connect(btn_save, &QPushButton::clicked, this, &SettingsDialog::save_settings);
    buttons->addWidget(btn_cancel);
    buttons->addWidget(btn_save);
    layout->addLayout(buttons);

    // Needs the widgets of all three tabs, and comes before the loaders: refill_keeping_selection
    // keeps the text selected at that time, which must already be the stored choice.
    load_values();
    start_list_loaders(sources);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::set_design_manager_opener(DesignManagerOpener opener) {
    design_manager_opener_ = std::move(opener);
    // Tests the member, since `opener` has just been moved from. An empty function disables the
    // button, matching the early return in open_design_manager().
    btn_manage_designs_->setEnabled(static_cast<bool>(design_manager_opener_));
}

// ---- Current configuration into the widgets -------------------------------------

void SettingsDialog::load_values() {
    namespace sv = settings_values;
    auto text = [this](SettingKey<QString> key) { return config_->value(key); };
    auto flag = [this](SettingKey<bool> key) { return config_->value(key); };

    folder_input_->setText(text(Settings::watched_folder));
    standalone_folder_input_->setText(text(Settings::standalone_folder));
    chk_force_close_->setChecked(flag(Settings::force_close_pdf));
    fill_provisional(printer_combo_, {LabelPrinter::VIRTUAL_PRINTER}, text(Settings::printer_name));
    technology_combo_->setCurrentIndex(sv::technology_index(config_->get(Settings::printer_technology)));
    chk_auto_print_->setChecked(flag(Settings::auto_print));
    // Index 1 picks all pages, 2 the page range, and every other value falls back to the first
    // page, so one radio button is always checked.
    const int page_mode = sv::page_mode_index(config_->get(Settings::page_mode));
    (page_mode == 1 ? radio_all_ : page_mode == 2 ? radio_range_ : radio_first_)->setChecked(true);
    page_range_input_->setText(text(Settings::page_range));
    // Set directly because setChecked() emits no toggled signal when the button already had that
    // state, and the field would then keep whatever it was built with.
    page_range_input_->setEnabled(radio_range_->isChecked());

    // A spin box clamps what it is given: a stored size outside its range shows up as the nearest
    // limit, not as the stored number.
    spin_width_->setValue(config_->value(Settings::label_width_mm));
    spin_height_->setValue(config_->value(Settings::label_height_mm));
    dpi_combo_->setCurrentIndex(sv::dpi_index(config_->get(Settings::printer_dpi)));
    spin_darkness_->setValue(static_cast<int>(config_->value(Settings::printer_darkness)));
    spin_speed_->setValue(static_cast<int>(config_->value(Settings::printer_speed)));
    orientation_combo_->setCurrentIndex(sv::orientation_index(config_->get(Settings::printer_orientation)));
    chk_preview_fit_->setChecked(flag(Settings::preview_fit));
    chk_turkish_->setChecked(flag(Settings::fold_turkish));
    // The design list is still empty on the first load, so no name is remembered and the store's
    // active profile is the first candidate.
    refresh_profile_list();

    chk_tray_->setChecked(flag(Settings::minimize_to_tray));
    chk_autostart_->setChecked(flag(Settings::run_at_login));
    chk_update_check_->setChecked(flag(Settings::check_updates_at_start));
    chk_delete_after_->setChecked(flag(Settings::delete_after_enabled));
    minutes_input_->setText(QString::number(config_->value(Settings::delete_after_minutes)));
    minutes_input_->setEnabled(chk_delete_after_->isChecked());
    chk_next_day_->setChecked(flag(Settings::clear_next_day));
    port_input_->setText(QString::number(config_->value(Settings::server_port)));
    user_input_->setText(text(Settings::server_user));
    password_input_->setText(text(Settings::server_password));
    fill_provisional(ip_combo_,
                     {QString::fromUtf8(AUTO_ADDRESS_CHOICE), QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                     text(Settings::server_address));

    // Standalone mode and the upload server exclude each other; a configuration
    // that has both on opens with the server box cleared (and its reaction run).
    {
        // Without the blockers, ticking the server box would run on_http_toggled, which unticks
        // standalone mode: with both flags stored as on, the wrong one would win. Silent here, the
        // conflict is settled below, after the blockers are gone, in favour of standalone mode.
        QSignalBlocker block_standalone(chk_standalone_);
        QSignalBlocker block_http(chk_http_);
        chk_standalone_->setChecked(flag(Settings::standalone_mode));
        chk_http_->setChecked(flag(Settings::server_enabled));
    }
    chk_tls_->setChecked(flag(Settings::server_tls));
    // Called directly because unticking a box that is already unticked emits nothing, and the
    // fingerprint line would stay without its text. A second call for a ticked box does no harm:
    // fingerprint_requested_ stops it.
    on_tls_toggled(chk_tls_->isChecked());
    update_standalone_enabled();
    if (chk_standalone_->isChecked() && chk_http_->isChecked())
        chk_http_->setChecked(false);  // runs on_http_toggled
    else
        update_status_from_http_box();
}

void SettingsDialog::start_list_loaders(const Sources& sources) {
    // An empty source skips its loader. The provisional entries then stay, and the matching loaded
    // flag remains false.
    if (sources.printers) {
        ListLoader* printers = ListLoader::start(sources.printers, QStringLiteral("SettingsPrinterList"));
        connect(printers, &ListLoader::listed, this, &SettingsDialog::on_printers_listed);
        // A print system that answers at once needs no word; one that keeps the
        // list waiting (up to the spooler's time-out) is named while it does.
        QTimer::singleShot(PRINTER_LIST_PATIENCE_MS, this, [this] {
            // A failed reading sets the flag too, so the timer cannot replace the error notice
            // with the waiting text when the failure came within the 1000 ms. With `this` as its
            // context, the timer does not fire into a destroyed dialog.
            if (!printer_list_loaded_)
                show_printer_notice(QStringLiteral("Yazıcı listesi alınıyor… (yazdırma sistemi henüz yanıt vermedi)"),
                                    "#5F5F5F");
        });
    }
    if (sources.addresses) {
        ListLoader* addresses = ListLoader::start(sources.addresses, QStringLiteral("SettingsAddressList"));
        connect(addresses, &ListLoader::listed, this, &SettingsDialog::on_addresses_listed);
    }
}

void SettingsDialog::on_printers_listed(const QStringList& names, const QString& error) {
    // Set before the error check, because the flag means that an answer came, good or bad.
    printer_list_loaded_ = true;
    if (!error.isEmpty()) {
        // The stored printer may well exist: keep it selected rather than switch
        // the choice to the virtual printer behind the user's back.
        log_warning(QStringLiteral("[Printer] Yazıcı listesi alınamadı: %1").arg(error));
        show_printer_notice(
            QStringLiteral("⚠️ Yazdırma sistemi yanıt vermedi: yazıcı listesi alınamadı."), kRed,
            QStringLiteral("Listede yalnızca sanal yazıcı ve kayıtlı yazıcı var; kayıtlı seçim korunur.\n%1").arg(error));
        return;
    }
    // Removes the waiting text, which is on the screen if the list took longer than the timer.
    lbl_printer_notice_->setVisible(false);
    lbl_printer_notice_->clear();
    // Here the answer is trustworthy enough to act on: a selected printer that is not in `names`
    // gives way to the first entry, unlike in the error case above.
    refill_keeping_selection(printer_combo_, names);
}

void SettingsDialog::show_printer_notice(const QString& text, const char* colour, const QString& detail) {
    lbl_printer_notice_->setText(text);
    // An empty `detail` also clears the tool tip of an earlier notice. The accessible name joins
    // both texts, so a screen reader gets the detail without the mouse.
    lbl_printer_notice_->setToolTip(detail);
    lbl_printer_notice_->setAccessibleName(detail.isEmpty() ? text : text + QLatin1Char(' ') + detail);
    lbl_printer_notice_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    lbl_printer_notice_->setVisible(true);
}

QString SettingsDialog::printer_list_notice() const {
    // isHidden() reports only the label's own state. isVisible() would also be false while the
    // dialog itself is not on the screen, and the notice would seem absent.
    return lbl_printer_notice_->isHidden() ? QString() : lbl_printer_notice_->text();
}

void SettingsDialog::on_addresses_listed(const QStringList& names, const QString& error) {
    address_list_loaded_ = true;
    // A failure or an empty answer keeps the provisional entries and with them the stored address;
    // refilling from an empty list would leave nothing selected.
    if (!error.isEmpty() || names.isEmpty()) return;
    refill_keeping_selection(ip_combo_, names);
}

// ---- Active design list ------------------------------------------------------------

void SettingsDialog::refresh_profile_list(bool from_store) {
    // Taken before the list is cleared further down. With `from_store` it stays empty, the loop
    // skips it, and the store's active profile comes first.
    const QString remembered = from_store ? QString() : profile_combo_->currentText();
    std::vector<std::string> names;
    for (const DesignProfile& profile : config_->get_profiles()) names.push_back(profile.name.toStdString());
    // Byte order puts "B" before "a", and "Ç", whose first UTF-8 byte is 0xC3, after "z". It does
    // not depend on the system's language.
    std::sort(names.begin(), names.end());  // UTF-8 byte order is character code order

    QStringList list;
    for (const std::string& name : names) list.append(QString::fromStdString(name));
    profile_combo_->clear();
    profile_combo_->addItems(list);

    for (const QString& candidate :
         {remembered, config_->value(Settings::active_design_profile), QStringLiteral("VARSAYILAN")}) {
        // If the remembered design A was deleted and the store names B, B is selected; if B is
        // missing too, VARSAYILAN is tried. Only when none is listed does the first name in sorted
        // order serve.
        if (!candidate.isEmpty() && list.contains(candidate)) {
            profile_combo_->setCurrentIndex(list.indexOf(candidate));
            return;
        }
    }
    if (!list.isEmpty()) profile_combo_->setCurrentIndex(0);
}

void SettingsDialog::open_design_manager() {
    if (!design_manager_opener_) return;
    // Compared with the store afterwards, so a switch of the active profile is noticed even when
    // the opener returns false. If neither tells of a change, the user's unsaved selection in the
    // list is kept.
    const QString before = config_->value(Settings::active_design_profile);
    const bool changed = design_manager_opener_(config_, this);
    // A design saved in the designer prints from now on: "KAYDET" must not
    // write the old choice back over it.
    refresh_profile_list(changed || config_->value(Settings::active_design_profile) != before);
}

// ---- Standalone mode against the upload server --------------------------------------

void SettingsDialog::on_standalone_toggled(bool checked) {
    update_standalone_enabled();
    if (checked && chk_http_->isChecked()) {
        {
            // Blocked so that on_http_toggled does not run in the middle of this reaction. The
            // status line would miss the change for the same reason, hence the explicit update
            // after the block.
            QSignalBlocker block(chk_http_);
            chk_http_->setChecked(false);
        }
        update_status_from_http_box();
    }
}

void SettingsDialog::on_http_toggled(bool checked) {
    if (checked && chk_standalone_->isChecked()) {
        {
            // The mirror case: the blocked signal would have run on_standalone_toggled, so the
            // fields that depend on standalone mode are greyed out by hand below.
            QSignalBlocker block(chk_standalone_);
            chk_standalone_->setChecked(false);
        }
        update_standalone_enabled();
    }
    // Runs for ticking and unticking alike, and last, when both boxes have their final state.
    update_status_from_http_box();
}

void SettingsDialog::update_standalone_enabled() {
    const bool on = chk_standalone_->isChecked();
    grp_source_folder_->setEnabled(on);
    chk_force_close_->setEnabled(on);
}

// ---- Server status lines -----------------------------------------------------------

void SettingsDialog::set_status(ServerStatus status, const QString& text, const char* colour, const char* mark,
                                 const QString& mark_name) {
    // Stored before update_server_notice() runs at the end, which compares it with notice_status_
    // to decide whether the notice still applies.
    server_status_ = status;
    lbl_server_status_mark_->setPixmap(program_icon(QLatin1String(mark)).pixmap(16, 16));
    lbl_server_status_mark_->setAccessibleName(mark_name);
    lbl_server_status_->setText(text);
    lbl_server_status_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(colour)));
    update_server_notice();
}

void SettingsDialog::update_status_from_http_box() {
    // Unticked, the line announces a stop on saving. Ticked, it announces a start unless it
    // already says Running, which is left as reported. During loading the status is still Closed,
    // so a stored "on" first reads as opening on save.
    if (!chk_http_->isChecked()) {
        set_status(ServerStatus::ClosingOnSave, QStringLiteral("Durum: Kapalı (Kaydedince duracak)"), kRed, "status_off",
                   QStringLiteral("Kapalı"));
        lbl_server_url_->setText(QStringLiteral("Sunucu URL: -"));
    } else if (server_status_ != ServerStatus::Running) {
        set_status(ServerStatus::OpeningOnSave, QStringLiteral("Durum: Hazır (Kaydedince açılacak)"), kOrange,
                   "status_pending", QStringLiteral("Bekliyor"));
    }
}

void SettingsDialog::set_server_status(bool is_running, int port, const QString& failure_reason) {
    // Drops the notice of the previous report, so an old start failure does not outlive a report
    // without a reason.
    server_notice_.clear();
    if (is_running) {
        // The password the running server checks is the stored one, not the field.
        // The default is published with the program: anyone on the network who
        // knows it can upload while the server runs with it.
        if (config_->value(Settings::server_password) == QLatin1String(ConfigManager::DEFAULT_PASSWORD))
            server_notice_ = QStringLiteral("⚠️ Sunucu herkesin bildiği varsayılan şifreyle çalışıyor. Lütfen "
                                            "şifreyi değiştirip KAYDET'e basın.");
        set_status(ServerStatus::Running, QStringLiteral("Durum: AÇIK"), kGreen, "status_on", QStringLiteral("Açık"));
        // The first arg() fills scheme and IP in one pass, the second puts the port into the
        // remaining %3. The scheme comes from the stored setting, as the box may hold an unsaved
        // change.
        lbl_server_url_->setText(
            QStringLiteral("Sunucu URL: %1://%2:%3/")
                .arg(config_->value(Settings::server_tls) ? QLatin1String("https") : QLatin1String("http"),
                     get_local_ip())
                .arg(port));
    } else {
        if (!failure_reason.isEmpty())
            server_notice_ = QStringLiteral("⚠️ Sunucu başlatılamadı: %1").arg(failure_reason);
        set_status(ServerStatus::Closed, QStringLiteral("Durum: Kapalı"), kRed, "status_off", QStringLiteral("Kapalı"));
        lbl_server_url_->setText(QStringLiteral("Sunucu URL: -"));
    }
    // set_status() has already refreshed the notice, but against the old notice_status_. On a
    // first report of Running with the default password it compared Running with Closed and hid
    // the warning; now both are Running, and the call below shows it.
    notice_status_ = server_status_;
    update_server_notice();
}

// The certificate is made (or read) on a thread of its own the first time HTTPS
// is ticked, so that the user can hand its fingerprint to clients before saving.
void SettingsDialog::on_tls_toggled(bool checked) {
    if (!checked) {
        // Once a fingerprint has been requested, unticking leaves its text in place, and ticking
        // again returns early with it still shown.
        if (!fingerprint_requested_) show_fingerprint(QStringLiteral("Sertifika parmak izi: - (HTTPS kapalı)"));
        return;
    }
    if (fingerprint_requested_) return;
    // Set before the loader starts and left set on failure, so toggling the box repeatedly starts
    // no second thread.
    fingerprint_requested_ = true;
    show_fingerprint(QStringLiteral("Sertifika parmak izi: okunuyor…"));
    ListLoader* loader = ListLoader::start(
        [] {
            // The lambda captures nothing of the dialog, so it can run on the loader's thread
            // without touching widgets. Failure travels as an empty `names` with the reason in
            // `error`.
            ChoiceList result;
            if (const auto identity = ServerCertificate::load_or_create(&result.error))
                result.names << identity->fingerprint;
            return result;
        },
        QStringLiteral("SettingsCertificate"));
    connect(loader, &ListLoader::listed, this, [this](const QStringList& names, const QString& error) {
        if (names.isEmpty()) return show_fingerprint(QStringLiteral("Sertifika hazırlanamadı: %1").arg(error));
        // 32 bytes do not fit one line of the dialog: shown as two halves, read
        // out and offered as a tool tip in one piece.
        const QString fingerprint = names.first();
        const QString text = QStringLiteral("Sertifika SHA-256 parmak izi: %1").arg(fingerprint);
        // 32 bytes as hex pairs joined by colons are 95 characters; 95 / 2 + 1 = 48, which is 16
        // pairs with their colons. The first line thus ends in a colon and the second holds the
        // other 47 characters.
        const qsizetype half = fingerprint.size() / 2 + 1;  // after the 16th byte's colon
        show_fingerprint(QStringLiteral("SHA-256 parmak izi: %1\n%2").arg(fingerprint.left(half), fingerprint.mid(half)),
                          text);
    });
}

void SettingsDialog::show_fingerprint(const QString& text, const QString& spoken) {
    lbl_fingerprint_->setText(text);
    // Without a `spoken` text the visible one is read out, and the tool tip below is cleared.
    lbl_fingerprint_->setAccessibleName(spoken.isEmpty() ? text : spoken);
    lbl_fingerprint_->setToolTip(spoken);
}

// Example: a failed start is reported with Closed and its notice shows. Unticking the server box
// changes the status to ClosingOnSave, which differs from Closed, so the label is hidden although
// its text is kept.
void SettingsDialog::update_server_notice() {
    // The notice belongs to the state the opener reported; once the HTTP box
    // changes the status line, it no longer applies.
    const bool show = !server_notice_.isEmpty() && server_status_ == notice_status_;
    lbl_server_notice_->setText(server_notice_);
    lbl_server_notice_->setVisible(show);
}

// ---- Folder choosers and the firewall ----------------------------------------------

void SettingsDialog::choose_into(QLineEdit* field, const QString& title) {
    // Both choosers start from the text now in the field, so an unsaved edit is respected.
    const QString folder = folder_picker_ ? folder_picker_(this, title, field->text())
                                          : QFileDialog::getExistingDirectory(this, title, field->text());
    // Cancelling yields an empty text and leaves the field as it was. A chosen folder changes only
    // the field, not the store.
    if (!folder.isEmpty()) field->setText(folder);
}

void SettingsDialog::choose_folder() { choose_into(folder_input_, QStringLiteral("Klasör Seç")); }

void SettingsDialog::choose_standalone_folder() {
    choose_into(standalone_folder_input_, QStringLiteral("Kaynak Klasör Seç"));
}

// Uses the port as typed, saved or not. The leading :: is needed: without it the name would find
// this member, which takes no arguments, and the call would not compile.
void SettingsDialog::add_firewall_rule() { ::add_firewall_rule(port_input_->text(), this); }
