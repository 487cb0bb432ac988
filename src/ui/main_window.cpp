// Main window: construction, layout of the header, file table and status bar,
// row look, column sizing, filter and pointer behaviour. The rows as the view
// of the intake are in main_window_rows.cpp; clean-up, exit and the preview
// have files of their own (main_window_cleanup/_exit/_preview.cpp).
#include "ui/main_window.h"

#include "core/cleanup/cleanup_worker.h"
#include "core/intake/daily_counters.h"
#include "core/upload/http_file_server.h"
#include "core/upload/network_address.h"
#include "core/update/update_checker.h"
#include "ui/about_dialog.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/download_dialog.h"
#include "ui/help_dialog.h"
#include "ui/preview_panel.h"
#include "ui/settings_dialog.h"
#include "ui/update_dialog.h"
#include "utils/maker.h"
#include "utils/version.h"
#include "core/pdf/pdf_parser.h"
#include "core/printing/label_printer.h"
#include "core/intake/standalone_manager.h"
#include "ui/eliding_label.h"
#include "ui/file_table.h"
#include "ui/file_table_model.h"
#include "ui/lazy_cell_widgets.h"
#include "utils/stop_request_listener.h"
#include "ui/tray_icon.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "ui/ui_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace file_table;

namespace {

// The maker's web address as link text: without the scheme and a trailing slash.
QString bare_web_address() {
    // Used for the visible text only; the link in the status bar keeps the full address as its
    // target.
    QString text = QString::fromUtf8(MAKER_WEB_ADDRESS);
    text.remove(QRegularExpression(QStringLiteral("^https?://")));
    if (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Style of one action button: background, text (also the hover background) and border colours.
QString action_button_style(const char* background, const char* text, const char* border) {
    // The text colour %2 stands in two rules and one arg call fills both. The disabled rule comes
    // last: among rules of equal weight the later one wins, so a disabled button under the pointer
    // stays grey.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " font-weight: bold; font-size: 12px; padding: 0px; }"
               "QPushButton:hover { background-color: %2; color: white; }"
               "QPushButton:disabled { background-color: #f5f5f5; color: #aaaaaa; border: 1px solid #dddddd; }")
        .arg(QLatin1String(background), QLatin1String(text), QLatin1String(border));
}

// The button has no parent yet; the layout it is put into gives it one. Without a usable icon it
// simply shows its text.
QPushButton* header_button(const QString& text, const char* object_name, const char* icon_name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(object_name));
    button->setCursor(Qt::PointingHandCursor);
    const QIcon icon = program_icon(QLatin1String(icon_name));
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
    }
    return button;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

MainWindow::MainWindow(QWidget* parent, const Clock* clock)
    : QMainWindow(parent),
      config_(std::make_shared<ConfigManager>()),
      printer_(std::make_shared<LabelPrinter>(config_.get())),
      parser_(std::make_shared<PDFParser>()),
      standalone_manager_(std::make_unique<StandaloneManager>(parser_.get(), config_.get())) {
    // The intake reads the day's counters (new day: reset) and the ignored-files list.
    intake_ = new IntakeService(config_, printer_, parser_, standalone_manager_.get(), clock, this);

    setWindowTitle(QStringLiteral("Orvella Aracı"));
    setWindowIcon(get_app_icon());
    apply_windows_theme_fix(winId());

    // The signals are connected before any intake work starts further down, so no early report is
    // lost. Being read and added share one slot, so the same file can arrive there twice, first as
    // a row still being read and then with its result.
    connect(intake_, &IntakeService::file_reading, this, &MainWindow::on_file_added);
    connect(intake_, &IntakeService::file_added, this, &MainWindow::on_file_added);
    connect(intake_, &IntakeService::file_changed, this, &MainWindow::on_file_changed);
    connect(intake_, &IntakeService::file_removed, this, &MainWindow::on_file_removed);
    connect(intake_, &IntakeService::counters_changed, this, [this] { update_statistics_labels(); });
    connect(intake_, &IntakeService::job_done, this, &MainWindow::on_job_done);
    connect(intake_, &IntakeService::queue_error, this, [this](const QString& msg) {
        turkish_error(this, QStringLiteral("Yazdırma Kuyruğu Hatası"), msg);
    });
    connect(intake_, &IntakeService::initial_load_finished, this, &MainWindow::on_initial_load_finished);

    restore_window_geometry();
    // The widgets, the models and the labels must exist before the intake starts, because its
    // signals end in slots that work on them.
    setup_ui();

    // Rows come in as their checks end; the table sorts once the listing is done.
    table_->setSortingEnabled(false);
    intake_->load_initial_files();
    intake_->start_watcher();
    intake_->start_http_server();

    // The delay lets the constructor return and the event loop start before the first-run handling
    // begins.
    if (config_->is_new()) QTimer::singleShot(500, this, &MainWindow::handle_first_run);
    create_tray_icon();

    // The clean-up tick and the standalone rescan run on the window's clock, so
    // that the change of day can be followed on a set clock.
    schedule_cleanup_tick(2000);
    intake_->clock().call_after(2500, this, [this] { scan_standalone_folder(); });

    // Every 10 seconds the labels are filled anew and the intake looks at the watched folder. The
    // label pass also asks for the local address again, so a changed network shows without a
    // restart. The direct call below fills the labels now instead of after the first interval.
    status_timer_ = new QTimer(this);
    connect(status_timer_, &QTimer::timeout, this, &MainWindow::update_status_labels);
    connect(status_timer_, &QTimer::timeout, intake_, &IntakeService::check_watched_folder);
    status_timer_->start(10000);
    update_status_labels();

    // A log-out (SIGTERM) or Ctrl+C ends the program the way "Çıkış" does.
    stop_listener_ = new StopRequestListener(this);
    connect(stop_listener_, &StopRequestListener::stop_requested, this, &MainWindow::on_stop_request);

    // Runs from the event loop two seconds after construction, so the search for a new version
    // does not hold up the window's start.
    QTimer::singleShot(2000, this, &MainWindow::check_for_updates);
}

MainWindow::~MainWindow() {
    // The checker was given a bare pointer to the settings object, so it has to end while config_
    // is still alive. Members are destroyed only after this body, and child objects later still.
    stop_update_check();
    // A preview still being drawn uses the services: it ends before they go.
    delete preview_panel_;
    preview_panel_ = nullptr;
    // The intake's threads end before the widgets they report to.
    cleanup_ticks_ = false;
    // Both slots of this timer reach into intake_, which is deleted below.
    if (status_timer_) status_timer_->stop();
    if (cleanup_thread_) {
        // The pass stops before its next file; the thread is never destroyed while it runs.
        cleanup_worker_->disconnect(this);
        // The connections are cut before the stop is asked for, so the worker's and the thread's
        // closing signals do not call into a window that is being taken apart.
        cleanup_thread_->disconnect(this);
        cleanup_worker_->request_stop();
        // quit ends the thread's event loop once the current pass returns, and wait blocks until
        // then. Only afterwards may the worker be deleted from this thread, and destroying a
        // QThread that still runs would abort the program.
        cleanup_thread_->quit();
        cleanup_thread_->wait();
        delete cleanup_worker_;
        delete cleanup_thread_;
        cleanup_worker_ = nullptr;
        cleanup_thread_ = nullptr;
    }
    // The intake is a child object and would otherwise be deleted by the QObject base, after the
    // members are gone. It holds a bare pointer to the object in standalone_manager_, so it is
    // deleted here, while that still exists.
    intake_->disconnect(this);
    delete intake_;
    intake_ = nullptr;
}

// ---------------------------------------------------------------------------
// Layout

QFrame* MainWindow::build_header() {
    // Builds the top band from left to right: search and filters, status values, buttons, update
    // button. The parts are made without parents and get them from the layouts; the frame itself
    // is adopted when setup_ui adds it to the central layout.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("HeaderFrame"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(15, 10, 15, 10);
    layout->setSpacing(10);
    add_search_and_filters(layout);
    // The stretch of 1 gives the status grid the spare width; the other parts keep the size they
    // ask for.
    layout->addLayout(build_status_grid(), 1);
    layout->addLayout(build_header_buttons());
    layout->addWidget(build_update_button());
    return header;
}

void MainWindow::add_search_and_filters(QHBoxLayout* row) {
    search_input_ = new QLineEdit;
    search_input_->setPlaceholderText(QStringLiteral("Dosya Ara..."));
    search_input_->setClearButtonEnabled(true);
    // A placeholder names nothing for a screen reader; nor does the clear button's picture.
    search_input_->setAccessibleName(QStringLiteral("Dosya Ara"));
    // The clear button is a child the line edit creates in setClearButtonEnabled, so it can be
    // looked up only after that call.
    for (QAbstractButton* clear : search_input_->findChildren<QAbstractButton*>())
        clear->setAccessibleName(QStringLiteral("Aramayı temizle"));
    search_input_->setFixedWidth(180);
    // The signal's text is passed on but not used: filter_file_list reads the field itself,
    // together with both check boxes.
    connect(search_input_, &QLineEdit::textChanged, this, [this](const QString& text) { filter_file_list(text); });
    row->addWidget(search_input_);

    auto* filters = new QGridLayout;
    filters->setContentsMargins(5, 0, 5, 0);
    filters->setSpacing(5);
    chk_printed_ = new QCheckBox(QStringLiteral("Yazdırılanlar"));
    chk_pending_ = new QCheckBox(QStringLiteral("Bekleyen / Hatalılar"));
    for (QCheckBox* box : {chk_printed_, chk_pending_}) {
        // Checked before the signal is connected, so setting the starting state does not run the
        // filter. The table's models do not exist yet at this point.
        box->setChecked(true);
        connect(box, &QCheckBox::stateChanged, this, [this](int) { filter_file_list(); });
    }
    filters->addWidget(chk_printed_, 0, 0);
    filters->addWidget(chk_pending_, 1, 0);
    row->addLayout(filters);
}

QGridLayout* MainWindow::build_status_grid() {
    // Two rows of caption and value: columns 0 and 1 hold the first pair, 3 and 4 the second, with
    // a fixed 30 px gap in column 2 between them. Column 5 holds the password warning. The values
    // start as "-" and are filled by update_status_labels.
    auto* status = new QGridLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setHorizontalSpacing(5);
    status->setVerticalSpacing(5);
    auto rich = [](const QString& text) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::RichText);
        return label;
    };
    lbl_printer_ = new ElidingLabel(QStringLiteral("-"));
    lbl_folder_prefix_ = rich(QStringLiteral("<b>İzlenecek Klasör:</b>"));
    lbl_folder_ = new ElidingLabel(QStringLiteral("-"));
    lbl_auto_print_ = new QLabel(QStringLiteral("-"));
    lbl_http_ = new ElidingLabel(QStringLiteral("-"));
    // Long values (a deep folder, a long printer name) end in "…" rather than
    // widen the window beyond the screen; the tool tip keeps the whole text.
    for (QLabel* value : {lbl_printer_, lbl_folder_, lbl_http_}) value->setMinimumWidth(40);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    status->addWidget(rich(QStringLiteral("<b>Varsayılan Yazıcı:</b>")), 0, 0, left);
    status->addWidget(lbl_printer_, 0, 1, left);
    status->addItem(new QSpacerItem(30, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);
    status->addWidget(lbl_folder_prefix_, 0, 3, left);
    status->addWidget(lbl_folder_, 0, 4, left);
    status->addWidget(rich(QStringLiteral("<b>Otomatik Yazdırma:</b>")), 1, 0, left);
    status->addWidget(lbl_auto_print_, 1, 1, left);
    status->addItem(new QSpacerItem(30, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    status->addWidget(rich(QStringLiteral("<b>HTTP Sunucu:</b>")), 1, 3, left);
    status->addWidget(lbl_http_, 1, 4, left);
    // Beside the address: the server takes uploads with the password older
    // versions gave everybody (hidden otherwise).
    lbl_password_warning_ = new QLabel(QStringLiteral("<b style='color: #d32f2f;'>UYARI: Varsayılan şifre</b>"));
    lbl_password_warning_->setObjectName(QStringLiteral("passwordWarning"));
    lbl_password_warning_->setTextFormat(Qt::RichText);
    lbl_password_warning_->setToolTip(
        QStringLiteral("Yükleme sunucusu herkesin bildiği varsayılan şifreyle çalışıyor: ağdaki herkes dosya "
                       "yükleyebilir. Ayarlar → İleri Düzey'de yeni bir şifre belirleyip kaydedin."));
    lbl_password_warning_->setAccessibleName(QStringLiteral("Varsayılan şifre uyarısı"));
    // Hidden from the start; update_status_labels decides at each pass whether it shows.
    lbl_password_warning_->hide();
    status->addWidget(lbl_password_warning_, 1, 5, left);
    // The grid takes the header's spare width: each value column gets its
    // text's width first (so that at the default 1250 px the values show
    // whole), and an empty last column the rest.
    status->setColumnStretch(6, 1);
    // The caption is a separate label, so a screen reader on a value would hear only "-" or a bare
    // path. The value therefore carries its caption as accessible name.
    lbl_printer_->setAccessibleName(QStringLiteral("Varsayılan Yazıcı"));
    lbl_folder_->setAccessibleName(QStringLiteral("İzlenecek Klasör"));
    lbl_auto_print_->setAccessibleName(QStringLiteral("Otomatik Yazdırma"));
    lbl_http_->setAccessibleName(QStringLiteral("HTTP Sunucu"));
    return status;
}

QGridLayout* MainWindow::build_header_buttons() {
    // The clicked signal carries a checked flag of its own; the lambda drops it and passes a fixed
    // false to cleanup_all.
    QPushButton* btn_clean = header_button(QStringLiteral(" TEMİZLE"), "btnDanger", "trash");
    connect(btn_clean, &QPushButton::clicked, this, [this] { cleanup_all(false); });
    QPushButton* btn_settings = header_button(QStringLiteral(" Ayarlar"), "btnSecondary", "settings");
    connect(btn_settings, &QPushButton::clicked, this, &MainWindow::open_settings);
    QPushButton* btn_help = header_button(QStringLiteral(" Yardım"), "btnSecondary", "help");
    connect(btn_help, &QPushButton::clicked, this, &MainWindow::show_help_dialog);
    QPushButton* btn_about = header_button(QStringLiteral(" Hakkında"), "btnSecondary", "info");
    connect(btn_about, &QPushButton::clicked, this, &MainWindow::show_about_dialog);
    // Two rows of two, beside the two rows of the status grid: the header stays
    // one band high and leaves the width to the status values.
    auto* buttons = new QGridLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(5);
    buttons->addWidget(btn_clean, 0, 0);
    buttons->addWidget(btn_settings, 0, 1);
    buttons->addWidget(btn_help, 1, 0);
    buttons->addWidget(btn_about, 1, 1);
    return buttons;
}

// The button shows a picture only, so its meaning sits in the tool tip and the accessible name. It
// belongs to the header from the start but stays hidden until show_update_dialog has a version to
// offer.
QPushButton* MainWindow::build_update_button() {
    btn_update_ = new QPushButton;
    btn_update_->setObjectName(QStringLiteral("btnUpdate"));
    btn_update_->setFixedSize(42, 35);
    btn_update_->setCursor(Qt::PointingHandCursor);
    const QIcon download = program_icon(QStringLiteral("download"));
    if (!download.isNull()) {
        btn_update_->setIcon(download);
        btn_update_->setIconSize(QSize(18, 18));
    }
    btn_update_->setToolTip(
        QStringLiteral("<b>YENİ GÜNCELLEME MEVCUT!</b><br>Son sürümü hemen indirmek için tıklayın."));
    // A pressed button is also under the pointer, so both rules match it. The pressed rule stands
    // after the hover rule so that its darker colour wins.
    btn_update_->setStyleSheet(QStringLiteral(
        "QPushButton#btnUpdate { background-color: #FF9100; color: white; border: 1px solid #E68200;"
        " border-radius: 4px; padding: 0px; }"
        "QPushButton#btnUpdate:hover { background-color: #E68200; }"
        "QPushButton#btnUpdate:pressed { background-color: #D35400; }"));
    btn_update_->setAccessibleName(QStringLiteral("YENİ GÜNCELLEME MEVCUT!"));
    btn_update_->hide();
    connect(btn_update_, &QPushButton::clicked, this, &MainWindow::handle_upgrade_click);
    return btn_update_;
}

void MainWindow::build_status_bar() {
    QStatusBar* bar = statusBar();
    // Creates a label, adds it to the left part of the bar and returns it, so the caller can keep
    // the pointer for later updates. The texts with 0 are only placeholders: setup_ui calls
    // update_statistics_labels once everything is built.
    auto label = [bar](const QString& text, const char* style) {
        auto* l = new QLabel(text);
        l->setStyleSheet(QLatin1String(style));
        bar->addWidget(l);
        return l;
    };
    lbl_clock_ = label(time_text(QDateTime::currentDateTime()), "padding-left: 5px; color: #333;");
    lbl_jobs_ = label(QStringLiteral("Yazdırılan İş: 0"), "padding-left: 15px; color: #2e7d32;");
    lbl_labels_ = label(QStringLiteral("Yazdırılan Etiket: 0"), "padding-left: 15px; color: #0277bd;");
    lbl_failed_ = label(QStringLiteral("Hatalı Baskı: 0"), "padding-left: 15px; color: #c62828;");
    lbl_deleted_ = label(QStringLiteral("Silinen Dosya: 0"), "padding-left: 15px; color: #f57c00;");

    auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: #0366d6; text-decoration: none;\">%2</a>")
                                .arg(QString::fromUtf8(MAKER_WEB_ADDRESS), bare_web_address()));
    // With rich text and external links switched on, the label opens the address in the browser by
    // itself; no slot is needed.
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    link->setStyleSheet(QStringLiteral("padding-right: 10px;"));
    // A permanent widget sits at the right end and is not covered by temporary status messages,
    // unlike the labels added with addWidget.
    bar->addPermanentWidget(link);
}

void MainWindow::setup_ui() {
    // Builds from the top down, and the order carries weight: the header makes the filter
    // controls, the table needs its models before anything connects to them, and the statistics
    // can be written only once the status bar exists. Setting the central widget at the end gives
    // the whole tree to the window.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_header());

    table_ = new QTableView;
    // Rows pass from files_ through the filter model shown_files_ to the view. A row number coming
    // from the view therefore counts sorted and filtered rows and must be looked up in
    // shown_files_; used on files_ it would name another file.
    files_ = new FileTableModel(table_);
    shown_files_ = new FileTableFilter(table_);
    shown_files_->setSourceModel(files_);
    table_->setModel(shown_files_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::StrongFocus);
    // The view emits entered only while mouse tracking is on; without it the pointer shape would
    // follow the cells only with a button held down.
    table_->setMouseTracking(true);
    table_->viewport()->setMouseTracking(true);
    table_->verticalHeader()->setVisible(false);
    // The corner button selects every row; it is named like every other control.
    for (QAbstractButton* corner : table_->findChildren<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Tümünü seç"));
    connect(table_, &QTableView::entered, this,
            [this](const QModelIndex& index) { on_table_hover_changed(index.row(), index.column()); });

    QHeaderView* header = table_->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setMinimumHeight(HEADER_MIN_HEIGHT);
    // Rows have one fixed height, so neither the user nor the contents can change it and the
    // buttons of the last column always get the same room.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    // Column 0 takes the spare width through maintain_fill_layout, so every
    // section, column 0 included, stays resizable by hand.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(MIN_SECTION_SIZE);

    // True only when a saved header state was taken over in full; otherwise the default widths are
    // applied further down.
    bool restored = false;
    // The setting holds the header state as hexadecimal text. An empty one means there is nothing
    // to restore and goes straight to the defaults.
    const QString saved = config_->value(Settings::table_header_state);
    if (!saved.isEmpty()) {
        const QByteArray state = QByteArray::fromHex(saved.toLatin1());
        // A state written for another number of columns counts as not restored.
        restored = !state.isEmpty() && header->restoreState(state) && header->count() == COLUMN_COUNT;
        // One hidden column or one without width rejects the whole state, since the table would
        // open with a part of it out of sight.
        for (int i = 0; restored && i < COLUMN_COUNT; ++i)
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0) restored = false;
        // A rejected state may already have been applied in part, resize modes included, so the
        // header is reset and made adjustable by hand again.
        if (!restored && !state.isEmpty()) {
            header->reset();
            header->setSectionResizeMode(QHeaderView::Interactive);
        }
    }
    // Set after the restore, because a saved state brings its own modes and widths and would
    // override these.
    header->setSectionResizeMode(COL_ACTIONS, QHeaderView::Fixed);
    table_->setColumnWidth(COL_ACTIONS, ACTION_FIXED_WIDTH);
    if (!restored) {
        apply_widths(default_widths());
        // The three buttons with their spacing need the fixed section's full width.
        table_->setColumnWidth(COL_ACTIONS, ACTION_FIXED_WIDTH);
    }

    // The viewport narrows without the window changing size when the vertical
    // scroll bar appears: the columns follow it too, or the action column
    // would slide under a horizontal scroll bar.
    table_->viewport()->installEventFilter(this);
    // When another column changes, the name column takes up the difference. The name column itself
    // is left out: maintain_fill_layout sets its width, so reacting to that would call it again
    // from within, and a width dragged by hand would be undone at once.
    connect(header, &QHeaderView::sectionResized, this, [this](int index, int, int) {
        if (index != COL_NAME) maintain_fill_layout();
    });
    // The viewport has no final width while the window is still being built; a moment later the
    // layout has normally run and the fill can be worked out from the real size.
    QTimer::singleShot(100, this, &MainWindow::maintain_fill_layout);

    // Must come after setModel, since the helper connects to the view's model in its constructor.
    // It calls back with a view row whenever a row in reach needs its buttons.
    action_cells_ = new LazyCellWidgets(table_, COL_ACTIONS, [this](int row) { return build_action_cell(row); });

    table_->setSortingEnabled(true);
    // With sorting switched on, setting the indicator also sorts: latest file time first. The
    // constructor switches sorting off again for the first listing, but this column and direction
    // remain as the starting choice.
    header->setSortIndicator(COL_FILE_TIME, Qt::DescendingOrder);
    layout->addWidget(build_table_area(), 1);
    setCentralWidget(central);

    build_status_bar();
    clock_timer_ = new QTimer(this);
    connect(clock_timer_, &QTimer::timeout, this, &MainWindow::update_clock);
    clock_timer_->start(1000);
    update_clock();

    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { on_table_double_click(index.row(), index.column()); });
    lbl_folder_->setCursor(Qt::PointingHandCursor);
    lbl_folder_->setToolTip(QStringLiteral("Klasörü açmak için çift tıklayın"));
    // A QLabel has no double-click signal, so eventFilter watches both the caption and the value
    // and either one opens the folder.
    lbl_folder_->installEventFilter(this);
    lbl_folder_prefix_->setCursor(Qt::PointingHandCursor);
    lbl_folder_prefix_->installEventFilter(this);

    update_statistics_labels();
}

