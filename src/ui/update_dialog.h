#pragma once

#include <QDialog>
#include <QString>

class ConfigManager;

// Offers a new version with its release notes: "Yükselt" downloads and starts
// the installer (accepted: the caller must exit now), "Kapat" closes, and
// "7 Gün Boyunca Hatırlatma" silences announcements for a week (both rejected).
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const QString& current_version, const QString& new_version, const QString& release_notes,
                 const QString& download_url, ConfigManager* config, QWidget* parent = nullptr);

    // The postponement text for a moment: ISO 8601 local time with seconds, and
    // milliseconds only when they are not zero.
    static QString postponement_text(const QDateTime& until);

private:
    void start_upgrade();
    void postpone_update();

    QString current_version_;
    QString new_version_;
    QString release_notes_;
    QString download_url_;
    ConfigManager* config_;
};
