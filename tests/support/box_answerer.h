#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Answers every message box that shows up while it lives with `answer` (or
// "Tamam" where the box has no such button), remembering titles and texts.
// Boxes run their own event loop; the answer comes from a timer inside it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(const QString& answer = QStringLiteral("Tamam")) : answer_(answer) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(20);
    }
    QStringList titles;
    QStringList texts;

private:
    void poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            titles << box->windowTitle();
            texts << box->text();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer_) chosen = button;
            for (QAbstractButton* button : box->buttons())
                if (!chosen && button->text() == QStringLiteral("Tamam")) chosen = button;
            if (!chosen && !box->buttons().isEmpty()) chosen = box->buttons().first();
            if (chosen) chosen->click();
        }
    }
    QString answer_;
    QTimer timer_;
};
