// Main window: the road of a file through the table. Folder events and the
// standalone intake bring PDFs in; admission validates them and inserts a
// row; print requests become jobs of the print queue, whose results come back
// into the row, the processing history and the day's counters.
#include "ui/main_window.h"

#include "core/http_server.h"
#include "core/parser.h"
#include "core/queue_manager.h"
#include "core/standalone_manager.h"
#include "core/standalone_worker.h"
#include "core/watcher.h"
#include "ui/file_table.h"
#include "ui/table_items.h"
#include "utils/config.h"
#include "utils/error_text.h"
#include "utils/logger.h"
#include "ui/ui_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <exception>

using namespace file_table;

namespace {

// Pauses the table's sorting while cells of a row are rewritten, so the row
// index stays valid throughout; turning sorting back on re-sorts by the
// header's indicator, as every single change would have done.
class SortingPause {
public:
    // A pause taken while sorting is already off changes nothing, neither here nor at its end.
    // Pauses can therefore be nested, and a bulk load that turned sorting off keeps it off.
    explicit SortingPause(QTableWidget* table) : table_(table), was_(table->isSortingEnabled()) {
        if (was_) table_->setSortingEnabled(false);
    }
    ~SortingPause() {
        if (was_) table_->setSortingEnabled(true);
    }
    // A copy would turn sorting back on in its own destructor while the original still counts on a
    // fixed row index.
    SortingPause(const SortingPause&) = delete;
    SortingPause& operator=(const SortingPause&) = delete;

private:
    QTableWidget* table_;
    bool was_;
};

// Turns the parser's error marker into the text shown in brackets in the status cell:
// PAGE_LIMIT_EXCEEDED gives "Uygun olmayan PDF (30+ sayfa)". An unknown marker is shown as it
// stands.
QString mapped_marker(const QString& marker) {
    if (marker == QLatin1String("PAGE_LIMIT_EXCEEDED")) return QStringLiteral("30+ sayfa");
    if (marker == QLatin1String("CHAR_LIMIT_EXCEEDED")) return QStringLiteral("500+ karakter");
    return marker;
}

// Reads one field as text. A record that is no object, a missing key and a null value all give an
// empty string, which callers take as "not there". A value of another type is written out as JSON,
// so the number 3 gives "3".
QString json_text(const Json& record, const char* key) {
    if (!record.is_object()) return QString();
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Local date and time as YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when zero.
QString iso_timestamp(const QDateTime& now) {
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    // Milliseconds are scaled to six digits and padded with zeros: 7 ms becomes 7000 and is
    // written as ".007000".
    if (ms != 0) text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

}  // namespace

// Gives a path one spelling, so "a//b/../c.pdf" and "a/c.pdf" are equal. The paths in
// in_processing_ are stored in this form, and a lookup with a raw path could miss them.
QString MainWindow::normalize_path(const QString& path) {
    if (path.isEmpty()) return path;
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// The file name without its folder identifies a row, compared exactly and with case. Sorting moves
// rows, so an index found here holds only until the next change that can re-sort; after that the
// name has to be looked up again. Without a table or a match the result is -1.
int MainWindow::find_row(const QString& name) const {
    if (!table_) return -1;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* item = table_->item(row, COL_NAME);
        if (item && item->text() == name) return row;
    }
    return -1;
}

// An empty string stands for no table, a row out of range or a cell not yet filled.
QString MainWindow::row_status(int row) const {
    const QTableWidgetItem* item = table_ ? table_->item(row, COL_STATUS) : nullptr;
    return item ? item->text() : QString();
}

bool MainWindow::is_in_processing(const QString& filepath) const {
    return in_processing_.contains(normalize_path(filepath));
}

// ---------------------------------------------------------------------------
// Start-up and restart

void MainWindow::start_watcher() {
    // The standalone folder joins the list only while its mode is on, and not a second time when
    // both settings hold the same text.
    QStringList folders{config_->get_text("izlenen_klasor")};
    const QString standalone = config_->get_text("standalone_izlenen_klasor");
    if (config_->get_bool("tekli_calisma_modu_aktif", false) && !standalone.isEmpty() && !folders.contains(standalone))
        folders << standalone;

    // The old watcher is stopped before the assignment below destroys it. Calling this method
    // again is thus a restart with the folders now configured.
    if (watcher_) watcher_->stop();
    watcher_ = std::make_unique<FolderWatcher>(folders);
    // The signals are connected before start(), so that no event of the new watcher goes unheard.
    connect(watcher_.get(), &FolderWatcher::file_detected, this, &MainWindow::handle_new_file);
    connect(watcher_.get(), &FolderWatcher::file_deleted, this, &MainWindow::handle_deleted_file);
    connect(watcher_.get(), &FolderWatcher::file_moved, this, &MainWindow::handle_file_moved);
    watcher_->start();
    log_info(QStringLiteral("Klasör izleyici başlatıldı: [%1]").arg(folders.join(QStringLiteral(", "))));
}

// Serves for start, restart and switching off: a running server is stopped first, and a new one is
// made only if the setting is on. After a failed start the object is dropped, so http_server_ is
// set only while a start has succeeded.
void MainWindow::start_http_server() {
    config_->reload_config();
    if (http_server_) {
        // An exception while stopping must not prevent the restart; the old object is dropped
        // either way.
        try {
            http_server_->stop();
        } catch (...) {
        }
        http_server_.reset();
    }
    if (!config_->get_bool("http_sunucu_aktif", false)) return;
    try {
        http_server_ = std::make_unique<HTTPFileServer>(config_.get());
        if (http_server_->start()) {
            log_info(QStringLiteral("[HTTP Server] Başlatıldı: http://0.0.0.0:%1")
                         .arg(config_->get_int("http_sunucu_port", 8080)));
        } else {
            log_error(QStringLiteral("[HTTP Server] Başlatılamadı (Port çakışması veya başka bir hata)"));
            http_server_.reset();
        }
    } catch (...) {
        log_error(QStringLiteral("[HTTP Server] Başlatma sırasında kritik hata: %1")
                      .arg(current_exception_text()));
        http_server_.reset();
    }
}

void MainWindow::load_initial_files() {
    const QString folder = config_->get_text("izlenen_klasor");
    // A folder that is missing or cannot be reached ends here, before the check for an empty
    // folder below, so it does not clear the processed-file records.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;

    // Sorting stays off for the whole load. add_file_to_list restores the state it finds, so each
    // file is inserted without a sort and the table is sorted once at the end.
    table_->setSortingEnabled(false);
    const QDir dir(folder);
    QStringList pdfs;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) pdfs << dir.filePath(name);
    // With no PDF left in the watched folder the records of processed files are dropped, so a
    // later file of the same name is not taken for one already printed.
    if (pdfs.isEmpty()) config_->clear_processed_files();
    // These files go straight into the table, without the delay of handle_new_file and without
    // automatic printing, which is started from the delayed admission.
    for (const QString& path : std::as_const(pdfs)) add_file_to_list(path);

    const QString standalone = config_->get_text("standalone_izlenen_klasor");
    if (config_->get_bool("tekli_calisma_modu_aktif", false) && !standalone.isEmpty() &&
        QFileInfo(standalone).isDir()) {
        log_info(QStringLiteral("[Startup] Standalone klasörü taranıyor: %1").arg(standalone));
        const QDir source(standalone);
        for (const QString& name : source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
            if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) handle_new_file(source.filePath(name));
    }

    table_->setSortingEnabled(true);
    // The newest file comes first, whatever column the header's indicator named when sorting was
    // turned on.
    table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------
// Admission

void MainWindow::handle_new_file(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    const QString path = normalize_path(filepath);
    if (in_processing_.contains(path) || ignored_files_.contains(name)) return;
    // The window is the timer's context, so the call is dropped if the window is destroyed within
    // the 300 ms.
    QTimer::singleShot(300, this, [this, path] { _handle_new_file_delayed(path); });
}

void MainWindow::_handle_new_file_delayed(const QString& filepath) {
    const QString path = normalize_path(filepath);
    // Two events for one path within the delay both pass the first check and start a timer each.
    // The first to fire marks the path and the second stops here.
    if (in_processing_.contains(path)) return;

    const QString standalone = normalize_path(config_->get_text("standalone_izlenen_klasor"));
    const QString watched = normalize_path(config_->get_text("izlenen_klasor"));
    const bool standalone_mode = config_->get_bool("tekli_calisma_modu_aktif", false);

    // Tested before the watched folder, so a path that matches both goes to the worker. The
    // isEmpty() checks matter: every path contains an empty string, so an unset folder would match
    // everything.
    if (standalone_mode && !standalone.isEmpty() && path.contains(standalone)) {
        in_processing_.insert(path);
        auto* worker = new StandaloneWorker(standalone_manager_.get(), path, watched);
        // StandaloneWorker has a finished signal of its own, which carries the outcome and hides
        // the one of QThread. The cast in the next connection reaches the thread's signal, because
        // deletion must wait for the thread and not for the result.
        connect(worker, &StandaloneWorker::finished, this,
                [this, worker, path](const QVariant& outcome) { _on_standalone_worker_finished(outcome, path, worker); });
        // The worker object stays until its thread has ended.
        connect(static_cast<QThread*>(worker), &QThread::finished, worker, &QObject::deleteLater);
        // The worker stays in this list, and its path in in_processing_, until
        // _on_standalone_worker_finished takes both out.
        standalone_workers_.append(worker);
        worker->start();
        return;
    }

    if (!watched.isEmpty() && path.contains(watched)) {
        in_processing_.insert(path);
        // An exception must not skip the timer below: the path would stay marked and its later
        // events would be ignored.
        try {
            add_file_to_list(path);
            // Comes after the row is added, because automatic printing looks up the row and reads
            // its status.
            if (config_->get_bool("otomatik_yazdir", false)) try_otomatik_yazdir(path);
        } catch (...) {
            log_error(QStringLiteral("[Intake] %1: %2").arg(path, current_exception_text()));
        }
        // The mark outlives the admission by one second, so that further events for the same file
        // in that time are dropped.
        QTimer::singleShot(1000, this, [this, path] { in_processing_.remove(path); });
    }
}

void MainWindow::_on_standalone_worker_finished(const QVariant& outcome, const QString& source_path,
                                               StandaloneWorker* worker) {
    standalone_workers_.removeOne(worker);
    in_processing_.remove(source_path);
    // Only a real boolean false is a rejection. The type is tested as well because toBool() is
    // also false for an invalid variant, a zero or an empty string.
    const bool rejected = outcome.metaType().id() == QMetaType::Bool && !outcome.toBool();
    if (rejected) ignored_files_.add(source_path);
}

// Checks the rules, reads the labels, settles status and colour, and only then touches the table.
// A refused or unreadable file gets a row too, which shows the reason. A name already listed
// leaves the table unchanged.
void MainWindow::add_file_to_list(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    if (find_row(name) >= 0) return;

    const auto [passed, reason] = parser_->validate_rules(filepath);
    QString barcode = QStringLiteral("-");
    int page_count = 0;
    QString status = QStringLiteral("Yeni");
    QColor color = COLOR_WHITE;
    bool printed_before = false;
    bool valid = passed;

    if (!passed) {
        status = QStringLiteral("Uygun olmayan PDF (%1)").arg(reason);
        color = COLOR_PROBLEM;
        valid = false;
        ignored_files_.add(filepath);
    } else {
        LabelRecords records;
        // A read that throws, finds nothing or has no barcode in its first record is tried once
        // more after 150 ms. The wait blocks the calling thread.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            records.clear();
            try {
                if (auto result = parser_->extract_data(filepath)) records = std::move(*result);
            } catch (...) {
                records.clear();
            }
            if (!records.empty()) {
                page_count = int(records.size());
                // The first record speaks for the whole file: its barcode fills the cell, and the
                // number of records is the page count.
                const QString first_barcode = json_text(records.front(), "barcode");
                if (!first_barcode.isEmpty()) {
                    barcode = first_barcode;
                    valid = true;
                    break;
                }
            }
            if (attempt < 2) QThread::msleep(150);
        }
        // The order of the cases matters: front() in the next one needs at least one record, and
        // the processed-file records are asked only for a file with a barcode. The "-" set at the
        // top also means that no barcode was found.
        if (records.empty()) {
            status = QStringLiteral("Okunamadı / Boş");
            color = COLOR_PROBLEM;
            valid = false;
        } else if (barcode == QStringLiteral("-")) {
            const QString marker = json_text(records.front(), "error");
            status = marker.isEmpty() ? QStringLiteral("Uygun formatta değil")
                                      : QStringLiteral("Uygun olmayan PDF (%1)").arg(mapped_marker(marker));
            color = COLOR_PROBLEM;
            valid = false;
        } else if (config_->is_processed(name)) {
            // The row starts as "Yazdırıldı" instead of "Yeni", which also keeps
            // try_otomatik_yazdir from printing the file again.
            printed_before = true;
            status = QStringLiteral("Yazdırıldı");
            color = COLOR_PRINTED;
        }
    }

    // With sorting on, filling a cell could move the new row away from index 0 while the other
    // cells are still being set. The earlier state is kept, because during the initial load
    // sorting has to stay off.
    const bool sorting = table_->isSortingEnabled();
    table_->setSortingEnabled(false);
    // Asked again now that the parsing lies between the first check and the insertion. This way
    // out has to restore sorting as well.
    if (find_row(name) >= 0) {
        table_->setSortingEnabled(sorting);
        return;
    }

    QString page_info = QStringLiteral("-");
    QString print_time = QStringLiteral("-");
    if (printed_before) {
        if (const auto meta = config_->get_processed_metadata(name)) {
            page_info = json_text(*meta, "page_info");
            print_time = json_text(*meta, "print_time");
            // A printed file whose record has no page text is shown as "Tamamı" (whole). With no
            // record at all, both cells keep "-".
            if (page_info.isEmpty()) page_info = QStringLiteral("Tamamı");
            if (print_time.isEmpty()) print_time = QStringLiteral("-");
        }
    }
    const QDateTime modified = QFileInfo(filepath).lastModified();
    const QString file_time = modified.isValid() ? format_time_text(modified) : QStringLiteral("-");

    table_->insertRow(0);
    table_->setItem(0, COL_NAME, _make_item(name, false));
    table_->setItem(0, COL_BARCODE, _make_item(barcode));
    // This cell has its own item type instead of the one from _make_item, so flags and alignment
    // are set by hand. Leaving out ItemIsEditable makes it read-only.
    auto* time_item = new DateTableWidgetItem(file_time);
    time_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    time_item->setTextAlignment(Qt::AlignCenter);
    table_->setItem(0, COL_FILE_TIME, time_item);
    table_->setItem(0, COL_PAGES, _make_item(page_count > 0 ? QString::number(page_count) : QStringLiteral("-")));
    table_->setItem(0, COL_PAGE_INFO, _make_item(page_info));
    table_->setItem(0, COL_PRINT_TIME, _make_item(print_time));
    table_->setItem(0, COL_STATUS, _make_item(status));

    // Buttons and colour are set while index 0 is still the new row; the sort below can move it.
    update_action_widget(0, filepath, printed_before, valid);
    set_row_color(0, color);

    table_->setSortingEnabled(sorting);
    if (sorting) table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
    // The new row has to follow the filter now in force, like the rows already there.
    filter_file_list();
}

void MainWindow::try_otomatik_yazdir(const QString& filepath) {
    if (!config_->get_bool("otomatik_yazdir", false) || !QFileInfo::exists(filepath)) return;
    const QString name = QFileInfo(filepath).fileName();
    const int row = find_row(name);
    if (row < 0) return;
    const QString status = row_status(row);
    // Only an untouched "Yeni" row is printed. A problem file, one printed before or one already
    // queued is logged and left alone.
    if (status != QStringLiteral("Yeni")) {
        log_info(QStringLiteral("[AutoPrint] Atlanıyor %1: durum='%2'").arg(name, status));
        return;
    }
    log_info(QStringLiteral("[AutoPrint] Starting print for: %1").arg(name));
    process_and_print(filepath, row, true);
}

// ---------------------------------------------------------------------------
// Printing and its results

void MainWindow::process_and_print(const QString& filepath, int row, bool silent,
                                   const QString& print_mode_override) {
    const QString name = QFileInfo(filepath).fileName();
    // The row is only a hint: an index out of range, such as -1, is replaced by a lookup by name.
    // An index within range is used unchecked, so a caller must pass a current one.
    if (row < 0 || row >= table_->rowCount()) row = find_row(name);
    if (row < 0) return;

    if (row_status(row) == QStringLiteral("Uygun formatta değil")) {
        if (!silent)
            turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("Bu dosya uygun formatta değil, yazdırılamaz."));
        return;
    }
    if (!QFileInfo::exists(filepath)) {
        update_row_status(row, QStringLiteral("Hata: Dosya Yok"), COLOR_PROBLEM);
        if (!silent) turkish_error(this, QStringLiteral("Dosya Hatası"), QStringLiteral("Dosya bulunamadı: %1").arg(name));
        return;
    }
    update_row_status(row, QStringLiteral("Sıraya Alındı..."));
    // An empty override is handed on as "no value" rather than as a print mode with an empty name.
    // The result comes back under the file name, in handle_print_finished.
    queue_manager_->add_job(filepath, row,
                            print_mode_override.isEmpty() ? std::nullopt : std::optional<QString>(print_mode_override),
                            silent);
}

