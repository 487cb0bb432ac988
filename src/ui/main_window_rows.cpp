// Main window: the rows as the view of the intake. The model takes every file
// the intake reports and words it (status_text, file_table::state_look); print
// and delete requests go to the service, and the boxes that explain their
// outcome are shown here.
#include "ui/main_window.h"

#include "core/intake/intake_service.h"
#include "ui/file_table.h"
#include "ui/file_table_model.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableView>

using namespace file_table;

int MainWindow::find_row(const QString& name) const {
    if (!files_) return -1;
    const int row = files_->row_of(name);
    // A row still being read is not a file of the intake yet.
    if (row < 0 || files_->file_at(row).state == FileState::Reading) return -1;
    return shown_files_->mapFromSource(files_->index(row, COL_NAME)).row();
}

QString MainWindow::row_status(int row) const {
    return shown_files_ ? shown_files_->index(row, COL_STATUS).data().toString() : QString();
}

QString MainWindow::name_at(int row) const {
    return shown_files_ ? shown_files_->index(row, COL_NAME).data(FileTableModel::NameRole).toString() : QString();
}

QString MainWindow::selected_name() const {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    return selected.isEmpty() ? QString() : name_at(selected.first().row());
}

// ---------------------------------------------------------------------------
// Rows following the intake

void MainWindow::on_file_added(const IntakeFile& file) {
    // A file being read is listed at once; its result then takes the same row.
    if (!files_->add(file)) return;
    // A new file brings the newest-first order back, as a finished job does.
    if (table_->isSortingEnabled()) table_->sortByColumn(COL_FILE_TIME, Qt::DescendingOrder);
    if (file.state != FileState::Reading && selected_name() == file.name) refresh_preview();
}

void MainWindow::on_file_changed(const QString& name, const IntakeFile& file) {
    if (!files_->change(name, file)) {
        log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(name));
        return;
    }
    // A status written through the job's reports refreshes the counter labels, as every status change does.
    if (state_look(file).paint != Paint::WholeRow) update_statistics_labels();
}

void MainWindow::on_file_removed(const QString& name) { files_->remove(name); }

void MainWindow::on_job_done(const QString& /*name*/, bool success, const QStringList& errors, bool silent) {
    if (!errors.isEmpty() && !silent)
        turkish_warning(this, QStringLiteral("Kısmi Hata"),
                        QStringLiteral("Bazı sayfalar yazdırılamadı:\n%1").arg(errors.join(QStringLiteral(", "))));
    if (success) table_->sortByColumn(COL_FILE_TIME, Qt::DescendingOrder);
}

void MainWindow::on_initial_load_finished() {
    table_->setSortingEnabled(true);
    table_->sortByColumn(COL_FILE_TIME, Qt::DescendingOrder);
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
        case IntakeService::PrintRequest::AlreadyQueued:
        case IntakeService::PrintRequest::NoFile:
            break;
    }
}

void MainWindow::print_again_action(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    // A label that came out is printed again only on purpose. A failed print
    // (also offered as "Tekrar Yazdır") did not come out: it goes at once.
    const IntakeFile* file = intake_->file(name);
    if (file && file->state == FileState::Printed &&
        turkish_question(this, QStringLiteral("Tekrar Yazdır"),
                         QStringLiteral("'%1' daha önce yazdırıldı. Tekrar yazdırmak istiyor musunuz?").arg(name)) !=
            QMessageBox::Yes)
        return;
    process_and_print(filepath);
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
