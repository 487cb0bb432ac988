// The designer window: three columns in a splitter (profiles and variables;
// element buttons, selection panel and JSON editor; preview with zoom and the
// save buttons).
#include <QComboBox>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include "ui/designer/design_manager_dialog.h"
#include "ui/designer/json_editor.h"
#include "ui/designer/visual_canvas.h"
#include "ui/ui_helpers.h"

namespace {

// The label has no parent until a layout takes it in and hands it to the column widget. The font
// is copied, changed and set back, since QWidget::font() only lets it be read.
QLabel* bold_label(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// No parent is set here, so a button that is made and never added to a layout would leak. An
// ampersand in the text would mark a shortcut key instead of being shown.
QPushButton* button(const QString& text, const QString& tooltip = QString()) {
    auto* b = new QPushButton(text);
    if (!tooltip.isEmpty()) b->setToolTip(tooltip);
    return b;
}

// A one-sign button (-, +, ↺, ↻): 30 px wide, so without the application's
// 15 px side padding, which would leave the sign no room at all.
void symbol_button(QPushButton* b) {
    b->setFixedWidth(30);
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; font-weight: bold; font-size: 16px; }"));
}

}  // namespace

// Assigns, through the three column builders, the widgets that connect_signals uses, so it has to
// run first. The lists, canvas and editor stay unconnected until then, and filling them here sets
// off none of the dialog's slots.
void DesignManagerDialog::build_ui() {
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(build_profile_column());
    splitter->addWidget(build_editor_column());
    splitter->addWidget(build_preview_column());
    // Column 0 has no factor and a fixed width of 260, so it never grows. Extra width goes to the
    // editor and, more strongly, to the preview; once the editor reaches its maximum of 600, the
    // preview takes the rest.
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 3);
    auto* layout = new QVBoxLayout(this);
    // Adding the splitter to the dialog's layout makes the three columns descendants of the
    // dialog. The loop below needs that: findChildren searches the tree under this, and run
    // earlier it would find no buttons.
    layout->addWidget(splitter);
    // Enter belongs to the editor and the lists; no button is pressed by it.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
}

