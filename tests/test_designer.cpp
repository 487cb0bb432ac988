// The label designer driven for real: the canvas with QTest mouse, key and
// wheel events (snapping, nudges, text resize, Delete, zoom limits), and the
// design manager on a private data directory (element identity across
// re-ordering, one undo history for every edit, profiles, saving, the design
// warnings of the printing engines, the PDF scan of real PDFs, the close check).
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <memory>

#include "barcode_positions.h"
#include "core/pdf/pdf_reader_client.h"
#include "designer_test_helpers.h"
#include "label_pdf.h"
#include "test_env.h"
#include "test_files.h"
#include "ui/designer/design_manager_dialog.h"
#include "ui/designer/json_editor.h"
#include "ui/list_loader.h"
#include "ui/settings_dialog.h"
#include "ui/ui_helpers.h"
#include "utils/config.h"
#include "utils/logger.h"

namespace {

// One printer dot is three scene units here, the same 3 that add_item hands to SmartDesignItem.
// The value is about 23.976, so a 0.5 mm nudge moves an item by about 11.99 units and one screen
// pixel at zoom 1 is about 0.042 mm. Expected positions in the tests are written as millimetres
// times U.
constexpr double U = 203 / 25.4 * 3;  // scene units per millimetre at 203 dpi
// The label is a whole number of dots: 45 * 203 / 25.4 = 359.65, cut to 359, which gives 1077
// units. 45 * U would give about 1078.9, so expectations at the right edge must use this constant
// and not a conversion from millimetres.
constexpr double LABEL_W = 359 * 3;   // 45 mm at 203 dpi, in scene units
// 25 mm is 199.80 dots, cut to 199, so the label ends at 597 units.
constexpr double LABEL_H = 199 * 3;
// Bounds for the designer's jobs: a design check, and a scan (a PDF reader process starts).
constexpr int CHECK_TIMEOUT_MS = 15000;
// Has to stay well above HANG_DEADLINE_MS: dialog_scan_keeps_the_window_responsive waits under
// this bound for the box that appears once the hanging reader has been stopped.
constexpr int SCAN_TIMEOUT_MS = 30000;
// How long the stand-in reader's hang may last before its reader is stopped.
constexpr int HANG_DEADLINE_MS = 6000;

// Reader processes of the stand-in reader, which never answers for a file
// with "hang" in its name.
std::shared_ptr<PdfReaderClient> hanging_readers() {
    // FAKE_PDF_READER_PATH must be a string literal, because QStringLiteral works on literals at
    // compile time. The deadline serves two tests in opposite ways: one does its checks of the
    // live window before it runs out, the other proves that closing takes less time than it.
    PdfReaderClient::Options options;
    options.program = QStringLiteral(FAKE_PDF_READER_PATH);
    options.deadline_ms = HANG_DEADLINE_MS;
    // Shared, so a test can keep its own reference beside the dialog's and still ask for
    // running_readers() after the window has closed.
    return std::make_shared<PdfReaderClient>(options);
}

// Looks at this instant and does not wait, so callers that want to rule out a late box run
// processEvents() first. Only visible boxes count; one that has been answered and hidden but not
// yet deleted is ignored.
bool message_box_shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
    return false;
}

// Matches the two decimals in which the canvas reports millimetres. An item at x = 800 is 800 /
// 23.976 = 33.366 mm, reported as 33.37. Halves go away from zero, as std::round does.
double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

// The canvas tests pass 0, 0 for x and y because add_item places the item itself with setPos. What
// counts there is the type, which decides whether the item can be resized by its corner, and the
// font size.
Json text_element(double x, double y, const char* value, double font) {
    return Json{{"type", "text"}, {"x", x}, {"y", y}, {"value", value}, {"font_size_mm", font}};
}

// Three elements in y order: a name, a second text, a barcode.
const char* kDesign = R"({
  "width_mm": 45,
  "height_mm": 25,
  "elements": [
    {"type": "text", "x": 2, "y": 1, "value": "{ad_soyad}", "font_size_mm": 2.5},
    {"type": "text", "x": 2, "y": 5, "value": "İkinci", "font_size_mm": 2.0},
    {"type": "barcode", "x": 2, "y": 10, "value": "{barkod}", "height_mm": 8, "module_width": 2}
  ]
})";

// A delta of 120 is one notch of an ordinary wheel. The event goes to the viewport, where a scroll
// area receives its wheel input, and sendEvent returns after it has been handled, so a caller can
// read the zoom on the next line. The event may live on the stack because sendEvent does not take
// ownership.
void wheel(VisualCanvas* canvas, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(canvas->viewport()->width() / 2.0, canvas->viewport()->height() / 2.0);
    QWheelEvent event(at, canvas->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas->viewport(), &event);
}

// Compares the whole text, which is what keeps the zoom button "+" apart from "+ Yazı" and "+
// Barkod". The result is nullptr when no button carries the text; many callers use it directly, so
// a changed caption shows up as a crash there and not as a failed check.
QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, once for
// every row that the slot of the same name ending in _data adds. Tests share nothing but the
// members below, and these are built anew for each run.
class TestDesigner : public QObject {
    Q_OBJECT

    TestEnvironment env_;
    // Declared before the canvas and the dialog so that it is destroyed after them: the dialog is
    // given a raw pointer to this object.
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<VisualCanvas> canvas_;
    std::unique_ptr<DesignManagerDialog> dialog_;

    // The name goes into the path as it stands, without trimming or changing case, so a test that
    // looks for a profile also checks the exact file name the designer chose.
    QString profile_path(const QString& name) const { return env_.dataDir() + "/profiles/" + name + ".json"; }

    // A canvas with a 45 x 25 mm label at 203 dpi, large enough to show it whole at zoom 1.
    VisualCanvas* canvas() {
        // Replaces any earlier canvas, so item pointers from before must not be used again. At
        // zoom 1 the label takes 1077 x 597 pixels of the 1300 x 800 window, which keeps the
        // points the tests press inside the viewport.
        canvas_ = std::make_unique<VisualCanvas>();
        canvas_->resize(1300, 800);
        canvas_->set_label_size(45, 25, 203);
        canvas_->show();
        // Failure is passed back as nullptr, which the caller checks with QVERIFY. QVERIFY itself
        // cannot stand here, since it leaves the function with a plain return and this one returns
        // a value.
        if (!QTest::qWaitForWindowExposed(canvas_.get())) return nullptr;
        return canvas_.get();
    }

    SmartDesignItem* add_item(int index, const Json& element, QSizeF size, QPointF pos) {
        // canvas() must have run first, as canvas_ is used directly. The index is the identity
        // that the canvas reports in its signals, and the 3 is the number of scene units per dot.
        // addItem gives the item to the scene, so the returned pointer is only borrowed and dies
        // with the scene's items.
        auto* item = new SmartDesignItem(index, element, 3);
        item->update_visual(QPixmap(), size.width(), size.height());
        item->setPos(pos);
        canvas_->scene()->addItem(item);
        return item;
    }

    // The designer on profile TEST holding `design`, shown and active.
    // `prepare` runs on the dialog before it is shown (to answer the boxes it shows at once).
    DesignManagerDialog* dialog(const QString& design = QString::fromUtf8(kDesign),
                                const std::function<void(DesignManagerDialog*)>& prepare = {}) {
        // The profile has to be on disk before the designer is built. Opening for writing empties
        // an existing file, so a second call within one test puts the stored text back to
        // `design`. QFile creates no folders; the profiles folder must already be there.
        QFile f(profile_path("TEST"));
        if (!f.open(QIODevice::WriteOnly)) return nullptr;
        f.write(design.toUtf8());
        // Closing writes out what QFile still buffers, so the designer reads the whole text.
        f.close();
        // Makes TEST the profile that the designer opens on; without it the stored default profile
        // would be current and the tests would edit the wrong one.
        config_->set("aktif_tasarim_profili", "TEST");
        dialog_ = std::make_unique<DesignManagerDialog>(config_.get());
        if (prepare) prepare(dialog_.get());
        // A maximised window would not keep the size set on the next line, and the pointer
        // positions the tests use depend on a known amount of room.
        dialog_->setWindowState(Qt::WindowNoState);
        dialog_->resize(1500, 900);
        dialog_->show();
        dialog_->activateWindow();
        // A box the dialog shows at once (prepared for) may keep it from being the active window.
        if (prepare ? !QTest::qWaitForWindowExposed(dialog_.get()) : !QTest::qWaitForWindowActive(dialog_.get()))
            return nullptr;
        // The warnings come from a check on a job of its own.
        if (!QTest::qWaitFor([this] { return !dialog_->is_checking_design(); }, CHECK_TIMEOUT_MS)) return nullptr;
        // Comes last because the designer may choose a smaller zoom on opening to show the whole
        // label, as label_is_whole_when_the_designer_opens checks. The tests count on one pixel
        // per scene unit when they turn distances into mouse moves.
        dialog_->canvas()->set_zoom(1.0);
        return dialog_.get();
    }

    // Parses the editor's current text on each call and returns a copy, so it shows edits that
    // have not been saved. Keep the result in a variable before taking a reference into it; a
    // reference into the temporary would dangle.
    Json editor_design() const { return Json::parse(dialog_->editor()->toPlainText().toStdString()); }

    // A PDF in a folder of its own that the stand-in reader hangs over; the
    // reader notes in "opened.log" beside it that it has the file.
    QString hanging_pdf(const QString& folder_name) const {
        const QString folder = env_.path(folder_name);
        if (!QDir().mkpath(folder)) return QString();
        const QString pdf = folder + "/yavas_hang.pdf";
        return write_all(pdf, "%PDF-1.4 slow") ? pdf : QString();
    }
    // Tests poll this before they act on a running scan. is_scanning() is already true when the
    // button has been pressed, but only the log shows that the reader process is up and holds the
    // file, so that the hang is real.
    static bool reader_has(const QString& pdf) {
        const QFileInfo file(pdf);
        return read_text(file.dir().filePath("opened.log")).contains(file.fileName());
    }
    // Matches by prefix, so it finds a scanned profile whatever time stamp it carries, and a draft
    // of one as well. An empty list therefore proves that a scan left nothing behind.
    QStringList scanned_profiles() const {
        return QDir(env_.dataDir() + "/profiles").entryList({"TARATILAN_*"}, QDir::Files);
    }

private slots:
    // The order matters: the dialog goes before the configuration it points to, and both go before
    // their folder is removed, so nothing of the last test can write into the new one. The new
    // ConfigManager then starts on an empty folder and puts the VARSAYILAN profile there.
    void init() {
        dialog_.reset();
        canvas_.reset();
        config_.reset();
        QDir(env_.dataDir()).removeRecursively();
        QDir().mkpath(env_.dataDir());
        config_ = std::make_unique<ConfigManager>();
    }

    // Runs after a failed test too, when typing may have left a rebuild pending. The timer is
    // stopped before the dialog goes, so that no rebuild starts while it is being taken down.
    void cleanup() {
        if (dialog_) dialog_->preview_timer()->stop();
        dialog_.reset();
        canvas_.reset();
    }

    // ---- Canvas --------------------------------------------------------------------