// ---------------------------------------------------------------------------
// Row buttons

QWidget* MainWindow::build_action_cell(int row) {
    // Builds the buttons of one view row from the facts the model holds under its roles, never
    // from cell text. The view takes ownership of the result. A null result leaves the row without
    // a widget, and LazyCellWidgets then asks again at its next pass while the row is in reach.
    const QModelIndex facts = shown_files_->index(row, COL_ACTIONS);
    if (!facts.isValid()) return nullptr;
    // A file still being read has nothing to act on yet; its buttons come with its result.
    if (FileState(facts.data(FileTableModel::StateRole).toInt()) == FileState::Reading) return nullptr;
    // The buttons capture this path by value, not the row number. Sorting, filtering and new files
    // move rows about, while the path keeps naming the same file.
    const QString filepath = facts.data(FileTableModel::ActionPathRole).toString();
    const bool is_printed = facts.data(FileTableModel::ActionPrintedRole).toBool();
    const bool enabled = facts.data(FileTableModel::ActionEnabledRole).toBool();
    const bool retry = facts.data(FileTableModel::ActionRetryRole).toBool();

    // The cell widget lies over the painted item and would show as a patch in a coloured row, so
    // it takes over the row's background, or white when the row has none. The buttons bring style
    // sheets of their own, which win over this one.
    QColor background = COLOR_WHITE;
    if (const QVariant brush = facts.data(Qt::BackgroundRole); brush.isValid()) background = brush.value<QBrush>().color();

    auto* cell = new QWidget;
    cell->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3); border: none;")
                            .arg(background.red())
                            .arg(background.green())
                            .arg(background.blue()));
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(5);
    layout->setAlignment(Qt::AlignCenter);

    // Retry is tested before printed, so a row that offers another reading shows that wording
    // whatever its print history says.
    auto* print = new QPushButton(retry         ? QStringLiteral("Yeniden dene")
                                  : is_printed ? QStringLiteral("Tekrar Yazdır")
                                               : QStringLiteral("Yazdır"));
    print->setFixedSize(120, 32);
    print->setStyleSheet(action_button_style("#e6f3ff", "#0066cc", "#b3d9ff"));
    print->setCursor(Qt::PointingHandCursor);
    if (retry) {
        // The reader may have stopped for reasons of its own: the file is read again.
        print->setToolTip(QStringLiteral("Dosyayı yeniden okumayı dener"));
        connect(print, &QPushButton::clicked, this, [this, filepath] { intake_->retry_reader_refusal(filepath); });
    } else {
        // Only the printing variants follow the enabled fact. The retry button above stays
        // pressable, while "Tümünü Yazdır" is switched off with the same fact in both cases.
        print->setEnabled(enabled);
        if (is_printed)
            connect(print, &QPushButton::clicked, this, [this, filepath] { print_again_action(filepath); });
        else
            connect(print, &QPushButton::clicked, this, [this, filepath] { process_and_print(filepath); });
    }

    auto* print_all = new QPushButton(QStringLiteral("Tümünü Yazdır"));
    print_all->setFixedSize(120, 32);
    print_all->setStyleSheet(action_button_style("#e8f5e9", "#2e7d32", "#a5d6a7"));
    print_all->setEnabled(enabled);
    connect(print_all, &QPushButton::clicked, this,
            [this, filepath] { process_and_print(filepath, false, QStringLiteral("all")); });

    auto* remove = new QPushButton(QStringLiteral("Sil"));
    remove->setFixedSize(70, 32);
    remove->setStyleSheet(action_button_style("#ffe6e6", "#d32f2f", "#ffb3b3"));
    // Removing the row replaces this cell; Qt disposes of the old cell later,
    // so the button may remove its own row.
    connect(remove, &QPushButton::clicked, this, [this, filepath] { delete_file_action(filepath); });

    layout->addWidget(print);
    layout->addSpacing(10);
    layout->addWidget(print_all);
    layout->addSpacing(10);
    layout->addWidget(remove);
    return cell;
}

