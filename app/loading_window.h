#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QProgressBar;

// The small start-up splash: icon, title, a status line and a thin progress bar
// on a white rounded card. It lives only while start-up runs.
class LoadingWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWindow(const QIcon& icon, QWidget* parent = nullptr);

    // Sets the bar; a non-empty message replaces the status line. Pending events are
    // processed at once so the splash repaints while the GUI thread is busy.
    void set_progress(int val, const QString& msg = QString());

    int progress_value() const;
    QString status_text() const;

private:
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};
