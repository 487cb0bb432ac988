/*
 * Checks the look, captions and return values of the program's Qt helpers by running them and
 * inspecting what appears on screen. Message box tests arm a polling timer first, then make the
 * blocking call; the timer's callback copies facts from the open box and closes it, and the checks
 * run after the call returns. Drawing tests paint or grab into a QImage and compare sampled pixels
 * with expected colours. The slots share one QApplication, so the theme set in initTestCase() and
 * the translation catalogue installed later stay in force for the slots that follow.
 */
#include "test_env.h"
#include "ui/qt_translation.h"
#include "ui/themes.h"
#include "ui/ui_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QGridLayout>
#include <QImage>
#include <QLibraryInfo>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// Collects what this process writes to standard output (file descriptor 1)
// between construction and finish().
class StdoutCapture {
public:
    // Flushing first sends text already buffered by stdio to the real output, so it does not end
    // up in the capture.
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        // On either failure started_ stays false and descriptor 1 is left alone, so a test has to
        // check started() before it relies on an empty result.
        if (saved_ < 0 || !file_.open()) return;
        started_ = ::dup2(file_.handle(), STDOUT_FILENO) >= 0;
    }
    ~StdoutCapture() { finish(); }
    bool started() const { return started_; }
    // Gives descriptor 1 back and returns the captured bytes. It can be called twice: the second
    // call, usually the one from the destructor, finds started_ false and returns an empty array
    // without touching the descriptors.
    QByteArray finish() {
        if (!started_) return QByteArray();
        // Text still in the stdio buffer has to reach the temporary file before descriptor 1 is
        // switched back; otherwise it would appear on the real output and be absent from the
        // result.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        started_ = false;
        // The duplicated descriptor shares its file offset with file_, so after the writes the
        // position is at the end and must be rewound before reading.
        file_.seek(0);
        return file_.readAll();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    bool started_ = false;
};

// Runs `action` on the first visible message box as soon as it is shown.
void when_box_shows(std::function<void(QMessageBox*)> action) {
    // Has to be called before the function that opens the box, because that function blocks. The
    // box's own event loop then fires this timer every 10 ms until a visible box is found. The
    // timer has no parent and deletes itself after that one hit.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                // Stopped before the action runs, so that events processed during the action
                // cannot start it a second time. deleteLater() rather than delete, because the
                // lambda now running belongs to the timer's connection.
                timer->stop();
                timer->deleteLater();
                action(box);
                return;
            }
        }
    });
    timer->start();
}

// Compares the whole caption exactly, so a mnemonic ampersand in a button's text would prevent a
// match. Gives null when nothing matches, while perform() uses the result directly and so needs
// the caption to be present.
QAbstractButton* button_with_text(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return b;
    return nullptr;
}

// Values copied out of a box while it is open, so the checks can wait until the blocking call has
// returned. A failed QCOMPARE returns from the function it stands in; inside the timer's lambda
// that would skip closing the box and leave the call blocked.
struct BoxFacts {
    QMap<QString, QMessageBox::ButtonRole> roles;  // caption -> role
    QString default_caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QSize last_row_spacer;  // a spacer spanning the whole last row of the grid, if any
    bool spacer_policy_ok = false;
};

// Must run before the action that closes the box. Roles are keyed by caption, so two buttons with
// the same text would show up as one entry.
BoxFacts facts_of(QMessageBox* box) {
    BoxFacts f;
    for (QAbstractButton* b : box->buttons()) f.roles.insert(b->text(), box->buttonRole(b));
    if (box->defaultButton()) f.default_caption = box->defaultButton()->text();
    f.icon = box->icon();
    f.title = box->windowTitle();
    f.text = box->text();
    // If the layout is not a grid, the spacer fields keep their defaults: an invalid size and
    // false.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        for (int i = 0; i < grid->count(); ++i) {
            QSpacerItem* spacer = grid->itemAt(i)->spacerItem();
            if (!spacer) continue;
            int row, col, rows, cols;
            grid->getItemPosition(i, &row, &col, &rows, &cols);
            // Accepts a spacer that starts in column 0 of the bottom row and spans all columns. In
            // a grid of 4 rows and 3 columns that means row 3, column 0, span 3.
            if (row == grid->rowCount() - 1 && col == 0 && cols == grid->columnCount()) {
                f.last_row_spacer = spacer->sizeHint();
                f.spacer_policy_ok = spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Minimum &&
                                     spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding;
            }
        }
    }
    return f;
}