// ---------------------------------------------------------------------------
// Filter, clock, sizing

void MainWindow::filter_file_list(const QString& /*text*/) {
    // The header with the search field is built before the models, so a call may come before there
    // is anything to filter. Afterwards all three controls are read at each call, so a change in
    // one of them hands over the complete filter.
    if (!shown_files_) return;
    shown_files_->set_filter(search_input_->text(), chk_printed_->isChecked(), chk_pending_->isChecked());
}

void MainWindow::update_clock() {
    if (lbl_clock_) lbl_clock_->setText(time_text(QDateTime::currentDateTime()));
}

QVector<int> MainWindow::column_widths() const {
    QVector<int> widths(COLUMN_COUNT);
    for (int i = 0; i < COLUMN_COUNT; ++i) widths[i] = table_->columnWidth(i);
    return widths;
}

void MainWindow::apply_widths(const QVector<int>& widths) {
    // A list shorter than the column count leaves the remaining columns as they are, and extra
    // entries are ignored. Each change of a column other than the name column also runs
    // maintain_fill_layout through sectionResized, once setup_ui has connected it.
    for (int i = 0; i < widths.size() && i < COLUMN_COUNT; ++i) table_->setColumnWidth(i, widths[i]);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The first resize of a widget reports an old width of -1. There are no earlier proportions to
    // keep then, so only the name column is fitted; later changes scale the columns together.
    if (event->oldSize().width() > 0)
        scale_columns_proportionally();
    else
        maintain_fill_layout();
}

