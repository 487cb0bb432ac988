#pragma once

#include "ui/list_loader.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class ConfigManager;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

// The one place where the user edits the configuration. The widgets are the
// edited copy: nothing reaches the store until "KAYDET" (save_settings), and
// "İptal" or closing the window discards every change. Each field's object name
// is its configuration key.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Writes or removes the start-with-the-system entry; true when it was written.
    using AutostartWriter = std::function<bool(bool enable)>;
    // Asks for a folder: title, starting folder; "" when the user cancels.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    // Opens the design manager modally on the store, parented to the dialog;
    // true when it changed which profile prints (the store then names it).
    using DesignManagerOpener = std::function<bool(ConfigManager* config, QWidget* parent)>;

    // The printer list and the address list are read by these sources on threads
    // of their own; the defaults ask the spooler and the name resolver.
    struct Sources {
        ListLoader::Source printers;
        ListLoader::Source addresses;
    };
    static Sources system_sources();
    // The autostart box's text, naming the system the program runs on.
    static QString autostart_caption();

    explicit SettingsDialog(ConfigManager* config_manager, QWidget* parent = nullptr,
                            Sources sources = system_sources());
    ~SettingsDialog() override;

    void set_autostart_writer(AutostartWriter writer) { autostart_writer_ = std::move(writer); }
    void set_design_manager_opener(DesignManagerOpener opener);
    // The system's folder chooser unless replaced (tests drive their own).
    void set_folder_picker(FolderPicker picker) { folder_picker_ = std::move(picker); }

    // The upload server's state as the opener knows it; `failure_reason` says why
    // a server that should run could not start (shown below the status line).
    void set_server_status(bool is_running, int port = 8080, const QString& failure_reason = QString());
    // Refills the active-design list. The store's active profile is chosen
    // first when `from_store`, else the name selected now.
    void refresh_profile_list(bool from_store = false);
    void open_design_manager();
    void choose_folder();
    void choose_standalone_folder();
    void add_firewall_rule();
    // Writes every field to the store, applies the autostart entry, saves once and
    // accepts; a failed write is reported and leaves the dialog open.
    void save_settings();

    // True once the real printer list has replaced the provisional one, or its reading failed.
    bool printer_list_loaded() const { return printer_list_loaded_; }
    // What the printer group says about its list: empty once the list is there.
    QString printer_list_notice() const;
    bool address_list_loaded() const { return address_list_loaded_; }

signals:
    void dpi_changed();

private:
    QWidget* build_basic_tab();
    QWidget* build_label_tab();
    QWidget* build_advanced_tab();
    QGroupBox* build_folder_group();
    QGroupBox* build_standalone_group();
    QGroupBox* build_printer_group();
    QGroupBox* build_pages_group();
    QGroupBox* build_size_group();
    QGroupBox* build_advanced_printer_group();
    QGroupBox* build_profiles_group();
    QGroupBox* build_system_group();
    QGroupBox* build_cleanup_group();
    QGroupBox* build_http_group();

    void load_values();
    void start_list_loaders(const Sources& sources);
    void on_printers_listed(const QStringList& names, const QString& error);
    void show_printer_notice(const QString& text, const char* colour, const QString& detail = QString());
    static constexpr int PRINTER_LIST_PATIENCE_MS = 1000;
    void on_addresses_listed(const QStringList& names, const QString& error);
    void on_standalone_toggled(bool checked);
    void on_http_toggled(bool checked);
    void on_tls_toggled(bool checked);
    // `spoken`: the accessible name, when it differs from what is shown.
    void show_fingerprint(const QString& text, const QString& spoken = QString());
    void update_standalone_enabled();
    void update_status_from_http_box();
    // What the server status line says: running, closed, closing once saved, opening once saved.
    enum class ServerStatus { Running, Closed, ClosingOnSave, OpeningOnSave };
    // The status line: `status` in words, colour and mark (a picture of the program's:
    // "status_on", "status_off" or "status_pending"; its spoken name `mark_name`).
    void set_status(ServerStatus status, const QString& text, const char* colour, const char* mark,
                    const QString& mark_name);
    void update_server_notice();
    void choose_into(QLineEdit* field, const QString& title);
    // Every field into the store in memory, then the autostart entry; true when
    // the resolution changed.
    bool write_values_to_store();

    ConfigManager* config_;
    AutostartWriter autostart_writer_;
    DesignManagerOpener design_manager_opener_;
    FolderPicker folder_picker_;
    bool printer_list_loaded_ = false;
    bool address_list_loaded_ = false;

    // "Temel Ayarlar"
    QLineEdit* folder_input_ = nullptr;
    QCheckBox* chk_standalone_ = nullptr;
    QCheckBox* chk_force_close_ = nullptr;
    QGroupBox* grp_source_folder_ = nullptr;
    QLineEdit* standalone_folder_input_ = nullptr;
    QComboBox* printer_combo_ = nullptr;
    QComboBox* technology_combo_ = nullptr;
    QLabel* lbl_printer_notice_ = nullptr;  // the printer list is still asked for, or could not be had
    QCheckBox* chk_auto_print_ = nullptr;
    QRadioButton* radio_first_ = nullptr;
    QRadioButton* radio_all_ = nullptr;
    QRadioButton* radio_range_ = nullptr;
    QLineEdit* page_range_input_ = nullptr;

    // "Etiket ve Tasarım"
    QDoubleSpinBox* spin_width_ = nullptr;
    QDoubleSpinBox* spin_height_ = nullptr;
    QComboBox* dpi_combo_ = nullptr;
    QSpinBox* spin_darkness_ = nullptr;
    QSpinBox* spin_speed_ = nullptr;
    QComboBox* orientation_combo_ = nullptr;
    QCheckBox* chk_preview_fit_ = nullptr;
    QCheckBox* chk_turkish_ = nullptr;
    QComboBox* profile_combo_ = nullptr;
    QPushButton* btn_manage_designs_ = nullptr;

    // "İleri Düzey"
    QCheckBox* chk_tray_ = nullptr;
    QCheckBox* chk_autostart_ = nullptr;
    QCheckBox* chk_update_check_ = nullptr;
    QCheckBox* chk_delete_after_ = nullptr;
    QLineEdit* minutes_input_ = nullptr;
    QCheckBox* chk_next_day_ = nullptr;
    QCheckBox* chk_http_ = nullptr;
    QLineEdit* port_input_ = nullptr;
    QLineEdit* user_input_ = nullptr;
    QLineEdit* password_input_ = nullptr;
    QComboBox* ip_combo_ = nullptr;
    QCheckBox* chk_tls_ = nullptr;
    QLabel* lbl_fingerprint_ = nullptr;  // the HTTPS certificate's SHA-256, for clients to pin
    bool fingerprint_requested_ = false;
    QLabel* lbl_server_status_ = nullptr;
    QLabel* lbl_server_status_mark_ = nullptr;
    QLabel* lbl_server_url_ = nullptr;
    QLabel* lbl_server_notice_ = nullptr;  // red: default password in use, or why the server is closed
    ServerStatus server_status_ = ServerStatus::Closed;
    QString server_notice_;
    ServerStatus notice_status_ = ServerStatus::Closed;  // the status the notice belongs to
};
