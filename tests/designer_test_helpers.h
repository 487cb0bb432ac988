#pragma once
// Helpers of the designer tests: message boxes answered by their button text,
// canvas items found by index, and mouse gestures in scene coordinates.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>

#include "ui/designer/smart_design_item.h"
#include "ui/designer/visual_canvas.h"

// Answers the message boxes that come, one after the other, with the given
// button texts, and keeps each box's title and text. Owned by the test's
// dialog, so an answer never left pending outlives it.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer(QObject* owner, QStringList answers) : QObject(owner), answers_(answers.begin(), answers.end()) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    QStringList titles;
    QStringList texts;
    bool done() const { return answers_.empty(); }

private:
    void poll() {
        if (answers_.empty()) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;  // a clicked box hides at once
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() != answers_.front()) continue;
                titles << box->windowTitle();
                texts << box->text();
                answers_.pop_front();
                b->click();
                return;
            }
        }
    }
    std::deque<QString> answers_;
    QTimer timer_;
};

inline SmartDesignItem* item_at(VisualCanvas* canvas, int index) {
    for (SmartDesignItem* item : canvas->element_items())
        if (item->element_id() == index) return item;
    return nullptr;
}

inline QPoint view_point(VisualCanvas* canvas, const QPointF& scene_point) {
    return canvas->mapFromScene(scene_point);
}

// Press at `from`, move in steps to `to`, release there (scene coordinates).
inline void drag(VisualCanvas* canvas, const QPointF& from, const QPointF& to,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* viewport = canvas->viewport();
    const QPoint start = view_point(canvas, from);
    const QPoint end = start + (view_point(canvas, to) - view_point(canvas, from));
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, start);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(viewport, start + (end - start) * i / 4);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, end);
}
