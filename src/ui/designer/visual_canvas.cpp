/*
 * Builds the label scene and turns mouse, keyboard and wheel input into signals in millimetres.
 * set_label_size() fixes the resolution, the scale and the label rectangle that fitting and
 * snapping rely on; it also empties the scene, so element items have to be added after it. Moves
 * and resizes change the items first and are then reported between gesture_started and
 * gesture_finished. zoom_ mirrors the view's transform, and while fit_until_zoomed_ is set the
 * view refits itself on a resize or a new label size.
 */
#include "ui/designer/visual_canvas.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/labels/label_design.h"
#include "ui/designer/smart_design_item.h"

namespace {

// Reported millimetres carry two decimals: 12.3456 becomes 12.35.
double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

QString mm_caption(double mm) {
    return QString::fromStdString(number_text(Json(mm)));
}

}  // namespace

VisualCanvas::VisualCanvas(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
    setScene(scene_);
    setAccessibleName(QStringLiteral("Etiket Önizlemesi"));
    setStyleSheet(QStringLiteral("background-color: #f0f2f5; border: 1px solid #d1d5da;"));
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setFocusPolicy(Qt::StrongFocus);
}

void VisualCanvas::set_label_size(double width_mm, double height_mm, int dpi) {
    dpi_value_ = dpi > 0 ? dpi : 203;
    // Partial dots are cut off: 45 mm at 203 DPI is 359.65 dots, kept as 359, which makes a label
    // 1077 units wide.
    label_w_dots_ = static_cast<int>(std::trunc(width_mm * (dpi_value_ / 25.4)));
    label_h_dots_ = static_cast<int>(std::trunc(height_mm * (dpi_value_ / 25.4)));
    // clear() deletes every item, so the pointer to an item being resized must go first;
    // label_rect_ is replaced right below.
    resizing_ = nullptr;
    scene_->clear();
    dpi_scale_ = UI_SCALE;
    const double w = label_w_dots_ * dpi_scale_;
    const double h = label_h_dots_ * dpi_scale_;
    label_rect_ = scene_->addRect(QRectF(0, 0, w, h), QPen(Qt::gray, 1), QBrush(Qt::white));
    scene_->setSceneRect(QRectF(0, 0, w, h).adjusted(-20, -20, 20, 20));

    QFont font(QStringLiteral("Arial"), 10);
    auto* width_caption =
        scene_->addSimpleText(QStringLiteral("%1 mm (%2 DPI)").arg(mm_caption(width_mm)).arg(dpi_value_), font);
    width_caption->setPos(w / 2 - 40, -25);
    auto* height_caption = scene_->addSimpleText(QStringLiteral("%1 mm").arg(mm_caption(height_mm)), font);
    height_caption->setRotation(90);
    height_caption->setPos(w + 10, h / 2 - 20);
    centerOn(label_rect_);
    keep_label_whole();
}

void VisualCanvas::clear_items() {
    resizing_ = nullptr;
    for (SmartDesignItem* item : element_items()) {
        // removeItem() hands ownership back to the caller, hence the delete. The loop runs over a
        // separate list, so removing items does not disturb it.
        scene_->removeItem(item);
        delete item;
    }
}

QList<SmartDesignItem*> VisualCanvas::element_items() const {
    QList<SmartDesignItem*> out;
    for (QGraphicsItem* item : scene_->items())  // the scene's order: topmost first
        if (item->type() == SmartDesignItem::Type) out << static_cast<SmartDesignItem*>(item);
    return out;
}

QList<SmartDesignItem*> VisualCanvas::selected_element_items() const {
    QList<SmartDesignItem*> out;
    for (SmartDesignItem* item : element_items())
        if (item->isSelected()) out << item;
    return out;
}

void VisualCanvas::set_zoom(double factor) {
    fit_until_zoomed_ = false;
    zoom_ = factor;
    apply_zoom();
}

bool VisualCanvas::zoom_step(double factor) {
    fit_until_zoomed_ = false;
    const double next = zoom_ * factor;
    // A step past a limit is refused, not shortened: at 9.5 a factor of 1.1 would give 10.45, so
    // the zoom stays 9.5. Automatic fitting has ended by then all the same.
    if (next < MIN_ZOOM || next > MAX_ZOOM) return false;
    zoom_ = next;
    apply_zoom();
    return true;
}