// Ways a user can answer a box. The data tables carry these as int, and question_results() casts
// them back.
enum class Action { Escape, Close, Enter, ClickEvet, ClickHayir, ClickIptal };

// Keys go to the box itself and not to a button, so Enter shows which button is the default and
// Escape shows which answer stands for dismissal.
void perform(QMessageBox* box, Action action) {
    switch (action) {
        case Action::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
        case Action::Close: box->close(); break;
        case Action::Enter: QTest::keyClick(box, Qt::Key_Return); break;
        case Action::ClickEvet: button_with_text(box, "Evet")->click(); break;
        case Action::ClickHayir: button_with_text(box, "Hayır")->click(); break;
        case Action::ClickIptal: button_with_text(box, "İptal")->click(); break;
    }
}

// Paints one indicator of ModernStyle into a 20x20 transparent image.
QImage paint_indicator(QStyle::PrimitiveElement element, QStyle::State state) {
    ModernStyle style(QStyleFactory::create("Fusion"));
    QImage image(20, 20, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so without this fill the pixels the style leaves
    // unpainted would be random.
    image.fill(Qt::transparent);
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 20, 20);
    // The state is passed on unchanged. Leaving out State_Enabled is how the callers ask for the
    // disabled look.
    option.state = state;
    QPainter painter(&image);
    style.drawPrimitive(element, &option, &painter);
    // Painting has to be finished before the image is handed back, and the painter is still in
    // scope at the return.
    painter.end();
    return image;
}

// Compares channel by channel and ignores alpha. With the default tolerance of 6, (0, 103, 192)
// matches (6, 109, 198), but one more step in any channel fails.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) { return c.name(QColor::HexArgb); }

// The brightest pixel inside the indicator (where the white tick would be).
QColor brightest(const QImage& image) {
    // Starting from black, the scan covers x and y from 3 to 16, which keeps the outer 3 pixels,
    // and so the border, out of the result.
    QColor best(0, 0, 0);
    for (int y = 3; y < 17; ++y)
        for (int x = 3; x < 17; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue()) best = c;
        }
    return best;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data fills the table for the slot of the same name without that ending.
class TestUiHelpers : public QObject {
    Q_OBJECT
    TestEnvironment env_;

private slots:
    // Qt Test calls this once before the other slots. The theme is set on the application, so the
    // later tests depend on it.
    void initTestCase() { apply_light_theme(*qApp); }