void MainWindow::handle_print_finished(const QString& filename, const QString& page_info,
                                       const QString& print_time_str, bool success, const QStringList& errors,
                                       bool silent, int success_count) {
    // Looked up by name, because rows may have been sorted, added or removed while the job was in
    // the queue.
    const int row = find_row(filename);
    if (row < 0) {
        log_warning(QStringLiteral("[handle_print_finished] Row not found for: %1").arg(filename));
        return;
    }
    if (success) {
        // add_file_to_list reads print_time and page_info back under these same keys when the file
        // is listed again, so both places must change together.
        Json metadata = Json::object();
        metadata["print_time"] = print_time_str.toStdString();
        metadata["page_info"] = page_info.toStdString();
        metadata["timestamp"] = iso_timestamp(QDateTime::currentDateTime()).toStdString();
        config_->add_processed_file(filename, metadata);
        mark_row_printed(row, page_info, print_time_str, false, success_count);
    } else {
        ++counters_.failed_prints;
        _store_counter("istatistik_hatali_baski", counters_.failed_prints);
        update_statistics_labels();
    }
    // Errors can come together with success, when only some pages failed. The row then counts as
    // printed and the box names the pages; a silent job shows no box.
    if (!errors.isEmpty() && !silent)
        turkish_warning(this, QStringLiteral("Kısmi Hata"),
                        QStringLiteral("Bazı sayfalar yazdırılamadı:\n%1").arg(errors.join(QStringLiteral(", "))));
    if (success) table_->sortItems(COL_FILE_TIME, Qt::DescendingOrder);
}

