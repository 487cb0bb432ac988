/*
 * Gives the program its light look, its modal message boxes with Turkish buttons, and its icons.
 * apply_light_theme sets font, style, palette and style sheet on the application, in that order.
 * The question boxes add their own buttons and translate the clicked one into a QMessageBox value,
 * while the three notices share one routine and return nothing. Each box lives on the stack and
 * blocks its caller until it is closed. The application icon is decoded from a resource on first
 * use and kept for the rest of the run.
 */
#include "ui/ui_helpers.h"

#include "platform/shell.h"
#include "ui/themes.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QPalette>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <string>

// Selectors with # match a widget's objectName, so changing a name such as btnAccent or
// helpContainer where the widget is made silently drops its rules here. Equal min-height and
// max-height pin inputs, buttons and the status bar to one height; helpContainer lifts such
// limits, 16777215 being Qt's own maximum widget size. The :off state of a spin arrow applies when
// the value has reached its limit, which is why it shares the disabled picture.
QString light_style_sheet() {
    return QStringLiteral(R"(
QMainWindow, QDialog { background-color: #F7F7F7; }
QTabWidget::pane { border: 1px solid #D0D0D0; top: -1px; background: #F7F7F7; border-radius: 4px; }
QTabBar::tab {
    background: #F7F7F7; border: 1px solid #D0D0D0; border-bottom: none; padding: 8px 16px; min-width: 100px;
    border-top-left-radius: 4px; border-top-right-radius: 4px; margin-right: 2px; color: #5F5F5F;
}
QTabBar::tab:hover { background: #F0F0F0; }
QTabBar::tab:selected { background: #F7F7F7; border-bottom: 2px solid #0078D4; color: #0078D4; font-weight: bold; }
QGroupBox {
    font-weight: bold; border: 1px solid #D0D0D0; border-radius: 6px; margin-top: 14px; padding-top: 4px;
    background-color: #F7F7F7;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 6px; color: #0078D4;
    background-color: #F7F7F7;
}
QWidget#helpContainer { min-height: 0px; max-height: 16777215px; background: transparent; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox {
    background-color: #FFFFFF; border: 1px solid #CCCCCC; border-radius: 4px; padding: 0 8px;
    min-height: 28px; max-height: 28px; color: #1E1E1E;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid #0078D4; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled {
    background-color: #F0F0F0; color: #A0A0A0; border: 1px solid #E0E0E0;
}
QSpinBox, QDoubleSpinBox { padding-right: 18px; }
QSpinBox::up-button, QDoubleSpinBox::up-button {
    subcontrol-origin: border; subcontrol-position: top right; width: 18px; border: none;
    border-left: 1px solid #E0E0E0; border-top-right-radius: 4px; background-color: #F7F7F7;
}
QSpinBox::down-button, QDoubleSpinBox::down-button {
    subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; border: none;
    border-left: 1px solid #E0E0E0; border-bottom-right-radius: 4px; background-color: #F7F7F7;
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover { background-color: #E5F1FB; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/icons/spin_up.svg); width: 10px; height: 7px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/icons/spin_down.svg); width: 10px; height: 7px; }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off {
    image: url(:/icons/spin_up_disabled.svg);
}
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:disabled,
QDoubleSpinBox::down-arrow:off { image: url(:/icons/spin_down_disabled.svg); }
QPushButton {
    background-color: #FBFBFB; border: 1px solid #CCCCCC; border-radius: 4px; padding: 0 15px;
    min-height: 32px; max-height: 32px; color: #1E1E1E; font-weight: 500;
}
QPushButton:hover { background-color: #F6F6F6; border: 1px solid #0078D4; }
QPushButton:pressed { background-color: #EAEAEA; border: 1px solid #0078D4; }
QPushButton:disabled { background-color: #F0F0F0; color: #A0A0A0; border: 1px solid #E0E0E0; }
QPushButton#btnAccent {
    background-color: #0078D4; color: white; border: 1px solid #005A9E; min-height: 32px; max-height: 32px;
    padding: 0 15px;
}
QPushButton#btnAccent:hover { background-color: #006CBE; }
QPushButton#btnAccent:pressed { background-color: #005A9E; }
QPushButton#btnAccent:disabled { background-color: #7DB6E4; color: #FFFFFF; border: 1px solid #7DB6E4; }
QPushButton#btnSecondary { background-color: #FFFFFF; color: #475569; border: 1px solid #CCCCCC; }
QPushButton#btnSecondary:hover { background-color: #F1F5F9; border-color: #94A3B8; }
QPushButton#btnSecondary:pressed { background-color: #E2E8F0; }
QPushButton#btnDanger { background-color: #FFFFFF; color: #D73A49; border: 1px solid #CCCCCC; }
QPushButton#btnDanger:hover { background-color: #FFF0F0; border-color: #D73A49; }
QPushButton#btnDanger:pressed { background-color: #FFE0E0; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QTableView {
    background-color: #FFFFFF; border: 1px solid #CCCCCC; gridline-color: #EAEAEA; border-radius: 4px;
    selection-background-color: #E5F1FB; selection-color: #1E1E1E;
}
QTableView::item:hover { background-color: #F2F8FC; }
QTableView::item:selected { background-color: #E5F1FB; border: none; }
QHeaderView::section {
    background-color: #F7F7F7; padding: 5px; border: none; border-right: 1px solid #CCCCCC;
    border-bottom: 1px solid #CCCCCC; font-weight: bold; color: #333333;
}
QStatusBar {
    min-height: 32px; max-height: 32px; background-color: #F0F0F0; border-top: 1px solid #D1D1D1;
    font-weight: 500;
}
QStatusBar::item { border: none; }
QStatusBar QLabel { font-family: "Segoe UI"; background: transparent; color: #333333; border: none; }
)");
}

void apply_light_theme(QApplication& app) {
    app.setFont(QFont(QStringLiteral("Segoe UI"), 9));

    // The "windowsvista" style exists only in Qt for Windows, while Fusion is built into Qt on
    // every platform.
    const QString base_name =
        QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive) ? QStringLiteral("windowsvista")
                                                                                             : QStringLiteral("Fusion");
    // Ownership passes along the chain: ModernStyle takes the base style and the application takes
    // ModernStyle, so nothing is deleted here.
    app.setStyle(new ModernStyle(QStyleFactory::create(base_name)));

    QPalette palette;
    const QColor text(25, 25, 25);
    const struct {
        QPalette::ColorRole role;
        QColor color;
    } roles[] = {
        {QPalette::Window, QColor(247, 247, 247)},  {QPalette::WindowText, text},
        {QPalette::Base, QColor(255, 255, 255)},    {QPalette::AlternateBase, QColor(249, 249, 249)},
        {QPalette::ToolTipBase, QColor(255, 255, 255)}, {QPalette::ToolTipText, text},
        {QPalette::Text, text},                     {QPalette::Button, QColor(255, 255, 255)},
        {QPalette::ButtonText, text},               {QPalette::Highlight, QColor(0, 120, 212)},
        {QPalette::HighlightedText, QColor(255, 255, 255)},
    };
    // Without a colour group, setColor fills the active, inactive and disabled groups alike. The
    // disabled greys must therefore come after this loop, or it would overwrite them.
    for (const auto& entry : roles) palette.setColor(entry.role, entry.color);
    const QColor disabled(150, 150, 150);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    app.setPalette(palette);

    // Where a rule names a colour, it wins over the palette for that widget; the palette still
    // serves whatever the sheet leaves out.
    app.setStyleSheet(light_style_sheet());
}

namespace {

// One modal box; returns the button that closed it (nullptr when none did).
QAbstractButton* run_box(QMessageBox& box) {
    box.exec();
    return box.clickedButton();
}

}  // namespace

// Only a click on "Evet" gives Yes. "Hayır" and a box closed without a button both give No, so
// callers can treat No as "do nothing".
QMessageBox::StandardButton turkish_question(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QPushButton* yes = box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole);
    // Enter picks "Hayır", so agreeing takes a deliberate choice.
    box.setDefaultButton(no);
    // Keeps the box at least 350 px wide so the two-paragraph questions do not wrap into a column.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer takes a new row below the existing ones and spans all columns, so its width
        // stretches the whole box and not just one column. The layout owns it once added. If the
        // layout is not a grid, the box simply keeps its natural width.
        grid->addItem(new QSpacerItem(350, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return run_box(box) == yes ? QMessageBox::Yes : QMessageBox::No;
}

// Offers three answers, so a caller can tell a refusal ("Hayır") from backing out altogether
// ("İptal").
QMessageBox::StandardButton turkish_confirm_cancel(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QPushButton* yes = box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole);
    // As the only button with the reject role, this is the one Qt presses for Escape or the title
    // bar's close button.
    box.addButton(QStringLiteral("İptal"), QMessageBox::RejectRole);
    // Unlike in turkish_question, Enter agrees here.
    box.setDefaultButton(yes);
    QAbstractButton* clicked = run_box(box);
    if (clicked == yes) return QMessageBox::Yes;
    if (clicked == no) return QMessageBox::No;
    // Reached for "İptal" and also when no button closed the box, so an unclear ending counts as
    // backing out.
    return QMessageBox::Cancel;
}

namespace {
void notice_box(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon);
    // What a box says (a password, a path, an error) can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A box with a single button also closes on Escape, so no escape button has to be named.
    box.addButton(QStringLiteral("Tamam"), QMessageBox::AcceptRole);
    box.exec();
}
}  // namespace

void turkish_info(QWidget* parent, const QString& title, const QString& text) {
    notice_box(parent, title, text, QMessageBox::Information);
}
void turkish_warning(QWidget* parent, const QString& title, const QString& text) {
    notice_box(parent, title, text, QMessageBox::Warning);
}
void turkish_error(QWidget* parent, const QString& title, const QString& text) {
    notice_box(parent, title, text, QMessageBox::Critical);
}

namespace {

constexpr int APP_ICON_DECODE_SIZE = 256;

// The picture is 1024 px square; no window, tray or dialog shows it larger
// than 256 px, and the JPEG decoder scales while it decodes for a sixteenth of
// the work.
QImage decode_app_icon() {
    QImageReader reader(QStringLiteral(":/pictures/app_icon.jpg"));
    // The size comes from the picture's header, before any pixels are decoded; it is invalid when
    // the reader cannot tell it.
    const QSize size = reader.size();
    // Larger pictures are only ever shrunk, never enlarged: 1024 x 1024 becomes 256 x 256, while a
    // picture 200 px wide is decoded as it is. With an unknown size the picture is read at full
    // size.
    if (size.isValid() && size.width() > APP_ICON_DECODE_SIZE)
        reader.setScaledSize(size.scaled(APP_ICON_DECODE_SIZE, APP_ICON_DECODE_SIZE, Qt::KeepAspectRatio));
    // A failed read gives a null image, which get_app_icon checks for.
    return reader.read();
}

}  // namespace

// The application check comes before the static picture, so a call made too early returns an empty
// icon without starting the decoding, and later calls still work. What is kept is a QImage,
// because a QPixmap must not outlive the application object as a static would.
QIcon get_app_icon() {
    // Pixmaps and styles need the widget application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return QIcon();
    // Decoded once: the start, the main window and its tray icon each ask for it.
    static const QImage picture = decode_app_icon();
    // A failed decode is remembered too: the picture stays null and every later call goes on to
    // the style's computer icon.
    if (!picture.isNull()) return QIcon(QPixmap::fromImage(picture));
    if (QStyle* style = QApplication::style()) return style->standardIcon(QStyle::SP_ComputerIcon);
    return QIcon();
}

// The name comes without folder or extension: "spin_up" becomes ":/icons/spin_up.svg". QIcon loads
// its file only on demand, so existence is tested first and an unknown name gives an empty icon
// the caller can detect.
QIcon program_icon(const QString& name) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void apply_windows_theme_fix(WId win_id) {
    std::string error;
    // Only NotAvailable is reported; other results pass silently, and the caller is not told in
    // either case.
    if (platform::keep_title_bar_light(static_cast<std::uintptr_t>(win_id), &error) ==
        platform::TitleBarResult::NotAvailable) {
        const QByteArray line = (QStringLiteral("Windows tema sabitleme hatası: %1\n").arg(QString::fromStdString(error))).toUtf8();
        // The line goes out as raw UTF-8 bytes with its exact length, so the Turkish letters do
        // not depend on the C locale.
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        // Flushed at once because stdout is usually buffered when it is redirected to a file or
        // pipe.
        std::fflush(stdout);
    }
}
