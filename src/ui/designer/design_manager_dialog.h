#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "utils/json.h"

class ConfigManager;
class DesignCheckJob;
class DesignScanJob;
struct DesignScanResult;
class JsonEditor;
class PdfReaderClient;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;
class QUndoStack;
class VisualCanvas;

// The label designer: the design profiles, the selected profile's text in a
// JSON editor and the visual canvas, kept in step both ways. Typing rebuilds
// the canvas 300 ms after the last keystroke; canvas gestures and buttons
// rewrite the text. Every change is one step of one undo history.
//
// The slow parts run on jobs of their own (BackgroundJob), one at a time each,
// and report back queued: the design check behind the warnings and before
// "Kaydet" (the printing engine renders the design) and the PDF read of the
// scan. Their buttons are off while they run. Closing the window gives up
// what still runs (a scan's reader is stopped) and waits for the jobs' end;
// so does a question about unsaved changes for a save still being checked.
class DesignManagerDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int PREVIEW_DELAY_MS = 300;
    static constexpr double MAX_ZOOM = 5.0;
    static constexpr double MIN_ZOOM = 0.1;
    static constexpr double ZOOM_STEP = 1.2;

    // Asks for a PDF to scan; "" when the user cancels.
    using PdfPicker = std::function<QString(QWidget* parent)>;
    // Asks for a name: title, label, initial text; nullopt when cancelled.
    using NameAsker = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                                           const QString& initial)>;
    using Clock = std::function<QDateTime()>;

    explicit DesignManagerDialog(ConfigManager* config, QWidget* parent = nullptr);
    ~DesignManagerDialog() override;

    // Opens the designer modally on the store, maximised (the settings
    // dialog's design manager opener).
    // True when the designer changed which profile prints (a save makes the
    // saved profile the printing one).
    static bool open_modal(ConfigManager* config, QWidget* parent);

    // The program is ending on the system's request: unsaved changes are
    // written as a draft beside the profile ("<name>.json.taslak", which is not
    // a profile) and the next close asks nothing. The draft's path, or "".
    // When that profile is opened again, the draft is offered back (taken
    // into the editor as unsaved changes, thrown away, or kept for later);
    // drafts of profiles gone or older than design_drafts::MAX_AGE_DAYS are
    // removed when the designer opens.
    QString keep_unsaved_as_draft();
    // Where the draft of a profile is kept.
    static QString draft_path(const ConfigManager& config, const QString& profile);

    // The system's dialogs unless replaced (tests drive their own).
    void set_pdf_picker(PdfPicker picker) { pdf_picker_ = std::move(picker); }
    void set_name_asker(NameAsker asker) { name_asker_ = std::move(asker); }
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    // The PDF reader processes the scan reads through (by default the process's shared ones).
    void set_pdf_readers(std::shared_ptr<PdfReaderClient> readers) { pdf_readers_ = std::move(readers); }

    // State, read by the window's own parts and by tests.
    const QMap<QString, QString>& profiles() const { return profiles_; }
    QString current_profile_key() const { return current_profile_key_; }
    bool has_unsaved_changes() const { return has_unsaved_changes_; }
    QString temp_scanned_profile() const { return temp_scanned_profile_; }
    // Whether a save or a deletion here changed the profile used for printing.
    bool printing_profile_changed() const { return printing_profile_changed_; }
    double preview_scale() const { return preview_scale_; }
    const Json& sample_data() const { return sample_data_; }
    QStringList design_warnings() const { return warnings_; }
    VisualCanvas* canvas() const { return canvas_; }
    JsonEditor* editor() const { return editor_; }
    QUndoStack* undo_stack() const { return undo_stack_; }
    QTimer* preview_timer() const { return preview_timer_; }
    // A design check (for the warnings or before a save) is running or waiting to run.
    bool is_checking_design() const;
    // A scan is reading its PDF.
    bool is_scanning() const;

