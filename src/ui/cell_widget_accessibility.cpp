/*
 * Adds the buttons in a view's cells to the accessible children of the view's parent widget.
 * expose_cell_widgets() registers a factory with Qt and marks the parent with a property that
 * names the view. When Qt asks for the parent's accessible interface, the factory finds the mark
 * and creates a CellWidgetsHost, which looks the buttons up again on each request.
 */
#include "ui/cell_widget_accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QSplitter>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The view whose cell buttons a host widget lists, kept on the host itself.
constexpr const char* kViewProperty = "orvellaCellWidgetsView";

QAbstractItemView* view_of(const QObject* host) {
    // An object without the property gives a null pointer here, which is how the factory
    // recognises widgets that are not its concern.
    return qobject_cast<QAbstractItemView*>(host->property(kViewProperty).value<QObject*>());
}

class CellWidgetsHost : public QAccessibleWidget {
public:
    explicit CellWidgetsHost(QWidget* host)
        : QAccessibleWidget(host, qobject_cast<QSplitter*>(host) ? QAccessible::Splitter : QAccessible::Client) {}

    int childCount() const override { return QAccessibleWidget::childCount() + int(cell_buttons().size()); }

    // The widget's own children come first: with 3 of them, index 3 is the first button and index
    // 4 the second. indexOfChild() has to use the same numbering.
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        const QList<QAbstractButton*> buttons = cell_buttons();
        index -= own;
        return index >= 0 && index < buttons.size() ? QAccessible::queryAccessibleInterface(buttons.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const int own = QAccessibleWidget::indexOfChild(child);
        if (own >= 0 || !child) return own;
        // An interface that is not one of the buttons, or has no object, is not found and gives
        // -1.
        const int at = int(cell_buttons().indexOf(qobject_cast<QAbstractButton*>(child->object())));
        return at < 0 ? -1 : QAccessibleWidget::childCount() + at;
    }

private:
    // The buttons in the view's cells that are on screen, in reading order.
    QList<QAbstractButton*> cell_buttons() const {
        QAbstractItemView* view = view_of(object());
        if (!view) return {};
        QWidget* viewport = view->viewport();
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* button : viewport->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(viewport)) buttons.append(button);
        std::stable_sort(buttons.begin(), buttons.end(), [viewport](const QAbstractButton* a, const QAbstractButton* b) {
            const QPoint pa = a->mapTo(viewport, QPoint(0, 0));
            const QPoint pb = b->mapTo(viewport, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return buttons;
    }
};

// Returning null lets Qt go on to its other factories.
QAccessibleInterface* host_factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType() || !view_of(object)) return nullptr;
    return new CellWidgetsHost(static_cast<QWidget*>(object));
}

}  // namespace

void expose_cell_widgets(QAbstractItemView* view) {
    // The static initialiser registers the factory once, however many views are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(host_factory);
        return true;
    }();
    Q_UNUSED(installed);
    // The property holds one view, so a second view under the same parent would replace the first.
    // A view without a parent is left as it is.
    if (QWidget* host = view->parentWidget())
        host->setProperty(kViewProperty, QVariant::fromValue<QObject*>(view));
}