// The profile list and the printing label are left empty here. The column itself has no parent;
// QSplitter::addWidget takes ownership of it in build_ui.
QWidget* DesignManagerDialog::build_profile_column() {
    auto* column = new QWidget;
    column->setFixedWidth(260);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* scan = button(QStringLiteral("PDF Tara ve Profil Oluştur"),
                        QStringLiteral("PDF dosyası seçerek otomatik tasarım oluşturun"));
    scan->setObjectName(QStringLiteral("btnScanPdf"));
    // The page is a picture of the program's own; the spoken name stays the one
    // the button has always had.
    scan->setIcon(program_icon(QStringLiteral("document")));
    scan->setIconSize(QSize(16, 16));
    scan->setAccessibleName(QStringLiteral("📄 PDF Tara ve Profil Oluştur"));
    scan->setMinimumHeight(28);
    scan->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #0366d6; color: white; font-weight: bold; border-radius: 4px; }"
                       "QPushButton:hover { background-color: #0256c7; }"));
    connect(scan, &QPushButton::clicked, this, &DesignManagerDialog::scan_pdf_and_generate_design);
    btn_scan_ = scan;
    layout->addWidget(scan);
    layout->addSpacing(10);

    layout->addWidget(bold_label(QStringLiteral("Dizayn Profilleri")));
    profile_list_ = new QListWidget;
    profile_list_->setAccessibleName(QStringLiteral("Dizayn Profilleri"));
    layout->addWidget(profile_list_);
    // The profile "Kaydet" made the printing one: saving is what chooses it.
    printing_label_ = new QLabel;
    printing_label_->setObjectName(QStringLiteral("printingProfile"));
    printing_label_->setWordWrap(true);
    printing_label_->setToolTip(QStringLiteral("Etiketler bu tasarımla yazdırılır. Kaydedilen tasarım yazdırılan tasarım olur."));
    layout->addWidget(printing_label_);

    auto* grid = new QGridLayout;
    // Pairs each button with its member function, so one loop can build them all. The texts are
    // plain char literals with Turkish letters, which is why the loop reads them through
    // QString::fromUtf8; a Latin-1 conversion would garble them.
    struct Spec {
        const char* text;
        const char* tooltip;
        void (DesignManagerDialog::*slot)();
    };
    const Spec specs[] = {
        {"Yeni", "Yeni Profil Ekle", &DesignManagerDialog::create_new_profile},
        {"Ad Değiştir", "Seçili Profili Yeniden Adlandır", &DesignManagerDialog::rename_current_profile},
        {"Sil", "Seçili Profili Sil", &DesignManagerDialog::delete_profile},
        {"Varsayılanı Yükle", "Şu anki kodları varsayılan şablon ile değiştir",
         &DesignManagerDialog::load_default_template},
    };
    // The bound has to match the number of entries in specs: a fifth entry would get no button,
    // and with three the loop would read past the end. Two buttons go in a row: i = 2 lands in row
    // 1, column 0, and i = 3 in row 1, column 1.
    for (int i = 0; i < 4; ++i) {
        auto* b = button(QString::fromUtf8(specs[i].text), QString::fromUtf8(specs[i].tooltip));
        b->setMinimumHeight(30);
        connect(b, &QPushButton::clicked, this, specs[i].slot);
        grid->addWidget(b, i / 2, i % 2);
    }
    layout->addLayout(grid);
    layout->addSpacing(15);

    layout->addWidget(bold_label(QStringLiteral("Değişkenler")));
    variable_list_ = new QListWidget;
    variable_list_->setAccessibleName(QStringLiteral("Değişkenler"));
    variable_list_->setStyleSheet(QStringLiteral("font-size: 11px;"));
    variable_list_->setToolTip(QStringLiteral(
        "Çift tıklayarak editöre ekleyebilirsiniz. İngilizce isimler (patient_name vb.) arka planda çalışmaya devam "
        "eder."));
    // Each row holds the placeholder with its braces, so "barkod" becomes {barkod} and the
    // double-click handler can insert the row's text unchanged. QLatin1String reads one byte per
    // character: keep the names ASCII, or their letters come out wrong.
    for (const char* name : {"barkod", "tarih", "ad_soyad", "lab_adi", "dr_adi"})
        variable_list_->addItem(QStringLiteral("{%1}").arg(QLatin1String(name)));
    layout->addWidget(variable_list_);
    return column;
}

QWidget* DesignManagerDialog::build_editor_column() {
    auto* column = new QWidget;
    column->setMinimumWidth(300);
    column->setMaximumWidth(600);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout;
    auto* add_text = button(QStringLiteral("+ Yazı"));
    add_text->setFixedWidth(80);
    connect(add_text, &QPushButton::clicked, this, &DesignManagerDialog::add_json_text);
    auto* add_barcode = button(QStringLiteral("+ Barkod"));
    add_barcode->setFixedWidth(100);
    connect(add_barcode, &QPushButton::clicked, this, &DesignManagerDialog::add_json_barcode);
    btn_undo_ = button(QStringLiteral("↺"), QStringLiteral("Geri Al (Ctrl+Z)"));
    btn_undo_->setAccessibleName(QStringLiteral("Geri Al"));
    btn_redo_ = button(QStringLiteral("↻"), QStringLiteral("Yinele (Ctrl+Y)"));
    btn_redo_->setAccessibleName(QStringLiteral("Yinele"));
    // Both start disabled because QUndoStack sends canUndoChanged and canRedoChanged only on a
    // change: an empty stack would never tell the buttons to turn grey.
    for (QPushButton* b : {btn_undo_, btn_redo_}) {
        symbol_button(b);
        b->setEnabled(false);
    }
    connect(btn_undo_, &QPushButton::clicked, this, &DesignManagerDialog::undo);
    connect(btn_redo_, &QPushButton::clicked, this, &DesignManagerDialog::redo);
    row->addWidget(add_text);
    row->addWidget(add_barcode);
    row->addStretch();
    row->addWidget(btn_undo_);
    row->addWidget(btn_redo_);
    layout->addLayout(row);

    selection_group_ = new QGroupBox(QStringLiteral("Seçili Nesne"));
    selection_group_->setFixedHeight(80);
    selection_group_->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #dcdcdc; border-radius: 6px; background-color: #fcfcfc; margin-top: 8px; }"
        "QGroupBox::title { color: #2b5797; subcontrol-origin: margin; left: 8px; }"));
    auto* group_row = new QHBoxLayout(selection_group_);
    auto* align_label = new QLabel(QStringLiteral("Hizalama:"));
    align_label->setStyleSheet(QStringLiteral("font-weight: bold; color: #555;"));
    align_combo_ = new QComboBox;
    // The order counts: currentIndexChanged reports the row number, 0 for left and 1 for centred
    // on the page. Filling the empty combo moves its index from -1 to 0 and emits that signal,
    // which goes unheard only because connect_signals runs later.
    align_combo_->addItems({QStringLiteral("Sola Yasla"), QStringLiteral("Sayfaya Ortala")});
    align_combo_->setMinimumWidth(120);
    align_combo_->setAccessibleName(QStringLiteral("Hizalama"));
    align_label->setBuddy(align_combo_);
    group_row->addWidget(align_label);
    group_row->addWidget(align_combo_);
    group_row->addStretch();
    selection_group_->hide();
    layout->addWidget(selection_group_);

    editor_ = new JsonEditor;
    layout->addWidget(editor_);
    return column;
}