void VisualCanvas::apply_zoom() {
    setTransform(QTransform::fromScale(zoom_, zoom_));
    emit zoom_changed(zoom_);
}

void VisualCanvas::set_fit_until_zoomed(bool on) {
    fit_until_zoomed_ = on;
    // Remembered as the upper limit, so a view that had to shrink can grow back to this zoom when
    // there is room again.
    untouched_zoom_ = zoom_;
    keep_label_whole();
}

void VisualCanvas::keep_label_whole() {
    // A viewport without a size would give a zero or negative fit.
    if (!fit_until_zoomed_ || !label_rect_ || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    // The label with the margin of its size captions, as "Sığdır" fits it.
    const QRectF needed = scene_->sceneRect();
    const double fitted =
        std::min((viewport()->width() - 4) / needed.width(), (viewport()->height() - 4) / needed.height());
    // With a scene 1117 units wide and the width deciding, a viewport of 800 pixels gives 796 /
    // 1117, about 0.71. At 1200 pixels the fit would be 1.07, and an untouched zoom of 1.0 wins.
    const double wanted = std::max(MIN_ZOOM, std::min(untouched_zoom_, fitted));
    // Listeners of zoom_changed hear nothing when a resize leaves the zoom as it was.
    if (wanted != zoom_) {
        zoom_ = wanted;
        apply_zoom();
    }
    centerOn(label_rect_);
}

void VisualCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    keep_label_whole();
}

void VisualCanvas::fit_to_view() {
    fit_until_zoomed_ = false;
    if (!label_rect_) return;
    // The label with the margin its size captions stand in: fitted to the
    // label alone, the rotated height caption would sit half outside the view.
    fitInView(scene_->sceneRect(), Qt::KeepAspectRatio);
    // fitInView() sets the transform directly, so the factor is read back from the matrix to keep
    // zoom_ in step with it.
    const double fitted = transform().m11();
    // Keeps a small label from being blown up; set_zoom() then overwrites the transform just
    // fitted.
    if (fitted > MAX_FIT_ZOOM) {
        set_zoom(MAX_FIT_ZOOM);
        return;
    }
    zoom_ = fitted;
    emit zoom_changed(zoom_);
}

double VisualCanvas::to_mm(double units) const {
    // The inverse of units_per_mm(): at 203 DPI, 1077 units are about 44.92 mm.
    return units / (dpi_scale_ * dpi_value_ / 25.4);
}

void VisualCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
    painter->fillRect(
        rect, backgroundBrush().style() == Qt::NoBrush ? palette().color(backgroundRole()) : backgroundBrush().color());
    painter->setPen(QPen(QColor(220, 225, 230), 1));
    constexpr double step = 20.0;
    // Lines start at multiples of 20 in scene coordinates, so separately repainted areas join up:
    // a left edge of -33 starts at -40.
    const double left = std::floor(rect.left() / step) * step;
    const double top = std::floor(rect.top() / step) * step;
    for (double x = left; x <= rect.right(); x += step)
        painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    for (double y = top; y <= rect.bottom(); y += step)
        painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
}