    void light_theme() {
        QCOMPARE(qApp->font().family(), QStringLiteral("Segoe UI"));
        QCOMPARE(qApp->font().pointSize(), 9);
        const QPalette p = qApp->palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(247, 247, 247));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight), QColor(0, 120, 212));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor(150, 150, 150));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor(150, 150, 150));
        QCOMPARE(p.color(QPalette::Active, QPalette::ButtonText), QColor(25, 25, 25));
        QCOMPARE(qApp->styleSheet(), light_style_sheet());
        QVERIFY(light_style_sheet().contains("QPushButton#btnAccent"));
    }

    // The style sheet must not take the indicators away from ModernStyle.
    void themed_check_box_uses_the_accent() {
        QCheckBox box("Seçenek");
        box.setChecked(true);
        // The box is never shown and no layout sizes it, so it gets its natural size here before
        // it is grabbed.
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        bool accent = false;
        // Looks at the leftmost 24 columns at most, where the indicator sits, and stops at the
        // first pixel within 2 of the accent colour.
        for (int y = 0; y < image.height() && !accent; ++y)
            for (int x = 0; x < qMin(image.width(), 24) && !accent; ++x)
                accent = near(image.pixelColor(x, y), QColor(0x00, 0x67, 0xC0), 2);
        QVERIFY(accent);
    }

    void question_box_layout() {
        BoxFacts facts;
        // Capturing facts by reference works because the callback runs while turkish_question() is
        // still blocking in this function.
        when_box_shows([&facts](QMessageBox* box) {
            facts = facts_of(box);
            perform(box, Action::ClickHayir);
        });
        turkish_question(nullptr, "Başlık", "Soru metni");
        QCOMPARE(facts.roles, (QMap<QString, QMessageBox::ButtonRole>{{"Evet", QMessageBox::YesRole},
                                                                       {"Hayır", QMessageBox::NoRole}}));
        QCOMPARE(facts.default_caption, QStringLiteral("Hayır"));
        QCOMPARE(facts.icon, QMessageBox::Question);
        QCOMPARE(facts.title, QStringLiteral("Başlık"));
        QCOMPARE(facts.text, QStringLiteral("Soru metni"));
        // A spacer 350 wide and 0 high adds no height but keeps the box from becoming narrower
        // than that.
        QCOMPARE(facts.last_row_spacer, QSize(350, 0));
        QVERIFY(facts.spacer_policy_ok);
    }

    // Differs from the plain question in its third button and its default: here Enter means yes,
    // while the two-button box defaults to no.
    void confirm_box_layout() {
        BoxFacts facts;
        when_box_shows([&facts](QMessageBox* box) {
            facts = facts_of(box);
            perform(box, Action::ClickIptal);
        });
        turkish_confirm_cancel(nullptr, "Başlık", "Metin");
        QCOMPARE(facts.roles, (QMap<QString, QMessageBox::ButtonRole>{{"Evet", QMessageBox::YesRole},
                                                                       {"Hayır", QMessageBox::NoRole},
                                                                       {"İptal", QMessageBox::RejectRole}}));
        QCOMPARE(facts.default_caption, QStringLiteral("Evet"));
        QCOMPARE(facts.icon, QMessageBox::Question);
        QVERIFY(facts.last_row_spacer.isEmpty() || facts.last_row_spacer.width() != 350);
    }

    // Escape and closing the window must give the mildest answer: No where there are two buttons,
    // Cancel where there are three. Enter follows the default button, so it yields No in one box
    // and Yes in the other.
    void question_results_data() {
        QTest::addColumn<bool>("confirm");  // false: turkish_question, true: turkish_confirm_cancel
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("question Escape") << false << int(Action::Escape) << int(QMessageBox::No);
        QTest::newRow("question close") << false << int(Action::Close) << int(QMessageBox::No);
        QTest::newRow("question Enter") << false << int(Action::Enter) << int(QMessageBox::No);
        QTest::newRow("question Evet") << false << int(Action::ClickEvet) << int(QMessageBox::Yes);
        QTest::newRow("question Hayır") << false << int(Action::ClickHayir) << int(QMessageBox::No);
        QTest::newRow("confirm Escape") << true << int(Action::Escape) << int(QMessageBox::Cancel);
        QTest::newRow("confirm close") << true << int(Action::Close) << int(QMessageBox::Cancel);
        QTest::newRow("confirm Enter") << true << int(Action::Enter) << int(QMessageBox::Yes);
        QTest::newRow("confirm Evet") << true << int(Action::ClickEvet) << int(QMessageBox::Yes);
        QTest::newRow("confirm Hayır") << true << int(Action::ClickHayir) << int(QMessageBox::No);
        QTest::newRow("confirm İptal") << true << int(Action::ClickIptal) << int(QMessageBox::Cancel);
    }
    // Runs once per row with a fresh timer. For "confirm Enter" the timer sends Return to the box,
    // the default button Evet is pressed, and the call returns Yes.
    void question_results() {
        QFETCH(bool, confirm);
        QFETCH(int, action);
        QFETCH(int, expected);
        when_box_shows([action](QMessageBox* box) { perform(box, Action(action)); });
        const QMessageBox::StandardButton result =
            confirm ? turkish_confirm_cancel(nullptr, "Onay", "Devam?") : turkish_question(nullptr, "Soru", "Devam?");
        QCOMPARE(int(result), expected);
    }

    // The kind number selects which helper notice_boxes() calls; the icon is the one that helper
    // must show.
    void notice_boxes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::newRow("info") << 0 << int(QMessageBox::Information);
        QTest::newRow("warning") << 1 << int(QMessageBox::Warning);
        QTest::newRow("error") << 2 << int(QMessageBox::Critical);
    }
    void notice_boxes() {
        QFETCH(int, kind);
        QFETCH(int, icon);
        BoxFacts facts;
        when_box_shows([&facts](QMessageBox* box) {
            facts = facts_of(box);
            // Escape can close these boxes because QMessageBox treats a lone button as its escape
            // button.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        if (kind == 0) turkish_info(nullptr, "Bilgi", "Tamamlandı");
        if (kind == 1) turkish_warning(nullptr, "Uyarı", "Dikkat");
        if (kind == 2) turkish_error(nullptr, "Hata", "Olmadı");
        QCOMPARE(facts.roles, (QMap<QString, QMessageBox::ButtonRole>{{"Tamam", QMessageBox::AcceptRole}}));
        QCOMPARE(int(facts.icon), icon);
    }

    // Samples fixed points of the 20x20 image: (14, 14) is fill clear of the tick, (0, 10) is the
    // left border and (10, 10) is the middle of an empty box. Changing the indicator's geometry
    // means choosing these points again.
    void check_box_indicator() {
        const QColor accent(0x00, 0x67, 0xC0);
        // Checked and enabled: blue fill, blue border, white tick.
        QImage img = paint_indicator(QStyle::PE_IndicatorCheckBox, QStyle::State_Enabled | QStyle::State_On);
        QVERIFY2(near(img.pixelColor(14, 14), accent), qPrintable(describe(img.pixelColor(14, 14))));
        QVERIFY2(near(img.pixelColor(0, 10), accent), qPrintable(describe(img.pixelColor(0, 10))));
        // near() ignores alpha, so this separately makes sure that something was painted at the
        // border.
        QVERIFY(img.pixelColor(0, 10).alpha() > 0);
        QColor tick = brightest(img);
        QVERIFY2(tick.red() >= 240 && tick.green() >= 240 && tick.blue() >= 240, qPrintable(describe(tick)));

        // Pressed while checked: the fill turns #E5E5E5, the tick stays white.
        img = paint_indicator(QStyle::PE_IndicatorCheckBox,
                              QStyle::State_Enabled | QStyle::State_On | QStyle::State_Sunken);
        QVERIFY2(near(img.pixelColor(14, 14), QColor(0xE5, 0xE5, 0xE5), 1), qPrintable(describe(img.pixelColor(14, 14))));
        tick = brightest(img);
        // The limit is higher here because the fill itself is light: #E5 is 229, so a brightest
        // pixel of 250 or more has to come from the tick.
        QVERIFY2(tick.red() >= 250 && tick.green() >= 250 && tick.blue() >= 250, qPrintable(describe(tick)));

        // Disabled and checked: #A0A0A0 fill, #0067C0 border.
        img = paint_indicator(QStyle::PE_IndicatorCheckBox, QStyle::State_On);
        QVERIFY2(near(img.pixelColor(14, 14), QColor(0xA0, 0xA0, 0xA0), 1), qPrintable(describe(img.pixelColor(14, 14))));
        QVERIFY2(near(img.pixelColor(0, 10), accent), qPrintable(describe(img.pixelColor(0, 10))));

        // Unchecked: white fill, grey border; hovered: black border, #F5F5F5 fill.
        img = paint_indicator(QStyle::PE_IndicatorCheckBox, QStyle::State_Enabled | QStyle::State_Off);
        QVERIFY(near(img.pixelColor(10, 10), Qt::white, 0));
        QVERIFY2(near(img.pixelColor(0, 10), QColor(0x8A, 0x8A, 0x8A)), qPrintable(describe(img.pixelColor(0, 10))));
        img = paint_indicator(QStyle::PE_IndicatorCheckBox,
                              QStyle::State_Enabled | QStyle::State_Off | QStyle::State_MouseOver);
        QVERIFY(near(img.pixelColor(10, 10), QColor(0xF5, 0xF5, 0xF5), 0));
        QVERIFY2(near(img.pixelColor(0, 10), Qt::black), qPrintable(describe(img.pixelColor(0, 10))));
    }

    // Here (10, 10) is the centre of the dot, (4, 10) lies in the ring around it and (0, 10) is on
    // the border. Unlike the check box, a hovered empty radio button keeps a pure white centre.
    void radio_indicator() {
        const QColor accent(0x00, 0x67, 0xC0);
        QImage img = paint_indicator(QStyle::PE_IndicatorRadioButton,
                                     QStyle::State_Enabled | QStyle::State_Off | QStyle::State_MouseOver);
        QVERIFY2(near(img.pixelColor(0, 10), Qt::black), qPrintable(describe(img.pixelColor(0, 10))));
        QVERIFY(near(img.pixelColor(10, 10), Qt::white, 0));  // no dot

        img = paint_indicator(QStyle::PE_IndicatorRadioButton, QStyle::State_Enabled | QStyle::State_On);
        QVERIFY2(near(img.pixelColor(10, 10), accent, 0), qPrintable(describe(img.pixelColor(10, 10))));
        QVERIFY2(near(img.pixelColor(0, 10), accent), qPrintable(describe(img.pixelColor(0, 10))));
        QVERIFY(near(img.pixelColor(4, 10), Qt::white, 0));  // white ring between border and dot

        img = paint_indicator(QStyle::PE_IndicatorRadioButton, QStyle::State_On);
        // Without State_Enabled the dot turns grey, the same grey as the fill of a disabled check
        // box.
        QVERIFY(near(img.pixelColor(10, 10), QColor(0xA0, 0xA0, 0xA0), 0));

        img = paint_indicator(QStyle::PE_IndicatorRadioButton, QStyle::State_Enabled | QStyle::State_Off);
        QVERIFY2(near(img.pixelColor(0, 10), QColor(0x8A, 0x8A, 0x8A)), qPrintable(describe(img.pixelColor(0, 10))));
    }

    void other_primitives_go_to_the_base_style() {
        ModernStyle style(QStyleFactory::create("Fusion"));
        QVERIFY(style.baseStyle() != nullptr);
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QStyleOption option;
        option.rect = QRect(0, 0, 20, 20);
        option.state = QStyle::State_Enabled;
        option.palette = qApp->palette();
        QPainter painter(&image);
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        painter.end();  // drawn without a crash; nothing to compare against
    }

    void app_icon() {
        const QIcon icon = get_app_icon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(80, 80).toImage();
        QCOMPARE(image.size(), QSize(80, 80));
        QImage full;
        QVERIFY(full.load(QStringLiteral(":/pictures/app_icon.jpg"), "JPEG"));
        QCOMPARE(full.size(), QSize(1024, 1024));
        // The icon is decoded at a smaller size; at the sizes windows show it
        // is the same picture as the full one scaled down.
        const QImage expected = full.scaled(80, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage shown = image.convertToFormat(QImage::Format_RGB32);
        // Sums the absolute differences of the three colour channels over all pixels. 80 * 80 * 3
        // is 19200 samples, and the integer division rounds down, so a total of up to 95999 still
        // counts as an average of 4.
        qint64 difference = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const QRgb a = expected.pixel(x, y), b = shown.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        QVERIFY2(difference / (80 * 80 * 3) <= 4, qPrintable(QString::number(difference / (80 * 80 * 3))));
    }

    void search_clear_button_has_a_picture() {
        ModernStyle style(QStyleFactory::create("Fusion"));
        const QPixmap clear = style.standardIcon(QStyle::SP_LineEditClearButton).pixmap(16, 16);
        QVERIFY(!clear.isNull());
        QCOMPARE(clear.size(), QSize(16, 16));
    }

    void line_icons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("stroke");
        QTest::newRow("trash") << QStringLiteral("trash") << QColor("#D73A49");
        QTest::newRow("settings") << QStringLiteral("settings") << QColor("#475569");
        QTest::newRow("help") << QStringLiteral("help") << QColor("#0078D7");
        QTest::newRow("info") << QStringLiteral("info") << QColor("#64748B");
        QTest::newRow("download") << QStringLiteral("download") << QColor("#FFFFFF");
    }
    // Checks the SVG source for the shared drawing attributes first, then the rendered icon for
    // the stroke colour. For "trash" the file is :/icons/trash.svg.
    void line_icons() {
        QFETCH(QString, name);
        QFETCH(QColor, stroke);
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY(svg.contains("viewBox=\"0 0 24 24\""));
        QVERIFY(svg.contains("fill=\"none\""));
        QVERIFY(svg.contains("stroke-width=\"2\""));
        QVERIFY(svg.contains("stroke-linecap=\"round\""));
        QVERIFY(svg.contains("stroke-linejoin=\"round\""));
        const QIcon icon = program_icon(name);
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = 0; x < image.width() && !found; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Asks for full opacity because smoothed edge pixels are partly transparent; one
                // solid pixel in the stroke colour is enough.
                found = c.alpha() == 255 && near(c, stroke, 2);
            }
        QVERIFY(found);
    }

    // Qt's own texts: with no catalogue anywhere nothing is installed and Qt
    // keeps English; a catalogue beside the executable wins over Qt's folder;
    // with the program's folders Qt's buttons and the editors' context menu
    // speak Turkish, whatever the locale (the tests run under C.UTF-8).
    void qt_texts_are_turkish() {
        // Expects English at this point, so no slot declared earlier may install a Turkish
        // catalogue. Removing the ampersand drops the keyboard mnemonic that Qt may put in a
        // caption.
        QDialogButtonBox english(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(english.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("Cancel"));

        // An empty result means that no catalogue was found in the given folders.
        QCOMPARE(install_qt_turkish_translation(*qApp, {env_.path("nowhere")}), QString());
        QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text().remove('&'),
                 QStringLiteral("Cancel"));

        const QStringList folders = qt_translation_folders();
        QVERIFY(folders.size() >= 2);
        QCOMPARE(folders.first(), QDir(QCoreApplication::applicationDirPath()).filePath("translations"));
        QCOMPARE(folders.last(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        const QString beside = env_.path("app/translations");
        QVERIFY(QDir().mkpath(beside));
        const QString system_copy = QDir(folders.last()).filePath("qtbase_tr.qm");
        QVERIFY2(QFile::exists(system_copy), "qt6-translations-l10n is not installed (scripts/install-deps.sh)");
        // QFile::copy() does not overwrite, so this also fails if the target file already exists.
        QVERIFY(QFile::copy(system_copy, beside + "/qtbase_tr.qm"));
        // The returned path tells which copy was used. Both folders hold the catalogue here, so
        // getting the first one back proves that the order of the list decides.
        QCOMPARE(install_qt_turkish_translation(*qApp, {beside, folders.last()}), beside + "/qtbase_tr.qm");
        // Expects the copy in Qt's own folder, which holds as long as no qtbase_tr.qm lies in a
        // translations folder beside the test executable.
        QCOMPARE(install_qt_turkish_translation(*qApp), system_copy);

        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text().remove('&'), QStringLiteral("Tamam"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("İptal"));

        QInputDialog input;
        input.setLabelText(QStringLiteral("Profil Adı:"));
        // show() returns at once, unlike exec(), so the buttons can be read here without a timer
        // to close the dialog.
        input.show();
        QStringList input_buttons;
        for (QPushButton* b : input.findChildren<QPushButton*>()) input_buttons << b->text().remove('&');
        // Sorting makes the check independent of the platform's button order. Strings compare by
        // character code, so T (U+0054) comes before İ (U+0130).
        input_buttons.sort();
        QCOMPARE(input_buttons, (QStringList{QStringLiteral("Tamam"), QStringLiteral("İptal")}));

        QLineEdit edit(QStringLiteral("metin"));
        // createStandardContextMenu() leaves deleting the menu to the caller, hence the
        // unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items << a->text().section('\t', 0, 0).remove('&');
        QVERIFY2(items.contains(QStringLiteral("Kopyala")) && items.contains(QStringLiteral("Yapıştır")),
                 qPrintable(items.join(" | ")));
        QVERIFY2(!items.contains(QStringLiteral("Copy")), qPrintable(items.join(" | ")));
    }

    // Under the program's style sheet a spin box shows its two arrows (dark
    // marks in the upper and lower half of its right edge), and a disabled
    // field looks disabled: grey background, grey text.
    void spin_arrows_and_disabled_fields_are_drawn() {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* spin = new QSpinBox;
        spin->setFixedWidth(85);
        // In the default range of 0 to 99, a value of 5 can step both ways, so neither arrow is at
        // its limit.
        spin->setValue(5);
        auto* on = new QLineEdit(QStringLiteral("açık alan"));
        auto* off = new QLineEdit(QStringLiteral("kapalı alan"));
        off->setEnabled(false);
        // Adding the widgets to the layout makes page their parent, which deletes them at the end
        // of the test. The list type is spelled out because the pointers have different types.
        for (QWidget* w : std::initializer_list<QWidget*>{spin, on, off}) layout->addWidget(w);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        const QImage arrows = spin->grab().toImage();
        // Counts the pixels whose grey value is under the limit. QRect's bottom() and right() are
        // the last row and column inside the area, hence the <= in the loops.
        auto dark = [](const QImage& image, const QRect& area, int below) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(image.pixel(x, y)) < below) ++n;
            return n;
        };
        const int w = arrows.width(), h = arrows.height();
        // For a grab 85 wide and 24 high, this covers x 68 to 81 and y 2 to 10, and the next check
        // covers y 13 to 21. The frame and the middle rows are left out, so their lines are not
        // taken for arrows.
        QVERIFY2(dark(arrows, QRect(w - 17, 2, 14, h / 2 - 3), 128) >= 4, "no up arrow");
        QVERIFY2(dark(arrows, QRect(w - 17, h / 2 + 1, 14, h / 2 - 3), 128) >= 4, "no down arrow");

        const QImage enabled = on->grab().toImage();
        const QImage disabled = off->grab().toImage();
        // Six pixels in from the right edge at mid-height, well past the end of the short text.
        // The same point serves both fields, which share a column of the layout.
        const QPoint background(enabled.width() - 6, enabled.height() / 2);
        QCOMPARE(QColor(enabled.pixel(background)), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(QColor(disabled.pixel(background)), QColor(0xF0, 0xF0, 0xF0));
        // The darkest text pixel: near black when enabled, grey when not.
        auto darkest = [](const QImage& image) {
            // Skips 3 pixels at the top, bottom and left to keep the frame out, and reads just the
            // left half, where the text starts.
            int least = 255;
            for (int y = 3; y < image.height() - 3; ++y)
                for (int x = 3; x < image.width() / 2; ++x) least = std::min(least, qGray(image.pixel(x, y)));
            return least;
        };
        // The limits 80 and 130 leave a gap between the two looks. For scale, the greys that
        // light_theme() expects, 25 for button text and 150 for disabled text, fall on either side
        // of it.
        QVERIFY(darkest(enabled) < 80);
        QVERIFY2(darkest(disabled) > 130, qPrintable(QString::number(darkest(disabled))));
    }

    // An unknown name must give a null icon, which callers can test for with isNull().
    void unknown_program_icon_is_null() { QVERIFY(program_icon(QStringLiteral("no-such-picture")).isNull()); }

    // Only Windows has the title-bar attribute: elsewhere the fix does nothing
    // at all, so it prints no failure line and leaves the window as it was.
    void windows_theme_fix_does_nothing_here() {
        QWidget w;
        w.setWindowTitle(QStringLiteral("Orvella Aracı"));
        w.resize(320, 200);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The id and the other properties are read once the window is on screen, so later
        // differences cannot come from showing it.
        const WId id = w.winId();
        const Qt::WindowFlags flags = w.windowFlags();
        const QPalette palette = w.palette();
        const QImage before = w.grab().toImage();
        StdoutCapture out;
        QVERIFY(out.started());
        apply_windows_theme_fix(id);
        // Ends the capture before the comparisons, so that descriptor 1 is back in place when Qt
        // Test reports a failure.
        const QByteArray printed = out.finish();
        QCOMPARE(printed, QByteArray());
        QCOMPARE(w.winId(), id);
        QCOMPARE(w.windowFlags(), flags);
        QCOMPARE(w.palette(), palette);
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvella Aracı"));
        // Compares the whole rendered window pixel by pixel, which would also reveal a change that
        // the properties above do not show.
        QCOMPARE(w.grab().toImage(), before);
    }
};

// Creates the QApplication before the test object, so the slots can use qApp. The class is defined
// in a .cpp file, so its generated meta-object code has to be included below for Qt Test to find
// the slots.
QTEST_MAIN(TestUiHelpers)
#include "test_ui_helpers.moc"