// The canvas alone has a stretch factor in this column, so it gives up height when the warnings
// label is shown and gets it back when the label is hidden.
QWidget* DesignManagerDialog::build_preview_column() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bold_label(QStringLiteral("Önizleme & Veri")));

    auto* zoom_row = new QHBoxLayout;
    zoom_row->addStretch();
    zoom_row->addWidget(new QLabel(QStringLiteral("Yakınlaştır:")));
    auto* minus = button(QStringLiteral("-"), QStringLiteral("Uzaklaştır"));
    minus->setAccessibleName(QStringLiteral("Uzaklaştır"));
    symbol_button(minus);
    connect(minus, &QPushButton::clicked, this, &DesignManagerDialog::zoom_out);
    zoom_label_ = new QLabel(QStringLiteral("100%"));
    zoom_label_->setAccessibleName(QStringLiteral("Yakınlaştırma Oranı"));
    zoom_label_->setMinimumWidth(50);
    zoom_label_->setAlignment(Qt::AlignCenter);
    zoom_label_->setStyleSheet(
        QStringLiteral("background-color: white; border: 1px solid #CCCCCC; border-radius: 4px;"));
    auto* plus = button(QStringLiteral("+"), QStringLiteral("Yakınlaştır"));
    plus->setAccessibleName(QStringLiteral("Yakınlaştır"));
    symbol_button(plus);
    connect(plus, &QPushButton::clicked, this, &DesignManagerDialog::zoom_in);
    auto* fit = button(QStringLiteral("Sığdır"));
    fit->setFixedWidth(80);
    connect(fit, &QPushButton::clicked, this, &DesignManagerDialog::zoom_fit);
    // The list type is spelled out because the elements are pointers to different widget classes:
    // a bare braced list in a range-for needs one common type and would not compile.
    for (QWidget* w : std::initializer_list<QWidget*>{minus, zoom_label_, plus, fit}) zoom_row->addWidget(w);
    zoom_row->addStretch();
    layout->addLayout(zoom_row);

    canvas_ = new VisualCanvas;
    layout->addWidget(canvas_, 1);

    warnings_label_ = new QLabel;
    warnings_label_->setAccessibleName(QStringLiteral("Tasarım Uyarıları"));
    warnings_label_->setWordWrap(true);
    // Warnings carry error texts and profile names, so the label must not take a stray tag in them
    // for rich text, as the automatic format could.
    warnings_label_->setTextFormat(Qt::PlainText);
    warnings_label_->setStyleSheet(QStringLiteral(
        "background-color: #fff8e1; color: #8a4b00; border: 1px solid #f0c36d; border-radius: 4px; padding: 6px;"));
    warnings_label_->hide();
    layout->addWidget(warnings_label_);

    auto* buttons = new QHBoxLayout;
    btn_save_ = button(QStringLiteral("Kaydet"));
    btn_save_->setFixedWidth(120);
    btn_save_->setStyleSheet(
        QStringLiteral("QPushButton { font-weight: bold; color: white; background-color: #2ea44f; }"
                       "QPushButton:disabled { background-color: #94d3a2; }"));
    btn_save_->setEnabled(false);
    // The lambda drops the checked flag that clicked sends, so save_changes is called without
    // arguments.
    connect(btn_save_, &QPushButton::clicked, this, [this] { save_changes(); });
    auto* cancel = button(QStringLiteral("Vazgeç"));
    cancel->setFixedWidth(120);
    connect(cancel, &QPushButton::clicked, this, &DesignManagerDialog::cancel_changes);
    auto* close_button = button(QStringLiteral("Kapat"));
    close_button->setFixedWidth(120);
    close_button->setAutoDefault(false);
    // close() sends a close event, so this button takes the same path as the window's own close
    // control.
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    for (QPushButton* b : {btn_save_, cancel, close_button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return column;
}

// Needs build_ui done and undo_stack_ and preview_timer_ created, since the pointers are used as
// they are. Call it once: Qt does not merge equal connections, so a second call would run each
// slot twice per signal.
void DesignManagerDialog::connect_signals() {
    connect(canvas_, &VisualCanvas::position_changed, this, &DesignManagerDialog::update_element_position);
    connect(canvas_, &VisualCanvas::size_changed, this, &DesignManagerDialog::update_element_size);
    connect(canvas_, &VisualCanvas::items_deleted, this, &DesignManagerDialog::handle_items_deleted);
    connect(canvas_, &VisualCanvas::zoom_changed, this, &DesignManagerDialog::on_canvas_zoom_changed);
    connect(canvas_, &VisualCanvas::gesture_started, this, &DesignManagerDialog::begin_gesture);
    connect(canvas_, &VisualCanvas::gesture_finished, this, &DesignManagerDialog::end_gesture);
    // Tied to the scene the canvas has now; if the canvas were given another one, its selection
    // changes would need a new connection.
    connect(canvas_->scene(), &QGraphicsScene::selectionChanged, this, &DesignManagerDialog::on_selection_changed);
    // Slots on one signal run in the order they were connected, so on_code_changed has finished
    // when update_undo_redo_buttons runs.
    connect(editor_, &QPlainTextEdit::textChanged, this, &DesignManagerDialog::on_code_changed);
    connect(editor_, &QPlainTextEdit::textChanged, this, &DesignManagerDialog::update_undo_redo_buttons);
    connect(undo_stack_, &QUndoStack::canUndoChanged, btn_undo_, &QWidget::setEnabled);
    connect(undo_stack_, &QUndoStack::canRedoChanged, btn_redo_, &QWidget::setEnabled);
    connect(profile_list_, &QListWidget::currentItemChanged, this, &DesignManagerDialog::on_profile_selected);
    // insertPlainText puts the placeholder at the cursor and replaces selected text. It emits
    // textChanged as typing does, so on_code_changed runs too; the focus then goes back to the
    // editor so that typing can go on.
    connect(variable_list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        editor_->insertPlainText(item->text());
        editor_->setFocus();
    });
    connect(align_combo_, &QComboBox::currentIndexChanged, this, &DesignManagerDialog::on_alignment_changed);
    connect(preview_timer_, &QTimer::timeout, this, &DesignManagerDialog::update_preview);

    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Undo)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &DesignManagerDialog::undo);
    }
    // Both redo keys are named outright because the standard Redo key differs between platforms; a
    // QKeySequence made from the standard key holds just one of them.
    for (const QKeySequence& keys :
         {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &DesignManagerDialog::redo);
    }
}
