#pragma once

#include "core/intake/intake_service.h"
#include "core/intake/intake_state.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class Clock;
class ConfigManager;
class LabelPrinter;
class LabelPreviewRenderer;
class PreviewPanel;
class PDFParser;
class StandaloneManager;
class UpdateChecker;

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QCloseEvent;
class QMouseEvent;
class QPushButton;
class QSplitter;
class QModelIndex;
class QTableView;
class FileTableFilter;
class FileTableModel;
class LazyCellWidgets;
class QThread;
class QTimer;
class CleanupWorker;
class StopRequestListener;
class TrayIcon;

// The program's only main window: it owns the long-lived services and shows
// the intake (IntakeService) as a table of the watched folder's PDFs (a
// FileTableModel seen through a FileTableFilter). The window's own work is
// layout, sorting, filter and search, double clicks and the dialogs; the road
// of a file is the service's.
// Everything here runs on the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `clock` (may be null: the system clock) drives the intake's time and delays.
    explicit MainWindow(QWidget* parent = nullptr, const Clock* clock = nullptr);
    ~MainWindow() override;

    // ---- layout and file table ----
    void setup_ui();
    // The three buttons of the table's `row`, from the facts its model row keeps.
    QWidget* build_action_cell(int row);
    void filter_file_list(const QString& text = QString());
    void update_clock();
    void scale_columns_proportionally();
    void maintain_fill_layout();
    // `row` is a row of the table as shown (sorted and filtered).
    void on_table_double_click(int row, int column);
    void on_folder_label_double_click(QMouseEvent* event);
    void on_table_hover_changed(int row, int column);

    // ---- requests from the rows ----
    // A print request; unless silent, a file that cannot be printed is explained in a box.
    void process_and_print(const QString& filepath, bool silent = false, const QString& print_mode_override = QString());
    // The "Tekrar Yazdır" button: a printed file is printed again once the user says so.
    void print_again_action(const QString& filepath);
    // The "Sil" button: asks, then deletes the file and its row.
    void delete_file_action(const QString& filepath);

    // ---- status, statistics, clean-up, dialogs ----
    void update_status_labels();
    void update_statistics_labels();
    static QString shorten_path(const QString& path, int levels = 2);
    void cleanup_files();
    void scan_standalone_folder();
    void cleanup_all(bool silent = false);
    // The " TEMİZLE" question: what the manual clean-up deletes with the settings as they are.
    QString cleanup_question_text() const;
    void open_settings();
    void show_help_dialog();
    void show_about_dialog();
    void check_for_updates();
    void show_update_dialog(const QString& new_version, const QString& release_notes, const QString& download_url);
    void handle_upgrade_click();
    // The installer has been started: stop taking files and end the program so
    // that the installer can replace it.
    void quit_for_update();
    void handle_first_run();
    // The first-run welcome, naming the upload server's user and the password
    // made for this installation, and the watched folder that was made.
    static QString welcome_text(const QString& watched_folder, const QString& user, const QString& password);

    // ---- tray, exit, geometry, autostart (main_window_exit.cpp) ----
    void show_window();
    void tray_icon_activated(QSystemTrayIcon::ActivationReason reason);
    void update_tray_icon();
    // "Çıkış" of the tray menu: asks, then ends the program.
    void quit_application();
    // Stops every service and saves the header state and the geometry; runs
    // once per quit, blocking for at most the bounded waits of the services.
    void perform_exit_cleanup(QCloseEvent* event = nullptr);
    // Starts the program at log-on (true) or no longer (false); false on failure, logged.
    static bool set_windows_baslangista_calistir(bool enable);
    // Whether the desktop has a notification area to hide to; the system's
    // answer (QSystemTrayIcon::isSystemTrayAvailable) unless replaced.
    using TrayAvailability = std::function<bool()>;
    void set_tray_availability(TrayAvailability check) { tray_available_ = std::move(check); }

    // ---- timed deletion (main_window_cleanup.cpp) ----
    void cleanup_worker_finished(int deleted_count, const QStringList& deleted_filenames);
    bool cleanup_worker_running() const;

    // ---- lookups (also used by tests) ----
    // The table's row (as shown: sorted and filtered) of the file named `name`, or -1.
    int find_row(const QString& name) const;
    // The status words the table shows in `row`.
    QString row_status(int row) const;
    QTableView* table() const { return table_; }
    // Every listed file, shown or filtered out.
    FileTableModel* file_model() const { return files_; }
    QLineEdit* search_box() const { return search_input_; }
    QCheckBox* printed_filter() const { return chk_printed_; }
    QCheckBox* pending_filter() const { return chk_pending_; }
    ConfigManager* config() const { return config_.get(); }
    PDFParser* parser() const { return parser_.get(); }
    IntakeService* intake() const { return intake_; }
    const IntakeCounters& counters() const { return intake_->counters(); }
    QLabel* jobs_label() const { return lbl_jobs_; }
    QLabel* labels_label() const { return lbl_labels_; }
    QLabel* failed_label() const { return lbl_failed_; }
    QLabel* deleted_label() const { return lbl_deleted_; }
    QLabel* printer_value_label() const { return lbl_printer_; }
    QLabel* folder_value_label() const { return lbl_folder_; }
    QLabel* http_value_label() const { return lbl_http_; }
    // Shown in the header while the upload server keeps the published password.
    QLabel* password_warning_label() const { return lbl_password_warning_; }
    TrayIcon* tray() const { return tray_; }
    bool is_quitting() const { return is_quitting_; }
    PreviewPanel* preview_panel() const { return preview_panel_; }
    QPushButton* preview_toggle() const { return btn_preview_; }

    // ---- label preview (main_window_preview.cpp) ----
    // Shows or hides the preview panel and keeps the choice in the settings.
    void set_preview_visible(bool visible);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore_window_geometry();
    void save_window_geometry();
    void create_tray_icon();
    void on_stop_request();
    // Every open dialog and message box ends without a question, innermost first.
    void close_dialogs_for_exit();
    // Whether hiding to the tray could be undone; logs once when it could not.
    bool tray_usable();
    // The clean-up tick runs on the window's clock: `ms` from now, then every 10 s.
    void schedule_cleanup_tick(int ms);
    void handle_day_change();
    void start_cleanup_worker();
    void refresh_local_ip();
    QFrame* build_header();
    // The header's parts, left to right.
    void add_search_and_filters(QHBoxLayout* row);
    QGridLayout* build_status_grid();
    QGridLayout* build_header_buttons();
    QPushButton* build_update_button();
    void build_status_bar();
    QVector<int> column_widths() const;
    void apply_widths(const QVector<int>& widths);

    // The view of the intake.
    void on_file_added(const IntakeFile& file);
    void on_file_changed(const QString& name, const IntakeFile& file);
    void on_file_removed(const QString& name);
    void on_job_done(const QString& name, bool success, const QStringList& errors, bool silent);
    void on_initial_load_finished();
    // The name of the file in the table's `row`, or empty.
    QString name_at(int row) const;
    // The file selected in the table, or empty.
    QString selected_name() const;

    // The preview beside the table.
    QWidget* build_table_area();
    QPushButton* build_preview_toggle();
    void refresh_preview();
    void on_preview_settings_saved();

    // Services, in the order they are created.
    // Shared with the print queue: a job thread that is still busy at shutdown
    // keeps these alive until it has finished.
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<PDFParser> parser_;
    std::unique_ptr<StandaloneManager> standalone_manager_;
    IntakeService* intake_ = nullptr;  // child of the window

    // Header.
    QLineEdit* search_input_ = nullptr;
    QCheckBox* chk_printed_ = nullptr;
    QCheckBox* chk_pending_ = nullptr;
    QLabel* lbl_printer_ = nullptr;
    QLabel* lbl_folder_prefix_ = nullptr;
    QLabel* lbl_folder_ = nullptr;
    QLabel* lbl_auto_print_ = nullptr;
    QLabel* lbl_http_ = nullptr;
    QLabel* lbl_password_warning_ = nullptr;
    QPushButton* btn_update_ = nullptr;

    FileTableModel* files_ = nullptr;
    FileTableFilter* shown_files_ = nullptr;
    QTableView* table_ = nullptr;
    LazyCellWidgets* action_cells_ = nullptr;

    // Status bar.
    QLabel* lbl_clock_ = nullptr;
    QLabel* lbl_jobs_ = nullptr;
    QLabel* lbl_labels_ = nullptr;
    QLabel* lbl_failed_ = nullptr;
    QLabel* lbl_deleted_ = nullptr;

    QTimer* clock_timer_ = nullptr;
    QTimer* status_timer_ = nullptr;
    bool cleanup_ticks_ = true;  // false once the program is ending

    TrayIcon* tray_ = nullptr;  // child of the window until the exit releases it
    StopRequestListener* stop_listener_ = nullptr;
    // The timed deletion's thread and worker, while a pass runs.
    QThread* cleanup_thread_ = nullptr;
    CleanupWorker* cleanup_worker_ = nullptr;
    bool invalid_limit_logged_ = false;  // the timed deletion's limit was unusable (logged once)
    // The upload address shown in the header, looked up off the GUI thread.
    QString local_ip_;
    bool ip_lookup_running_ = false;
    bool exit_done_ = false;

    void stop_update_check();

    UpdateChecker* update_checker_ = nullptr;  // child of the window; one check per process
    QString latest_update_url_;
    QString latest_update_version_;
    bool is_quitting_ = false;
    TrayAvailability tray_available_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    bool no_tray_logged_ = false;

    // Label preview beside the table.
    QSplitter* table_splitter_ = nullptr;
    PreviewPanel* preview_panel_ = nullptr;
    QPushButton* btn_preview_ = nullptr;
    std::shared_ptr<LabelPreviewRenderer> preview_renderer_;
};