void MainWindow::scale_columns_proportionally() {
    // A resize may come before setup_ui has made the table.
    if (!table_) return;
    const QVector<int> widths = scaled_widths(column_widths(), table_->viewport()->width());
    // An empty result means there is nothing to scale, and the columns stay as they are.
    if (widths.isEmpty()) return;
    // Column 7 first: its resize runs maintain_fill_layout on the old widths.
    table_->setColumnWidth(COL_ACTIONS, widths[COL_ACTIONS]);
    for (int i = COL_BARCODE; i < COL_ACTIONS; ++i) table_->setColumnWidth(i, widths[i]);
    // Set last on purpose: each resize above ran maintain_fill_layout, which changed the name
    // column for a half-finished set of widths. This call replaces those in-between values with
    // the computed one.
    table_->setColumnWidth(COL_NAME, widths[COL_NAME]);
    // Columns raised to their minimums may add up to more than the viewport:
    // column 0 gives the excess back, so no horizontal scroll bar hides "Sil".
    maintain_fill_layout();
}

void MainWindow::maintain_fill_layout() {
    if (!table_) return;
    // The minimum is secured before the fill is worked out, so the name column is measured against
    // the final width of the buttons. This resize triggers the method once more from within; the
    // inner run finds the minimum met and does not repeat it.
    if (table_->columnWidth(COL_ACTIONS) < ACTION_MIN_WIDTH) table_->setColumnWidth(COL_ACTIONS, ACTION_MIN_WIDTH);
    const int width = fill_width(column_widths(), table_->viewport()->width());
    // A width of zero or less means there is no room to hand out, and the name column keeps its
    // present width.
    if (width > 0) table_->setColumnWidth(COL_NAME, width);
}