void MainWindow::mark_row_printed(int row, const QString& page_info, const QString& print_time_str, bool skip_stats,
                                  int printed_count) {
    // Comes before the counters, so a row that does not exist changes no statistics.
    if (row < 0 || row >= table_->rowCount()) return;
    if (!skip_stats) {
        // One call is one job, whatever its size: a job of 12 labels adds 1 here and 12 to the
        // labels.
        ++counters_.jobs_printed;
        counters_.labels_printed += printed_count;
        config_->set("istatistik_yazdirilan_is", counters_.jobs_printed, false);
        config_->set("istatistik_yazdirilan_etiket", counters_.labels_printed, false);
        config_->save_config();
        update_statistics_labels();
    }
    SortingPause pause(table_);
    set_row_color(row, COLOR_PRINTED);
    const QTableWidgetItem* name = table_->item(row, COL_NAME);
    // Only the row is passed in, so the path is put together from the watched folder and the name
    // cell.
    const QString path = QDir(config_->get_text("izlenen_klasor")).filePath(name ? name->text() : QString());
    update_action_widget(row, path, true, true);

    // setItem replaces the whole cell along with the colour set_row_color gave it, so each new
    // item needs the green background again.
    auto green = [this](const QString& text) {
        QTableWidgetItem* item = _make_item(text);
        item->setBackground(COLOR_PRINTED);
        return item;
    };
    table_->setItem(row, COL_STATUS, green(QStringLiteral("Yazdırıldı")));
    // An empty page text leaves the cell as it was, while an empty print time below is replaced by
    // the present time.
    if (!page_info.isEmpty()) table_->setItem(row, COL_PAGE_INFO, green(page_info));
    table_->setItem(row, COL_PRINT_TIME,
                    green(print_time_str.isEmpty() ? format_time_text(QDateTime::currentDateTime()) : print_time_str));
}

