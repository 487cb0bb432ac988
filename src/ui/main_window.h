#pragma once

#include "ui/ignored_files.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class ConfigManager;
class FolderWatcher;
class HTTPFileServer;
class LabelPrinter;
class PDFParser;
class PrintQueueManager;
class StandaloneManager;
class StandaloneWorker;

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

// The program's only main window and the driver of the whole process: it owns
// every long-lived service, lists the PDFs of the watched folder with their
// state, admits new files, hands print requests to the print queue and shows
// the results. Everything here runs on the GUI thread; worker threads report
// through queued signals.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- layout and file table ----
    void setup_ui();
    void set_row_color(int row, const QColor& color);
    void update_action_widget(int row, const QString& filepath, bool is_printed = false, bool enabled = true);
    void filter_file_list(const QString& text = QString());
    void update_clock();
    void scale_columns_proportionally();
    void maintain_fill_layout();
    void on_table_double_click(int row, int column);
    void on_folder_label_double_click(QMouseEvent* event);
    void _on_table_hover_changed(int row, int column);
    void _handle_table_mouse_tracking(QTableWidgetItem* item);

    // ---- file intake and print results ----
    void start_watcher();
    void start_http_server();
    void load_initial_files();
    void handle_new_file(const QString& filepath);
    void _handle_new_file_delayed(const QString& filepath);
    void add_file_to_list(const QString& filepath);
    void try_otomatik_yazdir(const QString& filepath);
    void process_and_print(const QString& filepath, int row = -1, bool silent = false,
                           const QString& print_mode_override = QString());
    void handle_print_finished(const QString& filename, const QString& page_info, const QString& print_time_str,
                               bool success, const QStringList& errors, bool silent, int success_count);
    void mark_row_printed(int row, const QString& page_info = QStringLiteral("Tamamı"),
                          const QString& print_time_str = QString(), bool skip_stats = false, int printed_count = 0);
    void update_row_status(const QString& filename, const QString& text,
                           const std::optional<QColor>& color = std::nullopt);
    void update_row_status(int row, const QString& text, const std::optional<QColor>& color = std::nullopt);
    void _handle_queue_error(const QString& msg);
    void handle_deleted_file(const QString& filepath);
    void handle_file_moved(const QString& old_filepath, const QString& new_filepath);
    void delete_file_action(const QString& filepath);
    void _on_standalone_worker_finished(const QVariant& outcome, const QString& source_path,
                                        StandaloneWorker* worker);

    // ---- status, statistics, clean-up, dialogs ----
    void update_status_labels();
    void update_statistics_labels();
    static QString shorten_path(const QString& path, int levels = 2);
    void cleanup_files();
    void scan_standalone_folder();
    void cleanup_all(bool silent = false);
    void open_settings();
    void show_help_dialog();
    void show_about_dialog();
    void check_for_updates();
    void handle_upgrade_click();

    // ---- lookups (also used by tests) ----
    // First row from the top whose column-0 text equals `name`, or -1.
    int find_row(const QString& name) const;
    QString row_status(int row) const;
    QTableWidget* table() const { return table_; }
    QLineEdit* search_box() const { return search_input_; }
    QCheckBox* printed_filter() const { return chk_printed_; }
    QCheckBox* pending_filter() const { return chk_pending_; }
    ConfigManager* config() const { return config_.get(); }
    PDFParser* parser() const { return parser_.get(); }
    const IgnoredFiles& ignored_files() const { return ignored_files_; }
    bool is_in_processing(const QString& filepath) const;
    int standalone_worker_count() const { return standalone_workers_.size(); }
    FolderWatcher* watcher() const { return watcher_.get(); }
    HTTPFileServer* http_server() const { return http_server_.get(); }
    PrintQueueManager* print_queue() const { return queue_manager_; }

    struct Counters {
        long long jobs_printed = 0;
        long long labels_printed = 0;
        long long files_deleted = 0;
        long long failed_prints = 0;
    };
    const Counters& counters() const { return counters_; }
    QLabel* jobs_label() const { return lbl_jobs_; }
    QLabel* labels_label() const { return lbl_labels_; }
    QLabel* failed_label() const { return lbl_failed_; }
    QLabel* deleted_label() const { return lbl_deleted_; }

    // Path normalisation of the intake: separators unified, "." and ".." and
    // doubled separators resolved, letter case kept.
    static QString normalize_path(const QString& path);

    // Notices a watched folder that vanished or came back (every 10 s): logs the
    // loss once and, when the folder exists again, watches it anew.
    void _check_watched_folder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _check_daily_statistics();
    void _restore_window_geometry();
    QFrame* _build_header();
    void _build_status_bar();
    QTableWidgetItem* _make_item(const QString& text, bool centred = true) const;
    QVector<int> _column_widths() const;
    void _apply_widths(const QVector<int>& widths);
    void _store_counter(const char* key, long long value);

    // Services, in the order they are created.
    // Shared with the print queue: a job thread that is still busy at shutdown
    // keeps these alive until it has finished.
    std::shared_ptr<ConfigManager> config_;
    std::shared_ptr<LabelPrinter> printer_;
    std::shared_ptr<PDFParser> parser_;
    std::unique_ptr<StandaloneManager> standalone_manager_;
    Counters counters_;
    QSet<QString> in_processing_;
    QList<StandaloneWorker*> standalone_workers_;
    std::unique_ptr<FolderWatcher> watcher_;
    std::unique_ptr<HTTPFileServer> http_server_;
    IgnoredFiles ignored_files_;
    PrintQueueManager* queue_manager_ = nullptr;  // child of the window

    // Header.
    QLineEdit* search_input_ = nullptr;
    QCheckBox* chk_printed_ = nullptr;
    QCheckBox* chk_pending_ = nullptr;
    QLabel* lbl_printer_ = nullptr;
    QLabel* lbl_folder_prefix_ = nullptr;
    QLabel* lbl_folder_ = nullptr;
    QLabel* lbl_auto_print_ = nullptr;
    QLabel* lbl_http_ = nullptr;
    QPushButton* btn_update_ = nullptr;

    QTableWidget* table_ = nullptr;

    // Status bar.
    QLabel* lbl_clock_ = nullptr;
    QLabel* lbl_jobs_ = nullptr;
    QLabel* lbl_labels_ = nullptr;
    QLabel* lbl_failed_ = nullptr;
    QLabel* lbl_deleted_ = nullptr;

    QTimer* clock_timer_ = nullptr;
    QTimer* cleanup_timer_ = nullptr;
    QTimer* status_timer_ = nullptr;

    QString latest_update_url_;
    QString latest_update_version_;
    bool is_quitting_ = false;
    bool watched_folder_missing_ = false;
};