// ---------------------------------------------------------------------------
// Pointer behaviour

void MainWindow::on_table_hover_changed(int /*row*/, int column) {
    // The hand marks the column where a double click opens the file. It is set on the viewport
    // because the pointer is over that child widget, not over the table itself.
    table_->viewport()->setCursor(column == COL_NAME ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MainWindow::on_table_double_click(int row, int column) {
    // Double clicks in the other columns do nothing.
    if (column != COL_NAME) return;
    const QString name = name_at(row);
    if (name.isEmpty()) return;
    const QString path = QDir(config_->value(Settings::watched_folder)).filePath(name);
    // Looked up at the moment of the click: the file may have been moved or deleted while its row
    // was still shown. It then gets its own message instead of the one for an application that
    // would not start.
    if (!QFileInfo::exists(path)) {
        turkish_warning(this, QStringLiteral("Dosya Bulunamadı"), QStringLiteral("Bu dosya artık klasörde mevcut değil."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        turkish_warning(this, QStringLiteral("Hata"),
                        QStringLiteral("Dosya açılamadı:\n%1").arg(
                            QStringLiteral("Bu dosya türü için varsayılan uygulama başlatılamadı (%1)").arg(path)));
}

void MainWindow::on_folder_label_double_click(QMouseEvent* event) {
    // A null event passes as a left click; with an event, other mouse buttons are ignored.
    if (event && event->button() != Qt::LeftButton) return;
    const QString folder = config_->value(Settings::watched_folder);
    // A folder that was never set and one that has since disappeared, such as a removed drive, end
    // in the same message.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("İzlenen klasör bulunamadı veya ayarlanmamış."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        turkish_warning(this, QStringLiteral("Hata"),
                        QStringLiteral("Klasör açılamadı:\n%1").arg(
                            QStringLiteral("Dosya yöneticisi başlatılamadı (%1)").arg(folder)));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Catches width changes of the viewport that the window's own resizeEvent does not see.
    // Changes in height alone are skipped, since they leave the columns as they are.
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() != resize->size().width()) {
            if (resize->oldSize().width() > 0)
                scale_columns_proportionally();
            else
                maintain_fill_layout();
        }
        // False lets the table handle the resize as well; returning true would keep it from laying
        // out its contents.
        return false;
    }
    if ((watched == lbl_folder_ || watched == lbl_folder_prefix_) && event->type() == QEvent::MouseButtonDblClick) {
        on_folder_label_double_click(static_cast<QMouseEvent*>(event));
        // The double click is used up here and does not go on to the label.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Status line and counters

QString MainWindow::shorten_path(const QString& path, int levels) {
    // Keeps the last `levels` parts of a path: with 2, "/home/ofis/belgeler/gelen" has four parts
    // and becomes ".../belgeler/gelen". "/home/ofis" has only two and comes back exactly as given.
    // Empty text and the placeholder "-" pass through.
    if (path.isEmpty() || path == QStringLiteral("-")) return path;
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    const QChar sep = QDir::separator();
    QStringList parts = native.split(sep, Qt::SkipEmptyParts);
    if (parts.size() <= levels) return path;
    return QStringLiteral("...") + sep + parts.mid(parts.size() - levels).join(sep);
}

void MainWindow::update_status_labels() {
    // Fills the status grid from the settings and the intake's present condition. It runs on the
    // 10-second timer, after the settings dialog is accepted and when a new local address arrives,
    // so it has to give the right result from any earlier state of the labels.
    if (!lbl_folder_) return;
    // No folder is watched while the settings stand in for a damaged file: say so, not the default folder.
    const QString intake_failure = intake_->intake_failure_reason();
    if (intake_failure.isEmpty()) {
        lbl_folder_->setText(shorten_path(config_->value(Settings::watched_folder), 2));
        lbl_folder_->setToolTip(QStringLiteral("Klasörü açmak için çift tıklayın"));
    } else {
        // The tool tip carries the reason here, while the other branch puts the double-click hint
        // back once the intake works again.
        lbl_folder_->setText(QStringLiteral("<b style='color: #d32f2f;'>İZLENMİYOR</b>"));
        lbl_folder_->setToolTip(intake_failure);
    }
    lbl_auto_print_->setText(config_->value(Settings::auto_print)
                                 ? QStringLiteral("<b style='color: #2E7D32;'>AÇIK</b>")
                                 : QStringLiteral("<b style='color: #d32f2f;'>KAPALI</b>"));
    // Off, or on but not listening (the reason in the tool tip): "KAPALI", never cut.
    const QString http_failure = intake_->http_failure_reason();
    if (!config_->value(Settings::server_enabled) || !http_failure.isEmpty()) {
        lbl_http_->setText(QStringLiteral("<b style='color: #d32f2f;'>KAPALI</b>"));
        lbl_http_->setToolTip(http_failure);
        // The minimum is raised to the width of this text, which keeps the label from shortening
        // it.
        lbl_http_->setMinimumWidth(lbl_http_->sizeHint().width());
    } else {
        const long long port = config_->value(Settings::server_port);
        const QString choice = config_->value(Settings::server_address);
        QString address = choice;
        // A setting containing "Otomatik" leaves the choice of address to the program; any other
        // text is shown as the address itself.
        if (choice.contains(QStringLiteral("Otomatik"))) {
            // Choosing the address may probe the network: it is looked up off
            // this thread, and the label keeps "-" until the first answer.
            address = local_ip_;
            // Asked again at each pass, while the label shows the previous answer. When the answer
            // differs, refresh_local_ip calls this method again.
            refresh_local_ip();
        }
        const QLatin1String scheme(config_->value(Settings::server_tls) ? "https" : "http");
        lbl_http_->setText(address.isEmpty() ? QStringLiteral("-") : QStringLiteral("%1://%2:%3").arg(scheme, address).arg(port));
        lbl_http_->setToolTip(lbl_http_->text());
        // Takes back the wider minimum an earlier "KAPALI" may have left, so that a long address
        // can be shortened again.
        lbl_http_->setMinimumWidth(40);
    }
    lbl_printer_->setText(config_->value(Settings::printer_name));
    lbl_printer_->setToolTip(lbl_printer_->text());
    // Both conditions are needed: a server switched off in the settings takes no uploads, so its
    // password is not worth a warning.
    lbl_password_warning_->setVisible(config_->value(Settings::server_enabled) &&
                                      config_->server_password_state() == ConfigManager::PasswordState::Published);
}

void MainWindow::refresh_local_ip() {
    // At most one lookup runs at a time, so a slow network cannot pile up tasks in the shared
    // pool. The flag is read and written on the GUI thread only and needs no lock.
    if (ip_lookup_running_) return;
    ip_lookup_running_ = true;
    QPointer<MainWindow> self(this);
    // The pool thread only carries the guarded pointer along and never looks through it. The
    // answer is posted to qApp, which outlives the window, and only there, back on the GUI thread,
    // is it checked whether the window still exists.
    QThreadPool::globalInstance()->start([self] {
        const QString ip = get_local_ip();
        QMetaObject::invokeMethod(
            qApp,
            [self, ip] {
                if (!self) return;
                self->ip_lookup_running_ = false;
                // This test ends a circle: update_status_labels starts a new lookup each time the
                // address is chosen automatically. A changed address causes one more pass and one
                // more lookup, which finds the same address and stops here. The flag is cleared
                // beforehand so that this further lookup can start.
                if (self->local_ip_ == ip) return;
                self->local_ip_ = ip;
                self->update_status_labels();
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::update_statistics_labels() {
    // The labels are made in build_status_bar; a counter signal before that has nowhere to show.
    if (!lbl_jobs_) return;
    const IntakeCounters& counters = intake_->counters();
    lbl_jobs_->setText(QStringLiteral("Yazdırılan İş: %1").arg(grouped_number(counters.jobs_printed)));
    lbl_labels_->setText(QStringLiteral("Yazdırılan Etiket: %1").arg(grouped_number(counters.labels_printed)));
    lbl_failed_->setText(QStringLiteral("Hatalı Baskı: %1").arg(grouped_number(counters.failed_prints)));
    // Each counter change the intake reports comes through here, so the counters are handed over
    // for storing at every change and not only when the program exits.
    intake_->store_counters();
    lbl_deleted_->setText(QStringLiteral("Silinen Dosya: %1").arg(grouped_number(counters.files_deleted)));
}

// ---------------------------------------------------------------------------
// Dialogs and updates

void MainWindow::open_settings() {
    // Runs the settings dialog and, only when it is accepted, restarts what depends on the
    // settings. The dialog works on the window's own settings object, so the values read
    // afterwards are the new ones.
    SettingsDialog dialog(config_.get(), this);
    dialog.set_design_manager_opener(&DesignManagerDialog::open_modal);
    dialog.set_autostart_writer([](bool enable) { return MainWindow::set_windows_baslangista_calistir(enable); });
    // This signal refreshes the preview while the dialog is still open, without waiting for it to
    // be accepted.
    connect(&dialog, &SettingsDialog::dpi_changed, this, &MainWindow::on_preview_settings_saved);
    // There may be no server object at all, so the pointer is tested before the server is asked.
    // The failure reason is passed on only when the server is not running.
    const bool running = intake_->http_server() && intake_->http_server()->is_running();
    dialog.set_server_status(running, int(config_->value(Settings::server_port)),
                             running ? QString() : intake_->http_failure_reason());
    // Cancelling leaves the watcher, the server and the labels untouched.
    if (dialog.exec() != QDialog::Accepted) return;
    // The new folders, printer and server settings take effect at once.
    intake_->confirm_settings();
    intake_->start_watcher();
    intake_->start_http_server();
    update_status_labels();
    on_preview_settings_saved();  // printer, design or page mode may have changed
    // The start call gives no result here, so success is judged by the reason the intake holds
    // afterwards; an empty one means there is nothing to report. The status label has already been
    // updated and shows the same reason in its tool tip after the box is closed.
    const QString failure = intake_->http_failure_reason();
    if (!failure.isEmpty())
        turkish_warning(this, QStringLiteral("HTTP Sunucusu"),
                        QStringLiteral("HTTP sunucusu başlatılamadı.\n%1").arg(failure));
}

void MainWindow::show_help_dialog() {
    // A page that cannot be shown is said, not only logged: the button must not seem dead.
    const QString failure = open_help();
    if (!failure.isEmpty()) turkish_warning(this, QStringLiteral("Yardım"), failure);
}

void MainWindow::show_about_dialog() {
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::check_for_updates() {
    if (update_checker_) return;  // once per process
    // The checker is a child of the window and the pointer is kept after the check has ended. That
    // makes the test above work, and stop_update_check can still reach it from the destructor.
    update_checker_ = new UpdateChecker(QString::fromUtf8(VERSION), config_.get(), UpdateEnvironment::current(), this);
    connect(update_checker_, &UpdateChecker::update_available, this, &MainWindow::show_update_dialog);
    update_checker_->start();
}

void MainWindow::show_update_dialog(const QString& new_version, const QString& release_notes,
                                    const QString& download_url) {
    // Stored, and the header button shown, before the dialog blocks: a user who declines now can
    // still start the same download later with the button.
    latest_update_url_ = download_url;
    latest_update_version_ = new_version;
    if (btn_update_) btn_update_->show();
    UpdateDialog dialog(QString::fromUtf8(VERSION), new_version, release_notes, download_url, config_.get(), this);
    // Only an accepted dialog ends the program for the update; closing it in another way lets the
    // work go on.
    if (dialog.exec() == QDialog::Accepted) quit_for_update();
}

void MainWindow::stop_update_check() {
    if (!update_checker_) return;
    // The request only asks the checker to end; wait then blocks until it has. The destructor
    // relies on this being finished when the call returns.
    update_checker_->request_stop();
    update_checker_->wait();
}

void MainWindow::handle_upgrade_click() {
    // The button appears with each reported version, even one that came without an address, so the
    // address is tested here before a download is opened.
    if (latest_update_url_.isEmpty()) {
        turkish_warning(this, QStringLiteral("Uyarı"), QStringLiteral("Güncelleme adresi bulunamadı."));
        return;
    }
    DownloadDialog dialog(latest_update_url_, latest_update_version_, this);
    if (dialog.exec() == QDialog::Accepted) quit_for_update();
}
