#pragma once

#include <QDialog>
#include <QString>

// The maker's logo, how to reach the maker's support, what the software costs
// and the running version; a build that cannot install updates says so. Its links open in the system's default handler.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `logo` is the picture file of the maker's logo (the one built into the
    // program by default); a missing or broken one shows the maker's name in bold instead.
    explicit AboutDialog(QWidget* parent = nullptr, const QString& logo = QStringLiteral(":/pictures/logo.png"));

    // "kestrav.com.tr" for "https://www.kestrav.com.tr/": the link text of the web address.
    static QString bare_domain(const QString& web_address);
    // "https://wa.me/908500000000" for "0850 000 00 00" and country code "90".
    static QString whatsapp_link(const QString& national_number, const QString& country_code);
    // Shown by a build without the update signing key: it installs no updates.
    static QString no_updates_note(const QString& domain);
};
