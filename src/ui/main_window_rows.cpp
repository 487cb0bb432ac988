// Main window: the rows as the view of the intake. Each state of a file is
// shown by one rule (file_table::state_look) with the words of status_text();
// print and delete requests go to the service, and the boxes that explain
// their outcome are shown here.
#include "ui/main_window.h"

#include "core/intake/intake_service.h"
#include "ui/file_table.h"
#include "ui/table_items.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QTableWidget>

using namespace file_table;

namespace {

// Pauses the table's sorting while cells of a row are rewritten, so the row
// index stays valid throughout; turning sorting back on re-sorts by the
// header's indicator, as every single change would have done.
class SortingPause {
public:
    explicit SortingPause(QTableWidget* table) : table_(table), was_(table->isSortingEnabled()) {
        if (was_) table_->setSortingEnabled(false);
    }
    ~SortingPause() {
        if (was_) table_->setSortingEnabled(true);
    }
    SortingPause(const SortingPause&) = delete;
    SortingPause& operator=(const SortingPause&) = delete;

private:
    QTableWidget* table_;
    bool was_;
};

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

}  // namespace

int MainWindow::find_row(const QString& name) const {
    if (!table_) return -1;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* item = table_->item(row, COL_NAME);
        if (item && item->text() == name) return row;
    }
    return -1;
}

QString MainWindow::row_status(int row) const {
    const QTableWidgetItem* item = table_ ? table_->item(row, COL_STATUS) : nullptr;
    return item ? item->text() : QString();
}

// ---------------------------------------------------------------------------
// Rows following the intake

void MainWindow::on_file_added(const IntakeFile& file) {
    const bool sorting = table_->isSortingEnabled();
    table_->setSortingEnabled(false);
    if (find_row(file.name) >= 0) {
        table_->setSortingEnabled(sorting);
        return;
    }
    const QString file_time = file.file_time.isValid() ? format_time_text(file.file_time) : QStringLiteral("-");
    const bool printed = file.state == FileState::Printed;

    table_->insertRow(0);
    table_->setItem(0, COL_NAME, make_item(file.name, false));
    table_->setItem(0, COL_BARCODE, make_item(or_dash(file.barcode)));
    auto* time_item = new DateTableWidgetItem(file_time);
    time_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    time_item->setTextAlignment(Qt::AlignCenter);
    table_->setItem(0, COL_FILE_TIME, time_item);
    table_->setItem(0, COL_PAGES, make_item(file.pages > 0 ? QString::number(file.pages) : QStringLiteral("-")));
    table_->setItem(0, COL_PAGE_INFO, make_item(printed ? or_dash(file.page_info) : QStringLiteral("-")));
    table_->setItem(0, COL_PRINT_TIME, make_item(printed ? or_dash(file.print_time) : QStringLiteral("-")));
    table_->setItem(0, COL_STATUS, make_item(status_text(file)));

    update_action_widget(0, file.path, file.printed, file.printable);
    set_row_color(0, state_look(file).color);

    table_->setSortingEnabled(sorting);
    if (sorting) table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
    filter_file_list();
}

void MainWindow::on_file_changed(const QString& name, const IntakeFile& file) {
    const int row = find_row(name);
    if (row < 0) {
        log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(name));
        return;
    }
    if (file.name != name) {
        SortingPause pause(table_);
        table_->item(row, COL_NAME)->setText(file.name);
    }
    // Sorting by name may have moved the row.
    show_state(find_row(file.name), file);
}

void MainWindow::show_state(int row, const IntakeFile& file) {
    if (row < 0) return;
    const StateLook look = state_look(file);
    const QString text = status_text(file);
    SortingPause pause(table_);

    if (look.paint == Paint::WholeRow) set_row_color(row, look.color);
    if (look.bold == Bold::AsBefore) {
        if (QTableWidgetItem* status = table_->item(row, COL_STATUS))
            status->setText(text);
        else
            table_->setItem(row, COL_STATUS, make_item(text));
    } else {
        QTableWidgetItem* item = make_item(text);
        const bool bold = look.bold == Bold::Yes || (look.bold == Bold::ByText && bold_by_text(text));
        QFont font = item->font();
        font.setBold(bold);
        item->setFont(font);
        if (look.paint != Paint::None) item->setBackground(look.color);
        if (!file.spooler_error.isEmpty()) item->setToolTip(file.spooler_error);
        table_->setItem(row, COL_STATUS, item);
    }
    if (file.state == FileState::Printed || file.state == FileState::PrintedToStandIn) {
        auto green = [this, &look](const QString& value) {
            QTableWidgetItem* item = make_item(value);
            item->setBackground(look.color);
            return item;
        };
        if (!file.page_info.isEmpty()) table_->setItem(row, COL_PAGE_INFO, green(file.page_info));
        table_->setItem(row, COL_PRINT_TIME, green(or_dash(file.print_time)));
    }
    if (look.set_buttons) update_action_widget(row, file.path, file.printed, file.printable);
    // A status written through the job's reports refreshes the counter labels, as every status change does.
    if (look.paint != Paint::WholeRow) update_statistics_labels();
}

void MainWindow::on_file_removed(const QString& name) {
    const int row = find_row(name);
    if (row < 0) return;
    table_->removeRow(row);
    filter_file_list();
}

void MainWindow::on_job_done(const QString& /*name*/, bool success, const QStringList& errors, bool silent) {
    if (!errors.isEmpty() && !silent)
        turkish_warning(this, QStringLiteral("Kısmi Hata"),
                        QStringLiteral("Bazı sayfalar yazdırılamadı:\n%1").arg(errors.join(QStringLiteral(", "))));
    if (success) table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
}

void MainWindow::on_initial_load_finished() {
    table_->setSortingEnabled(true);
    table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------
// Requests

void MainWindow::process_and_print(const QString& filepath, bool silent, const QString& print_mode_override) {
    const QString name = QFileInfo(filepath).fileName();
    switch (intake_->process_and_print(filepath, silent, print_mode_override)) {
        case IntakeService::PrintRequest::WrongFormat:
            if (!silent)
                turkish_warning(this, QStringLiteral("Hata"),
                                QStringLiteral("Bu dosya uygun formatta değil, yazdırılamaz."));
            break;
        case IntakeService::PrintRequest::FileMissing:
            if (!silent)
                turkish_error(this, QStringLiteral("Dosya Hatası"), QStringLiteral("Dosya bulunamadı: %1").arg(name));
            break;
        case IntakeService::PrintRequest::Queued:
        case IntakeService::PrintRequest::NoFile:
            break;
    }
}

void MainWindow::delete_file_action(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    if (turkish_question(this, QStringLiteral("Sil"),
                         QStringLiteral("'%1' dosyasını silmek istediğinize emin misiniz?").arg(name)) !=
        QMessageBox::Yes)
        return;
    QString error;
    if (!intake_->delete_file(filepath, &error))
        turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("Dosya silinemedi: %1").arg(error));
}