void MainWindow::update_row_status(const QString& filename, const QString& text, const std::optional<QColor>& color) {
    const int row = find_row(filename);
    if (row < 0) {
        log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(filename));
        return;
    }
    update_row_status(row, text, color);
}

void MainWindow::update_row_status(int row, const QString& text, const std::optional<QColor>& color) {
    try {
        if (row < 0 || row >= table_->rowCount()) {
            log_warning(QStringLiteral("[update_row_status] Row not found for: %1").arg(row));
            return;
        }
        QTableWidgetItem* item = _make_item(text);
        // Problems stand out in bold, found by their wording and with case: "Hata: Dosya Yok" is
        // bold, "Sıraya Alındı..." is not. A new problem text needs one of these words to be shown
        // that way.
        const bool bold = text.contains(QStringLiteral("Uygun olmayan")) || text.contains(QStringLiteral("Hata")) ||
                          text.contains(QStringLiteral("LİMİT"));
        QFont font = item->font();
        font.setBold(bold);
        item->setFont(font);
        if (color) item->setBackground(*color);
        {
            // The pause ends with this inner block, and the re-sort may then move the row. Callers
            // must not go on using their index and have to look the name up again.
            SortingPause pause(table_);
            table_->setItem(row, COL_STATUS, item);
        }
        update_statistics_labels();
    } catch (...) {
        log_error(QStringLiteral("Update row status error: %1").arg(current_exception_text()));
    }
}