    void canvas_drag_snaps_data() {
        // Each row gives a mouse movement and the position where the item must end. The first row
        // moves x from 300 to 5, near enough to the label's left edge to be pulled to 0, while y
        // stays at 200.
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("expected");
        // The dragged item: 200 x 60 at (300, 200); the other: 100 x 40 at (700, 400).
        QTest::newRow("5 units from the left edge lands on it") << QPointF(-295, 0) << QPointF(0, 200);
        // 300 + 2000 = 2300 is far outside; the item is held at 1077 - 200 = 877, where its right
        // edge meets the label's.
        QTest::newRow("past the right edge stops at label width - own width")
            << QPointF(2000, 0) << QPointF(LABEL_W - 200, 200);
        // 300 + 506 = 806, six units past the other item's right edge at 700 + 100 = 800, so x
        // becomes 800.
        QTest::newRow("6 units right of the other's right edge snaps to it") << QPointF(506, 0) << QPointF(800, 200);
        // 200 + 900 = 1100 is held at 597 - 60 = 537.
        QTest::newRow("past the bottom stops at label height - own height")
            << QPointF(0, 900) << QPointF(300, LABEL_H - 60);
        // At (350, 230) the item ends at 550 and 290, which is 150 units left of the other item
        // and 110 above it, so nothing pulls it.
        QTest::newRow("free position stays") << QPointF(50, 30) << QPointF(350, 230);
    }

    void canvas_drag_snaps() {
        QFETCH(QPointF, delta);
        QFETCH(QPointF, expected);
        VisualCanvas* view = canvas();
        QVERIFY(view);
        SmartDesignItem* dragged = add_item(0, text_element(0, 0, "A", 3), {200, 60}, {300, 200});
        add_item(1, text_element(0, 0, "B", 3), {100, 40}, {700, 400});
        QSignalSpy positions(view, &VisualCanvas::position_changed);
        // Pressed at the centre of the dragged item, 300 + 100 and 200 + 30. A press on the bottom
        // right corner of a text would start a resize, as canvas_resize_text_by_handle shows.
        drag(view, QPointF(400, 230), QPointF(400, 230) + delta);
        QCOMPARE(dragged->pos(), expected);
        QCOMPARE(positions.count(), 2);  // every item reported on release
        bool seen = false;
        // The order in which the items are reported is not assumed, so the dragged one is looked
        // up by its index. The check of `seen` after the loop is needed: without it the test would
        // pass if no report carried index 0.
        for (const auto& args : positions)
            if (args.at(0).toInt() == 0) {
                QCOMPARE(args.at(1).toDouble(), round2(expected.x() / U));
                QCOMPARE(args.at(2).toDouble(), round2(expected.y() / U));
                seen = true;
            }
        QVERIFY(seen);
    }