void VisualCanvas::keyPressEvent(QKeyEvent* event) {
    const QList<SmartDesignItem*> selected = selected_element_items();
    if (selected.isEmpty()) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        QList<int> indices;
        for (SmartDesignItem* item : selected) indices << item->element_id();
        // The items stay in the scene here; removing the elements is left to whoever receives the
        // signal.
        emit items_deleted(indices);
        event->accept();
        return;
    }
    double dx = 0, dy = 0;
    switch (event->key()) {
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        case Qt::Key_Up:
            dy = -1;
            break;
        case Qt::Key_Down:
            dy = 1;
            break;
        default:
            QGraphicsView::keyPressEvent(event);
            return;
    }
    const double step_mm = (event->modifiers() & Qt::ShiftModifier) ? 5.0 : 0.5;
    // At 203 DPI half a millimetre is about 11.99 units, more than SNAP_DISTANCE, so a nudge gets
    // clear of the edge an item is snapped to.
    const double step = step_mm * dpi_value_ / 25.4 * dpi_scale_;
    QList<std::pair<int, QPointF>> moved;
    for (SmartDesignItem* item : selected) {
        item->setPos(item->pos() + QPointF(dx * step, dy * step));  // through snapping and limits
        // The position is read back after the move because snapping may have changed it, and
        // stored before the first signal because a listener may rebuild the items.
        moved.append({item->element_id(), item->pos()});
    }
    emit gesture_started();
    for (const auto& [index, pos] : moved) emit position_changed(index, round2(to_mm(pos.x())), round2(to_mm(pos.y())));
    emit gesture_finished();
    event->accept();
}

void VisualCanvas::mousePressEvent(QMouseEvent* event) {
    const QPointF scene_pos = mapToScene(event->position().toPoint());
    for (QGraphicsItem* hit : scene_->items(scene_pos)) {
        if (hit->type() != SmartDesignItem::Type) continue;
        auto* item = static_cast<SmartDesignItem*>(hit);
        if (item->is_barcode()) continue;
        const QPointF local = item->mapFromScene(scene_pos);
        // The corner reacts within 10 units on each side, twice the reach of the drawn handle, and
        // stays inside the item's shape().
        const double half = (SmartDesignItem::HANDLE_SIZE + 10) / 2.0;
        const QPointF corner = item->rect().bottomRight();
        if (std::abs(local.x() - corner.x()) <= half && std::abs(local.y() - corner.y()) <= half) {
            // With Ctrl held, the other selected items stay selected.
            if (!(event->modifiers() & Qt::ControlModifier)) scene_->clearSelection();
            item->setSelected(true);
            resizing_ = item;
            last_pos_ = scene_pos;
            event->accept();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void VisualCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!resizing_) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPointF scene_pos = mapToScene(event->position().toPoint());
    const QPointF delta = scene_pos - last_pos_;
    QRectF r = resizing_->rect();
    // The floor of 10 units keeps the frame from collapsing or turning inside out when the mouse
    // passes its top-left corner.
    r.setWidth(std::max(10.0, r.width() + delta.x()));
    r.setHeight(std::max(10.0, r.height() + delta.y()));
    Json& element = resizing_->element();
    // An element without a type counts as text. The frame height is taken as 1.2 times the font
    // size: 60 units at 203 DPI give about 2.09 mm. Only the item's copy changes here, so the text
    // redraws live while the report waits for the release.
    if (element.is_object() && element.value("type", Json("text")) == Json("text"))
        element["font_size_mm"] = r.height() / (dpi_value_ / 25.4 * dpi_scale_ * 1.2);
    resizing_->set_rect(r);
    last_pos_ = scene_pos;
    event->accept();
}

void VisualCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_) {
        SmartDesignItem* item = resizing_;
        // Cleared before the signals, so a listener finds no resize in progress.
        resizing_ = nullptr;
        emit gesture_started();
        emit size_changed(item->element_id(), round2(to_mm(item->rect().width())), round2(to_mm(item->rect().height())));
        emit gesture_finished();
        event->accept();
        return;
    }
    // The base class finishes the drag first, so the positions read below are final.
    QGraphicsView::mouseReleaseEvent(event);
    // Positions are read before the first report: a listener may rebuild the items.
    struct Report {
        int index;
        double x, y;
    };
    QList<Report> reports;
    for (SmartDesignItem* item : element_items())
        reports.append({item->element_id(), round2(to_mm(item->pos().x())), round2(to_mm(item->pos().y()))});
    emit gesture_started();
    // Every element is reported, moved or not, so a plain click also sends unchanged positions.
    for (const Report& r : reports) emit position_changed(r.index, r.x, r.y);
    emit gesture_finished();
}

void VisualCanvas::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // The two factors are not exact inverses: one step in and one step out leave 0.99 of the
        // zoom.
        zoom_step(event->angleDelta().y() > 0 ? 1.1 : 0.9);
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}
