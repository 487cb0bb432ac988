/*
 * Builds the whole window in the constructor: a logo, or the maker's name in its place, and below
 * it one rich-text label. The label's HTML is put together piece by piece from the maker's
 * constants, the current year and the version. The static helpers turn the web address and
 * telephone number into link texts and targets, which link_paragraph() wraps as HTML. The label
 * opens the links itself, so no slot is involved.
 */
#include "ui/about_dialog.h"

#include "core/update/update_environment.h"
#include "ui/ui_helpers.h"
#include "utils/clock.h"
#include "utils/maker.h"
#include "utils/version.h"

#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kLogoWidth = 320;

// Both values go in through one arg() call, so a "%1" or "%2" inside the address is not replaced a
// second time.
QString link_paragraph(const QString& href, const QString& text) {
    return QStringLiteral("<p style=\"margin-top: 8px; margin-bottom: 8px;\">"
                          "<a href=\"%1\" style=\"color: #0366d6; text-decoration: none; font-size: 13px;\">%2</a></p>")
        .arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

// Returns plain text; the constructor escapes it before adding it to the HTML.
QString AboutDialog::no_updates_note(const QString& domain) {
    return QStringLiteral("Bu sürüm güncellemeleri kendisi kurmaz; yeni sürümler %1 adresinde.")
        .arg(domain);
}

QString AboutDialog::bare_domain(const QString& web_address) {
    const QUrl url = QUrl::fromUserInput(web_address);
    QString host = url.host();
    if (host.startsWith(QStringLiteral("www."))) host = host.mid(4);
    return host.isEmpty() ? web_address : host;
}

// The international form has no leading zeros: "0 (123) 45 67" is reduced to 01234567, then to
// 1234567, and with country code "90" the link ends in 901234567.
QString AboutDialog::whatsapp_link(const QString& national_number, const QString& country_code) {
    QString digits;
    for (QChar c : national_number)
        if (c.isDigit()) digits += c;
    while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    return QStringLiteral("https://wa.me/") + country_code + digits;
}

AboutDialog::AboutDialog(QWidget* parent, const QString& logo_path) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Hakkında"));
    setWindowIcon(get_app_icon());
    setFixedSize(540, 380);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("QDialog { background-color: #ffffff; }"
                                 "QLabel { background-color: #ffffff; color: #333333; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 5);
    layout->setAlignment(Qt::AlignHCenter);

    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setAlignment(Qt::AlignCenter);
    QPixmap picture;
    // A failed load() leaves the picture null, which selects the text branch below.
    if (!logo_path.isEmpty()) picture.load(logo_path);
    if (!picture.isNull()) {
        // The height follows the width: a 640 x 200 picture becomes 320 x 100.
        logo->setPixmap(picture.scaledToWidth(kLogoWidth, Qt::SmoothTransformation));
    } else {
        logo->setTextFormat(Qt::RichText);
        // Turkish rules turn "i" into "İ", where the locale-independent toUpper() would give "I".
        logo->setText(QStringLiteral("<b>%1</b>")
                          .arg(QLocale(QLocale::Turkish).toUpper(QString::fromUtf8(MAKER_NAME)).toHtmlEscaped()));
    }
    layout->addWidget(logo);

    const QString web = QString::fromUtf8(MAKER_WEB_ADDRESS);
    const QString mail = QString::fromUtf8(MAKER_EMAIL);
    const QString phone = QString::fromUtf8(MAKER_TELEPHONE);
    const int year = Clock::system().today().year();
    QString html;
    html += QStringLiteral("<div align=\"center\">");
    html += QStringLiteral("<p style=\"font-size: 14px; color: #666; margin-bottom: 15px;\">"
                           "Bilgi Teknolojisi Çözümleri</p>");
    html += link_paragraph(web, bare_domain(web));
    html += link_paragraph(QStringLiteral("mailto:") + mail, mail);
    html += link_paragraph(whatsapp_link(phone, QString::fromUtf8(MAKER_COUNTRY_CODE)), phone);
    html += QStringLiteral(
        "<p style=\"font-size: 13px; color: #555; margin-top: 15px; line-height: 150%; margin-left: 10px; "
        "margin-right: 10px;\">Bu yazılım Aile hekimlerimizin kullanımı için özel olarak hazırlanmış ve "
        "ücretsizdir;<br>sadece profesyonel destek hizmetleri ücretlendirilmektedir.<br>Bilgi almak ve destek "
        "talepleriniz için iletişim bilgilerimizi kullanabilirsiniz</p>");
    // A build without the update signing key can verify nothing it downloads.
    if (!UpdateEnvironment::current().can_verify_installers())
        html += QStringLiteral("<p style=\"font-size: 12px; color: #8a5300; margin-top: 8px;\">%1</p>")
                    .arg(no_updates_note(bare_domain(web)).toHtmlEscaped());
    html += QStringLiteral("<p style=\"font-size: 12px; color: #777; font-weight: bold; margin-top: 10px;\">"
                           "Sürüm: v%1</p>")
                .arg(QString::fromUtf8(VERSION));
    // The first arg() fills %1 with the year, the second fills %2 with the name.
    html += QStringLiteral("<p style=\"font-size: 12px; color: #777; margin-top: 2px;\">© %1 %2. Tüm hakları "
                           "saklıdır.</p>")
                .arg(year)
                .arg(QString::fromUtf8(MAKER_NAME).toHtmlEscaped());
    html += QStringLiteral("</div>");

    auto* text = new QLabel(html);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::RichText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setOpenExternalLinks(true);
    // Lets the user select the text and follow the links by keyboard as well as by mouse.
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The stretch factor gives the text the height that the logo leaves over.
    layout->addWidget(text, 1);
}