    void canvas_nudge_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("expected");
        // About 11.99 and 119.88 scene units. In the last row 40 - 119.88 is negative, so the item
        // must stop at 0. The other rows stay clear of the edges and show the plain step.
        const double small = 0.5 * U, big = 5.0 * U;
        QTest::newRow("right 0.5 mm") << int(Qt::Key_Right) << false << QPointF(300, 200) << QPointF(300 + small, 200);
        QTest::newRow("shift right 5 mm") << int(Qt::Key_Right) << true << QPointF(300, 200) << QPointF(300 + big, 200);
        QTest::newRow("down 0.5 mm") << int(Qt::Key_Down) << false << QPointF(300, 200) << QPointF(300, 200 + small);
        QTest::newRow("shift up 5 mm") << int(Qt::Key_Up) << true << QPointF(300, 200) << QPointF(300, 200 - big);
        QTest::newRow("shift left at the edge stops at 0")
            << int(Qt::Key_Left) << true << QPointF(40, 200) << QPointF(0, 200);
    }

    void canvas_nudge() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QPointF, start);
        QFETCH(QPointF, expected);
        VisualCanvas* view = canvas();
        QVERIFY(view);
        // The indices 3 and 4 differ from the items' places 0 and 1 in the scene, so the check on
        // the signal proves that it carries the item's own index and not a position in a list.
        SmartDesignItem* item = add_item(3, text_element(0, 0, "A", 3), {100, 60}, start);
        add_item(4, text_element(0, 0, "B", 3), {100, 60}, {600, 500});  // not selected: not moved
        item->setSelected(true);
        QSignalSpy positions(view, &VisualCanvas::position_changed);
        QTest::keyClick(view, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        // The positions come from floating point sums, so they are compared with a small tolerance
        // and not for equality.
        QVERIFY(std::abs(item->pos().x() - expected.x()) < 1e-6);
        QVERIFY(std::abs(item->pos().y() - expected.y()) < 1e-6);
        // A nudge reports the moved item alone, unlike a mouse release, which reports every item.
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions.at(0).at(0).toInt(), 3);
        QCOMPARE(positions.at(0).at(1).toDouble(), round2(expected.x() / U));
        QCOMPARE(positions.at(0).at(2).toDouble(), round2(expected.y() / U));
    }

    void canvas_keys_without_selection_do_nothing() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        SmartDesignItem* item = add_item(0, text_element(0, 0, "A", 3), {100, 60}, {300, 200});
        QSignalSpy positions(view, &VisualCanvas::position_changed);
        QSignalSpy deleted(view, &VisualCanvas::items_deleted);
        // Nothing has been selected, so neither key may move an item or send a signal. An empty
        // items_deleted signal would also count as a failure, since it could leave a needless step
        // in the history.
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(item->pos(), QPointF(300, 200));
        QCOMPARE(positions.count(), 0);
        QCOMPARE(deleted.count(), 0);
    }

    void canvas_delete_reports_selected() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        add_item(0, text_element(0, 0, "A", 3), {100, 60}, {100, 100})->setSelected(true);
        add_item(1, text_element(0, 0, "B", 3), {100, 60}, {300, 100});
        add_item(2, text_element(0, 0, "C", 3), {100, 60}, {500, 100})->setSelected(true);
        QSignalSpy deleted(view, &VisualCanvas::items_deleted);
        QTest::keyClick(view, Qt::Key_Delete);
        // Both selected items come in one signal, so that the receiver can remove them in a single
        // edit. Two signals would make the second index wrong if the elements moved up after the
        // first removal.
        QCOMPARE(deleted.count(), 1);
        QList<int> indices = deleted.at(0).at(0).value<QList<int>>();
        // QGraphicsScene gives selected items in no fixed order, so the indices are sorted before
        // the comparison.
        std::sort(indices.begin(), indices.end());
        QCOMPARE(indices, QList<int>({0, 2}));
        QCOMPARE(view->element_items().size(), 3);  // the canvas itself removes nothing
    }

    void canvas_resize_text_by_handle() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        // A text item is 1.2 times its font size high: 3 mm gives 3.6 mm, about 86.3 units. The
        // drag below adds the same again, so the height becomes 7.2 mm and the font size 7.2 / 1.2
        // = 6 mm.
        SmartDesignItem* item = add_item(0, text_element(0, 0, "A", 3), {200, 3 * 1.2 * U}, {300, 200});
        QSignalSpy sizes(view, &VisualCanvas::size_changed);
        QSignalSpy positions(view, &VisualCanvas::position_changed);
        const QPointF corner = item->mapToScene(item->rect().bottomRight());
        drag(view, corner, corner + QPointF(40, 6 * 1.2 * U - 3 * 1.2 * U));
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(positions.count(), 0);  // a release that ends a resize reports the size only
        QCOMPARE(item->pos(), QPointF(300, 200));
        // The signal carries the index, the width and the height in millimetres. Mouse positions
        // are whole pixels, each about 0.042 mm, so a result can be off by part of a pixel and is
        // allowed 0.05 mm. The width is (200 + 40) / U, about 10.01 mm.
        QVERIFY(std::abs(sizes.at(0).at(2).toDouble() - 7.2) < 0.05);
        QVERIFY(std::abs(sizes.at(0).at(1).toDouble() - round2((200 + 40) / U)) < 0.05);
        // The painted text follows the handle while it moves.
        QVERIFY(std::abs(item->element()["font_size_mm"].get<double>() - 6.0) < 0.05);
    }

    void canvas_barcode_corner_starts_a_move() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        // A barcode has no resize by its corner, so the same gesture must move it. The press is
        // two units inside the corner to be sure that it hits the item; the 50 units then appear
        // in the position, from (300, 200) to (350, 250), and the size stays.
        const Json barcode = {{"type", "barcode"}, {"value", "123"}, {"height_mm", 5}};
        SmartDesignItem* item = add_item(0, barcode, {200, 100}, {300, 200});
        QSignalSpy sizes(view, &VisualCanvas::size_changed);
        const QPointF corner = item->mapToScene(item->rect().bottomRight() - QPointF(2, 2));
        drag(view, corner, corner + QPointF(50, 50));
        QCOMPARE(sizes.count(), 0);
        QCOMPARE(item->rect(), QRectF(0, 0, 200, 100));
        QCOMPARE(item->pos(), QPointF(350, 250));
    }

    void canvas_click_reports_every_item() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        add_item(0, text_element(0, 0, "A", 3), {100, 60}, {100, 100});
        add_item(1, text_element(0, 0, "B", 3), {100, 60}, {400, 300});
        QSignalSpy positions(view, &VisualCanvas::position_changed);
        // A press and release without movement at the centre of the first item. The second item is
        // reported as well, so a receiver has to cope with reports of positions that have not
        // changed.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view_point(view, {150, 130}));
        QCOMPARE(positions.count(), 2);
    }

    void canvas_wheel_zoom_limits() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        QSignalSpy zooms(view, &VisualCanvas::zoom_changed);
        // One notch in multiplies the zoom by 1.1 and one notch out by 0.9, so the pair gives 1.1
        // * 0.9 = 0.99 and does not return to 1. The check of m11 makes sure that the view is
        // really scaled and that zoom() is not just a stored number.
        wheel(view, 120, Qt::ControlModifier);
        QVERIFY(std::abs(view->zoom() - 1.1) < 1e-9);
        wheel(view, -120, Qt::ControlModifier);
        QVERIFY(std::abs(view->zoom() - 0.99) < 1e-9);
        QCOMPARE(zooms.count(), 2);
        QVERIFY(std::abs(view->transform().m11() - 0.99) < 1e-9);

        // A step that would pass the limit is refused as a whole: the zoom stays at 9.5 and is not
        // set to the limit, and no signal is sent. The spy is cleared first so that a report from
        // set_zoom itself is not counted. zoom_step tells its caller of the refusal by returning
        // false.
        view->set_zoom(9.5);
        zooms.clear();
        wheel(view, 120, Qt::ControlModifier);  // 10.45 is past the limit
        QCOMPARE(view->zoom(), 9.5);
        QCOMPARE(zooms.count(), 0);
        QVERIFY(!view->zoom_step(1.1));

        // 0.105 * 0.9 = 0.0945, so the same refusal holds at the lower end.
        view->set_zoom(0.105);
        wheel(view, -120, Qt::ControlModifier);  // 0.0945 is below it
        QCOMPARE(view->zoom(), 0.105);

        // The limits belong to the steps and not to set_zoom, so code that calls set_zoom must
        // keep its own range.
        view->set_zoom(20);  // set_zoom takes any factor
        QCOMPARE(view->zoom(), 20.0);
        QCOMPARE(view->transform().m11(), 20.0);

        view->set_zoom(1.0);
        wheel(view, 120, Qt::NoModifier);  // scrolls, does not zoom
        QCOMPARE(view->zoom(), 1.0);
    }

    void canvas_fit_small_label_caps_at_one_and_a_half() {
        canvas_ = std::make_unique<VisualCanvas>();
        canvas_->resize(1600, 1000);
        // 10 mm is 79 whole dots or 237 units, which would fit a 1600 x 1000 window about four
        // times over. Without the cap a small label would be blown up that far.
        canvas_->set_label_size(10, 10, 203);
        canvas_->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas_.get()));
        QSignalSpy zooms(canvas_.get(), &VisualCanvas::zoom_changed);
        canvas_->fit_to_view();
        QCOMPARE(canvas_->zoom(), 1.5);
        QCOMPARE(zooms.last().at(0).toDouble(), 1.5);
        QCOMPARE(canvas_->transform().m11(), 1.5);
    }

    void canvas_fit_shows_the_size_captions() {
        canvas_ = std::make_unique<VisualCanvas>();
        // The label is 1077 units wide and the window 700 pixels, so fitting has to shrink the
        // view. The captions lie outside the label, and a fit worked out from the label alone
        // would cut them off.
        canvas_->resize(700, 400);
        canvas_->set_label_size(45, 25, 203);
        canvas_->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas_.get()));
        canvas_->fit_to_view();
        const QRect view = canvas_->viewport()->rect();
        int captions = 0;
        for (QGraphicsItem* item : canvas_->scene()->items()) {
            // The captions are the plain text items in the scene; everything else is passed over.
            // Each is mapped to viewport pixels, since the question is whether the user can see
            // it.
            if (!dynamic_cast<QGraphicsSimpleTextItem*>(item)) continue;
            ++captions;
            const QRect shown = canvas_->mapFromScene(item->sceneBoundingRect()).boundingRect();
            QVERIFY2(view.contains(shown), qPrintable(static_cast<QGraphicsSimpleTextItem*>(item)->text()));
        }
        // Guards the loop above, which would pass without checking anything if no caption were
        // found.
        QCOMPARE(captions, 2);
    }

    void canvas_label_size_clears_items() {
        VisualCanvas* view = canvas();
        QVERIFY(view);
        add_item(0, text_element(0, 0, "A", 3), {100, 60}, {100, 100});
        // 60 mm at 300 dpi is 708.66 dots and 40 mm is 472.44, cut to 708 and 472. A new size also
        // drops the elements, so a caller has to add its items after setting the size, not before.
        view->set_label_size(60, 40, 300);
        QVERIFY(view->element_items().isEmpty());
        QCOMPARE(view->label_width_dots(), 708);
        QCOMPARE(view->label_rect()->rect(), QRectF(0, 0, 708 * 3, 472 * 3));
        QStringList captions;
        // The captions show the size in millimetres as it was asked for, with one decimal, and not
        // the slightly smaller size in whole dots. The resolution stands in the width caption.
        for (QGraphicsItem* i : view->scene()->items())
            if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(i)) captions << t->text();
        QVERIFY2(captions.contains("60.0 mm (300 DPI)"), qPrintable(captions.join('|')));
        QVERIFY(captions.contains("40.0 mm"));
    }

    // ---- Design manager: canvas edits reach the JSON text ------------------------------

    void dialog_builds_items_from_the_text() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        QCOMPARE(d->current_profile_key(), QString("TEST"));
        QVERIFY(!d->has_unsaved_changes());
        QCOMPARE(d->canvas()->element_items().size(), 3);
        SmartDesignItem* name = item_at(d->canvas(), 0);
        QCOMPARE(name->pos(), QPointF(2 * U, 1 * U));
        // A left-aligned text is as wide as its raw value at the unboosted size, plus 4.
        QFont font("Arial");
        // The pixel size is cut to a whole number: 2.5 * U = 59.94 gives 59. The item's height on
        // the other hand keeps the fraction, 2.5 * 1.2 * U, about 71.9 units.
        font.setPixelSize(int(2.5 * U));
        QCOMPARE(name->rect().width(), QFontMetricsF(font).horizontalAdvance("{ad_soyad}") + 4);
        QCOMPARE(name->rect().height(), 2.5 * 1.2 * U);
        SmartDesignItem* barcode = item_at(d->canvas(), 2);
        // The bracket is 44 + 35 + 20 = 99 modules; at two dots each and three units per dot that
        // is 594 units. The height is the element's 8 mm plus 2.5 mm, so 10.5 * U.
        QCOMPARE(barcode->rect().width(), (4 * 11 + 35 + 20) * 2.0 * 3);
        QCOMPARE(barcode->rect().height(), 10.5 * U);
        QVERIFY(d->design_warnings().isEmpty());
    }

    void dialog_drag_first_below_second_keeps_identity() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        VisualCanvas* view = d->canvas();
        // The pointer stays good after the drag, because a drag on the canvas changes the text
        // without rebuilding the items at once. The second gesture below depends on the same
        // thing.
        SmartDesignItem* first = item_at(view, 0);
        // The text starts at y = 1 mm and is pulled down by 8 mm, to about 9 mm. That puts it
        // below the second text at 5 mm and above the barcode at 10 mm, so the first element has
        // to become the second one in the list.
        drag(view, QPointF(2 * U + 10, 1 * U + 10), QPointF(2 * U + 10, 1 * U + 10 + 8 * U));
        // The real position is read back, as snapping may end the drag a little away from the 8 mm
        // asked for.
        const QPointF moved = first->pos();
        QVERIFY(moved.y() > 5 * U);
        const Json design = editor_design();
        const Json& elements = design["elements"];
        QCOMPARE(elements.size(), std::size_t(3));
        // The list is in the new order by y, and each element has its own item's position.
        QCOMPARE(QString::fromStdString(elements[0]["value"]), QString("İkinci"));
        // A release reports every item, so the elements that did not move are written too. Their
        // values must come back from scene units unchanged: 5 * U / U is 5.0 again.
        QCOMPARE(elements[0]["y"].get<double>(), 5.0);
        QCOMPARE(elements[0]["x"].get<double>(), 2.0);
        QCOMPARE(QString::fromStdString(elements[1]["value"]), QString("{ad_soyad}"));
        QCOMPARE(elements[1]["y"].get<double>(), round2(moved.y() / U));
        QCOMPARE(elements[1]["x"].get<double>(), round2(moved.x() / U));
        QCOMPARE(QString::fromStdString(elements[2]["value"]), QString("{barkod}"));
        QCOMPARE(elements[2]["y"].get<double>(), 10.0);
        QVERIFY(d->has_unsaved_changes());
        QCOMPARE(d->undo_stack()->count(), 1);  // one gesture, one step

        // A second gesture before the canvas is rebuilt still reaches the right elements.
        QTest::keyClick(view, Qt::Key_Down);  // the moved item is still selected
        // The moved item still has index 0 from the time when it was built, but its element is now
        // at place 1. If the designer used the item's index as a place in the list, this nudge
        // would change "İkinci"; the check that place 0 still has y = 5 would catch it.
        const Json again = editor_design();
        QCOMPARE(QString::fromStdString(again["elements"][1]["value"]), QString("{ad_soyad}"));
        QCOMPARE(again["elements"][1]["y"].get<double>(), round2(first->pos().y() / U));
        QCOMPARE(again["elements"][0]["y"].get<double>(), 5.0);
    }

    // One row for each way of editing. All rows go through the same checks, so a new kind of edit
    // needs a row here and a branch in the test, and must make exactly one step in the history.
    void dialog_undo_redo_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("drag") << "drag";
        QTest::newRow("resize") << "resize";
        QTest::newRow("alignment form") << "align";
        QTest::newRow("typing") << "type";
        QTest::newRow("delete") << "delete";
        QTest::newRow("add text") << "add";
    }

    void dialog_undo_redo() {
        QFETCH(QString, action);
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        VisualCanvas* view = d->canvas();
        const QString before = d->editor()->toPlainText();
        const QPointF name_pos = item_at(view, 0)->pos();
        if (action == "drag") {
            drag(view, name_pos + QPointF(10, 10), name_pos + QPointF(10 + 3 * U, 10 + 0.3 * U));
        } else if (action == "resize") {
            // The second text is 2.0 mm high in type, so 2.4 mm as an item. The corner is pulled
            // until the item is 6 mm high, and 6 / 1.2 gives the font size 5.0.
            SmartDesignItem* item = item_at(view, 1);
            const QPointF corner = item->mapToScene(item->rect().bottomRight());
            drag(view, corner, corner + QPointF(0, 6 * U - item->rect().height()));
            QCOMPARE(editor_design()["elements"][1]["font_size_mm"].get<double>(), 5.0);
        } else if (action == "align") {
            // The alignment box appears for a selected text, so the item has to be clicked first.
            // The click also makes the canvas report positions, but they change nothing, and the
            // count of one step below shows that such a click leaves no step of its own.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view_point(view, item_at(view, 1)->pos() + QPointF(5, 5)));
            QVERIFY(d->findChild<QGroupBox*>()->isVisible());
            // Choosing "center" rewrites three fields in one step: align, x back to 0 and width_mm
            // to the full 45 mm of the label, since the text is centred within its width.
            d->findChild<QComboBox*>()->setCurrentIndex(1);
            const Json e = editor_design()["elements"][1];
            QCOMPARE(QString::fromStdString(e["align"]), QString("center"));
            QCOMPARE(e["x"].get<double>(), 0.0);
            QCOMPARE(e["width_mm"].get<double>(), 45.0);
        } else if (action == "type") {
            // Two spaces after the closing brace change the text but keep it readable as JSON, so
            // the canvas still has three elements. The two keystrokes must merge into one step of
            // the history.
            d->editor()->setFocus();
            d->editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(d->editor(), "  ");
        } else if (action == "delete") {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view_point(view, item_at(view, 2)->pos() + QPointF(5, 5)));
            QTest::keyClick(view, Qt::Key_Delete);
            QCOMPARE(editor_design()["elements"].size(), std::size_t(2));
        } else if (action == "add") {
            QTest::mouseClick(button(d, "+ Yazı"), Qt::LeftButton);
            QCOMPARE(editor_design()["elements"].size(), std::size_t(4));
        }
        const QString after = d->editor()->toPlainText();
        QVERIFY(after != before);
        QCOMPARE(d->undo_stack()->count(), 1);
        QVERIFY(button(d, "↺")->isEnabled());
        QVERIFY(!button(d, "↻")->isEnabled());

        // Ctrl+Z from the canvas: the text and the items go back at once.
        view->setFocus();
        // No time passes between the key and the checks, so the items must be rebuilt by the undo
        // itself and not by the pause timer that follows typing. Items left from before would send
        // their old positions with the next gesture.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(d->editor()->toPlainText(), before);
        QCOMPARE(view->element_items().size(), 3);
        QCOMPARE(item_at(view, 0)->pos(), name_pos);
        QVERIFY(button(d, "↻")->isEnabled());
        QVERIFY(!button(d, "↺")->isEnabled());

        // Ctrl+Shift+Z from the editor, Ctrl+Y and the buttons do the same.
        d->editor()->setFocus();
        QTest::keyClick(d->editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(d->editor()->toPlainText(), after);
        QTest::mouseClick(button(d, "↺"), Qt::LeftButton);
        QCOMPARE(d->editor()->toPlainText(), before);
        QTest::keyClick(d->editor(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(d->editor()->toPlainText(), after);
    }

    void dialog_typing_rebuilds_after_pause_keeping_selection() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        VisualCanvas* view = d->canvas();
        item_at(view, 1)->setSelected(true);
        // Kept for the comparison of addresses only. The rebuild replaces the items, so this
        // pointer must not be followed afterwards.
        SmartDesignItem* old_item = item_at(view, 1);
        QSignalSpy rebuilt(d->preview_timer(), &QTimer::timeout);
        d->editor()->setFocus();
        QTextCursor c = d->editor()->textCursor();
        // The searched text is six characters long, so at + 6 is the place right after the 5. The
        // first element has y = 1, which makes the second element the first match, and typing ".5"
        // turns its 5 into 5.5.
        const int at = d->editor()->toPlainText().indexOf("\"y\": 5");
        c.setPosition(at + 6);
        d->editor()->setTextCursor(c);
        QTest::keyClicks(d->editor(), ".5");
        QVERIFY(d->preview_timer()->isActive());
        QCOMPARE(d->preview_timer()->interval(), 300);
        QVERIFY(rebuilt.wait(5000));
        // Two keystrokes start the timer twice, but the second start replaces the first.
        QCOMPARE(rebuilt.count(), 1);  // one rebuild after the last keystroke
        SmartDesignItem* new_item = item_at(view, 1);
        QVERIFY(new_item != old_item);
        // The selection has to be carried over by the element's index, as the selected object
        // itself is gone. Otherwise the alignment box would close while the user types.
        QVERIFY(new_item->isSelected());
        QCOMPARE(new_item->pos().y(), 5.5 * U);
        QCOMPARE(d->undo_stack()->count(), 1);  // consecutive typing is one step
    }

    void dialog_empty_editor_keeps_canvas() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // An emptied editor is treated as a moment between two edits, for example before pasting,
        // and the last drawing stays. update_preview() is called directly so that the test need
        // not wait for the pause timer.
        d->editor()->clear();
        d->update_preview();
        QCOMPARE(d->canvas()->element_items().size(), 3);
    }

    void dialog_legacy_text() {
        // Text in the printer's own language, here ZPL, has no elements to draw. The designer
        // shows the empty label, and the button for a new text adds a ZPL field in place of a JSON
        // element.
        DesignManagerDialog* d = dialog("^XA^FO50,50^FDX^FS^XZ");
        QVERIFY(d);
        QVERIFY(d->canvas()->element_items().isEmpty());
        QTest::mouseClick(button(d, "+ Yazı"), Qt::LeftButton);
        QVERIFY(d->editor()->toPlainText().contains("^FO50,50^A0N,30,30^FDYeni Metin^FS"));
        d->update_preview();
        QVERIFY(d->canvas()->element_items().isEmpty());
        QVERIFY(d->canvas()->label_rect());
    }

    // ---- Profiles, saving, warnings -----------------------------------------------------

    void dialog_new_profile_upper_case_and_duplicate() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // Stands in for the input box. An unexpected title or label gives nullopt, which is the
        // answer of a cancelled box, so no profile is made and the next check fails.
        d->set_name_asker([](QWidget*, const QString& title, const QString& label, const QString&) {
            return title == "Yeni Profil" && label == "Profil Başlığı:" ? std::optional<QString>(" yeni etiket ")
                                                                        : std::nullopt;
        });
        QTest::mouseClick(button(d, "Yeni"), Qt::LeftButton);
        // " yeni etiket " is trimmed and put in upper case with a plain I, not the Turkish dotted
        // İ.
        QVERIFY(QFile::exists(profile_path("YENI ETIKET")));
        QCOMPARE(d->current_profile_key(), QString("YENI ETIKET"));
        QVERIFY(!d->has_unsaved_changes());
        QCOMPARE(editor_design()["elements"][0]["value"].get<std::string>(), std::string("{barkod}"));

        // The answerer has to exist before the click: the box holds the click up until it is
        // answered, so creating it on the line after would come too late.
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "Yeni"), Qt::LeftButton);
        QVERIFY(boxes->done());
        QCOMPARE(boxes->texts, QStringList({"Bu isimde bir profil zaten var."}));
        QCOMPARE(QDir(env_.dataDir() + "/profiles").entryList({"*.json"}).size(), 3);  // VARSAYILAN, TEST, YENI ETIKET
    }

    void dialog_save_sorts_by_y_and_keeps_editor_text() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // Changed after the designer has opened, so that the later check proves that saving itself
        // makes TEST the active profile.
        config_->set("aktif_tasarim_profili", "VARSAYILAN");
        const QString unsorted = QString::fromUtf8(R"({
  "width_mm": 45,
  "height_mm": 25,
  "elements": [
    {"type": "text", "x": 1, "y": 9, "value": "B"},
    {"type": "text", "x": 1, "y": 2, "value": "A"}
  ]
})");
        d->editor()->setPlainText(unsorted);
        QVERIFY(d->has_unsaved_changes());
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "Kaydet"), Qt::LeftButton);
        // Saving first checks the design on a job, so the box comes some time after the click and
        // has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), CHECK_TIMEOUT_MS);
        QCOMPARE(boxes->texts, QStringList({"'TEST' tasarımı kaydedildi."}));
        // The stored elements are ordered by y, so A at 2 comes before B at 9, but the editor
        // keeps the user's own order. The cursor and the history therefore stay valid after
        // saving.
        QCOMPARE(d->editor()->toPlainText(), unsorted);
        QFile f(profile_path("TEST"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json stored = Json::parse(f.readAll().toStdString());
        QCOMPARE(stored["elements"][0]["value"].get<std::string>(), std::string("A"));
        QCOMPARE(stored["elements"][1]["value"].get<std::string>(), std::string("B"));
        QCOMPARE(config_->get_text("aktif_tasarim_profili"), QString("TEST"));
        QVERIFY(!d->has_unsaved_changes());
        QVERIFY(!button(d, "Kaydet")->isEnabled());
        // No temporary file is left beside the profile.
        QCOMPARE(QDir(env_.dataDir() + "/profiles").entryList(QDir::Files).size(), 2);
    }

    void dialog_design_warnings_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("fragment");
        // x = 50 mm lies beyond the 45 mm width of the label.
        QTest::newRow("element off the label") << R"({"type": "text", "x": 50, "y": 3, "value": "X"})"
                                               << "etiketin dışında";
        // 20 + 10 = 30 mm, past the 25 mm height, although the barcode begins on the label.
        QTest::newRow("element below the bottom edge")
            << R"({"type": "barcode", "x": 0, "y": 20, "value": "1", "height_mm": 10})"
            << "alt kenarından taşıyor";
        // With modules three dots wide, the 359 dots of the label hold 119 whole modules, about
        // seven for each of the 16 characters, which is not enough.
        QTest::newRow("barcode wider than the label at 203 dpi")
            << R"({"type": "barcode", "x": 0, "y": 2, "value": "ABCDEFGHIJKLMNOP", "module_width": 3})"
            << "barkod etikete sığmıyor";
        // The font size is a word where a number is needed. The JSON is readable, so the fault
        // shows up only when the printing engine is asked to use the value.
        QTest::newRow("a value the engine refuses")
            << R"({"type": "text", "x": 1, "y": 1, "value": "X", "font_size_mm": "büyük"})"
            << "bu tasarımı basamıyor";
    }

    void dialog_design_warnings() {
        QFETCH(QString, element);
        QFETCH(QString, fragment);
        const QString design = QStringLiteral(R"({"width_mm": 45, "height_mm": 25, "elements": [%1]})").arg(element);
        DesignManagerDialog* d = dialog(design);
        QVERIFY(d);
        QVERIFY2(d->design_warnings().join('\n').contains(fragment), qPrintable(d->design_warnings().join('\n')));
        // Starts with any label so that the pointer is not null; the loop then finds the warning
        // label by its accessible name. Had no label that name, the check of the text below would
        // fail in place of a crash.
        auto* label = d->findChild<QLabel*>();
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->accessibleName() == "Tasarım Uyarıları") label = l;
        QVERIFY(label->isVisible());
        QVERIFY(label->text().contains(fragment));

        // Saving asks first; "Hayır" stores nothing.
        d->editor()->moveCursor(QTextCursor::End);
        // "Kaydet" is off while nothing has changed. A space at the end makes the text differ from
        // the stored one without touching the design or its warnings.
        d->editor()->insertPlainText(" ");
        auto* boxes = new BoxAnswerer(d, {"Hayır"});
        QTest::mouseClick(button(d, "Kaydet"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), CHECK_TIMEOUT_MS);
        QCOMPARE(boxes->titles, QStringList({"Tasarım Uyarısı"}));
        QFile f(profile_path("TEST"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared as text and not as JSON, so even a rewrite of the same design with other
        // spacing would be noticed.
        QCOMPARE(QString::fromUtf8(f.readAll()), design);
        QVERIFY(d->has_unsaved_changes());
    }

    // A design of more elements than a label can hold is refused in the
    // designer: no canvas items are built for it, the warning and the log say
    // why in Turkish, and "Kaydet" stores nothing. 500 elements are drawn.
    void dialog_refuses_an_oversized_design_data() {
        // The two rows stand on both sides of the limit, so moving it by one in either direction
        // fails one of them.
        QTest::addColumn<int>("count");
        QTest::newRow("500 elements are drawn") << 500;
        QTest::newRow("501 elements are refused") << 501;
    }
    void dialog_refuses_an_oversized_design() {
        QFETCH(int, count);
        QStringList elements;
        // The y values run from 1 to 20 and begin again, so every text starts on the 25 mm label
        // and the number of elements is what sets the two rows apart.
        for (int i = 0; i < count; ++i)
            elements << QStringLiteral(R"({"type": "text", "x": 1, "y": %1, "value": "X"})").arg(1 + i % 20);
        const QString design =
            QStringLiteral(R"({"width_mm": 45, "height_mm": 25, "elements": [%1]})").arg(elements.join(", "));
        const QString reason = "Tasarım çok büyük: 500'den fazla öğe var; bir etiket tasarımında en fazla 500 öğe olabilir.";
        AppLogger::reset_for_tests();  // a log file in this test's fresh data folder
        DesignManagerDialog* d = dialog(design);
        QVERIFY(d);
        const QString warnings = d->design_warnings().join('\n');
        if (count <= 500) {
            // The accepted row ends here; what follows concerns the refusal alone.
            QCOMPARE(d->canvas()->element_items().size(), count);
            QVERIFY2(!warnings.contains(reason), qPrintable(warnings));
            return;
        }
        QVERIFY(d->canvas()->element_items().isEmpty());
        QVERIFY2(warnings.contains(reason), qPrintable(warnings));
        // The entry in the profile list carries the reason as its tooltip too, so the user can see
        // which profile is at fault without opening it.
        const auto items = d->findChild<QListWidget*>()->findItems("TEST", Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QVERIFY(items.first()->toolTip().contains(reason));

        d->editor()->moveCursor(QTextCursor::End);
        d->editor()->insertPlainText(" ");
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "Kaydet"), Qt::LeftButton);  // refused at once, before any check
        QVERIFY(boxes->done());
        QCOMPARE(boxes->titles, QStringList({"Hata"}));
        QVERIFY2(boxes->texts.value(0).contains(reason), qPrintable(boxes->texts.value(0)));
        QFile f(profile_path("TEST"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), design);
        QVERIFY(d->has_unsaved_changes());
        QFile log(get_logger().log_file());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains("[Designer] 'TEST' tasarımı kaydedilmedi: " + reason), qPrintable(logged));
    }

    void dialog_reports_unreadable_profile_by_name() {
        // Written before the designer is built, because the profiles are read at that point. The
        // text stops inside the list of elements, so it cannot be parsed. TEST is the active
        // profile, so the bad one is reported without being opened.
        QFile broken(profile_path("BOZUK"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ \"width_mm\": 45, \"elements\": [");
        broken.close();
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        QLabel* warnings = nullptr;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->accessibleName() == "Tasarım Uyarıları") warnings = l;
        QVERIFY(warnings && warnings->isVisible());
        QVERIFY(warnings->text().contains("Okunamayan profiller"));
        QVERIFY(warnings->text().contains("BOZUK"));
        auto* list = d->findChild<QListWidget*>();
        const auto items = list->findItems("BOZUK", Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QVERIFY(items.first()->toolTip().startsWith("Bu profil okunamıyor"));
        // Selecting it shows its text as it is; nothing replaces the file.
        list->setCurrentItem(items.first());
        // The raw text is shown so that the user can repair it. Putting a default design here
        // instead would lose the user's work with the next save.
        QCOMPARE(d->editor()->toPlainText(), QString("{ \"width_mm\": 45, \"elements\": ["));
        QVERIFY(d->design_warnings().join('\n').contains("Tasarım okunamıyor"));
        QVERIFY(broken.open(QIODevice::ReadOnly));
        QCOMPARE(broken.readAll(), QByteArray("{ \"width_mm\": 45, \"elements\": ["));
    }

    // ---- Barcodes where the printer prints them -------------------------------------------

    // The canvas draws a barcode's bars and number where the configured
    // printer language prints them: the label on the canvas, compared with
    // each engine's output, for designs with and without align and width_mm.
    void dialog_canvas_barcode_where_the_printer_puts_it_data() {
        // The rows come from the same helper that does the comparison in the test, so a design
        // added there is covered here without a change.
        barcode_positions::add_rows();
    }
    void dialog_canvas_barcode_where_the_printer_puts_it() {
        QFETCH(QString, tech);
        QFETCH(QByteArray, element);
        // Both settings have to be in place before the designer opens, as the canvas draws the
        // barcode the way the configured printer language prints it.
        config_->set("yazici_teknolojisi", tech.toStdString());
        config_->set("yazici_dpi", 203);
        const QString design = QString::fromStdString(barcode_positions::design_of(element.constData()).json().dump(2));
        DesignManagerDialog* d = dialog(design);
        QVERIFY(d);
        QCOMPARE(d->canvas()->element_items().size(), 1);
        const QRectF label = d->canvas()->label_rect()->rect();
        // One image pixel per scene unit, so three pixels per printer dot; this is the 3.0 given
        // to compare(). The image is filled with white first because a new QImage holds undefined
        // pixels.
        QImage image(label.size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        // The elements alone: the size captions beside the label are not what is printed.
        for (QGraphicsItem* other : d->canvas()->scene()->items())
            if (other->type() != SmartDesignItem::Type) other->setVisible(false);
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before the image is read.
            QPainter painter(&image);
            d->canvas()->scene()->render(&painter, QRectF(QPointF(0, 0), label.size()), label);
        }
        // compare() answers with an empty string on a match, otherwise with the difference in
        // words.
        const QString why = barcode_positions::compare(tech, element.constData(), image, 3.0);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Everything drawn lies in the item's bounds, so moving it leaves no trace.
        SmartDesignItem* item = item_at(d->canvas(), 0);
        const barcode_positions::Found found = barcode_positions::find(image);
        // QGraphicsScene repaints the area given by boundingRect(). Bars or digits outside it
        // would stay on the screen after a move, so the found rectangles are checked against the
        // bounds in scene coordinates.
        const QRectF bounds = item->mapRectToScene(item->boundingRect());
        QVERIFY(bounds.contains(QRectF(found.bars_left, found.bars_top, found.bars_right - found.bars_left,
                                       found.bars_bottom - found.bars_top)));
        if (found.caption) QVERIFY(bounds.contains(QRectF(found.caption_box)));
    }

    // ---- Drafts kept when the program was stopped ----------------------------------------

    // Opening a profile that has a draft asks about it: "Evet" takes it into
    // the editor as an unsaved change, "Hayır" throws it away, "İptal" keeps it
    // for the next time. Taken or thrown away, the draft file is gone; the
    // stored profile is never changed by the question.
    void dialog_offers_the_draft_data() {
        // "taken" says that the draft ends up in the editor, "kept" that its file stays on disk.
        // No answer leads to both: a draft that was taken lives on as an unsaved change.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("kept");
        QTest::newRow("take it") << "Evet" << true << false;
        QTest::newRow("throw it away") << "Hayır" << false << false;
        QTest::newRow("decide later") << "İptal" << false << true;
    }
    void dialog_offers_the_draft() {
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        QFETCH(bool, kept);
        QDir().mkpath(env_.dataDir() + "/profiles");
        // A draft lies beside its profile, under the profile's file name with ".taslak" added.
        const QString draft_file = env_.dataDir() + "/profiles/TEST.json.taslak";
        QString draft = QString::fromUtf8(kDesign);
        // The draft must differ from the stored design, as one that is equal is dropped without a
        // question.
        draft.replace("İkinci", "Taslaktaki metin");
        QVERIFY(write_all(draft_file, draft.toUtf8()));
        BoxAnswerer* boxes = nullptr;
        // The question comes while the designer opens, inside dialog(), so its answerer has to be
        // made in the callback that runs before the window is shown.
        DesignManagerDialog* d = dialog(QString::fromUtf8(kDesign), [&](DesignManagerDialog* dialog) {
            boxes = new BoxAnswerer(dialog, {answer});
        });
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), 5000);
        QCOMPARE(boxes->titles, QStringList({"Kaydedilmemiş Taslak"}));
        QVERIFY2(boxes->texts.first().startsWith("'TEST' profilinin kaydedilmemiş değişiklikleri, program kapanırken "
                                                 "taslak olarak saklanmıştı ("),
                 qPrintable(boxes->texts.first()));
        QVERIFY(boxes->texts.first().contains("• EVET: Taslağı al"));
        QVERIFY(boxes->texts.first().contains("• HAYIR: Taslağı sil"));
        QCOMPARE(d->current_profile_key(), QString("TEST"));
        QCOMPARE(d->editor()->toPlainText(), taken ? draft : QString::fromUtf8(kDesign));
        QCOMPARE(d->has_unsaved_changes(), taken);
        QCOMPARE(button(d, "Kaydet")->isEnabled(), taken);
        QCOMPARE(read_text(profile_path("TEST")), QString::fromUtf8(kDesign));
        QCOMPARE(QFile::exists(draft_file), kept);
        if (taken) {
            // The taken draft is one step of the history, and saved like any edit.
            QCOMPARE(d->undo_stack()->count(), 1);
            QVERIFY(d->save_changes_quietly());
            // Compared as parsed JSON, since saving may order and lay out the text in its own way.
            QVERIFY(Json::parse(read_text(profile_path("TEST")).toStdString()) == Json::parse(draft.toStdString()));
        }
        if (!kept) return;
        // Kept: offered again when the profile is opened the next time.
        dialog_->preview_timer()->stop();
        // The first designer has to be gone before the next one opens on the same configuration.
        // dialog() then writes TEST again with its old text and leaves the draft file alone, so
        // the question must come back.
        dialog_.reset();
        BoxAnswerer* again = nullptr;
        d = dialog(QString::fromUtf8(kDesign),
                   [&](DesignManagerDialog* dialog) { again = new BoxAnswerer(dialog, {"Hayır"}); });
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(again->done(), 5000);
        QVERIFY(!QFile::exists(draft_file));
    }

    // Switching to a profile with a draft asks about it too; a draft that
    // holds nothing the profile lacks goes without a question.
    void dialog_offers_the_draft_of_a_profile_switched_to() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        const QString draft_file = env_.dataDir() + "/profiles/VARSAYILAN.json.taslak";
        // Written after the designer has opened on TEST: what is tested is the switch to
        // VARSAYILAN, not the opening.
        QVERIFY(write_all(draft_file, "{\"width_mm\": 45, \"height_mm\": 25, \"elements\": []}"));
        auto* list = d->findChild<QListWidget*>();
        auto* boxes = new BoxAnswerer(d, {"Evet"});
        list->setCurrentItem(list->findItems("VARSAYILAN", Qt::MatchExactly).first());
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), 5000);
        QCOMPARE(boxes->titles, QStringList({"Kaydedilmemiş Taslak"}));
        QCOMPARE(d->editor()->toPlainText(), QString("{\"width_mm\": 45, \"height_mm\": 25, \"elements\": []}"));
        QVERIFY(d->has_unsaved_changes());
        QVERIFY(!QFile::exists(draft_file));

        // Back to TEST without saving; its draft equals the stored text.
        QVERIFY(write_all(env_.dataDir() + "/profiles/TEST.json.taslak", QByteArray(kDesign)));
        // This answers the question about the unsaved text of VARSAYILAN. The draft of TEST equals
        // what is stored and must go without a box; a second box would have no answer waiting and
        // would show up in the check of message_box_shown().
        auto* drop = new BoxAnswerer(d, {"Hayır"});
        list->setCurrentItem(list->findItems("TEST", Qt::MatchExactly).first());
        QTRY_VERIFY_WITH_TIMEOUT(drop->done(), 5000);
        QCOMPARE(drop->titles, QStringList({"Kaydedilmemiş Değişiklikler"}));  // only the question about VARSAYILAN
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(env_.dataDir() + "/profiles/TEST.json.taslak"), 5000);
        QVERIFY(!message_box_shown());
        QCOMPARE(d->editor()->toPlainText(), QString::fromUtf8(kDesign));
    }

    // No draft stays for ever: opening the designer removes the drafts of
    // profiles that no longer exist and those older than the age limit, with
    // no question; a recent draft of a profile not opened stays. Deleting a
    // profile deletes its draft; renaming one takes its draft along.
    void dialog_drafts_do_not_stay_forever() {
        const QString dir = env_.dataDir() + "/profiles";
        QDir().mkpath(dir);
        QVERIFY(write_all(dir + "/ESKI.json", QByteArray(kDesign)));
        QVERIFY(write_all(dir + "/YENI.json", QByteArray(kDesign)));
        // A draft without a profile could not be offered to anyone, so it must go when the
        // designer opens, whatever its age; this one has just been written.
        QVERIFY(write_all(dir + "/SILINMIS.json.taslak", "{}"));  // its profile is gone
        QVERIFY(write_all(dir + "/ESKI.json.taslak", "{\"old\": 1}"));
        QVERIFY(write_all(dir + "/YENI.json.taslak", "{\"new\": 1}"));
        {
            // The file has to be open for its time to be set, and the block closes it before the
            // designer looks at it. With 31 days it is past the age limit, while the draft of YENI
            // has the present time and is within it.
            QFile old(dir + "/ESKI.json.taslak");
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime));
        }
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        QVERIFY(!QFile::exists(dir + "/SILINMIS.json.taslak"));
        QVERIFY(!QFile::exists(dir + "/ESKI.json.taslak"));
        QVERIFY(QFile::exists(dir + "/YENI.json.taslak"));
        QVERIFY(!message_box_shown());

        // Renaming TEST takes its draft along; deleting the profile deletes it.
        QVERIFY(write_all(dir + "/TEST.json.taslak", "{\"draft\": 1}"));
        d->set_name_asker(
            [](QWidget*, const QString&, const QString&, const QString&) { return std::optional<QString>("TEST2"); });
        // "İptal" leaves the draft on disk, which the next checks need: its content has to be
        // found unchanged under the new name.
        auto* later = new BoxAnswerer(d, {"İptal"});  // the renamed profile is opened again: its draft is offered
        QTest::mouseClick(button(d, "Ad Değiştir"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(later->done(), 5000);
        QVERIFY(!QFile::exists(dir + "/TEST.json.taslak"));
        QCOMPARE(read_text(dir + "/TEST2.json.taslak"), QString("{\"draft\": 1}"));
        auto* yes = new BoxAnswerer(d, {"Evet"});
        QTest::mouseClick(button(d, "Sil"), Qt::LeftButton);
        QVERIFY(yes->done());
        QVERIFY(!QFile::exists(dir + "/TEST2.json"));
        QVERIFY(!QFile::exists(dir + "/TEST2.json.taslak"));
        // Removing one profile must not touch the draft of another.
        QVERIFY(QFile::exists(dir + "/YENI.json.taslak"));
    }

    void dialog_delete_last_active_profile_sets_default_name() {
        // Leaves TEST as the only profile, so deleting it empties the list.
        QVERIFY(QFile::remove(profile_path("VARSAYILAN")));
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        auto* boxes = new BoxAnswerer(d, {"Evet"});
        QTest::mouseClick(button(d, "Sil"), Qt::LeftButton);
        QVERIFY(boxes->done());
        QCOMPARE(boxes->texts, QStringList({"'TEST' profilini silmek istediğinize emin misiniz?"}));
        QVERIFY(!QFile::exists(profile_path("TEST")));
        // The setting falls back to the default name although no such file exists, so it does not
        // go on pointing at the deleted profile. With nothing to edit, the editor is switched off
        // and the current key is empty.
        QCOMPARE(config_->get_text("aktif_tasarim_profili"), QString("VARSAYILAN"));
        QVERIFY(d->current_profile_key().isEmpty());
        QVERIFY(!d->editor()->isEnabled());
    }

    void dialog_zoom_buttons_stop_at_limits() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        QLabel* zoom = nullptr;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->accessibleName() == "Yakınlaştırma Oranı") zoom = l;
        QVERIFY(zoom);
        // More clicks than are needed to reach the end, so the last ones press against the limit.
        // The buttons stop at 5.0 and 0.1, a tighter upper limit than that of the wheel, which
        // still allows 9.5.
        for (int i = 0; i < 15; ++i) QTest::mouseClick(button(d, "+"), Qt::LeftButton);
        QCOMPARE(zoom->text(), QString("500%"));
        QCOMPARE(d->canvas()->zoom(), 5.0);
        for (int i = 0; i < 30; ++i) QTest::mouseClick(button(d, "-"), Qt::LeftButton);
        QCOMPARE(zoom->text(), QString("10%"));
        QCOMPARE(d->canvas()->zoom(), 0.1);
        // The wheel changes the zoom inside the canvas, so the percentage has to follow its signal
        // and not only the buttons: 0.1 * 1.1 = 0.11.
        wheel(d->canvas(), 120, Qt::ControlModifier);
        QCOMPARE(zoom->text(), QString("11%"));
        QTest::mouseClick(button(d, "Sığdır"), Qt::LeftButton);
        QCOMPARE(d->preview_scale(), d->canvas()->zoom());
    }

    void dialog_escape_with_changes_asks_and_cancel_stays() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        d->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(d->editor(), " ");
        auto* boxes = new BoxAnswerer(d, {"İptal"});
        // Escape would by default close a QDialog straight away. It has to pass through the same
        // question as "Kapat", or unsaved work would be lost by one key.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(boxes->done());
        QCOMPARE(boxes->titles, QStringList({"Kaydedilmemiş Değişiklikler"}));
        QCOMPARE(boxes->texts.first(),
                 QString("'TEST' profilinde kaydedilmemiş değişiklikler var.\n\nKaydetmek istiyor musunuz?"));
        QVERIFY(d->isVisible());
        auto* again = new BoxAnswerer(d, {"Hayır"});
        QTest::mouseClick(button(d, "Kapat"), Qt::LeftButton);
        QVERIFY(again->done());
        QVERIFY(!d->isVisible());
    }

    void dialog_rename_and_switch_with_unsaved_changes() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        d->set_name_asker([](QWidget*, const QString& title, const QString& label, const QString& initial) {
            return title == "Profil Adı Değiştir" && label == "Yeni İsim:" && initial == "TEST"
                       ? std::optional<QString>("ETİKET 2")
                       : std::nullopt;
        });
        QTest::mouseClick(button(d, "Ad Değiştir"), Qt::LeftButton);
        QCOMPARE(d->current_profile_key(), QString("ETİKET 2"));
        QVERIFY(QFile::exists(profile_path("ETİKET 2")));
        QVERIFY(!QFile::exists(profile_path("TEST")));

        // Switching away with changes asks; "İptal" stays, "Hayır" drops the changes.
        d->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(d->editor(), " ");
        auto* list = d->findChild<QListWidget*>();
        auto* stay = new BoxAnswerer(d, {"İptal"});
        // Choosing a list entry is what starts the switch, and the question is answered inside
        // this call.
        list->setCurrentItem(list->findItems("VARSAYILAN", Qt::MatchExactly).first());
        QVERIFY(stay->done());
        QCOMPARE(stay->texts.first(),
                 QString("'ETİKET 2' profilinde kaydedilmemiş değişiklikler var.\nKaydetmek istiyor musunuz?"));
        QCOMPARE(d->current_profile_key(), QString("ETİKET 2"));
        // The list has already moved to the new entry when the question comes, so "İptal" must set
        // it back; otherwise the list and the editor would show different profiles.
        QCOMPARE(list->currentItem()->text(), QString("ETİKET 2"));
        auto* drop = new BoxAnswerer(d, {"Hayır"});
        list->setCurrentItem(list->findItems("VARSAYILAN", Qt::MatchExactly).first());
        QVERIFY(drop->done());
        QCOMPARE(d->current_profile_key(), QString("VARSAYILAN"));
        QVERIFY(!d->has_unsaved_changes());
        // Dropping the changes leaves the stored text in the designer's own copy as well, so going
        // back to this profile shows the design as it was last saved.
        QCOMPARE(d->profiles().value("ETİKET 2"), QString::fromUtf8(kDesign));
        QCOMPARE(d->undo_stack()->count(), 0);  // a profile change starts a new history
    }

    void dialog_cancel_default_template_and_variables() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        auto* yes = new BoxAnswerer(d, {"Evet"});
        QTest::mouseClick(button(d, "Varsayılanı Yükle"), Qt::LeftButton);
        QVERIFY(yes->done());
        QCOMPARE(d->editor()->toPlainText(), QString::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        QVERIFY(d->has_unsaved_changes());
        // Loading the default design goes through the history like any edit, so it can be undone
        // although it replaces the whole text.
        QCOMPARE(d->undo_stack()->count(), 1);

        auto* variables = d->findChildren<QListWidget*>().last();
        d->editor()->moveCursor(QTextCursor::Start);
        // The signal is sent directly, which spares the test from working out where the entry is
        // on screen. The variable goes in at the cursor, here before the opening brace, and so
        // makes the text unreadable as JSON on purpose.
        QListWidgetItem* date = variables->item(1);
        QCOMPARE(date->text(), QString("{tarih}"));
        emit variables->itemDoubleClicked(date);
        QVERIFY(d->editor()->toPlainText().startsWith("{tarih}{"));

        // The text no longer parses: "+ Barkod" says so.
        auto* cancel = new BoxAnswerer(d, {"Tamam", "Evet"});
        QTest::mouseClick(button(d, "+ Barkod"), Qt::LeftButton);
        QTest::mouseClick(button(d, "Vazgeç"), Qt::LeftButton);
        QVERIFY(cancel->done());
        QVERIFY(cancel->texts.first().startsWith("JSON ayrıştırma hatası: "));
        QCOMPARE(cancel->titles.last(), QString("Vazgeç"));
        // "Vazgeç" takes back both the default design and the inserted variable and returns to the
        // stored text, and the canvas has its three items again at once.
        QCOMPARE(d->editor()->toPlainText(), QString::fromUtf8(kDesign));
        QVERIFY(!d->has_unsaved_changes());
        QCOMPARE(d->canvas()->element_items().size(), 3);
    }

    void dialog_every_control_has_a_name() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // A button with neither text nor accessible name would be silent for a screen reader. The
        // sign buttons are checked separately, because their text is a symbol and does not say
        // what they do.
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            QVERIFY2(!b->text().isEmpty() || !b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        for (QListWidget* v : d->findChildren<QListWidget*>())
            QVERIFY2(!v->accessibleName().isEmpty(), v->metaObject()->className());
        QVERIFY(!d->canvas()->accessibleName().isEmpty());
        QVERIFY(!d->editor()->accessibleName().isEmpty());
        for (QPushButton* symbol : {button(d, "↺"), button(d, "↻"), button(d, "+"), button(d, "-")})
            QVERIFY(!symbol->accessibleName().isEmpty());
    }

    // The one-sign buttons leave their sign room to be drawn (no 15 px side
    // padding on a 30 px button), and the scan button's page is a picture of
    // the program's own, not an emoji a font may lack; its spoken name stays.
    // On a 1366 x 768 screen (maximised above a task bar) the designer opens
    // with the whole label in view, not cut at 100 % until "Sığdır"; a screen
    // with room keeps 100 %, and a zoom the user chose is kept on resizing.
    void label_is_whole_when_the_designer_opens_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fitted");
        // 728 is the height of 768 less 40 pixels for the task bar. In the second row the 1077 x
        // 597 units of the label fit with room to spare, so the zoom must stay at 1.
        QTest::newRow("1366 x 768 screen") << QSize(1366, 728) << true;
        QTest::newRow("large screen") << QSize(3800, 2000) << false;
    }
    void label_is_whole_when_the_designer_opens() {
        QFETCH(QSize, size);
        QFETCH(bool, fitted);
        // Set up by hand and not with dialog(), because that helper fixes the window size and sets
        // the zoom to 1.0, the very things this test looks at.
        QFile f(profile_path("TEST"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kDesign);
        f.close();
        config_->set("aktif_tasarim_profili", "TEST");
        dialog_ = std::make_unique<DesignManagerDialog>(config_.get());
        dialog_->setWindowState(Qt::WindowNoState);
        dialog_->resize(size);
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        VisualCanvas* view = dialog_->canvas();
        QTRY_VERIFY_WITH_TIMEOUT(view->label_rect() && !view->element_items().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->is_checking_design(), CHECK_TIMEOUT_MS);
        // Lets pending layout and resize events run, so that the label is measured in the final
        // viewport.
        QCoreApplication::processEvents();
        const QRect label = view->mapFromScene(view->label_rect()->sceneBoundingRect()).boundingRect();
        QVERIFY2(view->viewport()->rect().contains(label), qPrintable(QString("label %1x%2 at %3,%4 in a %5x%6 view")
                                                                          .arg(label.width())
                                                                          .arg(label.height())
                                                                          .arg(label.left())
                                                                          .arg(label.top())
                                                                          .arg(view->viewport()->width())
                                                                          .arg(view->viewport()->height())));
        if (fitted)
            QVERIFY2(view->zoom() < 1.0, qPrintable(QString::number(view->zoom())));
        else
            QCOMPARE(view->zoom(), 1.0);
        QLabel* zoom = nullptr;
        for (QLabel* l : dialog_->findChildren<QLabel*>())
            if (l->accessibleName() == "Yakınlaştırma Oranı") zoom = l;
        QVERIFY(zoom);
        // The caption is cut and not rounded. The small addend keeps a stored value just below a
        // whole number from losing one: 0.29 * 100 is 28.999999999999996 in a double and would
        // show as 28.
        QCOMPARE(zoom->text(), QString("%1%").arg(int(std::trunc(view->zoom() * 100 + 1e-9))));

        // The user's own zoom stays when the window changes size.
        QTest::mouseClick(button(dialog_.get(), "+"), Qt::LeftButton);
        const double chosen = view->zoom();
        dialog_->resize(size.width() - 300, size.height() - 100);
        QCoreApplication::processEvents();
        QCOMPARE(view->zoom(), chosen);
    }

    void symbol_buttons_show_their_sign() {
        // Under the program's own style sheet, as the user sees the buttons. With
        // ORVELLA_SCREENSHOT_DIR set (scripts/help-screenshots.sh) the whole look is
        // the program's and the window is also written there as designer.png.
        const QString shots = qEnvironmentVariable("ORVELLA_SCREENSHOT_DIR");
        if (shots.isEmpty())
            qApp->setStyleSheet(light_style_sheet());
        else
            apply_light_theme(*qApp);
        // The style sheet belongs to the whole application, and a failed check leaves the function
        // early. The guard clears it in either case, so later tests measure their windows without
        // it.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        for (const char* sign : {"↺", "↻", "+", "-"}) {
            QPushButton* b = button(d, QString::fromUtf8(sign));
            QVERIFY(b);
            // The style is asked for the room it leaves inside the button after border and
            // padding, which is where the sign is drawn. If that is narrower than the sign, the
            // sign is cut.
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
            const int needed = QFontMetrics(b->font()).horizontalAdvance(b->text());
            QVERIFY2(contents.width() >= needed,
                     qPrintable(QString("%1: %2 px for a sign of %3 px").arg(sign).arg(contents.width()).arg(needed)));
        }
        QPushButton* scan = d->findChild<QPushButton*>("btnScanPdf");
        QVERIFY(scan);
        QCOMPARE(scan->text(), QString::fromUtf8("PDF Tara ve Profil Oluştur"));
        QVERIFY(!scan->icon().isNull());
        QCOMPARE(scan->accessibleName(), QString::fromUtf8("📄 PDF Tara ve Profil Oluştur"));
        // toUcs4() joins surrogate pairs, so each value is a full character. Those above 0xFFFF
        // include the page emoji U+1F4C4, which may stay in the accessible name, as that is spoken
        // and not drawn.
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            for (const uint c : b->text().toUcs4()) QVERIFY2(c <= 0xFFFF, qPrintable(b->text()));

        if (!shots.isEmpty()) {
            d->resize(1140, 680);  // the width the help page shows it at, pixel for pixel
            d->canvas()->element_items().first()->setSelected(true);  // shows the "Seçili Nesne" box
            // The new size has to reach the canvas before the zoom is fitted to it, and the new
            // zoom has to be drawn before the picture is taken.
            QCoreApplication::processEvents();
            d->zoom_fit();
            QCoreApplication::processEvents();
            QVERIFY(d->grab().save(shots + "/designer.png"));
        }
    }

    // Typing that leaves the text unreadable: the warning names the line and
    // the column in Turkish, and the log gets one line per distinct error,
    // not one at every pause in typing.
    void unreadable_text_is_told_in_turkish_and_logged_once() {
        AppLogger::reset_for_tests();  // the log in this test's fresh data folder
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        const QString broken = QString::fromUtf8(kDesign).replace("\"height_mm\": 25,", "\"height_mm\": 25,,");
        // Each round stands for one pause in typing with the same text. Calling update_preview()
        // directly avoids three waits for the timer.
        for (int pause = 0; pause < 3; ++pause) {
            d->editor()->setPlainText(broken);
            d->update_preview();
        }
        const QString warnings = d->design_warnings().join('\n');
        QVERIFY2(warnings.contains(QString::fromUtf8("Tasarım okunamıyor: Satır 3, sütun 19: beklenmeyen karakter")),
                 qPrintable(warnings));
        QVERIFY(!warnings.contains("json.exception"));
        const QString log_path = env_.dataDir() + "/logs/app.log";
        // Reads the log anew on each call, so counts taken after the second mistake include its
        // lines.
        auto count = [&](const QString& what) { return read_text(log_path).count(what); };
        QCOMPARE(count(QString::fromUtf8("Satır 3, sütun 19")), 1);
        QCOMPARE(count("json.exception"), 0);
        QCOMPARE(count("[ERROR]"), 0);
        // Another mistake is another line.
        d->editor()->setPlainText(QString::fromUtf8(kDesign).replace("\"width_mm\": 45,", "\"width_mm\": 45 x"));
        d->update_preview();
        // The second call repeats the same error, which must not add a line. The expected column
        // 18 is the x: two spaces, ten characters of name, colon, space, "45" and a space come
        // before it. The count for the first mistake must still be 1.
        d->update_preview();
        QCOMPARE(count(QString::fromUtf8("Satır 2, sütun 18")), 1);
        QCOMPARE(count(QString::fromUtf8("Satır 3, sütun 19")), 1);
    }

    void settings_dialog_opens_the_designer() {
        // The two loaders return fixed lists, so the outcome does not depend on the printers
        // installed on the machine.
        SettingsDialog settings(config_.get(), nullptr,
                                {[] {
                                     return ChoiceList{{"Sanal PDF Yazıcı (Test)"}, QString()};
                                 },
                                 [] {
                                     return ChoiceList{{"localhost"}, QString()};
                                 }});
        QPushButton* manage = button(&settings, "Tasarımları Yönet...");
        QVERIFY(manage);
        // Without an opener the button has nothing to call, so it stays off until one is set.
        QVERIFY(!manage->isEnabled());
        settings.set_design_manager_opener(&DesignManagerDialog::open_modal);
        QVERIFY(manage->isEnabled());
        bool seen = false;
        QTimer closer;
        // open_modal does not return until the designer closes, so click() below blocks. The
        // checks have to run from a timer inside the designer's own event loop. The result goes
        // into `seen`, because a QVERIFY in here would leave just the lambda.
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* designer = qobject_cast<DesignManagerDialog*>(w); designer && designer->isVisible()) {
                    seen = designer->windowTitle() == "Barkod Tasarım Yönetimi" && designer->isModal();
                    designer->close();
                }
        });
        closer.start(10);
        manage->click();  // returns when the designer closes
        QVERIFY(seen);
    }

    // The designer's "Kaydet" makes the saved profile the printing one: the
    // designer says which one prints, and the settings dialog that opened it
    // takes the choice over when it closes, so that its own "KAYDET" keeps it.
    void designer_save_survives_the_settings_save() {
        // Both profiles are stored before the settings dialog is built, which fills its list of
        // designs from them.
        QVERIFY(config_->save_profile_file("AAA", QString::fromUtf8(kDesign)));
        QVERIFY(config_->save_profile_file("BBB", QString::fromUtf8(kDesign)));
        config_->set("aktif_tasarim_profili", "AAA");
        SettingsDialog settings(config_.get(), nullptr,
                                {[] {
                                     return ChoiceList{{"Sanal PDF Yazıcı (Test)"}, QString()};
                                 },
                                 [] {
                                     return ChoiceList{{"localhost"}, QString()};
                                 }});
        // Takes the place of the code that sets up automatic start, so that save_settings() at the
        // end goes through this stub.
        settings.set_autostart_writer([](bool) { return true; });
        settings.set_design_manager_opener(&DesignManagerDialog::open_modal);
        auto* combo = settings.findChild<QComboBox*>("aktif_tasarim_profili");
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QString("AAA"));
        settings.show();

        QString printing_before, printing_after;
        QStringList bold_items;
        bool driven = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<DesignManagerDialog*>(w);
                if (!d || !d->isVisible() || driven) continue;
                // Set before anything else is done. The box and the wait below run event loops of
                // their own in which this timer goes on firing, and without the flag the whole
                // sequence would start again inside itself.
                driven = true;
                printing_before = d->findChild<QLabel*>("printingProfile")->text();
                QListWidget* list = nullptr;
                for (QListWidget* l : d->findChildren<QListWidget*>())
                    if (l->accessibleName() == "Dizayn Profilleri") list = l;
                list->setCurrentItem(list->findItems("BBB", Qt::MatchExactly).first());
                // "Kaydet" needs a change to be enabled, and the word "Üçüncü" later shows that it
                // was this text that reached the file.
                d->editor()->setPlainText(QString::fromUtf8(kDesign).replace("İkinci", "Üçüncü"));
                auto* boxes = new BoxAnswerer(d, {"Tamam"});
                QTest::mouseClick(button(d, "Kaydet"), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), CHECK_TIMEOUT_MS);
                printing_after = d->findChild<QLabel*>("printingProfile")->text();
                // The printing profile is the one in bold; collecting all bold entries also
                // catches an old one whose mark was not taken away.
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->font().bold()) bold_items << list->item(i)->text();
                d->close();
            }
        });
        driver.start(10);
        button(&settings, "Tasarımları Yönet...")->click();  // returns when the designer closes
        driver.stop();
        QVERIFY(driven);
        QCOMPARE(printing_before, QString::fromUtf8("Yazdırılan tasarım: AAA"));
        QCOMPARE(printing_after, QString::fromUtf8("Yazdırılan tasarım: BBB"));
        QCOMPARE(bold_items, QStringList{"BBB"});
        // The settings dialog holds its own copy of the choice in this box. If it still said AAA,
        // save_settings() would write AAA back over what the designer had just set.
        QCOMPARE(combo->currentText(), QString("BBB"));
        settings.save_settings();
        QCOMPARE(settings.result(), int(QDialog::Accepted));
        // A new ConfigManager reads the stored file, so this checks what was written and not what
        // config_ has in memory.
        QCOMPARE(ConfigManager().get_text("aktif_tasarim_profili"), QString("BBB"));
        QVERIFY(read_text(profile_path("BBB")).contains(QString::fromUtf8("Üçüncü")));
    }

    // ---- PDF scan ------------------------------------------------------------------------

    void dialog_scan_data() {
        // The positions in "ys" belong to "values" entry by entry, from the top of the label down.
        // "summary" holds the lines that the message must list.
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<double>>("ys");
        QTest::addColumn<QStringList>("summary");
        QTest::newRow("full label (ghostscript)")
            << TestEnvironment::testDataPath("pdf/label_gs.pdf")
            << QStringList{"{patient_name}", "{tarih}", "{barkod}", "{lab_adi}", "{dr_adi}"}
            << QList<double>{1.0, 4.0, 6.0, 19.5, 21.7}
            << QStringList{"• Barkod: 70512389", "• İsim: AYŞE TEST", "• Doktor: Dr. Test",
                           "• Tarih: 25.03.2026 13:45"};
        QTest::newRow("no doctor line (Qt)")
            << "no_doctor" << QStringList{"{patient_name}", "{tarih}", "{barkod}", "{lab_adi}"}
            << QList<double>{1.0, 4.0, 6.0, 19.5}
            << QStringList{"• Barkod: 70510001", "• İsim: ZEYNEP DENEME", "• Tarih: 25.03.2026 13:45"};
        // A PDF with too many pages is not treated as an error: a profile is still made, but
        // without elements, and the message says that no important field was found.
        QTest::newRow("over 30 pages") << TestEnvironment::testDataPath("pdf/pages_31_gs.pdf") << QStringList{}
                                       << QList<double>{} << QStringList{"Önemli alan tespit edilemedi."};
    }

    void dialog_scan() {
        QFETCH(QString, pdf);
        QFETCH(QStringList, values);
        QFETCH(QList<double>, ys);
        QFETCH(QStringList, summary);
        if (pdf == "no_doctor") {
            // "no_doctor" is a marker and not a path. The file is made here because the private
            // folder is known only when the test runs. Without a doctor line the design has four
            // elements and the message no "Doktor" entry.
            pdf = env_.path("no_doctor.pdf");
            QVERIFY(writeLabelPdf(pdf, {{"ZEYNEP DENEME", "25.03.2026 13:45", "70510001", "Merkez Laboratuvari"}}));
        }
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        d->set_pdf_picker([pdf](QWidget*) { return pdf; });
        // The profile's name is built from the time of the scan, so a fixed clock gives the known
        // name TARATILAN_20260325_134501.
        d->set_clock([] { return QDateTime(QDate(2026, 3, 25), QTime(13, 45, 1)); });
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "PDF Tara ve Profil Oluştur"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), SCAN_TIMEOUT_MS);
        QCOMPARE(boxes->titles, QStringList({"Başarılı"}));
        const QString text = boxes->texts.first();
        // The summary is checked together with the text before and after it, so a surplus line
        // fails as well as one left out.
        QVERIFY2(text.contains("Tespit edilen veriler:\n" + summary.join('\n') + "\n\nTasarım otomatik"),
                 qPrintable(text));
        const QString name = "TARATILAN_20260325_134501";
        QVERIFY(QFile::exists(profile_path(name)));
        QCOMPARE(d->current_profile_key(), name);
        // The designer remembers which profile came from a scan. That is what lets it remove the
        // profile again when the user closes without keeping it.
        QCOMPARE(d->temp_scanned_profile(), name);
        const Json design = editor_design();
        QCOMPARE(design["width_mm"].get<double>(), 45.0);
        QCOMPARE(design["elements"].size(), std::size_t(values.size()));
        // The number of elements has been compared just before, so the index stays within the
        // list.
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(QString::fromStdString(design["elements"][i]["value"]), values[i]);
            QCOMPARE(design["elements"][i]["y"].get<double>(), ys[i]);
            QCOMPARE(QString::fromStdString(design["elements"][i]["align"]), QString("center"));
        }
        QCOMPARE(d->canvas()->element_items().size(), values.size());
    }

    void dialog_scan_of_a_file_that_is_no_pdf_warns() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // The path is never written to, so there is nothing to read. The scan must end with the
        // same message as a PDF without a barcode, and the current profile must stay as it was.
        const QString missing = env_.path("yok.pdf");
        d->set_pdf_picker([missing](QWidget*) { return missing; });
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "PDF Tara ve Profil Oluştur"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), SCAN_TIMEOUT_MS);
        QCOMPARE(boxes->texts, QStringList({"PDF'de barkod verisi bulunamadı."}));
        QCOMPARE(d->current_profile_key(), QString("TEST"));
    }

    void dialog_close_after_editing_scanned_profile_and_no_removes_it() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        const QString pdf = TestEnvironment::testDataPath("pdf/label_gs.pdf");
        d->set_pdf_picker([pdf](QWidget*) { return pdf; });
        d->set_clock([] { return QDateTime(QDate(2026, 3, 25), QTime(13, 45, 1)); });
        auto* scanned = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(button(d, "PDF Tara ve Profil Oluştur"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(scanned->done(), SCAN_TIMEOUT_MS);
        const QString path = profile_path("TARATILAN_20260325_134501");
        QVERIFY(QFile::exists(path));
        // The scan itself leaves no unsaved change, so the design is nudged to make the close ask.
        item_at(d->canvas(), 0)->setSelected(true);
        QTest::keyClick(d->canvas(), Qt::Key_Down);  // a centred item spans the label: down, not right
        QVERIFY(d->has_unsaved_changes());
        auto* boxes = new BoxAnswerer(d, {"Hayır"});
        QTest::mouseClick(button(d, "Kapat"), Qt::LeftButton);
        QVERIFY(boxes->done());
        // The title differs from the usual "Kaydedilmemiş Değişiklikler" because more is at stake:
        // "Hayır" discards the whole scanned profile, whose file is already on disk, and not just
        // the last edits.
        QCOMPARE(boxes->titles, QStringList({"Kaydedilmemiş Profil"}));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!d->isVisible());
    }

    // The PDF is read on a job: while the reader hangs over the file, the
    // window goes on handling events (a timer fires, a click is answered) and
    // the scan button is off. The reader is stopped at its deadline, and the
    // scan ends as for any file without labels.
    void dialog_scan_keeps_the_window_responsive() {
        const QString pdf = hanging_pdf("responsive_scan");
        QVERIFY(!pdf.isEmpty());
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        d->set_pdf_readers(hanging_readers());
        d->set_pdf_picker([pdf](QWidget*) { return pdf; });
        QPushButton* scan = d->findChild<QPushButton*>("btnScanPdf");
        QVERIFY(scan);
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        QTest::mouseClick(scan, Qt::LeftButton);
        // Both states have to change within the click, before the job reports, so that a second
        // click cannot start another scan.
        QVERIFY(d->is_scanning());
        QVERIFY(!scan->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(reader_has(pdf), SCAN_TIMEOUT_MS);

        bool fired = false;
        // A timer of zero length fires as soon as the event loop runs again. If the scan blocked
        // the window's thread, it could not fire before the reader was stopped.
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, CHECK_TIMEOUT_MS);
        const double scale = d->preview_scale();
        QTest::mouseClick(button(d, "+"), Qt::LeftButton);
        QVERIFY(d->preview_scale() > scale);
        // These checks give the ones above their meaning: had the scan already ended, a responsive
        // window would prove nothing. They must therefore come before the six seconds of the
        // deadline are over.
        QVERIFY(d->is_scanning());  // all of that while the reader still hangs
        QVERIFY(!scan->isEnabled());
        QVERIFY(boxes->titles.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), SCAN_TIMEOUT_MS);
        QCOMPARE(boxes->titles, QStringList({"Uyarı"}));
        QCOMPARE(boxes->texts, QStringList({"PDF'de barkod verisi bulunamadı."}));
        QVERIFY(!d->is_scanning());
        QVERIFY(scan->isEnabled());
        QCOMPARE(d->current_profile_key(), QString("TEST"));
        QVERIFY(scanned_profiles().isEmpty());
    }

    // Closing the window while the reader hangs: the reader is stopped at
    // once (the close does not wait for the deadline), no profile is made
    // and no message comes after the window has gone.
    void dialog_closed_during_a_scan_gives_it_up() {
        const QString pdf = hanging_pdf("closed_scan");
        QVERIFY(!pdf.isEmpty());
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        // The test keeps its own reference so that it can count the running readers after the
        // window has closed.
        auto readers = hanging_readers();
        d->set_pdf_readers(readers);
        d->set_pdf_picker([pdf](QWidget*) { return pdf; });
        QTest::mouseClick(d->findChild<QPushButton*>("btnScanPdf"), Qt::LeftButton);
        QVERIFY(d->is_scanning());
        QTRY_VERIFY_WITH_TIMEOUT(reader_has(pdf), SCAN_TIMEOUT_MS);

        // Started only when the reader holds the file, so that the time a process needs to start
        // does not count.
        QElapsedTimer closing;
        closing.start();
        QTest::mouseClick(button(d, "Kapat"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QVERIFY(!d->is_scanning());
        // The close has to stay below the deadline of 6000 ms. Taking as long would mean that it
        // had waited for the hanging reader to be stopped by its own limit.
        QVERIFY2(closing.elapsed() < HANG_DEADLINE_MS, qPrintable(QString::number(closing.elapsed())));
        QCoreApplication::processEvents();  // whatever the ended job had still sent
        QVERIFY(!message_box_shown());
        QVERIFY(scanned_profiles().isEmpty());
        // The process may need a moment to end after it has been stopped, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(readers->running_readers(), 0, CHECK_TIMEOUT_MS);
        // A report still in the queue could arrive when the dialog has been destroyed. Events are
        // run once more after that, so that such a report would show itself here and not in a
        // later test.
        dialog_.reset();
        QCoreApplication::processEvents();
        QVERIFY(!message_box_shown());
    }

    // "Kaydet" checks the design on a job: the button is off until the check
    // has reported, typing goes on meanwhile, and the text saved is the one
    // the button was pressed on; what was typed after stays unsaved.
    void dialog_save_waits_for_its_check() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        const QString pressed_on = QString::fromUtf8(kDesign).replace("İkinci", "Kaydedilen");
        d->editor()->setPlainText(pressed_on);
        QPushButton* save = button(d, "Kaydet");
        QVERIFY(save->isEnabled());
        auto* boxes = new BoxAnswerer(d, {"Tamam"});
        save->click();  // no event is handled here: the check's report cannot have come yet
        QVERIFY(d->is_checking_design());
        QVERIFY(!save->isEnabled());
        // An edit normally enables "Kaydet". While a check is running it must not, or a second
        // save could start before the first has reported.
        d->editor()->setPlainText(QString::fromUtf8(kDesign).replace("İkinci", "Sonradan"));
        QVERIFY(!save->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(boxes->done(), CHECK_TIMEOUT_MS);
        QCOMPARE(boxes->texts, QStringList({"'TEST' tasarımı kaydedildi."}));
        const QString stored = read_text(profile_path("TEST"));
        QVERIFY2(stored.contains("Kaydedilen") && !stored.contains("Sonradan"), qPrintable(stored));
        // The stored text is that of the click, and the editor has moved on. Marking the design as
        // saved at this point would let the user close the window and lose "Sonradan" without a
        // question.
        QVERIFY(d->has_unsaved_changes());
        QVERIFY(save->isEnabled());
        QVERIFY(d->editor()->toPlainText().contains("Sonradan"));
    }

    // Closing before the check has reported: the close asks as always, and
    // after "Hayır" nothing is saved, then or later.
    void dialog_closed_during_a_save_check_saves_nothing() {
        DesignManagerDialog* d = dialog();
        QVERIFY(d);
        d->editor()->setPlainText(QString::fromUtf8(kDesign).replace("İkinci", "Kaydedilmeyen"));
        // click() handles no events, so the check cannot have reported when the close below
        // begins.
        button(d, "Kaydet")->click();
        QVERIFY(d->is_checking_design());
        auto* boxes = new BoxAnswerer(d, {"Hayır"});
        QTest::mouseClick(button(d, "Kapat"), Qt::LeftButton);
        QVERIFY(boxes->done());
        QCOMPARE(boxes->titles, QStringList({"Kaydedilmemiş Değişiklikler"}));
        QVERIFY(!d->isVisible());
        // The close ends the check as well. A report that still came through would save a text
        // which the user has just chosen to drop.
        QVERIFY(!d->is_checking_design());
        QCoreApplication::processEvents();  // whatever the ended check had still sent
        QVERIFY(!message_box_shown());
        QCOMPARE(read_text(profile_path("TEST")), QString::fromUtf8(kDesign));
    }

    // ---- The designer as it opens on the shipped design -------------------------------------

    void dialog_default_design_screenshot() {
        DesignManagerDialog* d = dialog(QString::fromStdString(ConfigManager::DEFAULT_DESIGN_CONTENT()));
        QVERIFY(d);
        // The count of five ties this test to the shipped design: changing the number of elements
        // there means changing it here.
        QCOMPARE(d->canvas()->element_items().size(), 5);
        QVERIFY(d->design_warnings().isEmpty());
        QTest::mouseClick(button(d, "Sığdır"), Qt::LeftButton);
        const QImage shot = d->grab().toImage();
        QVERIFY(!shot.isNull());
        // The picture is written only when this variable names a target. Without it the test still
        // checks that the window can be drawn.
        const QString target = qEnvironmentVariable("ORVELLA_DESIGNER_SCREENSHOT");
        if (!target.isEmpty()) QVERIFY(shot.save(target));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the class. The include
// after it is needed because a class with Q_OBJECT is defined in a source file here, so its
// generated code has to be compiled along with it.
QTEST_MAIN(TestDesigner)
#include "test_designer.moc"