public slots:
    // Profiles.
    bool load_profiles();
    void on_profile_selected(QListWidgetItem* current, QListWidgetItem* previous);
    void create_new_profile();
    void rename_current_profile();
    void delete_profile();
    void load_default_template();
    // "Kaydet": a design too large is refused at once; any other is checked
    // on a job, and saved when the check ends (after a question when it
    // found something). The text saved is the one the button was pressed on.
    void save_changes();
    // Saves now, without the check or a message (a "Evet" to an
    // unsaved-changes question); true when stored.
    bool save_changes_quietly();
    void cancel_changes();

    // Editor and elements.
    void on_code_changed();
    void update_undo_redo_buttons();
    void update_element_position(int index, double x_mm, double y_mm);
    void update_element_size(int index, double width_mm, double height_mm);
    void handle_items_deleted(const QList<int>& indices);
    void add_json_text();
    void add_json_barcode();
    void on_alignment_changed(int combo_index);
    void on_selection_changed();
    void undo();
    void redo();

    // Preview, zoom, scan.
    void update_preview();
    void zoom_in();
    void zoom_out();
    void zoom_fit();
    void update_zoom_label();
    void on_canvas_zoom_changed(double factor);
    void scan_pdf_and_generate_design();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    // Layout (design_manager_layout.cpp).
    void build_ui();
    QWidget* build_profile_column();
    QWidget* build_editor_column();
    QWidget* build_preview_column();
    void connect_signals();

    // Text and history (design_manager_edit.cpp).
    void apply_editor_update(const QString& text, const QString& label = QString());
    void update_json_editor(int item_index, const Json& updates);
    void write_history_text(const QString& text, bool restoring);
    void set_editor_text_plain(const QString& text);
    void reset_history();
    void begin_gesture();
    void end_gesture();
    int element_index(int item_index) const;
    QList<int> selected_element_indices() const;
    void add_element(const Json& element, const QString& legacy_text);

    // Profiles (design_manager_dialog.cpp).
    // Asks about unsaved changes before the profile in the editor is left;
    // false when the user chose to stay.
    bool resolve_unsaved_changes(const QString& question);
    void select_profile(const QString& name);
    bool confirm_close();
    // Offers the draft of the profile just opened, once the window shows.
    void offer_draft();
    // Names the profile labels are printed with, and marks it in the list.
    void show_printing_profile();

    // Saving (design_manager_dialog.cpp).
    // True (and said, unless quiet) when the text is too large to be saved.
    bool refuse_oversized(const QString& name, const QString& text, bool quiet);
    void on_save_checked(int ticket, const QString& name, const QString& text, const QStringList& warnings,
                         const QString& failure);
    bool store_profile(const QString& name, const QString& text, bool quiet);
    // A running scan ends at once (its reader is stopped), without a result.
    void stop_scan();
    // A save waiting for its check will not happen; "Kaydet" can be pressed again.
    void drop_save_check();
    // The window closes: the jobs' results are no longer wanted; waits for their end.
    void abandon_background_work();

    // Preview (design_manager_preview.cpp).
    void show_warnings();
    // A preview's design check: the design, the reading problems found while
    // drawing it (listed after the check's warnings) and the preview it belongs to.
    struct PreviewCheck {
        Json design;
        QStringList read_warnings;
        int preview = 0;
    };
    void check_preview_design(PreviewCheck check);
    void on_preview_checked(int ticket, int preview, const QStringList& read_warnings, const QStringList& warnings,
                            const QString& failure);
    void note_unreadable_design(const QString& why);

    // Scan (design_manager_scan.cpp).
    void on_scanned(int ticket, const QString& path, const DesignScanResult& result);
    void end_scan();
    void create_scanned_profile(const QString& path, const DesignScanResult& result);

    ConfigManager* config_;
    QMap<QString, QString> profiles_;
    QStringList profile_order_;
    QMap<QString, QString> unreadable_profiles_;  // name -> why it cannot be read
    QString current_profile_key_;
    bool has_unsaved_changes_ = false;
    QString temp_scanned_profile_;
    bool is_updating = false;
    Json sample_data_;
    double preview_scale_ = 1.0;
    QStringList warnings_;
    QSet<QString> logged_preview_errors_;  // preview errors already in the log

    // Where each canvas item's element is now: the items carry their index at
    // the last rebuild, and every write re-orders the elements by y.
    std::vector<int> item_to_element_;
    QString history_text_;  // the editor text the history's top step ends with
    int gesture_depth_ = 0;
    QString gesture_before_;
    bool close_confirmed_ = false;
    bool draft_offer_pending_ = false;  // a profile was opened; its draft is asked about next
    bool printing_profile_changed_ = false;

    PdfPicker pdf_picker_;
    NameAsker name_asker_;
    Clock clock_;
    std::shared_ptr<PdfReaderClient> pdf_readers_;

    // The jobs. Each started job gets a ticket; a result whose ticket is not
    // the one kept here is from a job given up, and is dropped.
    int last_ticket_ = 0;
    std::unique_ptr<DesignCheckJob> preview_check_;
    int preview_check_ticket_ = 0;
    std::optional<PreviewCheck> waiting_preview_check_;  // starts when the running one ends
    // Previews drawn so far: the check of an older one is out of date.
    int preview_count_ = 0;
    std::unique_ptr<DesignCheckJob> save_check_;
    int save_check_ticket_ = 0;
    std::unique_ptr<DesignScanJob> scan_job_;
    int scan_ticket_ = 0;

    QTimer* preview_timer_ = nullptr;
    QUndoStack* undo_stack_ = nullptr;
    QListWidget* profile_list_ = nullptr;
    QLabel* printing_label_ = nullptr;
    QListWidget* variable_list_ = nullptr;
    JsonEditor* editor_ = nullptr;
    VisualCanvas* canvas_ = nullptr;
    QGroupBox* selection_group_ = nullptr;
    QComboBox* align_combo_ = nullptr;
    QPushButton* btn_undo_ = nullptr;
    QPushButton* btn_redo_ = nullptr;
    QPushButton* btn_save_ = nullptr;
    QPushButton* btn_scan_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QLabel* warnings_label_ = nullptr;
};
