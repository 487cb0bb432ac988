/*
 * Builds the fixed-size window that announces a newer version and turns the button the user picks
 * into a dialog result. The constructor lays out the two version numbers, the notes and three
 * buttons; two of them lead to start_upgrade and postpone_update, the third goes straight to
 * reject. An upgrade runs a nested DownloadDialog and only its Accepted result is passed on as
 * accepted, so the caller can tell it from the other outcomes. Postponing stores a moment seven
 * days ahead in the settings as text.
 */
#include "ui/update_dialog.h"

#include "core/update/update_environment.h"
#include "ui/download_dialog.h"
#include "ui/ui_helpers.h"
#include "utils/clock.h"
#include "utils/config.h"
#include "utils/logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Set on the dialog itself, so it also reaches child widgets and wins over the application style
// sheet where both style the same thing. The #upgradeButton rules match the object name given in
// the constructor; change both together or the button loses its blue look.
const char* const kStyle = R"(
QDialog { background-color: #f7f7f7; }
QPushButton {
    min-height: 28px; max-height: 28px; background-color: #ffffff; border: 1px solid #cccccc;
    border-radius: 4px; color: #333333; font-size: 9pt; padding: 0 12px;
}
QPushButton:hover { background-color: #efefef; border: 1px solid #999999; }
QPushButton#upgradeButton { background-color: #0078D4; color: #ffffff; font-weight: bold; border: 1px solid #0078D4; }
QPushButton#upgradeButton:hover { background-color: #005A9E; border: 1px solid #005A9E; }
QPlainTextEdit {
    background-color: #ffffff; border: 1px solid #d1d1d1; border-radius: 4px; selection-background-color: #0078D4;
}
QScrollBar:vertical { background: #f1f1f1; width: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: #cdcdcd; min-height: 20px; border-radius: 5px; }
QScrollBar::handle:vertical:hover { background: #a8a8a8; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)";

}  // namespace

// The strings are copied because the button handlers need them long after the constructor's
// arguments may be gone. The config pointer is not owned: it may be null, and otherwise must
// outlive the dialog.
UpdateDialog::UpdateDialog(const QString& current_version, const QString& new_version, const QString& release_notes,
                           const QString& download_url, ConfigManager* config, QWidget* parent)
    : QDialog(parent),
      current_version_(current_version),
      new_version_(new_version),
      release_notes_(release_notes),
      download_url_(download_url),
      config_(config) {
    setWindowTitle(QStringLiteral("Güncelleme Denetimi"));
    setWindowIcon(get_app_icon());
    setFixedSize(450, 350);
    setStyleSheet(QString::fromUtf8(kStyle));

    // Widgets and inner layouts below are created without a parent; adding them to this layout
    // makes them part of the dialog, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(get_app_icon().pixmap(48, 48));
    icon->setFixedSize(48, 48);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    auto* headline = new QLabel(QStringLiteral("Yeni %1 sürümü yayınlanmış.").arg(new_version));
    headline->setObjectName(QStringLiteral("updateHeadline"));
    headline->setStyleSheet(QStringLiteral("color: #003399; font-size: 16px; font-weight: normal;"));
    auto* yours = new QLabel(QStringLiteral("Sürümünüz: %1").arg(current_version));
    yours->setObjectName(QStringLiteral("currentVersion"));
    yours->setStyleSheet(QStringLiteral("color: #333; font-size: 13px;"));
    titles->addWidget(headline);
    titles->addWidget(yours);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addSpacing(5);

    auto* notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("releaseNotes"));
    notes->setReadOnly(true);
    // Set as plain text, so any markup in the notes is shown as typed and not interpreted.
    notes->setPlainText(release_notes);
    QFont notes_font(QStringLiteral("Segoe UI"));
    notes_font.setPixelSize(12);
    notes->setFont(notes_font);
    // The stretch of 1 gives the notes the height the header and buttons leave over.
    layout->addWidget(notes, 1);

    auto* buttons = new QHBoxLayout;
    auto* upgrade = new QPushButton(QStringLiteral("Yükselt"));
    upgrade->setObjectName(QStringLiteral("upgradeButton"));
    auto* close = new QPushButton(QStringLiteral("Kapat"));
    auto* postpone = new QPushButton(QStringLiteral("7 Gün Boyunca Hatırlatma"));
    buttons->addWidget(upgrade);
    buttons->addWidget(close);
    // The stretch pushes the postpone button to the right edge, away from the other two.
    buttons->addStretch(1);
    buttons->addWidget(postpone);
    layout->addLayout(buttons);

    connect(upgrade, &QPushButton::clicked, this, &UpdateDialog::start_upgrade);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(postpone, &QPushButton::clicked, this, &UpdateDialog::postpone_update);

    // winId() creates the native window if there is none yet, so the title bar can be set before
    // the dialog is first shown.
    apply_windows_theme_fix(winId());
}

// 14:05:09.000 ends in "T14:05:09" and 14:05:09.007 in "T14:05:09.007". No time zone is written.
QString UpdateDialog::postponement_text(const QDateTime& until) {
    return until.toString(until.time().msec() == 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss")
                                                   : QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

void UpdateDialog::start_upgrade() {
    DownloadDialog download(download_url_, new_version_, this);
    // exec() blocks here in its own event loop until the download dialog closes.
    const int result = download.exec();
    if (result == QDialog::Accepted) {
        accept();
        return;
    }
    // The package was handed to the user; the program keeps running meanwhile.
    if (result == DownloadDialog::PackageOffered) {
        // Rejected, because the caller takes an accepted dialog as the order to exit.
        reject();
        return;
    }
    log_info(QStringLiteral("Güncelleme kullanıcı tarafından iptal edildi veya pencere kapatıldı."));
    reject();
}

void UpdateDialog::postpone_update() {
    // The time comes from the update environment's clock, so a test can set it; a null clock there
    // means the system's.
    const QDateTime until = Clock::or_system(UpdateEnvironment::current().clock).now().addDays(7);
    // The final true saves at once, so the postponement does not wait for some later save.
    if (config_) config_->set_value(Settings::update_postponed_until, postponement_text(until), true);
    log_info(QStringLiteral("Güncelleme kullanıcı tarafından 7 gün ertelendi (Versiyon: %1).").arg(new_version_));
    reject();
}
