// Main window: the label preview panel beside the file table, following the
// selected row, and its visibility kept in the settings.
#include "ui/main_window.h"

#include "ui/cell_widget_accessibility.h"

#include "core/printing/label_preview.h"
#include "ui/file_table.h"
#include "ui/preview_panel.h"
#include "utils/config.h"

#include <QDir>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QItemSelectionModel>
#include <QTableView>

namespace {

// States whose file cannot be printed: the preview says why instead of drawing.
bool preview_refused(FileState state) {
    switch (state) {
        case FileState::Refused:
        case FileState::RenamedRefused:
        case FileState::Unreadable:
        case FileState::WrongFormat:
        case FileState::FileMissing:
        case FileState::Missing:
        case FileState::PrintedDeleted:
            return true;
        default:
            return false;
    }
}

}  // namespace

QWidget* MainWindow::build_table_area() {
    preview_renderer_ = std::make_shared<LabelPreviewRenderer>(config_.get(), parser_.get(), printer_.get());
    preview_panel_ = new PreviewPanel(preview_renderer_);
    preview_panel_->set_fit(config_->value(Settings::preview_fit));

    // The preview is a strip under the table: the table keeps the full width
    // its columns and buttons need.
    table_splitter_ = new QSplitter(Qt::Vertical);
    table_splitter_->setObjectName(QStringLiteral("PreviewSplitter"));
    table_splitter_->setChildrenCollapsible(false);
    table_splitter_->addWidget(table_);
    expose_cell_widgets(table_);  // the row buttons, found from the window down
    table_splitter_->addWidget(preview_panel_);
    table_splitter_->setStretchFactor(0, 1);
    table_splitter_->setStretchFactor(1, 0);
    table_splitter_->setSizes({400, 200});

    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::refresh_preview);
    // A change of the selected file (refused, renamed, printed) may change what the preview says.
    connect(intake_, &IntakeService::file_changed, this, [this](const QString& name, const IntakeFile& file) {
        const QString selected = selected_name();
        if (!selected.isEmpty() && (selected == name || selected == file.name)) refresh_preview();
    });

    // The toggle sits at the right end of the status bar, before the web link.
    statusBar()->addPermanentWidget(build_preview_toggle());
    const bool visible = config_->value(Settings::preview_panel_visible);
    preview_panel_->setVisible(visible);
    if (btn_preview_) btn_preview_->setChecked(visible);
    return table_splitter_;
}

QPushButton* MainWindow::build_preview_toggle() {
    btn_preview_ = new QPushButton(QStringLiteral("Önizleme"));
    btn_preview_->setObjectName(QStringLiteral("btnPreviewToggle"));
    btn_preview_->setFlat(true);
    btn_preview_->setStyleSheet(QStringLiteral(
        "QPushButton#btnPreviewToggle { padding: 2px 10px; border: 1px solid #c8c8c8; border-radius: 3px; }"
        "QPushButton#btnPreviewToggle:checked { background-color: #e6f3ff; color: #0066cc; border-color: #b3d9ff; }"));
    btn_preview_->setCheckable(true);
    btn_preview_->setChecked(true);
    btn_preview_->setCursor(Qt::PointingHandCursor);
    btn_preview_->setAccessibleName(QStringLiteral("Önizleme panelini göster veya gizle"));
    btn_preview_->setToolTip(QStringLiteral("Seçili dosyanın etiket önizlemesini göster / gizle"));
    connect(btn_preview_, &QPushButton::toggled, this, &MainWindow::set_preview_visible);
    return btn_preview_;
}

void MainWindow::set_preview_visible(bool visible) {
    if (!preview_panel_) return;
    if (btn_preview_ && btn_preview_->isChecked() != visible) btn_preview_->setChecked(visible);
    if (preview_panel_->isHidden() == !visible) return;
    preview_panel_->setVisible(visible);
    config_->set_value(Settings::preview_panel_visible, visible);
    if (visible) refresh_preview();
}

void MainWindow::refresh_preview() {
    if (!preview_panel_ || preview_panel_->isHidden()) return;
    const QString name = selected_name();
    const IntakeFile* file = name.isEmpty() ? nullptr : intake_->file(name);
    if (!file) {
        preview_panel_->clear();
        return;
    }
    const QString path =
        file->path.isEmpty() ? QDir(config_->value(Settings::watched_folder)).filePath(file->name) : file->path;
    preview_panel_->show_file(path, preview_refused(file->state) ? status_text(*file) : QString());
}

void MainWindow::on_preview_settings_saved() {
    if (!preview_panel_) return;
    preview_panel_->set_fit(config_->value(Settings::preview_fit));
    preview_panel_->drop_cache();
    refresh_preview();
}