void MainWindow::_handle_queue_error(const QString& msg) {
    turkish_error(this, QStringLiteral("Yazdırma Kuyruğu Hatası"), msg);
}

// ---------------------------------------------------------------------------
// Deletion and rename events, "Sil"

void MainWindow::handle_deleted_file(const QString& filepath) {
    const int row = find_row(QFileInfo(filepath).fileName());
    if (row < 0) return;
    SortingPause pause(table_);
    QTableWidgetItem* status = table_->item(row, COL_STATUS);
    // Tested by its beginning, so that a second deletion event, which finds "Yazdırıldı
    // (Silindi)", still counts the file as printed.
    const bool printed = status && status->text().startsWith(QStringLiteral("Yazdırıldı"));
    const QString text = printed ? QStringLiteral("Yazdırıldı (Silindi)") : QStringLiteral("Klasörde Yok");
    if (status)
        status->setText(text);
    else
        table_->setItem(row, COL_STATUS, _make_item(text));
    // The row stays in the table, marked as a problem, instead of vanishing with the file.
    set_row_color(row, COLOR_PROBLEM);
    update_action_widget(row, filepath, printed, false);
}

void MainWindow::handle_file_moved(const QString& old_filepath, const QString& new_filepath) {
    const QString old_name = QFileInfo(old_filepath).fileName();
    const QString new_name = QFileInfo(new_filepath).fileName();
    const int row = find_row(old_name);
    // A name not in the table, such as a temporary one just renamed to its final name, makes this
    // a new file that takes the normal admission.
    if (row < 0) {
        handle_new_file(new_filepath);
        return;
    }
    log_info(QStringLiteral("[UI] Dosya ismi güncelleniyor: %1 -> %2").arg(old_name, new_name));
    {
        SortingPause pause(table_);
        table_->item(row, COL_NAME)->setText(new_name);
    }
    // Sorting by name may have moved the row.
    const int current = find_row(new_name);
    // Only the rules are checked again. The content is not read anew, so the barcode and page
    // cells keep their values.
    const auto [passed, reason] = parser_->validate_rules(new_filepath);
    if (!passed) {
        update_row_status(current, QStringLiteral("Uygun olmayan PDF (%1)").arg(reason), COLOR_PROBLEM);
        // The status change just above may have re-sorted the table, so the row is looked up once
        // more.
        update_action_widget(find_row(new_name), new_filepath, false, false);
    } else {
        update_row_status(current, QStringLiteral("Yeni"), COLOR_WHITE);
        update_action_widget(find_row(new_name), new_filepath, false, true);
    }
}

void MainWindow::delete_file_action(const QString& filepath) {
    const QString name = QFileInfo(filepath).fileName();
    if (turkish_question(this, QStringLiteral("Sil"),
                         QStringLiteral("'%1' dosyasını silmek istediğinize emin misiniz?").arg(name)) !=
        QMessageBox::Yes)
        return;
    // A file already gone is no error: its row is still removed and counted. If the removal fails,
    // both row and counter stay as they are.
    if (QFileInfo::exists(filepath)) {
        QFile file(filepath);
        if (!file.remove()) {
            turkish_warning(this, QStringLiteral("Hata"), QStringLiteral("Dosya silinemedi: %1").arg(file.errorString()));
            return;
        }
    }
    // Looked up only now, because events handled while the question was open may have moved the
    // row. Once it is removed, the folder's deletion event finds no row and does nothing.
    const int row = find_row(name);
    if (row < 0) return;
    table_->removeRow(row);
    ++counters_.files_deleted;
    _store_counter("istatistik_silinen_dosya", counters_.files_deleted);
    update_statistics_labels();
    filter_file_list();
}
