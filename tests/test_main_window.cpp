// The main window driven for real: a private data directory and watched
// folder, label PDFs made with QPdfWriter, the real folder watcher, parser,
// print queue and the virtual printer. Modal boxes are answered from a timer.
#include "core/pdf/pdf_parser.h"
#include "core/pdf/pdf_reader_client.h"
#include "core/printing/label_printer.h"
#include "core/intake/intake_service.h"
#include "core/queue/print_queue_manager.h"
#include "core/intake/folder_watcher.h"
#include "core/upload/http_file_server.h"
#include "label_pdf.h"
#include "box_answerer.h"
#include "cups_sandbox.h"
#include "test_files.h"
#include "test_env.h"
#include "window_settings.h"
#include "ui/file_table.h"
#include "ui/file_table_model.h"
#include "core/intake/ignored_files.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/help_dialog.h"
#include "ui/main_window.h"
#include "ui/preview_panel.h"
#include "ui/settings_dialog.h"
#include "ui/system_choices.h"
#include "zbar_decode.h"
#include "utils/config.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QMap>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace file_table;

namespace {

// The expected colours are written out here instead of being read from file_table, so a changed
// palette in the program fails these tests. Only COLOR_WARNING, in the missing printer test, is
// taken from file_table itself.
const QColor WHITE(255, 255, 255);
const QColor GREEN(220, 255, 220);
const QColor PINK(255, 230, 230);

// A cell of the table as shown, read through the model the view shows.
struct Cell {
    // A plain QModelIndex is not kept up to date by the model: after a sort, a filter change or an
    // added row it may point elsewhere. Read a Cell at once and fetch a new one after anything
    // that moves rows.
    QModelIndex index;
    QString text() const { return index.data().toString(); }
    // An item without a colour gives an empty QVariant, and value() turns that into a default
    // QBrush whose style is Qt::NoBrush. row_shows_state relies on this to tell a cell with no
    // colour of its own from a white one.
    QBrush background() const { return index.data(Qt::BackgroundRole).value<QBrush>(); }
    QFont font() const { return index.data(Qt::FontRole).value<QFont>(); }
    QString toolTip() const { return index.data(Qt::ToolTipRole).toString(); }
};

// Rows are numbered as the view shows them, after sorting and filtering, which is also the
// numbering find_row() returns. A row of -1 gives an invalid index, so text() is empty and colours
// are defaults instead of a crash.
Cell cell(QTableView* table, int row, int column) { return {table->model()->index(row, column)}; }

int row_count(QTableView* table) { return table->model()->rowCount(); }

// The widget of a row's action cell; only rows near the view have one.
QWidget* action_cell(QTableView* table, int row) { return table->indexWidget(table->model()->index(row, COL_ACTIONS)); }

// The name column stands for the whole row by default, because the status cell may carry a colour
// of its own. Tests that mean the status cell pass COL_STATUS.
QColor row_color(QTableView* table, int row, int column = COL_NAME) { return cell(table, row, column).background().color(); }

// The caption must match exactly: "Yazdır" does not find "Tümünü Yazdır" or "Tekrar Yazdır", so
// finding one of them also proves which caption the row has now. The result is null when the row
// has no widget yet or no such button, so check or wait before using it where the row may be out
// of view.
QPushButton* action_button(QTableView* table, int row, const QString& text) {
    QWidget* cell = action_cell(table, row);
    if (!cell) return nullptr;
    for (QPushButton* button : cell->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Writes a file the way a program saving into the folder does: created, then filled.
bool drop_file(const QString& source, const QString& target) {
    // The source is opened first and the || stops there when that fails, so a missing source
    // leaves no empty file in the watched folder.
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    // QFile::write returns the number of bytes or -1, so an empty source (0 bytes) still counts as
    // written. Both files close as the function returns, which flushes the target before the
    // caller goes on.
    return out.write(in.readAll()) >= 0;
}

}  // namespace

// A window test follows one order: init() makes fresh folders, the test puts in its starting
// files, configure() stores the settings, open_window() builds the window on them, and cleanup()
// destroys it. Settings written by configure() after open_window() are meant for the next window,
// not for the open one.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Declared first and therefore destroyed last: members go in reverse order, so a window still
    // held by window_ ends before its environment does.
    TestEnvironment env_;
    QString watch_;
    QString staging_;
    // Counts the calls of init(). The number goes into the folder names, so a test or data row
    // cannot see files or late folder events left over from the one before it.
    int round_ = 0;
    // open_window() builds the new window before the assignment drops the old one. A test that
    // opens a second window therefore resets this first, or two windows would work on the same
    // folder and settings at once.
    std::unique_ptr<MainWindow> window_;

    // A new ConfigManager is asked each time, so the path is that of the stored settings and can
    // be had before a window exists, as init() needs it.
    QString printed_dir() const { return ConfigManager().printed_labels_path(); }
    // Counts files, one per printed label, not jobs: printing three pages in one job adds three. A
    // folder that does not exist gives an empty list and so 0, which is the state init() leaves
    // behind.
    int printed_pdf_count() const {
        return QDir(printed_dir()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size();
    }

    // A PDF in the staging folder (outside the watched one).
    QString make_pdf(const QString& name, const QList<QStringList>& pages) {
        // The staging folder lies outside the watched one so that the watcher does not see a
        // half-written PDF. Tests copy the finished file over with drop_file().
        const QString path = QDir(staging_).filePath(name);
        // QVERIFY leaves its function with a bare return, which does not compile in a function
        // that returns a QString; the lambda gives it a void function to leave. After a failure
        // the test is marked failed, but the path is still returned.
        [&] { QVERIFY(writeLabelPdf(path, pages)); }();
        return path;
    }
    // The barcode is used only for a single page. With more pages labelPages() chooses the
    // barcodes itself: iki.pdf below is asked for with 70510002 and three pages, yet its row shows
    // 70510001.
    QString make_label(const QString& name, const QString& barcode, int pages = 1) {
        return make_pdf(name, pages == 1 ? QList<QStringList>{labelLines(QStringLiteral("AYŞE TEST"), barcode, name)}
                                         : labelPages(pages, QStringLiteral("AYŞE TEST"), name));
    }

    // Call this before open_window(). The extra function runs after the shared settings and the
    // zeroed counters, so it can replace any of them, and before save_config(), so its values are
    // stored together with the rest.
    void configure(const std::function<void(ConfigManager&)>& extra = {}) {
        ConfigManager config;
        set_window_test_settings(config, watch_);
        // The data directory is shared by the whole run, while the tests compare the counters with
        // absolute values such as 1 or 2. Without the reset, prints and deletions of earlier tests
        // would be counted in.
        for (const char* key : {"istatistik_yazdirilan_is", "istatistik_yazdirilan_etiket", "istatistik_silinen_dosya",
                                "istatistik_hatali_baski"})
            config.set(key, 0, false);
        if (extra) extra(config);
        config.save_config();
    }

    // The window once the files present at start are listed.
    MainWindow* open_window() {
        // Needs configure() first, and window_ empty if a window was open before. It returns only
        // after the start files are listed, so callers can look up their rows without waiting.
        window_ = std::make_unique<MainWindow>();
        // The spy is attached after the constructor has run, so it hears the signal only because
        // that comes later, out of the event loop that wait() below keeps turning.
        QSignalSpy loaded(window_->intake(), &IntakeService::initial_load_finished);
        // This delay and the worker's wait on the next line are cut to 20 ms so that retries and
        // the queue do not stretch the tests. They belong to this window's own parser and queue
        // and must be set again for a new window.
        window_->parser()->set_retry_delay_ms(20);
        window_->intake()->print_queue()->set_worker_wait_ms(20);
        // Wrapped in a lambda for the same reason as in make_pdf(). If loading takes longer than
        // 20 seconds the failure is recorded and the window is returned all the same, so later
        // checks in that test may fail as well.
        [&] { QVERIFY(loaded.wait(20000)); }();
        return window_.get();
    }
    // Valid only between open_window() and the next window_.reset(), since the service is reached
    // through the window.
    IntakeService* intake() const { return window_->intake(); }
    // Every admission, rename and deletion so far has been applied.
    bool settled() { return QTest::qWaitFor([&] { return intake()->pending_steps() == 0; }, 20000); }
    // Both conditions are needed: the last job has already left the queue while it is still
    // printing, so a length of 0 alone would report idle too early. qWaitFor keeps handling events
    // meanwhile, which lets the job's results arrive.
    bool queue_idle() {
        return QTest::qWaitFor(
            [&] { return !intake()->print_queue()->is_running() && intake()->print_queue()->queue_length() == 0; },
            20000);
    }

private slots:
    // Runs once before the first test and holds for the whole run. The test with its own print
    // system works with another server for a while and must put this value back at its end, or
    // later tests would reach a spooler.
    void initTestCase() {
        // No spooler answers: a named printer can neither be found nor replaced.
        qputenv("CUPS_SERVER", env_.path(QStringLiteral("no-cupsd.sock")).toUtf8());
    }

    // Qt Test calls this before each test function and before each of its data rows. The burst
    // test also calls it by hand halfway through to get a second clean round.
    void init() {
        ++round_;
        watch_ = env_.path(QStringLiteral("watch%1").arg(round_));
        staging_ = env_.path(QStringLiteral("staging%1").arg(round_));
        QDir().mkpath(watch_);
        QDir().mkpath(staging_);
        // The ignored names, the refusal list and the printed labels live in the data directory,
        // which outlives a round. File names such as uzun.pdf and iki.pdf come up in several
        // tests, so a leftover entry or label would change what the next test sees.
        QFile::remove(IgnoredFiles::file_path(base_data_dir()));
        QFile::remove(QDir(base_data_dir()).filePath(QStringLiteral("pdf_reader_refusals.txt")));
        QDir(printed_dir()).removeRecursively();
        ConfigManager config;
        // The print history is kept by file name. Without clearing it, a name used again by a
        // later test would be listed as "Yazdırıldı" from the start.
        config.clear_processed_files();
        // The window asks the maker's server two seconds after start: not from a test.
        config.set("acilista_guncelleme_denetle", false);
    }

    // Called even when a check has left the test early, so the window, its watcher and its workers
    // are gone before init() removes files and makes the next folders.
    void cleanup() { window_.reset(); }

    // ---- pure rules -------------------------------------------------------

    // Times sort by the moment they name, not by their text (which puts the
    // first of January before the last of December); a row without a time
    // sorts as the oldest. Page counts sort as numbers.
    void times_and_counts_sort_by_value_data() {
        // Both time columns go through the same checks; the enum is passed as int because the test
        // data column is declared as int.
        QTest::addColumn<int>("column");
        QTest::newRow("file time") << int(COL_FILE_TIME);
        QTest::newRow("print time") << int(COL_PRINT_TIME);
    }
    void times_and_counts_sort_by_value() {
        QFETCH(int, column);
        FileTableModel files;
        // Only the time of the column under test is filled in; the other stays invalid. Sorting by
        // the wrong field would then find no times to compare, and the expected order would not
        // come out.
        auto add = [&](const char* name, const QString& time, int pages) {
            IntakeFile file;
            file.name = QString::fromUtf8(name);
            const QDateTime when = QDateTime::fromString(time, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            (column == COL_FILE_TIME ? file.file_time : file.print_time) = when;
            file.pages = pages;
            QVERIFY(files.add(file));
        };
        // As text "02.01.2025" comes before "31.12.2024", and "10" before "9". The two files are
        // chosen so that a text sort gives the wrong order both by time and by page count.
        add("late.pdf", QStringLiteral("02.01.2025 09:00:00"), 10);
        add("early.pdf", QStringLiteral("31.12.2024 23:59:59"), 9);
        // "-" does not match the format, so fromString() gives an invalid QDateTime. Such a row is
        // shown as "-" and has the sort value 0, which puts it below any real time.
        add("none.pdf", QStringLiteral("-"), 0);
        FileTableFilter shown;
        shown.setSourceModel(&files);
        // Reads the names through the filter model from top to bottom, so the list is the order a
        // user would see, not the order in which the files were added.
        auto order = [&] {
            QStringList names;
            for (int row = 0; row < shown.rowCount(); ++row) names << shown.index(row, COL_NAME).data().toString();
            return names;
        };
        // Ascending is tried first because it is the reverse of the order in which the rows were
        // added. The descending result equals that order and would prove little if it stood alone.
        shown.sort(column, Qt::AscendingOrder);
        QCOMPARE(order(), (QStringList{"none.pdf", "early.pdf", "late.pdf"}));  // early < late, none < early
        shown.sort(column, Qt::DescendingOrder);
        QCOMPARE(order(), (QStringList{"late.pdf", "early.pdf", "none.pdf"}));  // not late < early
        // row_of() gives a row of the source model, so the index is taken from files and not from
        // the sorted model, where the same number may mean another row.
        const QModelIndex none = files.index(files.row_of(QStringLiteral("none.pdf")), column);
        QCOMPARE(none.data().toString(), QStringLiteral("-"));
        QCOMPARE(none.data(FileTableModel::SortRole).toLongLong(), 0);
        shown.sort(COL_PAGES, Qt::AscendingOrder);
        QCOMPARE(order(), (QStringList{"none.pdf", "early.pdf", "late.pdf"}));  // "-" < 9 < 10
    }

    // Columns 0 to 6 hold data and column 7 the buttons. The results show the lowest widths: 140,
    // 100, 140, 50, 60, 140 and 140 for the data columns and 280 for the buttons.
    void scaling_data() {
        QTest::addColumn<QVector<int>>("current");
        QTest::addColumn<int>("viewport");
        QTest::addColumn<QVector<int>>("expected");
        // The action column keeps its 320, which leaves 380 for seven columns whose minimums alone
        // add up to 770. They all end at their minimum, and the total of 1090 is wider than the
        // viewport of 700.
        QTest::newRow("narrow: minimums") << QVector<int>{250, 100, 120, 60, 80, 120, 120, 320} << 700
                                           << QVector<int>{140, 100, 140, 50, 60, 140, 140, 320};
        // The data columns add up to 850, exactly 1170 - 320, so nothing has to be scaled. The
        // three columns of 120 are still raised to 140, which brings the total to 1230, 60 more
        // than the viewport; taking such an excess back is the job of fitted_widths().
        QTest::newRow("wide: rest to column 0") << QVector<int>{250, 100, 120, 60, 80, 120, 120, 320} << 1170
                                                 << QVector<int>{250, 100, 140, 60, 80, 140, 140, 320};
        // The action column goes up from 100 to 280. That leaves 1110 - 280 = 830, which is just
        // what the data columns already take, so they stay as they are.
        QTest::newRow("action raised to 280") << QVector<int>{200, 100, 140, 50, 60, 140, 140, 100} << 1110
                                               << QVector<int>{200, 100, 140, 50, 60, 140, 140, 280};
    }
    void scaling() {
        QFETCH(QVector<int>, current);
        QFETCH(int, viewport);
        QFETCH(QVector<int>, expected);
        QCOMPARE(scaled_widths(current, viewport), expected);
    }

    // What the viewport cannot hold is taken back from the data columns, none
    // below its minimum; the action column keeps its width.
    void fitting_data() {
        QTest::addColumn<QVector<int>>("current");
        QTest::addColumn<int>("viewport");
        QTest::addColumn<QVector<int>>("expected");
        // The widths add up to exactly 1300. A total equal to the viewport counts as fitting.
        QTest::newRow("fits: unchanged") << QVector<int>{200, 100, 140, 60, 80, 140, 220, 360} << 1300
                                         << QVector<int>{200, 100, 140, 60, 80, 140, 220, 360};
        // The total of 1300 is 20 too wide. Column 0 is 60 above its minimum and gives up all 20,
        // so the other columns do not change.
        QTest::newRow("column 0 first") << QVector<int>{200, 100, 140, 60, 80, 140, 220, 360} << 1280
                                        << QVector<int>{180, 100, 140, 60, 80, 140, 220, 360};
        // The total is 1286, so 148 must go. Column 0 is already at 140; columns 1, 3 and 4 give
        // 10, 16 and 28 down to their minimums, and column 6 gives the last 94, ending at 148,
        // still above its 140.
        QTest::newRow("then the others") << QVector<int>{140, 110, 140, 66, 88, 140, 242, 360} << 1138
                                         << QVector<int>{140, 100, 140, 50, 60, 140, 148, 360};
        // The total of 1140 is 240 too wide, but only column 0 has anything to give, namely 10.
        // The result of 1130 still does not fit 900: the minimums win over the viewport.
        QTest::newRow("all at their minimums") << QVector<int>{150, 100, 140, 50, 60, 140, 140, 360} << 900
                                               << QVector<int>{140, 100, 140, 50, 60, 140, 140, 360};
    }
    void fitting() {
        QFETCH(QVector<int>, current);
        QFETCH(int, viewport);
        QFETCH(QVector<int>, expected);
        QCOMPARE(fitted_widths(current, viewport), expected);
    }

    void fill_rule_data() {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("expected");
        // The columns after the first add up to 920, so a viewport of 1300 leaves 380 for column
        // 0.
        QTest::newRow("room to fill") << 1300 << 380;
        // 1051 - 920 leaves 131 for column 0. That is more than 100, so the rule applies, but the
        // result is lifted to the column's minimum of 140.
        QTest::newRow("room below the minimum keeps the minimum") << 1051 << 140;
        // 1020 - 920 leaves exactly 100, which is on the "unchanged" side of the limit. The result
        // -1 means that column 0 should keep its width.
        QTest::newRow("100 px or less: unchanged") << 1020 << -1;
    }
    // Only the width for column 0 is computed here; the current 250 of that column has no part in
    // the expected results.
    void fill_rule() {
        QFETCH(int, viewport);
        QFETCH(int, expected);
        QCOMPARE(fill_width(QVector<int>{250, 100, 120, 60, 80, 120, 120, 320}, viewport), expected);
    }

    void filter_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("visible");
        // FileState goes through the table as an int, because the column is declared as int;
        // filter_rule() casts it back.
        const auto S = [](FileState s) { return int(s); };
        QTest::newRow("all shown") << "a.pdf" << S(FileState::New) << "" << true << true << true;
        QTest::newRow("search ignores case") << "XABCY.pdf" << S(FileState::New) << "abc" << true << true << true;
        QTest::newRow("search misses") << "XABCY.pdf" << S(FileState::New) << "zzz" << true << true << false;
        QTest::newRow("printed hidden") << "a.pdf" << S(FileState::Printed) << "" << false << true << false;
        QTest::newRow("printed deleted hidden") << "a.pdf" << S(FileState::PrintedDeleted) << "" << false << true << false;
        // Anything not printed counts as pending, even a file missing from the folder: with
        // "printed" off and "pending" on the row stays visible.
        QTest::newRow("pending kept") << "a.pdf" << S(FileState::Missing) << "" << false << true << true;
        QTest::newRow("pending hidden") << "a.pdf" << S(FileState::Queued) << "" << true << false << false;
    }
    // row_visible() is tested as a plain function of its arguments. filter_and_search checks that
    // the window's boxes and search field lead to the same results.
    void filter_rule() {
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(QString, search);
        QFETCH(bool, printed);
        QFETCH(bool, pending);
        QFETCH(bool, visible);
        QCOMPARE(row_visible(name, FileState(state), search, printed, pending), visible);
    }

    void ignored_files_list() {
        const QString dir = env_.path(QStringLiteral("ignored"));
        QDir().mkpath(dir);
        {
            // The block closes the file before load() reads it. An open QFile may still hold the
            // text in its buffer.
            QFile file(IgnoredFiles::file_path(dir));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Three lines give two names: the spaces around "eski.pdf" are dropped and the blank
            // line is skipped. The non-ASCII name shows that the list is read and written back as
            // UTF-8.
            file.write("  eski.pdf  \n\nŞÜPHELİ.pdf\n");
        }
        IgnoredFiles list(dir);
        list.load();
        QCOMPARE(list.names().size(), 2);
        QVERIFY(list.contains(QStringLiteral("eski.pdf")));
        // add() keeps only the file name of a path. "/x/yeni.pdf" and "/y/yeni.pdf" are therefore
        // the same entry, and the second call returns false.
        QVERIFY(list.add(QStringLiteral("/x/yeni.pdf")));
        QVERIFY(!list.add(QStringLiteral("/y/yeni.pdf")));
        // A second object on the same folder sees only what is on disk. It proves that add() wrote
        // the name by itself, since nothing here saves the list, and that the older names survived
        // the write.
        IgnoredFiles again(dir);
        again.load();
        QVERIFY(again.contains(QStringLiteral("yeni.pdf")));
        QVERIFY(again.contains(QStringLiteral("ŞÜPHELİ.pdf")));
        // Clearing the list also removes its file, so an empty list and no list are the same on
        // disk.
        again.clear();
        QVERIFY(!QFile::exists(IgnoredFiles::file_path(dir)));
    }

    // ---- the window -------------------------------------------------------

    void layout_and_texts() {
        // The watched folder is empty here, so counters, texts and sizes are those of a fresh
        // window.
        configure();
        MainWindow* w = open_window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Orvella Aracı"));
        QTableView* table = w->table();
        QCOMPARE(table->model()->columnCount(), 8);
        QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Dosya\nZamanı"));
        QCOMPARE(table->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("İşlemler"));
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(7), QHeaderView::Fixed);
        QCOMPARE(w->search_box()->placeholderText(), QStringLiteral("Dosya Ara..."));
        QVERIFY(w->printed_filter()->isChecked() && w->pending_filter()->isChecked());
        QCOMPARE(w->jobs_label()->text(), QStringLiteral("Yazdırılan İş: 0"));
        QCOMPARE(w->deleted_label()->text(), QStringLiteral("Silinen Dosya: 0"));
        QStringList buttons;
        // Some captions begin with a space, as the list below shows. A search for one must include
        // the space or trim the text, as the help test does.
        for (QPushButton* b : w->findChildren<QPushButton*>()) buttons << b->text();
        for (const char* text : {" TEMİZLE", " Ayarlar", " Yardım", " Hakkında"})
            QVERIFY2(buttons.contains(QString::fromUtf8(text)), text);
        auto* update = w->findChild<QPushButton*>(QStringLiteral("btnUpdate"));
        // isHidden() tells whether the button itself was hidden, whatever its window is doing.
        // isVisible() would also be false merely because a parent is not shown.
        QVERIFY(update && update->isHidden());
        QCOMPARE(w->size(), QSize(1250, 750));

        // Pointer: a hand over file names, the arrow elsewhere.
        w->on_table_hover_changed(0, COL_NAME);
        QCOMPARE(table->viewport()->cursor().shape(), Qt::PointingHandCursor);
        w->on_table_hover_changed(0, COL_STATUS);
        QCOMPARE(table->viewport()->cursor().shape(), Qt::ArrowCursor);

        // The folder label with its folder gone, and the update button without an address.
        QVERIFY(QDir(watch_).removeRecursively());
        // Must exist before the calls below. Each of them opens a modal box and returns only when
        // it is closed, so without an answerer the test would stand still at the first one.
        BoxAnswerer boxes;
        QMouseEvent left(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        w->on_folder_label_double_click(&left);
        w->handle_upgrade_click();
        QCOMPARE(boxes.texts, (QStringList{QStringLiteral("İzlenen klasör bulunamadı veya ayarlanmamış."),
                                          QStringLiteral("Güncelleme adresi bulunamadı.")}));
    }

    void files_present_at_start_are_listed_without_printing() {
        // These files are in the folder before the window is built, so they come in through the
        // initial load and not through watcher events. That difference decides whether automatic
        // printing applies.
        drop_file(make_label(QStringLiteral("bir.pdf"), QStringLiteral("70510001")), watch_ + "/bir.pdf");
        drop_file(make_label(QStringLiteral("iki.pdf"), QStringLiteral("70510002"), 3), watch_ + "/iki.pdf");
        configure([](ConfigManager& c) { c.set("otomatik_yazdir", true, false); });
        MainWindow* w = open_window();
        QTableView* table = w->table();
        QCOMPARE(row_count(table), 2);
        const int row = w->find_row(QStringLiteral("iki.pdf"));
        QVERIFY(row >= 0);
        // 70510001 is the barcode labelPages() puts on the first page, not the one passed to
        // make_label(), so the cell shows that the first of the three pages is read.
        QCOMPARE(cell(table, row, COL_BARCODE).text(), QStringLiteral("70510001"));
        QCOMPARE(cell(table, row, COL_PAGES).text(), QStringLiteral("3"));
        // The page column tells which pages were printed and stays at "-" until a print has been
        // made, unlike COL_PAGES, which holds the number of pages.
        QCOMPARE(cell(table, row, COL_PAGE_INFO).text(), QStringLiteral("-"));
        QCOMPARE(w->row_status(row), QStringLiteral("Yeni"));
        QCOMPARE(row_color(table, row), WHITE);
        QVERIFY(action_button(table, row, QStringLiteral("Yazdır"))->isEnabled());
        // Automatic printing is decided as a row is listed: nothing was queued.
        QVERIFY(!intake()->print_queue()->is_running());
        QCOMPARE(intake()->print_queue()->queue_length(), 0);
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("bir.pdf"))), QStringLiteral("Yeni"));
        QCOMPARE(printed_pdf_count(), 0);
    }

    void file_copied_in_is_printed_once() {
        configure([](ConfigManager& c) { c.set("otomatik_yazdir", true, false); });
        MainWindow* w = open_window();
        const QString source = make_label(QStringLiteral("yeni.pdf"), QStringLiteral("70519999"));
        QVERIFY(drop_file(source, watch_ + "/yeni.pdf"));
        // Waits first for the row and then for its status. find_row() gives -1 until the file has
        // been admitted, so the two steps tell a file that was not noticed from one that was not
        // printed.
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("yeni.pdf")) >= 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("yeni.pdf"))),
                                  QStringLiteral("Yazdırıldı"), 15000);
        // The row number is fetched again instead of being kept from the wait above, because
        // sorting and filtering can move a row whenever something changes.
        const int row = w->find_row(QStringLiteral("yeni.pdf"));
        QCOMPARE(row_color(w->table(), row), GREEN);
        QCOMPARE(cell(w->table(), row, COL_PAGE_INFO).text(), QStringLiteral("1. Sayfa"));
        QVERIFY(parse_time_text(cell(w->table(), row, COL_PRINT_TIME).text()) > 0);
        QCOMPARE(action_button(w->table(), row, QStringLiteral("Tekrar Yazdır"))->isEnabled(), true);
        // The history is what keeps the file from being printed again at a later start;
        // known_file_shows_stored_print checks that side.
        QVERIFY(w->config()->is_processed(QStringLiteral("yeni.pdf")));
        const auto meta = w->config()->get_processed_metadata(QStringLiteral("yeni.pdf"));
        QVERIFY(meta && meta->contains("timestamp") && (*meta)["page_info"] == "1. Sayfa");
        QCOMPARE(w->counters().jobs_printed, 1);
        QCOMPARE(w->counters().labels_printed, 1);
        QCOMPARE(w->jobs_label()->text(), QStringLiteral("Yazdırılan İş: 1"));
        QCOMPARE(w->labels_label()->text(), QStringLiteral("Yazdırılan Etiket: 1"));
        // A fresh ConfigManager shows that the counter was stored and not only raised in memory.
        // The default of -1 makes a missing key fail the check.
        QCOMPARE(ConfigManager().get_int("istatistik_yazdirilan_is", -1), 1);
        // Once the path has left the in-processing set no admission of it is pending.
        QTRY_VERIFY_WITH_TIMEOUT(!intake()->is_in_processing(watch_ + "/yeni.pdf"), 5000);
        // Printing twice could only show up later, so the labels are counted after the last
        // admission step is done and the queue is empty. Counting earlier could miss a second
        // print still on its way.
        QVERIFY(settled() && queue_idle());
        QCOMPARE(printed_pdf_count(), 1);
        QCOMPARE(row_count(w->table()), 1);
    }

    // Files that stop the PDF reader (its memory limit or deadline), one in
    // the folder at start and one dropped while running: the window stays up,
    // the good file beside them is listed, each row shows the reason, and the
    // next start lists them refused without reading them again.
    void reader_stopping_files_cost_only_themselves() {
        const QString reason = QStringLiteral("Uygun olmayan PDF (Okuma hatası: PDF okunurken okuyucu durdu)");
        // The file is in place before the window opens, so the first reader is stopped during the
        // initial load. open_window() must still see that load finish.
        QVERIFY(write_reader_stopping_pdf(watch_ + "/agir_baslangic.pdf", 300, 1));
        drop_file(make_label(QStringLiteral("iyi.pdf"), QStringLiteral("70510001")), watch_ + "/iyi.pdf");
        configure();
        MainWindow* w = open_window();
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("agir_baslangic.pdf"))), reason);
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("iyi.pdf"))), QStringLiteral("Yeni"));
        // Built outside the watched folder and then copied in, so the watcher meets the finished
        // file and not one still being generated.
        const QString staged = env_.path(QStringLiteral("agir_sonra_%1.pdf").arg(round_));
        QVERIFY(write_reader_stopping_pdf(staged, 300, 2));
        QVERIFY(drop_file(staged, watch_ + "/agir_sonra.pdf"));
        // The wait is long because the reader has to run into its limit before the file gets its
        // result. The row is taken by find_row() only when that has happened.
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("agir_sonra.pdf")) >= 0, 30000);
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("agir_sonra.pdf"))), reason);
        QVERIFY(settled());
        const QString list = read_text(QDir(base_data_dir()).filePath(QStringLiteral("pdf_reader_refusals.txt")));
        // One line for each of the two files. These entries are what the second window goes by,
        // and init() is not run in between, so they are still there.
        QCOMPARE(list.count('\n'), 2);
        window_.reset();

        MainWindow* again = open_window();
        QCOMPARE(again->row_status(again->find_row(QStringLiteral("agir_baslangic.pdf"))), reason);
        QCOMPARE(again->row_status(again->find_row(QStringLiteral("agir_sonra.pdf"))), reason);
        QCOMPARE(again->row_status(again->find_row(QStringLiteral("iyi.pdf"))), QStringLiteral("Yeni"));
        // The log line tells how the refusal came about: the status text alone would be the same
        // if the second window had read the files again and lost its reader once more.
        const QString log = read_log();
        for (const QString& name : {QStringLiteral("agir_baslangic.pdf"), QStringLiteral("agir_sonra.pdf")})
            QVERIFY2(log.contains(QStringLiteral("PDF refused %1/%2: it stopped the PDF reader before").arg(watch_, name)),
                     qPrintable(log.right(800)));
    }

    void refused_file_is_pink_and_ignored() {
        configure();
        MainWindow* w = open_window();
        QVERIFY(drop_file(TestEnvironment::testDataPath(QStringLiteral("pdf/pages_31_gs.pdf")), watch_ + "/uzun.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("uzun.pdf")) >= 0, 5000);
        const int row = w->find_row(QStringLiteral("uzun.pdf"));
        QCOMPARE(w->row_status(row), QStringLiteral("Uygun olmayan PDF (30+ sayfa)"));
        QCOMPARE(row_color(w->table(), row), PINK);
        // Refused rows keep their print buttons but switch them off, so the button is expected to
        // be found. Only "Sil" stays usable, as the way to get rid of the file.
        QVERIFY(!action_button(w->table(), row, QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(!action_button(w->table(), row, QStringLiteral("Tümünü Yazdır"))->isEnabled());
        QVERIFY(action_button(w->table(), row, QStringLiteral("Sil"))->isEnabled());
        // The name is checked in the running service's list here and in the file just below, since
        // a restart can only know what the file holds.
        QVERIFY(intake()->ignored_files().contains(QStringLiteral("uzun.pdf")));
        QFile list(IgnoredFiles::file_path(base_data_dir()));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("uzun.pdf"));
        // Later events for the name are dropped: test_intake_service, on its clock.
    }

    // Each state as the row shows it: text, colours, bold and buttons. The
    // service's reports are given to the view directly.
    void row_shows_state_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");  // reason, marker or job text
        QTest::addColumn<QColor>("job_color");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("printable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("row_colour");
        QTest::addColumn<QColor>("status_colour");  // invalid: the status item has none of its own
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("print_text");
        // An invalid colour is used in two ways in this table: in job_color it leaves the default
        // of IntakeFile, and in status_colour it means that the status cell must have no brush.
        const QColor none;
        const auto S = [](FileState s) { return int(s); };
        QTest::newRow("new") << S(FileState::New) << "" << none << false << true << "Yeni" << WHITE << WHITE << false << "Yazdır";
        QTest::newRow("printed") << S(FileState::Printed) << "" << none << true << true << "Yazdırıldı" << GREEN << GREEN
                                 << false << "Tekrar Yazdır";
        QTest::newRow("refused by rules") << S(FileState::Refused) << "reason:30+ sayfa" << none << false << false
                                          << "Uygun olmayan PDF (30+ sayfa)" << PINK << PINK << false << "Yazdır";
        QTest::newRow("refused by marker") << S(FileState::Refused) << "marker:CHAR_LIMIT_EXCEEDED" << none << false
                                           << false << "Uygun olmayan PDF (500+ karakter)" << PINK << PINK << false
                                           << "Yazdır";
        QTest::newRow("unreadable") << S(FileState::Unreadable) << "" << none << false << false << "Okunamadı / Boş"
                                    << PINK << PINK << false << "Yazdır";
        QTest::newRow("wrong format") << S(FileState::WrongFormat) << "" << none << false << false
                                      << "Uygun formatta değil" << PINK << PINK << false << "Yazdır";
        QTest::newRow("queued") << S(FileState::Queued) << "" << none << false << true << "Sıraya Alındı..." << WHITE
                                << none << false << "Yazdır";
        // Only the status cell turns pink and bold; the rest of the row stays white. The same
        // split holds for a job that ends in an error, while a file missing from the folder
        // colours its whole row.
        QTest::newRow("file missing") << S(FileState::FileMissing) << "" << none << false << true << "Hata: Dosya Yok"
                                      << WHITE << PINK << true << "Yazdır";
        QTest::newRow("job progress") << S(FileState::JobReport) << "Yazdırılıyor (1/2)" << none << false << true
                                      << "Yazdırılıyor (1/2)" << WHITE << none << false << "Yazdır";
        // Compared with the row for "Yazdırma Başarısız" below: both get the pink of the job, but
        // only this text, which starts with "Hata:", is expected in bold.
        QTest::newRow("job failure") << S(FileState::JobReport) << "Hata: Veri Yok" << PINK << false << true
                                     << "Hata: Veri Yok" << WHITE << PINK << true << "Yazdır";
        QTest::newRow("job printed nothing") << S(FileState::JobReport) << "Yazdırma Başarısız" << PINK << false << true
                                             << "Yazdırma Başarısız" << WHITE << PINK << false << "Yazdır";
        QTest::newRow("missing") << S(FileState::Missing) << "" << none << false << false << "Klasörde Yok" << PINK
                                 << PINK << false << "Yazdır";
        // The printed flag picks the caption and the printable flag the enabled state,
        // independently of each other. Here the caption is "Tekrar Yazdır" although the button is
        // off, because the file is gone.
        QTest::newRow("printed, deleted") << S(FileState::PrintedDeleted) << "" << none << true << false
                                          << "Yazdırıldı (Silindi)" << PINK << PINK << false << "Tekrar Yazdır";
        QTest::newRow("renamed, passes") << S(FileState::RenamedNew) << "" << none << false << true << "Yeni" << WHITE
                                         << WHITE << false << "Yazdır";
        // Only the status cell becomes pink here, while an ordinary refusal above colours the
        // whole row: a rename changes the status and leaves the other cells with the colour they
        // had.
        QTest::newRow("renamed, refused") << S(FileState::RenamedRefused) << "reason:Dosya PDF uzantılı değil" << none
                                          << false << false << "Uygun olmayan PDF (Dosya PDF uzantılı değil)" << WHITE
                                          << PINK << true << "Yazdır";
        // Delivered, but the printer stopped the job: a failure, offered again.
        QTest::newRow("printer out of paper") << S(FileState::PrinterFailed) << "printer:media-empty" << none << true
                                              << true << "Yazıcı Hatası: Kağıt bitti" << PINK << PINK << true
                                              << "Tekrar Yazdır";
        QTest::newRow("printer cancelled") << S(FileState::PrinterFailed) << "printer:" << none << true << true
                                           << "Yazıcı Hatası: İş iptal edildi" << PINK << PINK << true
                                           << "Tekrar Yazdır";
    }
    void row_shows_state() {
        QFETCH(int, state);
        QFETCH(QString, detail);
        QFETCH(QColor, job_color);
        QFETCH(bool, printed);
        QFETCH(bool, printable);
        QFETCH(QString, text);
        QFETCH(QColor, row_colour);
        QFETCH(QColor, status_colour);
        QFETCH(bool, bold);
        QFETCH(QString, print_text);
        configure();
        MainWindow* w = open_window();
        // No such file exists on disk. The record is built by hand and sent through the service's
        // own signals, so the test covers just the path from a report to the row.
        IntakeFile file;
        file.name = QStringLiteral("durum.pdf");
        file.path = watch_ + "/durum.pdf";
        file.state = FileState::New;
        file.printable = true;
        // The row must exist before it can change, so the file is first added as New. The state
        // under test then arrives by file_changed, as it would for a file already listed.
        emit intake()->file_added(file);
        file.state = FileState(state);
        // The prefix in detail tells which field of the record is filled. "reason:" and "marker:"
        // are both seven characters long, hence mid(7); text without a known prefix becomes the
        // job status.
        if (detail.startsWith(QStringLiteral("reason:"))) file.reason = detail.mid(7);
        else if (detail.startsWith(QStringLiteral("marker:"))) file.marker = detail.mid(7);
        else if (detail.startsWith(QStringLiteral("printer:"))) {
            // "printer:media-empty" becomes a stopped job with the fault MediaEmpty, and a bare
            // "printer:" a cancelled job without a fault. The row must word the two differently.
            const bool paper = detail == QStringLiteral("printer:media-empty");
            file.printer_outcome.state = paper ? PrinterJobState::Stopped : PrinterJobState::Canceled;
            file.printer_outcome.fault = paper ? PrinterFault::MediaEmpty : PrinterFault::None;
        } else file.job_status = detail;
        if (job_color.isValid()) file.job_color = job_color;
        file.printed = printed;
        file.printable = printable;
        emit intake()->file_changed(file.name, file);

        QTableView* table = w->table();
        const int row = w->find_row(file.name);
        QCOMPARE(w->row_status(row), text);
        QCOMPARE(row_color(table, row), row_colour);
        const Cell status = cell(table, row, COL_STATUS);
        if (status_colour.isValid())
            QCOMPARE(status.background().color(), status_colour);
        else
            QCOMPARE(status.background().style(), Qt::NoBrush);
        QCOMPARE(status.font().bold(), bold);
        // Looking the button up by the expected caption is itself the check of the caption. A null
        // result is reported with that caption before the button is used.
        QPushButton* print = action_button(table, row, print_text);
        QVERIFY2(print, qPrintable(print_text));
        QCOMPARE(print->isEnabled(), printable);
        QCOMPARE(action_button(table, row, QStringLiteral("Tümünü Yazdır"))->isEnabled(), printable);
        QVERIFY(action_button(table, row, QStringLiteral("Sil"))->isEnabled());
    }

    // Selecting a row shows the label its next print would give; a refused
    // file shows why; "Otomatik Sığdır" fits the picture to the panel, off it
    // is one printer dot per pixel.
    void preview_follows_the_selection_data() {
        QTest::addColumn<bool>("fit");
        QTest::newRow("fit to panel") << true;
        QTest::newRow("one dot per pixel") << false;
    }
    void preview_follows_the_selection() {
        QFETCH(bool, fit);
        drop_file(make_label(QStringLiteral("onizleme.pdf"), QStringLiteral("70519055")), watch_ + "/onizleme.pdf");
        // Copied in before the window opens, so one printable and one refused file are listed when
        // the test starts to select rows.
        QVERIFY(QFile::copy(TestEnvironment::testDataPath(QStringLiteral("pdf/pages_31_gs.pdf")), watch_ + "/uzun.pdf"));
        configure([fit](ConfigManager& c) {
            c.set("onizleme_otomatik_sigdir", fit, false);
            c.set("yazici_dpi", "203", false);
        });
        MainWindow* w = open_window();
        PreviewPanel* panel = w->preview_panel();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(!w->preview_toggle()->accessibleName().isEmpty());
        QVERIFY(!panel->accessibleName().isEmpty());
        // Created before the row is selected, so the signal cannot be missed if the picture is
        // ready quickly.
        QSignalSpy shown(panel, &PreviewPanel::preview_shown);

        w->table()->selectRow(w->find_row(QStringLiteral("onizleme.pdf")));
        QVERIFY(shown.wait(20000));
        QCOMPARE(QFileInfo(shown.last().at(0).toString()).fileName(), QStringLiteral("onizleme.pdf"));
        QVERIFY(panel->message().isEmpty());
        QCOMPARE(panel->preview().pages.size(), 1);
        // The size is rounded down: 45 * 203 / 25.4 = 359.6 gives 359, and 25 * 203 / 25.4 = 199.8
        // gives 199. At 300 dpi, used further down, the same sum gives 531 x 295.
        QCOMPARE(panel->preview().pages.first().size(), QSize(359, 199));  // 45 x 25 mm at 203 dpi
        // The picture is read back by a barcode decoder, so it is proved to carry this file's
        // label and not just to have the right size.
        QCOMPARE(decode_code128(panel->preview().pages.first()), QStringList{QStringLiteral("70519055")});
        const QSize shown_size = panel->page_display_size(0);
        if (fit) {
            QVERIFY(shown_size.width() <= panel->width());
            QVERIFY(shown_size != QSize(359, 199));
            // A taller strip: the pictures are scaled again to fill it, off the GUI thread.
            auto* splitter = qobject_cast<QSplitter*>(panel->parentWidget());
            QVERIFY(splitter);
            QSignalSpy placed(panel, &PreviewPanel::pictures_placed);
            // The two parts of the splitter keep their common height: the panel gets twice the
            // picture's height plus 150 px, and the table above gets what is left.
            const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
            splitter->setSizes({total - shown_size.height() * 2 - 150, shown_size.height() * 2 + 150});
            // Polled instead of compared at once, because the larger pictures are made on another
            // thread and placed later.
            QTRY_VERIFY_WITH_TIMEOUT(panel->page_display_size(0).height() > shown_size.height(), 5000);
            QVERIFY(!placed.isEmpty());
            QVERIFY(panel->page_display_size(0).height() <= panel->height());
        } else {
            QCOMPARE(shown_size, QSize(359, 199));
        }

        w->table()->selectRow(w->find_row(QStringLiteral("uzun.pdf")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->message(), QStringLiteral("Uygun olmayan PDF (30+ sayfa)"), 5000);
        QVERIFY(panel->preview().pages.isEmpty());
        // A new resolution saved in the settings drops the drawn pictures: the next look draws anew.
        w->config()->set("yazici_dpi", "300");
        w->table()->selectRow(w->find_row(QStringLiteral("onizleme.pdf")));
        // Still the drawn picture, shown at once from the cache.
        QVERIFY(!panel->busy());
        QCOMPARE(panel->preview().pages.value(0).size(), QSize(359, 199));
        panel->drop_cache();
        // Selecting the row that is already selected changes nothing and would ask for no new
        // picture. Going to the other row and back forces the panel to look again after its cache
        // was emptied.
        w->table()->selectRow(w->find_row(QStringLiteral("uzun.pdf")));
        w->table()->selectRow(w->find_row(QStringLiteral("onizleme.pdf")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->preview().pages.value(0).size(), QSize(531, 295), 20000);
    }

    // The panel can be hidden; the choice outlives the window.
    void preview_panel_visibility_is_kept() {
        configure();
        MainWindow* w = open_window();
        QVERIFY(w->preview_panel()->isVisible());
        QVERIFY(w->preview_toggle()->isChecked());
        w->preview_toggle()->click();
        QVERIFY(w->preview_panel()->isHidden());
        // The default given is the opposite of the expected value, here and at the end of the
        // test. If the choice had not been stored, the default would come back and the check would
        // fail.
        QCOMPARE(ConfigManager().get_bool("onizleme_paneli_gorunur", true), false);
        // The first window must be gone before the second is opened; what the second knows about
        // the panel can then only come from the stored settings.
        window_.reset();

        MainWindow* again = open_window();
        QVERIFY(again->preview_panel()->isHidden());
        QVERIFY(!again->preview_toggle()->isChecked());
        again->set_preview_visible(true);
        QVERIFY(again->preview_panel()->isVisible());
        QCOMPARE(ConfigManager().get_bool("onizleme_paneli_gorunur", false), true);
    }

    void formatless_file_cannot_be_printed() {
        // The first page carries text but no barcode line.
        make_pdf(QStringLiteral("bicimsiz.pdf"), {QStringList{QStringLiteral("AYŞE"), QStringLiteral("25.03.2026 13:45")}});
        drop_file(staging_ + "/bicimsiz.pdf", watch_ + "/bicimsiz.pdf");
        configure();
        MainWindow* w = open_window();
        const int row = w->find_row(QStringLiteral("bicimsiz.pdf"));
        QVERIFY(row >= 0);
        QCOMPARE(w->row_status(row), QStringLiteral("Uygun formatta değil"));
        QCOMPARE(row_color(w->table(), row), PINK);
        QVERIFY(!action_button(w->table(), row, QStringLiteral("Yazdır"))->isEnabled());
        BoxAnswerer boxes;
        // The row's button is off, so the request is made directly. The window must refuse it by
        // itself, with a box, instead of relying on the button's state.
        w->process_and_print(watch_ + "/bicimsiz.pdf");
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Bu dosya uygun formatta değil, yazdırılamaz.")});
        QCOMPARE(intake()->print_queue()->queue_length(), 0);
        QVERIFY(!intake()->print_queue()->is_running());
    }

    void known_file_shows_stored_print() {
        drop_file(make_label(QStringLiteral("eski.pdf"), QStringLiteral("70510005")), watch_ + "/eski.pdf");
        // The history entry is written before the window opens, as if an earlier session had
        // printed the file. The row must take its time and pages from there, although no print is
        // made in this test.
        configure([](ConfigManager& c) {
            Json meta = Json::object();
            meta["print_time"] = "01.02.2025 10:11:12";
            meta["page_info"] = "1-2";
            meta["timestamp"] = "2025-02-01T10:11:12";
            c.add_processed_file(QStringLiteral("eski.pdf"), meta);
            c.set("otomatik_yazdir", true, false);
        });
        MainWindow* w = open_window();
        const int row = w->find_row(QStringLiteral("eski.pdf"));
        QVERIFY(row >= 0);
        QCOMPARE(w->row_status(row), QStringLiteral("Yazdırıldı"));
        QCOMPARE(cell(w->table(), row, COL_PAGE_INFO).text(), QStringLiteral("1-2"));
        QCOMPARE(cell(w->table(), row, COL_PRINT_TIME).text(), QStringLiteral("01.02.2025 10:11:12"));
        QCOMPARE(row_color(w->table(), row), GREEN);
        QVERIFY(action_button(w->table(), row, QStringLiteral("Tekrar Yazdır")));

        // Not printed automatically when another event for it comes in.
        intake()->handle_new_file(watch_ + "/eski.pdf");
        // Waiting for the path to be in the processing set makes sure the event has really been
        // taken up. Checking the queue straight away would succeed even if nothing had been looked
        // at yet.
        QTRY_VERIFY_WITH_TIMEOUT(intake()->is_in_processing(watch_ + "/eski.pdf"), 5000);
        QVERIFY(settled());
        QVERIFY(!intake()->print_queue()->is_running());
        QCOMPARE(intake()->print_queue()->queue_length(), 0);
        QCOMPARE(printed_pdf_count(), 0);
    }

    void empty_folder_at_start_clears_history() {
        // The history names a file, but the watched folder is empty. At such a start the whole
        // history is dropped, so the name counts as new if it turns up again.
        configure([](ConfigManager& c) { c.add_processed_file(QStringLiteral("gitti.pdf")); });
        MainWindow* w = open_window();
        QVERIFY(!w->config()->is_processed(QStringLiteral("gitti.pdf")));
    }

    void delete_and_rename_events() {
        drop_file(make_label(QStringLiteral("a.pdf"), QStringLiteral("70510011")), watch_ + "/a.pdf");
        drop_file(make_label(QStringLiteral("b.pdf"), QStringLiteral("70510012")), watch_ + "/b.pdf");
        configure([](ConfigManager& c) {
            Json meta = Json::object();
            meta["print_time"] = "03.03.2025 08:00:00";
            meta["page_info"] = "Tamamı";
            c.add_processed_file(QStringLiteral("b.pdf"), meta);
        });
        MainWindow* w = open_window();
        QTableView* table = w->table();

        // A real rename on disk, so the folder watcher has to report it. The old row must take the
        // new name: b.pdf is then no longer found and b2.pdf has its print time.
        QVERIFY(QFile::rename(watch_ + "/b.pdf", watch_ + "/b2.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("b2.pdf")) >= 0, 5000);
        int row = w->find_row(QStringLiteral("b2.pdf"));
        QCOMPARE(w->find_row(QStringLiteral("b.pdf")), -1);
        // The status goes back to "Yeni" and the button to "Yazdır", while print time and green
        // colour stay. A renamed file may be printed without being asked about, yet its earlier
        // print remains visible.
        QCOMPARE(w->row_status(row), QStringLiteral("Yeni"));
        QCOMPARE(cell(table, row, COL_PRINT_TIME).text(), QStringLiteral("03.03.2025 08:00:00"));
        QCOMPARE(row_color(table, row), GREEN);  // the other cells keep their colour
        QVERIFY(action_button(table, row, QStringLiteral("Yazdır"))->isEnabled());

        QVERIFY(QFile::remove(watch_ + "/a.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("a.pdf"))),
                                  QStringLiteral("Klasörde Yok"), 5000);
        // Fetched again because the rows may have moved. The same holds for the later lookups in
        // this test, which go by name each time.
        row = w->find_row(QStringLiteral("a.pdf"));
        QCOMPARE(row_color(table, row), PINK);
        QVERIFY(!action_button(table, row, QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(!action_button(table, row, QStringLiteral("Tümünü Yazdır"))->isEnabled());
        QVERIFY(action_button(table, row, QStringLiteral("Sil"))->isEnabled());

        // Double click on the name of a file that is gone.
        {
            BoxAnswerer boxes;
            w->on_table_double_click(row, COL_NAME);
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Bu dosya artık klasörde mevcut değil.")});
            QCOMPARE(w->row_status(row), QStringLiteral("Klasörde Yok"));
        }

        // A file that reappears under the same name is not admitted again.
        drop_file(make_label(QStringLiteral("a.pdf"), QStringLiteral("70510011")), watch_ + "/a.pdf");
        // The path entering the processing set shows that the new event was handled. Without this
        // wait the unchanged row below could simply mean that the watcher had not spoken yet.
        QTRY_VERIFY_WITH_TIMEOUT(intake()->is_in_processing(watch_ + "/a.pdf"), 5000);  // its admission ran
        QVERIFY(settled());
        // Still two rows, a.pdf and b2.pdf: the file that came back has not been given a second
        // row beside the one marked missing.
        QCOMPARE(row_count(table), 2);
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("a.pdf"))), QStringLiteral("Klasörde Yok"));

        // A printed row whose file leaves reads "Yazdırıldı (Silindi)".
        intake()->mark_printed(QStringLiteral("b2.pdf"), QStringLiteral("1. Sayfa"), QString(), true);
        // The row was marked as printed just before, and this decides the text: a file that leaves
        // reads "Yazdırıldı (Silindi)" when printed and "Klasörde Yok" otherwise, as a.pdf did.
        QVERIFY(QFile::remove(watch_ + "/b2.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("b2.pdf"))),
                                  QStringLiteral("Yazdırıldı (Silindi)"), 5000);
        QVERIFY(action_button(table, w->find_row(QStringLiteral("b2.pdf")), QStringLiteral("Tekrar Yazdır")));
    }

    void sil_button_deletes_file_and_row() {
        drop_file(make_label(QStringLiteral("sil.pdf"), QStringLiteral("70510021")), watch_ + "/sil.pdf");
        drop_file(make_label(QStringLiteral("kalsin.pdf"), QStringLiteral("70510022")), watch_ + "/kalsin.pdf");
        configure();
        MainWindow* w = open_window();
        {
            // Each answerer lives in its own block and is gone before the next one is made, so two
            // of them cannot answer the same box differently.
            BoxAnswerer no(QStringLiteral("Hayır"));
            // click() returns after the question has been answered and acted on, so the file and
            // the row can be checked right away.
            action_button(w->table(), w->find_row(QStringLiteral("sil.pdf")), QStringLiteral("Sil"))->click();
            QCOMPARE(no.texts, QStringList{QStringLiteral("'sil.pdf' dosyasını silmek istediğinize emin misiniz?")});
        }
        QVERIFY(QFile::exists(watch_ + "/sil.pdf"));
        {
            BoxAnswerer yes(QStringLiteral("Evet"));
            action_button(w->table(), w->find_row(QStringLiteral("sil.pdf")), QStringLiteral("Sil"))->click();
        }
        QVERIFY(!QFile::exists(watch_ + "/sil.pdf"));
        QCOMPARE(w->find_row(QStringLiteral("sil.pdf")), -1);
        QCOMPARE(w->deleted_label()->text(), QStringLiteral("Silinen Dosya: 1"));

        // A file that is already gone still removes the row and counts.
        QVERIFY(QFile::remove(watch_ + "/kalsin.pdf"));
        {
            BoxAnswerer yes(QStringLiteral("Evet"));
            // Called with the path, because the watcher may or may not have reported the loss by
            // now and the row's state is not certain. In both cases the row must go and the
            // counter rise from 1 to 2.
            w->delete_file_action(watch_ + "/kalsin.pdf");
        }
        QCOMPARE(row_count(w->table()), 0);
        QCOMPARE(w->counters().files_deleted, 2);
        QCOMPARE(ConfigManager().get_int("istatistik_silinen_dosya", -1), 2);
        // Widgets released with deleteLater() are destroyed only when the event loop gets to it.
        // Sending those events here makes the destruction happen inside the test, where a crash
        // would be seen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the cells' deferred deletion runs without harm
    }

    // Only the rows near the view carry real buttons; a row comes into view
    // with the buttons of its present state, and they act on its own file.
    void action_buttons_follow_the_view() {
        const QString label = make_label(QStringLiteral("kopya.pdf"), QStringLiteral("70510031"));
        const int files = 90;
        // The number is padded to two digits, dosya_00 to dosya_89. Ninety rows are far more than
        // a window 750 px high can show, so part of them must be without buttons.
        for (int i = 0; i < files; ++i)
            QVERIFY(QFile::copy(label, QStringLiteral("%1/dosya_%2.pdf").arg(watch_).arg(i, 2, 10, QChar('0'))));
        configure();
        MainWindow* w = open_window();
        w->resize(1250, 750);
        w->show();
        // Which rows are near the view depends on a real layout, so the window has to be on screen
        // before widgets are counted.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTableView* table = w->table();
        QCOMPARE(row_count(table), files);

        // Counts the rows that have an action widget at this moment. It is called again on each
        // poll, because the widgets are made and removed as the view moves.
        auto widget_rows = [table] {
            int count = 0;
            for (int row = 0; row < row_count(table); ++row)
                if (action_cell(table, row)) ++count;
            return count;
        };
        QTRY_VERIFY(widget_rows() > 0 && widget_rows() < files);
        QVERIFY(action_button(table, 0, QStringLiteral("Yazdır")));

        // A far row changes state while it has no buttons.
        const QString far = cell(table, files - 1, COL_NAME).text();
        // The row must have no buttons at this point, or the change of state below would only
        // update existing ones and the test would miss its aim.
        QVERIFY(!action_cell(table, files - 1));
        intake()->mark_printed(far, QStringLiteral("1/1"), QString(), true);

        table->scrollToBottom();
        // The far row gets its buttons only now and must build them from the present state, hence
        // "Tekrar Yazdır" and not the "Yazdır" it would have had before. The row is looked up by
        // name, not by its former number.
        QTRY_VERIFY(action_button(table, w->find_row(far), QStringLiteral("Tekrar Yazdır")));
        QVERIFY(action_button(table, w->find_row(far), QStringLiteral("Tekrar Yazdır"))->isEnabled());
        // Rows that leave the view give their widgets back; otherwise scrolling through a long
        // list would in the end leave one in every row.
        QTRY_VERIFY(!action_cell(table, 0));
        QVERIFY(widget_rows() < files);

        BoxAnswerer no(QStringLiteral("Hayır"));
        // The question names the file of the pressed button. A widget reused for the wrong row
        // would be found out here, as it would ask about another file.
        action_button(table, w->find_row(far), QStringLiteral("Sil"))->click();
        QCOMPARE(no.texts, QStringList{QStringLiteral("'%1' dosyasını silmek istediğinize emin misiniz?").arg(far)});
    }

    void print_all_on_three_pages() {
        drop_file(make_label(QStringLiteral("uc.pdf"), QStringLiteral("x"), 3), watch_ + "/uc.pdf");
        configure();
        MainWindow* w = open_window();
        const int row = w->find_row(QStringLiteral("uc.pdf"));
        BoxAnswerer boxes;
        action_button(w->table(), row, QStringLiteral("Tümünü Yazdır"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("uc.pdf"))), QStringLiteral("Yazdırıldı"),
                                  15000);
        QCOMPARE(cell(w->table(), w->find_row(QStringLiteral("uc.pdf")), COL_PAGE_INFO).text(),
                 QStringLiteral("Tamamı"));
        // The three pages count as three labels but one job, and the printed folder holds three
        // PDFs.
        QCOMPARE(w->counters().labels_printed, 3);
        QCOMPARE(w->counters().jobs_printed, 1);
        QTRY_COMPARE(printed_pdf_count(), 3);
        QVERIFY(boxes.texts.isEmpty());
    }

    void partial_failure_shows_box_only_when_not_silent() {
        // Page 2 carries only the first two lines: no barcode line.
        const QList<QStringList> pages{labelLines(QStringLiteral("AYŞE"), QStringLiteral("70510031")),
                                       QStringList{QStringLiteral("AYŞE"), QStringLiteral("25.03.2026 13:45")},
                                       labelLines(QStringLiteral("AYŞE"), QStringLiteral("70510033"))};
        make_pdf(QStringLiteral("kismi.pdf"), pages);
        drop_file(staging_ + "/kismi.pdf", watch_ + "/kismi.pdf");
        // With this mode the ordinary "Yazdır" button sends all pages, so the broken second page
        // is part of the job.
        configure([](ConfigManager& c) { c.set("yazdirma_sayfalari_modu", "all", false); });
        MainWindow* w = open_window();
        {
            BoxAnswerer boxes;
            action_button(w->table(), w->find_row(QStringLiteral("kismi.pdf")), QStringLiteral("Yazdır"))->click();
            // The box appears when the job has ended, not when the button is clicked, so it has to
            // be waited for. Pages are named by number, hence "P2" for the second.
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{QStringLiteral("Kısmi Hata")}, 15000);
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Bazı sayfalar yazdırılamadı:\nP2")});
        }
        const int row = w->find_row(QStringLiteral("kismi.pdf"));
        // Two of three labels came out, so the file counts as printed in spite of the box, and
        // only the two good pages are counted.
        QCOMPARE(w->row_status(row), QStringLiteral("Yazdırıldı"));
        QCOMPARE(w->counters().labels_printed, 2);

        // The same result of an automatic print shows nothing.
        BoxAnswerer boxes;
        QSignalSpy done(intake(), &IntakeService::job_done);  // heard after the window's own handler
        w->process_and_print(watch_ + "/kismi.pdf", true);
        QVERIFY(done.wait(15000));
        // Two labels from the first job and two from this one: the second run counts its labels
        // like the first and differs only in showing no box.
        QCOMPARE(w->counters().labels_printed, 4);
        QVERIFY(boxes.titles.isEmpty());
    }

    // A running print system that no longer lists the configured printer: the
    // labels go to the virtual printer, and the row (warning colour), the
    // counters (a failed print, not a printed one) and the log say so.
    void missing_printer_shows_the_virtual_stand_in() {
        CupsSandbox cups;
        if (!cups.start()) QSKIP(qPrintable("no cupsd: " + cups.reason()));
        // A printer of another name is set up so that the print system answers with a list. The
        // configured name is then known to be absent from it, which is a different case from a
        // list that cannot be read.
        QVERIFY(!cups.addCaptureQueue(QStringLiteral("Etiket_Var")).isEmpty());
        drop_file(make_label(QStringLiteral("yedek.pdf"), QStringLiteral("70510051")), watch_ + "/yedek.pdf");
        configure([](ConfigManager& c) { c.set("yazici_adi", "Etiket_Yok", false); });
        MainWindow* w = open_window();
        BoxAnswerer boxes;
        w->process_and_print(watch_ + "/yedek.pdf");
        const QString expected = QString::fromUtf8("Sanal yazıcıya yazdırıldı (Etiket_Yok bulunamadı)");
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("yedek.pdf"))), expected, 15000);
        const int row = w->find_row(QStringLiteral("yedek.pdf"));
        QCOMPARE(row_color(w->table(), row), file_table::COLOR_WARNING);
        QCOMPARE(w->counters().failed_prints, 1);
        QCOMPARE(w->counters().jobs_printed, 0);
        QCOMPARE(w->counters().labels_printed, 0);
        QCOMPARE(w->failed_label()->text(), QString::fromUtf8("Hatalı Baskı: 1"));
        // A label was made on the virtual printer although the job is counted as failed. The check
        // on the next line shows that the printer which does exist was not used in its place.
        QCOMPARE(printed_pdf_count(), 1);
        QVERIFY(cups.capturedJobs(QStringLiteral("Etiket_Var")).isEmpty());
        QVERIFY(read_log().contains(QStringLiteral("[Printer] yedek.pdf: ") + expected));
        // Not in the history: the file is offered again, as "Tekrar Yazdır".
        QVERIFY(!w->config()->is_processed(QStringLiteral("yedek.pdf")));
        QVERIFY(action_button(w->table(), row, QString::fromUtf8("Tekrar Yazdır"))->isEnabled());
        QVERIFY(boxes.texts.isEmpty());
        // The window is closed while the test's print system still runs, since cups ends with this
        // function but window_ would last until cleanup(). After that the dead address is set
        // again for the tests that follow.
        window_.reset();
        qputenv("CUPS_SERVER", env_.path(QStringLiteral("no-cupsd.sock")).toUtf8());
    }

    void failed_job_counts_and_keeps_buttons() {
        drop_file(make_label(QStringLiteral("hata.pdf"), QStringLiteral("70510041")), watch_ + "/hata.pdf");
        // Here the list of printers cannot be had at all, so the job must fail outright instead of
        // turning to the virtual printer as in the test before.
        configure([](ConfigManager& c) { c.set("yazici_adi", "Olmayan Yazıcı", false); c.set("yazici_teknolojisi", "zpl", false); });
        MainWindow* w = open_window();
        BoxAnswerer boxes;
        w->process_and_print(watch_ + "/hata.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(w->counters().failed_prints, 1, 15000);
        // The spooler cannot be reached: the row says so, with its words in the tool tip.
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("hata.pdf"))),
                                  QStringLiteral("Yazdırma Başarısız (Yazıcı listesi alınamadı)"), 15000);
        const int row = w->find_row(QStringLiteral("hata.pdf"));
        QVERIFY(!cell(w->table(), row, COL_STATUS).toolTip().isEmpty());
        QCOMPARE(cell(w->table(), row, COL_STATUS).background().color(), PINK);
        QCOMPARE(w->failed_label()->text(), QStringLiteral("Hatalı Baskı: 1"));
        QCOMPARE(ConfigManager().get_int("istatistik_hatali_baski", -1), 1);
        // The failed file stays out of the history and its button keeps the caption "Yazdır", so
        // it can be printed again without a question.
        QVERIFY(action_button(w->table(), row, QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(!w->config()->is_processed(QStringLiteral("hata.pdf")));
    }

    void missing_file_on_print_request() {
        drop_file(make_label(QStringLiteral("kayip.pdf"), QStringLiteral("70510051")), watch_ + "/kayip.pdf");
        configure();
        MainWindow* w = open_window();
        intake()->watcher()->stop();  // the row keeps "Yeni" while the file is gone
        QFile::remove(watch_ + "/kayip.pdf");
        BoxAnswerer boxes;
        // The row still says "Yeni", so only the check made at the time of the request can notice
        // that the file is gone. It is reported in a box and in the row.
        w->process_and_print(watch_ + "/kayip.pdf");
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Dosya Hatası")});
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Dosya bulunamadı: kayip.pdf")});
        const int row = w->find_row(QStringLiteral("kayip.pdf"));
        QCOMPARE(w->row_status(row), QStringLiteral("Hata: Dosya Yok"));
        QVERIFY(cell(w->table(), row, COL_STATUS).font().bold());
        QCOMPARE(row_color(w->table(), row, COL_STATUS), PINK);
    }

    void filter_and_search() {
        drop_file(make_label(QStringLiteral("XABCY.pdf"), QStringLiteral("70510061")), watch_ + "/XABCY.pdf");
        drop_file(make_label(QStringLiteral("basili.pdf"), QStringLiteral("70510062")), watch_ + "/basili.pdf");
        drop_file(TestEnvironment::testDataPath(QStringLiteral("pdf/pages_31_gs.pdf")), watch_ + "/kotu.pdf");
        configure([](ConfigManager& c) { c.add_processed_file(QStringLiteral("basili.pdf")); });
        MainWindow* w = open_window();
        // Hidden: still listed, but not among the rows the table shows.
        auto hidden = [&](const char* name) {
            const QString file = QString::fromUtf8(name);
            return w->file_model()->row_of(file) >= 0 && w->find_row(file) < 0;
        };
        QVERIFY(!hidden("XABCY.pdf") && !hidden("basili.pdf") && !hidden("kotu.pdf"));
        w->printed_filter()->setChecked(false);
        // kotu.pdf, a refused file, stays visible: for the filters it counts as pending, like the
        // new file. Only basili.pdf, which is in the history, is taken away.
        QVERIFY(!hidden("XABCY.pdf") && hidden("basili.pdf") && !hidden("kotu.pdf"));
        w->printed_filter()->setChecked(true);
        w->pending_filter()->setChecked(false);
        QVERIFY(hidden("XABCY.pdf") && !hidden("basili.pdf") && hidden("kotu.pdf"));
        w->pending_filter()->setChecked(true);
        w->search_box()->setText(QStringLiteral("abc"));
        // "abc" is found inside XABCY.pdf whatever the case of the letters. Both filter boxes are
        // on again here, so the search alone hides the other two.
        QVERIFY(!hidden("XABCY.pdf") && hidden("basili.pdf") && hidden("kotu.pdf"));
        w->search_box()->clear();
        QVERIFY(!hidden("basili.pdf"));
    }

    void date_sorting_in_table() {
        drop_file(make_label(QStringLiteral("yeni_yil.pdf"), QStringLiteral("70510071")), watch_ + "/yeni_yil.pdf");
        drop_file(make_label(QStringLiteral("eski_yil.pdf"), QStringLiteral("70510072")), watch_ + "/eski_yil.pdf");
        // setFileTime() works only on an open file, and it is called before the window opens
        // because the file times are read when the files are listed. A failed check inside leaves
        // just the lambda, not the test.
        auto stamp = [](const QString& path, const QString& text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                                     QFileDevice::FileModificationTime));
        };
        // The two stamps are one night apart across the new year. Compared as text, 02.01.2025
        // would come first in ascending order.
        stamp(watch_ + "/yeni_yil.pdf", QStringLiteral("02.01.2025 09:00:00"));
        stamp(watch_ + "/eski_yil.pdf", QStringLiteral("31.12.2024 23:59:59"));
        configure();
        MainWindow* w = open_window();
        QTableView* table = w->table();
        QCOMPARE(cell(table, 0, COL_NAME).text(), QStringLiteral("yeni_yil.pdf"));  // newest first
        QCOMPARE(cell(table, 0, COL_FILE_TIME).text(), QStringLiteral("02.01.2025 09:00:00"));
        table->sortByColumn(COL_FILE_TIME, Qt::AscendingOrder);
        QCOMPARE(cell(table, 0, COL_NAME).text(), QStringLiteral("eski_yil.pdf"));
        QCOMPARE(cell(table, 1, COL_NAME).text(), QStringLiteral("yeni_yil.pdf"));
        // The action cells travel with their rows.
        QVERIFY(action_button(table, 0, QStringLiteral("Yazdır")));
    }

    // The state filters follow a row's state as it changes: a file printed
    // while "Yazdırılanlar" is off leaves the view at once and comes back with
    // the filter, its row never read for its words.
    void filters_follow_state_changes() {
        drop_file(make_label(QStringLiteral("sonra.pdf"), QStringLiteral("70510073")), watch_ + "/sonra.pdf");
        configure();
        MainWindow* w = open_window();
        w->printed_filter()->setChecked(false);
        QVERIFY(w->find_row(QStringLiteral("sonra.pdf")) >= 0);
        // The filter for printed files is already off, so this change alone must take the row out
        // of the view; nobody touches the filter afterwards. The file itself stays in the model,
        // as the two checks below show.
        intake()->mark_printed(QStringLiteral("sonra.pdf"), QStringLiteral("1. Sayfa"), QString(), true);
        QCOMPARE(w->find_row(QStringLiteral("sonra.pdf")), -1);
        QVERIFY(w->file_model()->row_of(QStringLiteral("sonra.pdf")) >= 0);
        w->printed_filter()->setChecked(true);
        const int row = w->find_row(QStringLiteral("sonra.pdf"));
        QVERIFY(row >= 0);
        QCOMPARE(w->row_status(row), QStringLiteral("Yazdırıldı"));
        QCOMPARE(cell(w->table(), row, COL_PAGE_INFO).text(), QStringLiteral("1. Sayfa"));
    }

    // Print times sort by the moment, also across the change of a year.
    void print_time_sorting_in_table() {
        drop_file(make_label(QStringLiteral("aralik.pdf"), QStringLiteral("70510074")), watch_ + "/aralik.pdf");
        drop_file(make_label(QStringLiteral("ocak.pdf"), QStringLiteral("70510075")), watch_ + "/ocak.pdf");
        configure([](ConfigManager& c) {
            // The times come from the history, because two real prints could not be given dates in
            // different years. As text "01.01.2025" would sort before "31.12.2024".
            c.add_processed_file(QStringLiteral("aralik.pdf"), Json{{"print_time", "31.12.2024 23:59:59"}, {"page_info", "Tamamı"}});
            c.add_processed_file(QStringLiteral("ocak.pdf"), Json{{"print_time", "01.01.2025 00:00:01"}, {"page_info", "Tamamı"}});
        });
        MainWindow* w = open_window();
        QTableView* table = w->table();
        table->sortByColumn(COL_PRINT_TIME, Qt::AscendingOrder);
        QCOMPARE(cell(table, 0, COL_NAME).text(), QStringLiteral("aralik.pdf"));
        QCOMPARE(cell(table, 0, COL_PRINT_TIME).text(), QStringLiteral("31.12.2024 23:59:59"));
        QCOMPARE(cell(table, 1, COL_NAME).text(), QStringLiteral("ocak.pdf"));
        table->sortByColumn(COL_PRINT_TIME, Qt::DescendingOrder);
        QCOMPARE(cell(table, 0, COL_NAME).text(), QStringLiteral("ocak.pdf"));
    }

    // The row buttons are real buttons: assistive technology reads their
    // names and presses them.
    void row_buttons_pressed_through_accessibility() {
        drop_file(make_label(QStringLiteral("erisim.pdf"), QStringLiteral("70510076")), watch_ + "/erisim.pdf");
        configure();
        MainWindow* w = open_window();
        w->show();
        // The row's buttons are made only for rows near the shown view, so the window must be on
        // screen before they are looked up.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const int row = w->find_row(QStringLiteral("erisim.pdf"));
        QVERIFY(row >= 0);
        QAccessibleInterface* remove = nullptr;
        for (const QString& name : {QStringLiteral("Yazdır"), QStringLiteral("Tümünü Yazdır"), QStringLiteral("Sil")}) {
            QPushButton* button = action_button(w->table(), row, name);
            QVERIFY2(button, qPrintable(name));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(accessible->text(QAccessible::Name), name);
            QVERIFY(accessible->actionInterface());
            // A name alone would let a screen reader read the button but not use it. The press
            // action is what the test calls further down in place of a click.
            QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // Part of the window's tree: its parents lead up to the window.
            QAccessibleInterface* up = accessible;
            while (up && up->object() != w) up = up->parent();
            // The walk ends either at the window or, if the chain breaks, at null. A null here
            // means that the button cannot be reached from the window's accessibility tree.
            QVERIFY2(up, qPrintable(name));
            if (name == QStringLiteral("Sil")) remove = accessible;
        }
        BoxAnswerer no(QStringLiteral("Hayır"));
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Waited for instead of checked at once, so the test does not depend on whether the press
        // is carried out immediately or through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(no.texts,
                                  QStringList{QStringLiteral("'erisim.pdf' dosyasını silmek istediğinize emin misiniz?")},
                                  5000);
        QVERIFY(QFile::exists(watch_ + "/erisim.pdf"));
    }

    // Assistive technology looks for a control by walking down from the
    // window; Qt's table lists only its cells, so the row buttons must be on
    // that path some other way. Pressing one found there acts on its row.
    void row_buttons_found_from_the_window_down() {
        drop_file(make_label(QStringLiteral("asagi.pdf"), QStringLiteral("70510077")), watch_ + "/asagi.pdf");
        configure();
        MainWindow* w = open_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->find_row(QStringLiteral("asagi.pdf")) >= 0);
        // Walks the tree level by level from the window and keeps the first button found for each
        // name. The limit of 5000 nodes ends the walk if the tree leads back into itself, and null
        // children are skipped.
        const auto buttons_below = [w] {
            QMap<QString, QAccessibleInterface*> found;
            QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(w)};
            for (int visited = 0; !pending.isEmpty() && visited < 5000; ++visited) {
                QAccessibleInterface* node = pending.takeFirst();
                if (!node) continue;
                if (node->role() == QAccessible::Button && !found.contains(node->text(QAccessible::Name)))
                    found.insert(node->text(QAccessible::Name), node);
                for (int i = 0; i < node->childCount(); ++i) pending.append(node->child(i));
            }
            return found;
        };
        for (const QString& name : {QStringLiteral("Yazdır"), QStringLiteral("Tümünü Yazdır"), QStringLiteral("Sil")})
            QTRY_VERIFY2_WITH_TIMEOUT(buttons_below().contains(name), qPrintable(name), 5000);
        // Taken from a new walk and not kept from the polling above, since the row's widgets may
        // have been replaced in the meantime.
        QAccessibleInterface* remove = buttons_below().value(QStringLiteral("Sil"));
        QVERIFY(remove->actionInterface());
        // The host lists the button where its own parent says it is.
        QAccessibleInterface* host = QAccessible::queryAccessibleInterface(w->table()->parentWidget());
        QVERIFY(host->indexOfChild(remove) >= 0);
        // indexOfChild() and child() must agree with each other. If the index led to another
        // object, a reader going down and one going up would see different trees.
        QCOMPARE(host->child(host->indexOfChild(remove))->object(), remove->object());
        BoxAnswerer no(QStringLiteral("Hayır"));
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(no.texts,
                                  QStringList{QStringLiteral("'asagi.pdf' dosyasını silmek istediğinize emin misiniz?")},
                                  5000);
        QVERIFY(QFile::exists(watch_ + "/asagi.pdf"));
    }

    void column_minimums_after_resize() {
        configure();
        MainWindow* w = open_window();
        QTableView* table = w->table();
        // The sizes go wide, narrow, middle and narrow again, so widths are checked after growing
        // as well as after shrinking. At 700 px the columns cannot all fit, and the minimums must
        // still hold.
        for (const QSize& size : {QSize(1600, 800), QSize(700, 600), QSize(1250, 750), QSize(900, 700)}) {
            w->resize(size);
            QCoreApplication::processEvents();
            // Only the seven data columns have an entry to compare in this loop; the action column
            // has its own lower limit of 280, checked after it.
            for (int i = 0; i < 7; ++i)
                QVERIFY2(table->columnWidth(i) >= scaling_minimums()[i],
                         qPrintable(QStringLiteral("%1x%2 column %3: %4")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(i)
                                        .arg(table->columnWidth(i))));
            QVERIFY(table->columnWidth(7) >= 280);
        }
        // Wide enough: the columns fill the viewport exactly.
        w->resize(1600, 800);
        QCoreApplication::processEvents();
        int total = 0;
        for (int i = 0; i < 8; ++i) total += table->columnWidth(i);
        // Equality and not just "fits": a gap on the right or a few pixels too many would both
        // fail.
        QCOMPARE(total, table->viewport()->width());
    }

    void header_state_restores() {
        configure();
        QString saved;
        {
            MainWindow* w = open_window();
            // 170 differs from the default of 100 for this column, so the restored width cannot be
            // mistaken for an untouched one.
            w->table()->setColumnWidth(COL_BARCODE, 170);
            // The header's state is binary, so it is stored as hexadecimal text. The second window
            // gets this same text through the settings.
            saved = QString::fromLatin1(w->table()->horizontalHeader()->saveState().toHex());
            window_.reset();
        }
        configure([&](ConfigManager& c) { c.set("tablo_baslik_durumu", saved.toStdString(), false); });
        MainWindow* w = open_window();
        QCOMPARE(w->table()->columnWidth(COL_BARCODE), 170);
        // A restored header state brings the resize modes of the columns with it, so the action
        // column is checked again to be fixed afterwards.
        QCOMPARE(w->table()->horizontalHeader()->sectionResizeMode(COL_ACTIONS), QHeaderView::Fixed);
        window_.reset();

        // Text that is not a header state must be passed over: the table comes up with its default
        // width of 100 instead of failing to open.
        configure([](ConfigManager& c) { c.set("tablo_baslik_durumu", "zz-not-hex", false); });
        w = open_window();
        QCOMPARE(w->table()->columnWidth(COL_BARCODE), 100);
    }

    void two_events_within_delay_admit_once() {
        configure();
        MainWindow* w = open_window();
        drop_file(make_label(QStringLiteral("cift.pdf"), QStringLiteral("70510081")), watch_ + "/cift.pdf");
        intake()->handle_new_file(watch_ + "/cift.pdf");
        // The same file under another spelling. Both calls, and the watcher's own report of the
        // new file, must lead to one admission, so paths have to be cleaned up before they are
        // compared.
        intake()->handle_new_file(watch_ + "//./cift.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("cift.pdf")) >= 0, 5000);
        // The path stays in the set for a while after the row has appeared. That is what swallows
        // the late events, and its leaving is the sign that none is pending.
        QVERIFY(intake()->is_in_processing(watch_ + "/cift.pdf"));
        // Both delays have run by the time the path leaves the set.
        QTRY_VERIFY_WITH_TIMEOUT(!intake()->is_in_processing(watch_ + "/cift.pdf"), 5000);
        QVERIFY(settled());
        QCOMPARE(row_count(w->table()), 1);
    }

    void burst_is_admitted_once_each_and_printed_in_order() {
        configure();
        MainWindow* w = open_window();
        const QString source = make_label(QStringLiteral("burst.pdf"), QStringLiteral("70512345"));
        for (int i = 0; i < 200; ++i) QVERIFY(drop_file(source, watch_ + QStringLiteral("/burst_%1.pdf").arg(i, 3, 10, QLatin1Char('0'))));
        QTRY_COMPARE_WITH_TIMEOUT(row_count(w->table()), 200, 60000);
        QVERIFY(settled());
        // The count is repeated after everything has settled, because a file admitted twice would
        // show up only after the first 200 rows were there.
        QCOMPARE(row_count(w->table()), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(w->row_status(w->find_row(QStringLiteral("burst_%1.pdf").arg(i, 3, 10, QLatin1Char('0')))),
                     QStringLiteral("Yeni"));
        window_.reset();

        // With automatic printing, every file is printed once, in the order the
        // files were admitted (each as its own read ended, not behind another's).
        init();
        configure([](ConfigManager& c) { c.set("otomatik_yazdir", true, false); });
        w = open_window();
        QSignalSpy admitted(intake(), &IntakeService::file_added);
        // Distinct barcodes: the virtual printer names its files by barcode and second.
        const int count = 12;
        // All the labels, with barcodes 70512300 to 70512311, are made before the first one is
        // copied in. The copies then follow each other closely and really arrive as a burst.
        QStringList sources;
        for (int i = 0; i < count; ++i)
            sources << make_label(QStringLiteral("auto%1.pdf").arg(i), QStringLiteral("705123%1").arg(i, 2, 10, QLatin1Char('0')));
        for (int i = 0; i < count; ++i)
            QVERIFY(drop_file(sources[i], watch_ + QStringLiteral("/oto_%1.pdf").arg(i, 2, 10, QLatin1Char('0'))));
        // The counter is polled because it rises at the end of each job. Twelve jobs for twelve
        // files is one half of "printed once"; the number of PDFs at the end is the other.
        QTRY_COMPARE_WITH_TIMEOUT(w->counters().jobs_printed, count, 60000);
        QCOMPARE(admitted.size(), count);
        QString previous;
        for (int i = 0; i < count; ++i) {
            // The signals were recorded in the order of admission, so their position gives the
            // order in which the files should have been printed.
            const QString name = admitted.at(i).at(0).value<IntakeFile>().name;
            QCOMPARE(w->row_status(w->find_row(name)), QStringLiteral("Yazdırıldı"));
            const auto meta = w->config()->get_processed_metadata(name);
            QVERIFY(meta);
            const QString stamp = QString::fromStdString((*meta)["timestamp"].get<std::string>());
            // The stamps start with the year and go down to the smaller units, so comparing them
            // as text compares times. Equal stamps are allowed, since two jobs can end within the
            // same unit of time.
            QVERIFY2(stamp >= previous, qPrintable(name));
            previous = stamp;
        }
        QVERIFY(queue_idle());
        QCOMPARE(printed_pdf_count(), count);
    }

    void standalone_hand_off_and_result() {
        const QString source = env_.path(QStringLiteral("kaynak%1").arg(round_));
        QDir().mkpath(source);
        // A file waiting in the source folder at start is handed over at once.
        drop_file(make_label(QStringLiteral("ilk.pdf"), QStringLiteral("70510101")), source + "/ilk.pdf");
        // The folder watched for new files is now the separate source, while watch_ receives the
        // copies and is what the table lists.
        configure([&](ConfigManager& c) {
            c.set("tekli_calisma_modu_aktif", true, false);
            c.set("standalone_izlenen_klasor", source.toStdString(), false);
        });
        MainWindow* w = open_window();
        // The row is counted and not looked up by name, because the copy does not keep the name of
        // the source file.
        QTRY_COMPARE_WITH_TIMEOUT(row_count(w->table()), 1, 15000);
        QCOMPARE(w->find_row(QStringLiteral("ilk.pdf")), -1);  // the copy carries the patient's name
        QVERIFY(QFile::exists(source + "/ilk.pdf"));            // the source stays
        QTRY_COMPARE_WITH_TIMEOUT(intake()->standalone_job_count(), 0, 15000);

        // A refused source file goes to the ignored-files list, and no copy is made.
        QVERIFY(drop_file(TestEnvironment::testDataPath(QStringLiteral("pdf/pages_31_gs.pdf")), source + "/ret.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(intake()->ignored_files().contains(QStringLiteral("ret.pdf")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(intake()->standalone_job_count(), 0, 15000);
        // The path has left the processing set as well, so the refused file does not stay behind
        // as work that is still going on.
        QVERIFY(!intake()->is_in_processing(source + "/ret.pdf"));
        // A copy is made before the worker reports: none was.
        QCOMPARE(QDir(watch_).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);
        QCOMPARE(row_count(w->table()), 1);
    }

    void watched_folder_cannot_be_created_or_disappears() {
        // An ordinary file stands where a parent folder would have to be, so creating a folder
        // below it cannot succeed on any system.
        QFile blocker(env_.path(QStringLiteral("blocker%1").arg(round_)));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString impossible = blocker.fileName() + "/alt";
        configure([&](ConfigManager& c) { c.set("izlenen_klasor", impossible.toStdString(), false); });
        MainWindow* w = open_window();
        QCOMPARE(row_count(w->table()), 0);
        QFile log(base_data_dir() + "/logs/app.log");
        // This log file stays open while the second window works. It is rewound further down and
        // read again, which then includes the lines added since.
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(impossible));
        window_.reset();

        drop_file(make_label(QStringLiteral("kalan.pdf"), QStringLiteral("70510091")), watch_ + "/kalan.pdf");
        configure();
        w = open_window();
        QVERIFY(QDir(watch_).removeRecursively());
        // Row 0 can be used directly, since kalan.pdf is the only file listed.
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(0), QStringLiteral("Klasörde Yok"), 5000);
        // Calls the periodic check by hand instead of waiting for its timer. The first call meets
        // the missing folder, the second one finds it again.
        intake()->check_watched_folder();
        QVERIFY(QDir().mkpath(watch_));
        intake()->check_watched_folder();  // watches the new folder
        drop_file(make_label(QStringLiteral("sonra.pdf"), QStringLiteral("70510092")), watch_ + "/sonra.pdf");
        // The row can only appear if the new folder is being watched: the old watch belonged to a
        // folder that no longer exists, even though the path is the same.
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("sonra.pdf")) >= 0, 5000);
        // The loss is logged once: by the folder notifier, or by the periodic check
        // when that ran before the notifier's word arrived.
        log.seek(0);
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("İzlenen klasör kayboldu (silindi ya da taşındı): ") + watch_) ||
                text.contains(QStringLiteral("İzlenen klasör bulunamadı: ") + watch_));
        QVERIFY(text.contains(QStringLiteral("İzlenen klasör yeniden bulundu: ") + watch_));
    }

    // ---- one press, one label -------------------------------------------------

    // A busy desk presses "Yazdır" twice (or "Yazdır" and then "Tümünü
    // Yazdır"): the row's print buttons are off while its job waits or prints,
    // a second press that still reaches the old button queues nothing, and
    // exactly one label comes out. The buttons come back once the job is done.
    void double_press_prints_once_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("Yazdır twice") << QStringLiteral("Yazdır");
        QTest::newRow("then Tümünü Yazdır") << QStringLiteral("Tümünü Yazdır");
    }
    void double_press_prints_once() {
        QFETCH(QString, second);
        drop_file(make_label(QStringLiteral("iki.pdf"), QStringLiteral("70510071")), watch_ + "/iki.pdf");
        configure();
        MainWindow* w = open_window();
        QTableView* table = w->table();
        BoxAnswerer boxes;
        // A change of state may replace the row's buttons, so each call looks them up anew. The
        // QPointer becomes null when its button is destroyed, which lets the test hold on to the
        // old ones without using a dead pointer.
        auto button = [&](const QString& text) {
            return QPointer<QPushButton>(action_button(table, w->find_row(QStringLiteral("iki.pdf")), text));
        };
        const QPointer<QPushButton> first_press = button(QStringLiteral("Yazdır"));
        const QPointer<QPushButton> second_press = button(second);
        // Both buttons are taken before the first press, as a user would have aimed at them.
        // Afterwards they may be switched off, replaced or deleted.
        QVERIFY(first_press && second_press && first_press->isEnabled() && second_press->isEnabled());
        QTest::mouseClick(first_press, Qt::LeftButton);
        // The row's buttons as they stand now: off while the job waits or prints.
        QVERIFY(button(QStringLiteral("Yazdır")));
        // Checked without letting the event loop run in between: the buttons must be off by the
        // time the first click returns, because the second click of a double press may follow at
        // once.
        QVERIFY(!button(QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(!button(QStringLiteral("Tümünü Yazdır"))->isEnabled());
        QVERIFY(button(QStringLiteral("Sil"))->isEnabled());
        // A press that still reaches the button the user aimed at before it went.
        if (second_press) second_press->click();
        // Asks the service directly, past the buttons and the window. It must know by itself that
        // the file is already waiting or printing, since events and other callers do not go
        // through a button.
        QVERIFY(intake()->process_and_print(watch_ + "/iki.pdf") == IntakeService::PrintRequest::AlreadyQueued);
        QTRY_COMPARE_WITH_TIMEOUT(w->row_status(w->find_row(QStringLiteral("iki.pdf"))), QStringLiteral("Yazdırıldı"),
                                  15000);
        QVERIFY(queue_idle());
        // Counted only when the queue is idle, so that a second label still being printed would be
        // noticed.
        QCOMPARE(printed_pdf_count(), 1);
        QCOMPARE(w->counters().jobs_printed, 1);
        QCOMPARE(w->counters().labels_printed, 1);
        QVERIFY(read_text(env_.dataDir() + "/logs/app.log").contains(QStringLiteral("iki.pdf zaten yazdırılıyor")));
        QTRY_VERIFY(button(QStringLiteral("Tekrar Yazdır")) && button(QStringLiteral("Tekrar Yazdır"))->isEnabled());
        QVERIFY(button(QStringLiteral("Tümünü Yazdır"))->isEnabled());
        QVERIFY(boxes.titles.isEmpty());
    }

    // A failed job gives its buttons back as well.
    void buttons_come_back_after_a_failed_job() {
        configure([](ConfigManager& c) { c.set("yazici_adi", "Olmayan Yazıcı", false); });
        drop_file(make_label(QStringLiteral("hata.pdf"), QStringLiteral("70510072")), watch_ + "/hata.pdf");
        MainWindow* w = open_window();
        BoxAnswerer boxes;
        QSignalSpy done(intake(), &IntakeService::job_done);
        action_button(w->table(), w->find_row(QStringLiteral("hata.pdf")), QStringLiteral("Yazdır"))->click();
        // The job has only just been queued, so this check shows that the buttons did go off;
        // without it, finding them on again at the end would prove nothing.
        QVERIFY(!action_button(w->table(), w->find_row(QStringLiteral("hata.pdf")), QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(done.wait(15000));
        // The second argument of job_done tells whether the job succeeded. This makes sure the
        // test really went through a failure.
        QCOMPARE(done.first().at(1).toBool(), false);
        QTRY_VERIFY(action_button(w->table(), w->find_row(QStringLiteral("hata.pdf")), QStringLiteral("Yazdır"))->isEnabled());
        QVERIFY(action_button(w->table(), w->find_row(QStringLiteral("hata.pdf")), QStringLiteral("Tümünü Yazdır"))->isEnabled());
    }

    // "Tekrar Yazdır" of a printed row asks first; "Hayır" prints nothing.
    void print_again_asks_first() {
        drop_file(make_label(QStringLiteral("tekrar.pdf"), QStringLiteral("70510073")), watch_ + "/tekrar.pdf");
        configure();
        MainWindow* w = open_window();
        QSignalSpy done(intake(), &IntakeService::job_done);
        // The second argument marks the print as automatic, so this first one runs without boxes
        // and just puts the row into its printed state.
        w->process_and_print(watch_ + "/tekrar.pdf", true);
        QVERIFY(done.wait(15000));
        QTRY_COMPARE(printed_pdf_count(), 1);
        const QString question = QStringLiteral("'tekrar.pdf' daha önce yazdırıldı. Tekrar yazdırmak istiyor musunuz?");
        // Looks the button up on each use, because the row may get new buttons after a print, and
        // returns null while there is none with this caption.
        auto again = [&] {
            return action_button(w->table(), w->find_row(QStringLiteral("tekrar.pdf")), QStringLiteral("Tekrar Yazdır"));
        };
        QTRY_VERIFY(again() && again()->isEnabled());
        {
            BoxAnswerer no(QStringLiteral("Hayır"));
            QTest::mouseClick(again(), Qt::LeftButton);
            QCOMPARE(no.titles, QStringList{QStringLiteral("Tekrar Yazdır")});
            QCOMPARE(no.texts, QStringList{question});
        }
        // A request would have queued the row at once.
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("tekrar.pdf"))), QStringLiteral("Yazdırıldı"));
        // The box is closed and the click has returned, so an accepted request would already be
        // visible in the row or in the queue.
        QCOMPARE(intake()->print_queue()->queue_length(), 0);
        QVERIFY(!intake()->print_queue()->is_running());
        {
            BoxAnswerer yes(QStringLiteral("Evet"));
            QTest::mouseClick(again(), Qt::LeftButton);
            QCOMPARE(yes.texts, QStringList{question});
        }
        // The spy is the same as for the first print, and wait() needs a new signal to arrive, so
        // the earlier job cannot satisfy it.
        QVERIFY(done.wait(15000));
        QTRY_COMPARE(printed_pdf_count(), 2);
        QCOMPARE(w->counters().jobs_printed, 2);
    }

    // ---- the upload password -----------------------------------------------------

    int log_count(const QString& text) const { return read_text(env_.dataDir() + "/logs/app.log").count(text); }

    // The header warns while the upload server keeps the password older
    // versions published (it keeps working: an information system may send
    // it); the log warns at every start. A password of its own, or the server
    // off, shows nothing.
    void published_password_is_warned_in_the_header_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("server_on");
        QTest::addColumn<bool>("warned");
        QTest::newRow("published") << "739204" << true << true;
        QTest::newRow("own") << "Kendi-Şifrem" << true << false;
        QTest::newRow("published, server off") << "739204" << false << false;
    }
    void published_password_is_warned_in_the_header() {
        QFETCH(QString, password);
        QFETCH(bool, server_on);
        QFETCH(bool, warned);
        const int port = free_port();
        QVERIFY(port > 0);
        configure([&](ConfigManager& c) {
            c.set("http_sunucu_aktif", server_on, false);
            c.set("http_sunucu_port", port, false);
            c.set("http_sunucu_sifre", password.toStdString(), false);
        });
        const QString logged = QStringLiteral("[HTTP Server] Uyarı: sunucu herkesin bildiği varsayılan şifreyle çalışıyor");
        // The log is shared by the whole run and may hold the same warning from another data row.
        // Only the growth since this point is compared.
        const int before = log_count(logged);
        // Opened twice to show that the warning is repeated: when one is expected the count is
        // before + 1 after the first start and before + 2 after the second, otherwise it stays the
        // same.
        for (int start = 1; start <= 2; ++start) {
            MainWindow* w = open_window();
            // The server object may be missing altogether when the server is switched off. The
            // null check makes that count as not running.
            QCOMPARE(bool(intake()->http_server() && intake()->http_server()->is_running()), server_on);
            auto* warning = w->findChild<QLabel*>(QStringLiteral("passwordWarning"));
            QCOMPARE(bool(warning && warning->isVisible()), warned);
            QCOMPARE(log_count(logged), before + (warned ? start : 0));
            if (warned) {
                QVERIFY(warning->text().contains(QStringLiteral("Varsayılan şifre")));
                QVERIFY(warning->toolTip().contains(QStringLiteral("herkesin bildiği varsayılan şifreyle")));
            }
            window_.reset();
        }
    }

    // A stored password that is empty or does not decrypt: the server stays off
    // (no published password in its place), and the header says why.
    void server_without_a_usable_password_stays_off_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "" << QStringLiteral("Sunucu şifresi boş");
        QTest::newRow("not decryptable") << "enc:gAAAAABbozuk" << QStringLiteral("Kayıtlı sunucu şifresi çözülemedi");
    }
    void server_without_a_usable_password_stays_off() {
        QFETCH(QString, stored);
        QFETCH(QString, reason);
        // A port that is free now makes the last check of the test meaningful: if something
        // answers on it later, it is the server that should have stayed off.
        const int port = free_port();
        QVERIFY(port > 0);
        configure([&](ConfigManager& c) {
            c.set("http_sunucu_aktif", true, false);
            c.set("http_sunucu_port", port, false);
        });
        // The value as the file holds it (the store would encrypt what it is given).
        const QString path = env_.dataDir() + "/config.json";
        // Must come after configure(), which writes the file, and before open_window(), which
        // reads it. The file is read whole and written back, so the other settings are kept.
        QJsonObject file = QJsonDocument::fromJson(read_text(path).toUtf8()).object();
        file.insert(QStringLiteral("http_sunucu_sifre"), stored);
        QVERIFY(write_all(path, QJsonDocument(file).toJson()));
        MainWindow* w = open_window();
        QVERIFY(!intake()->http_server() || !intake()->http_server()->is_running());
        QCOMPARE(w->http_value_label()->text(), QStringLiteral("<b style='color: #d32f2f;'>KAPALI</b>"));
        // The label itself only says that the server is off, so the reason is looked for at the
        // start of the tool tip.
        QVERIFY2(w->http_value_label()->toolTip().startsWith(reason), qPrintable(w->http_value_label()->toolTip()));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        // The port is tried from outside as well, so the answer does not rest only on what the
        // service says about itself.
        QVERIFY(!client.waitForConnected(3000));
    }

    // ---- what the user reads ---------------------------------------------------

    // A front desk at 1366 px: once the list scrolls, the vertical scroll bar
    // takes its width from the columns, never pushes "Sil" under a horizontal one.
    void scrolling_list_keeps_every_button_in_view() {
        const QString source = make_label(QStringLiteral("kaydir.pdf"), QStringLiteral("70513001"));
        configure();
        MainWindow* w = open_window();
        w->resize(1366, 728);  // maximised above a 40 px task bar
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(1146, 600);  // the help page's picture: narrowed from the first size, then widened
        // Text for a failed check, such as "140+100+... = 1146 in 1144": the column widths, their
        // sum and the width of the viewport. It is put together at each call, so it shows the
        // widths at that moment.
        const auto widths = [w] {
            QStringList all;
            int total = 0;
            for (int i = 0; i < COLUMN_COUNT; ++i) {
                all << QString::number(w->table()->columnWidth(i));
                total += w->table()->columnWidth(i);
            }
            return QStringLiteral("%1 = %2 in %3").arg(all.join('+')).arg(total).arg(w->table()->viewport()->width());
        };
        QTRY_VERIFY2(!w->table()->horizontalScrollBar()->isVisible(), qPrintable(widths()));
        w->resize(1366, 728);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        // One finished label is copied 25 times under different names. That many rows are more
        // than the window can show at this height, which brings up the vertical scroll bar.
        for (int i = 0; i < 25; ++i)
            QVERIFY(drop_file(source, watch_ + QStringLiteral("/kaydir_%1.pdf").arg(i, 2, 10, QLatin1Char('0'))));
        QTRY_COMPARE_WITH_TIMEOUT(row_count(w->table()), 25, 30000);
        QVERIFY(settled());
        QTableView* table = w->table();
        QTRY_VERIFY(table->verticalScrollBar()->isVisible());
        // The scroll bar narrows the viewport, and the columns are fitted to it in answer to that.
        // The pending events are handled first, so the widths are measured after the fitting.
        QCoreApplication::processEvents();
        int total = 0;
        for (int i = 0; i < COLUMN_COUNT; ++i) total += table->columnWidth(i);
        // Smaller than the viewport is accepted here, other than in the resize test: what matters
        // is that no column is pushed out of sight.
        QVERIFY2(
            total <= table->viewport()->width(),
            qPrintable(QStringLiteral("columns %1 px, viewport %2 px").arg(total).arg(table->viewport()->width())));
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        QPushButton* remove = nullptr;
        // The button is assigned inside the condition, because QTRY_VERIFY evaluates it again and
        // again until the row has its widget.
        QTRY_VERIFY((remove = action_button(table, 0, QStringLiteral("Sil"))) != nullptr);
        // The button's place is given in its own cell, so it is mapped to the viewport before the
        // comparison. The whole rectangle must lie inside, since a button cut off at the right
        // edge would still count as visible to Qt.
        const QRect shown(remove->mapTo(table->viewport(), QPoint(0, 0)), remove->size());
        QVERIFY2(table->viewport()->rect().contains(shown), qPrintable(QStringLiteral("Sil at %1..%2 of %3")
                                                                           .arg(shown.left())
                                                                           .arg(shown.right())
                                                                           .arg(table->viewport()->width())));
        // Narrowed again with the rows in it, and once more without a scroll bar.
        for (const QSize size : {QSize(1250, 750), QSize(1200, 1400), QSize(1366, 728)}) {
            w->resize(size);
            QTRY_VERIFY2(!table->horizontalScrollBar()->isVisible(), qPrintable(widths()));
        }
    }

    // A refusal reason longer than its column: the cell fits it on its two
    // lines at 1366 px, and the tool tip always holds the whole status.
    void status_cell_shows_the_whole_reason() {
        // The PDF is locked before it reaches the folder, so the parser meets it at the start. Its
        // refusal text is long enough to need a second line.
        QVERIFY(write_encrypted_pdf(make_label(QStringLiteral("acik.pdf"), QStringLiteral("70513002")),
                                    watch_ + "/kilitli.pdf", QStringLiteral("Kullanici-1")));
        configure();
        MainWindow* w = open_window();
        w->resize(1366, 728);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        const int row = w->find_row(QStringLiteral("kilitli.pdf"));
        QVERIFY(row >= 0);
        const QString status = w->row_status(row);
        QCOMPARE(status, QStringLiteral("Uygun olmayan PDF (Okuma hatası: PDF parola ile korunuyor)"));
        QCOMPARE(cell(w->table(), row, COL_STATUS).toolTip(), status);
        QFont font = w->table()->font();
        // A cell can have a font of its own, for instance a bold one, which is wider. Measuring
        // with the table's font alone could then find room that is not there.
        if (const QVariant f = cell(w->table(), row, COL_STATUS).index.data(Qt::FontRole); f.isValid())
            font = f.value<QFont>();
        // The style keeps this margin on both sides of an item's text, so twice the value is taken
        // off the column width below.
        const int margin = w->table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->table()) + 1;
        // The text is laid out with word wrap in a box far higher than a row. The height that
        // comes back is what the text really needs, and it is compared with ROW_HEIGHT.
        const QRect needed =
            QFontMetrics(font).boundingRect(QRect(0, 0, w->table()->columnWidth(COL_STATUS) - 2 * margin, 1000),
                                            Qt::AlignCenter | Qt::TextWordWrap, status);
        QVERIFY2(needed.width() <= w->table()->columnWidth(COL_STATUS) - 2 * margin && needed.height() <= ROW_HEIGHT,
                 qPrintable(QStringLiteral("%1 x %2 px in a %3 px column")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(w->table()->columnWidth(COL_STATUS))));
    }

    // A file the PDF reader is slow on is listed as soon as its reading starts,
    // with its print buttons off, and takes its result in the same row.
    void slow_file_is_listed_while_it_is_read() {
        PdfReaderClient::Options options;
        options.program = QStringLiteral(FAKE_PDF_READER_PATH);  // "hang" in a name: never answers
        options.deadline_ms = 4000;
        configure();
        MainWindow* w = open_window();
        // The reader is exchanged after the window has opened, because the parser belongs to it.
        // The folder is still empty then, so nothing has been read with the ordinary one.
        w->parser()->set_reader_client(std::make_shared<PdfReaderClient>(options));
        QVERIFY(write_all(watch_ + "/bozuk_hang.pdf", "%PDF-1.4 slow"));
        // The limit of 3 seconds is below the reader's deadline of 4 seconds. The row must
        // therefore appear while the reader is still silent, not as a result of its failure.
        QTRY_VERIFY_WITH_TIMEOUT(w->file_model()->row_of(QStringLiteral("bozuk_hang.pdf")) >= 0, 3000);
        QVERIFY(!intake()->file(QStringLiteral("bozuk_hang.pdf")));  // still being read
        // The table's own model is asked here, because find_row() does not return such a row yet,
        // as the check further down shows.
        const int source_row = w->file_model()->row_of(QStringLiteral("bozuk_hang.pdf"));
        QCOMPARE(w->file_model()->index(source_row, COL_STATUS).data().toString(), QStringLiteral("Okunuyor..."));
        QCOMPARE(w->file_model()->index(source_row, COL_ACTIONS).data(FileTableModel::ActionEnabledRole).toBool(),
                 false);
        QCOMPARE(w->find_row(QStringLiteral("bozuk_hang.pdf")), -1);  // not a file of the intake yet
        QTRY_VERIFY_WITH_TIMEOUT(w->find_row(QStringLiteral("bozuk_hang.pdf")) >= 0, 30000);
        QCOMPARE(w->row_status(w->find_row(QStringLiteral("bozuk_hang.pdf"))),
                 QStringLiteral("Uygun olmayan PDF (Okuma hatası: PDF okunurken okuyucu durdu)"));
        // The result went into the row that said "Okunuyor..."; a second row for the same name
        // would make this 2.
        QCOMPARE(w->file_model()->rowCount(), 1);
    }

    // "Yardım" says why when the page cannot be shown, instead of doing nothing.
    void help_button_says_why_nothing_opened_data() {
        QTest::addColumn<bool>("page_there");
        QTest::addColumn<QString>("said");
        QTest::newRow("no page beside the program") << false << QStringLiteral("Yardım sayfası bulunamadı");
        QTest::newRow("no browser to open it") << true << QStringLiteral("Yardım sayfası açılamadı");
    }
    void help_button_says_why_nothing_opened() {
        QFETCH(bool, page_there);
        QFETCH(QString, said);
        const QString bin = env_.path(QStringLiteral("yardim_%1/bin").arg(round_));
        QVERIFY(QDir().mkpath(bin));
        // Only this file makes the difference between the two cases. With it the page is found and
        // the opener below fails; without it the search already ends before any opener is needed.
        if (page_there) QVERIFY(write_all(bin + "/help.html", "<html></html>"));
        set_help_location_for_tests(bin);
        set_help_opener_for_tests([](const QUrl&) { return false; });
        // Both replacements are global and would reach later tests. The guard puts them back even
        // when a failed check leaves the function early.
        const auto restore = qScopeGuard([] {
            set_help_location_for_tests({});
            set_help_opener_for_tests({});
        });
        configure();
        MainWindow* w = open_window();
        QPushButton* help = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text().trimmed() == QStringLiteral("Yardım")) help = b;
        QVERIFY(help);
        BoxAnswerer boxes;
        help->click();
        QTRY_COMPARE(boxes.titles, QStringList{QStringLiteral("Yardım")});
        QVERIFY2(boxes.texts.first().startsWith(said), qPrintable(boxes.texts.first()));
    }

    // Every control a screen reader (or a test over the accessibility bus) can
    // reach has a name: in the window with its rows, the settings and the designer.
    void every_control_has_an_accessible_name() {
        drop_file(make_label(QStringLiteral("adli.pdf"), QStringLiteral("70513003")), watch_ + "/adli.pdf");
        configure();
        MainWindow* w = open_window();
        w->resize(1366, 728);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(action_button(w->table(), 0, QStringLiteral("Sil")));
        // Returns class, object name and dialog of each control without a name, so the final
        // message tells where to look. An empty list means that nothing was found.
        const auto unnamed_in = [](QWidget* root) {
            QStringList unnamed;
            // Hidden ones too: they are named before they show (the update button, a field's clear button).
            for (QWidget* c : root->findChildren<QWidget*>()) {
                // Only kinds of widgets that a user operates are checked; labels, frames and plain
                // containers are passed over.
                const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                                     qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                                     qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QTextEdit*>(c);
                // Parts of another control are named by it (a spin box's editor, the tab bar's arrows).
                QWidget* owner = c->parentWidget();
                if (!control || qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner) ||
                    qobject_cast<QTabBar*>(owner))
                    continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << QStringLiteral("%1 '%2' in %3")
                                   .arg(c->metaObject()->className(), c->objectName(), root->metaObject()->className());
            }
            return unnamed;
        };
        QStringList unnamed = unnamed_in(w);

        // Fixed lists are handed in for the system's choices, so the dialog does not depend on the
        // printers and addresses of the machine that runs the test.
        SettingsDialog settings(
            w->config(), w,
            SettingsDialog::Sources{[] {
                                        return ChoiceList{{LabelPrinter::VIRTUAL_PRINTER}, QString()};
                                    },
                                    [] {
                                        return ChoiceList{{QStringLiteral("localhost")}, QString()};
                                    }});
        settings.set_design_manager_opener([](ConfigManager*, QWidget*) { return false; });
        settings.show();
        auto* tabs = settings.findChild<QTabWidget*>();
        QVERIFY(tabs);
        // The search covers hidden children too, so a control may be reported once for each tab.
        // Going through the tabs also catches what a page creates only when it is shown, and
        // removeDuplicates() below tidies the list.
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            unnamed << unnamed_in(&settings);
        }
        settings.hide();

        DesignManagerDialog designer(w->config(), w);
        // Brought to the normal window state first, since a maximised window would not take the
        // size set on the next line.
        designer.setWindowState(Qt::WindowNoState);
        designer.resize(1366, 728);
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        unnamed << unnamed_in(&designer);
        unnamed.removeDuplicates();
        // The findings of the window, the settings and the designer are reported together, so one
        // run names all the controls that need a name.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }
};

// Creates the QApplication and runs the private slots. The class is declared in a .cpp file with
// Q_OBJECT, which is why its generated moc file has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
