/*
 * Draws one design element on the canvas, defines where it can be clicked and limits where it can
 * be moved. The item paints from its own copy of the element, inside the frame rect_, with
 * resolution and scale taken from the scene's first view. A barcode with a print target is laid
 * out in label coordinates; other elements are drawn at the item's origin. Position changes run
 * through itemChange() into snapped(), which reads the label and the other items of the scene.
 */
#include "ui/designer/smart_design_item.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "core/labels/design_renderer.h"
#include "ui/designer/visual_canvas.h"
#include "utils/error_text.h"
#include "utils/logger.h"

namespace {

const QColor kAccent(0, 120, 215);

// The first candidate closer than the snap distance, else `value` itself.
double snap_to(double value, std::initializer_list<double> fixed, const std::vector<double>& others) {
    // The order of candidates decides, not the nearest: for 5 with candidates 0 and 6 the result
    // is 0.
    for (double c : fixed)
        if (std::abs(c - value) < SmartDesignItem::SNAP_DISTANCE) return c;
    for (double c : others)
        if (std::abs(c - value) < SmartDesignItem::SNAP_DISTANCE) return c;
    return value;
}

// A position key of an element as a number (0 when absent); throws when it is none.
double number_of(const Json& element, const char* key) {
    auto it = element.find(key);
    if (it == element.end()) return 0;
    if (!it->is_number()) throw std::runtime_error(std::string("'") + key + "' is not a number");
    return it->get<double>();
}

}  // namespace

SmartDesignItem::SmartDesignItem(int element_id, Json element, double scale, Json data)
    : element_id_(element_id), element_(std::move(element)), scale_(scale), data_(std::move(data)) {
    // Without ItemSendsGeometryChanges, itemChange() would not hear of position changes and
    // snapping would stop.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
}

bool SmartDesignItem::is_barcode() const {
    if (!element_.is_object()) return false;
    auto it = element_.find("type");
    return it != element_.end() && it->is_string() && it->get<std::string>() == "barcode";
}

void SmartDesignItem::update_visual(const QPixmap& pixmap, double width, double height,
                                    std::optional<double> visual_width, std::optional<double> visual_height) {
    pixmap_ = pixmap;
    set_rect(QRectF(0, 0, visual_width.value_or(width), visual_height.value_or(height)));
}

void SmartDesignItem::set_rect(const QRectF& rect) {
    // Has to come before the rectangle changes, because the scene still needs the old bounds to
    // repaint and re-index the item.
    prepareGeometryChange();
    rect_ = rect;
    update();
}

void SmartDesignItem::set_print_target(const PrintTarget& target, int printer_dpi) {
    prepareGeometryChange();
    target_ = target;
    // Emptied first, so an element that is no barcode, or one whose keys throw below, falls back
    // to the frame in boundingRect().
    printed_area_ = QRectF();
    if (!is_barcode()) return;
    try {
        const double u = printer_dpi / 25.4 * VisualCanvas::UI_SCALE;
        const double y = number_of(element_, "y") * u;
        const QRectF area =
            SmartDesignRenderer::barcode_area(element_, printer_dpi * VisualCanvas::UI_SCALE,
                                              data_.is_object() ? data_ : Json::object(), printer_dpi, target);
        // Across the whole label wherever the item is dragged, from the bars' top to the number's bottom.
        const double label = target.label_width_mm * u;
        // The item's x lies between 0 and the label width, so the label can reach one width to
        // either side of it. For a label 1000 units wide the area runs from -1020 to 2020.
        // Subtracting y turns the label's vertical coordinate into the item's.
        printed_area_ = QRectF(-label - 20, area.top() - y - 20, 3 * label + 40, area.height() + 40);
    } catch (...) {
        // A key that is not a number: the frame alone is drawn.
    }
}

QRectF SmartDesignItem::boundingRect() const {
    const QRectF frame = rect_.adjusted(-20, -20, 20, 20);
    return printed_area_.isNull() ? frame : frame.united(printed_area_);
}

QPainterPath SmartDesignItem::shape() const {
    QPainterPath path;
    // Adds 14 units to the right and below, so the half of the handle outside the frame can be
    // clicked. The wide printed area is left out and does not catch the mouse.
    const double grow = HANDLE_SIZE + 4;
    path.addRect(QRectF(rect_.topLeft(), rect_.bottomRight() + QPointF(grow, grow)));
    return path;
}

void SmartDesignItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const bool selected = isSelected();
    if (selected) {
        painter->fillRect(rect_, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 30));
        painter->setPen(QPen(kAccent, 1, Qt::DashLine));
    } else {
        painter->setPen(QPen(QColor(200, 200, 200, 100), 1));
    }
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect_);

    int dpi = 203;
    double ui_scale = 1.0;
    if (scene() && !scene()->views().isEmpty())
        if (auto* canvas = qobject_cast<VisualCanvas*>(scene()->views().first())) {
            dpi = canvas->dpi_value();
            ui_scale = canvas->dpi_scale();
        }
    // A copy, so the coordinates changed below for drawing never reach the stored element.
    Json local = element_;
    const bool printed_barcode = target_ && is_barcode();
    painter->save();
    try {
        const Json& data = data_.is_object() ? data_ : Json::object();
        if (printed_barcode) {
            // Laid out on the label as the printer does, at the item's
            // position (which a drag changes before the element does), then
            // moved into the item's coordinates.
            const double u = dpi / 25.4 * ui_scale;
            const QPointF at = pos();
            // The element's own number is kept while the item stands where it says, which avoids
            // rounding noise. At 203 DPI and scale 3 a millimetre is about 23.976 units: an item
            // dragged from 239.76 to 263.74 is drawn with x 11 instead of 10.
            if (std::abs(at.x() - number_of(local, "x") * u) > 1e-6) local["x"] = at.x() / u;
            if (std::abs(at.y() - number_of(local, "y") * u) > 1e-6) local["y"] = at.y() / u;
            painter->translate(-at);
            SmartDesignRenderer::render_element(painter, local, dpi * ui_scale, data, dpi, *target_);
        } else {
            if (local.is_object()) {
                // The painter already stands at the item's position; keeping x and y would count
                // the offset twice.
                local["x"] = 0;
                local["y"] = 0;
            }
            SmartDesignRenderer::render_element(painter, local, dpi * ui_scale, data, dpi);
        }
    } catch (...) {
        // A key that is not a number: the frame stays, the designer's warning list says why.
    }
    // Reached after an exception too, so the shift made for a barcode does not carry over to the
    // handle.
    painter->restore();

    if (!selected) return;
    painter->setPen(QPen(kAccent, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect_);
    // Barcodes show no handle because VisualCanvas::mousePressEvent() does not let them be
    // resized.
    if (!is_barcode()) {
        const double half = HANDLE_SIZE / 2.0;
        painter->fillRect(QRectF(rect_.right() - half, rect_.bottom() - half, HANDLE_SIZE, HANDLE_SIZE), kAccent);
    }
}

QVariant SmartDesignItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // The returned point replaces the proposed one. Outside a scene there is nothing to snap to,
    // and snapped() needs scene().
    if (change == ItemPositionChange && scene()) return snapped(value.toPointF());
    return QGraphicsItem::itemChange(change, value);
}

QPointF SmartDesignItem::snapped(QPointF p) const {
    QRectF canvas(0, 0, 1000, 1000);
    if (!scene()->views().isEmpty())
        if (auto* view = qobject_cast<VisualCanvas*>(scene()->views().first()))
            if (view->label_rect()) canvas = view->label_rect()->rect();
    const double w = rect_.width();
    const double h = rect_.height();
    std::vector<double> xs, ys;
    for (QGraphicsItem* item : scene()->items(Qt::AscendingOrder)) {
        if (item == this || item->type() != Type) continue;
        const auto* other = static_cast<SmartDesignItem*>(item);
        const QPointF o = other->pos();
        const QRectF r = other->rect();
        // Each neighbour offers three targets: its left edge, its right edge, and the place where
        // this item ends at its left edge. A neighbour at 100 with width 50 gives an item of width
        // 30 the targets 100, 150 and 70.
        xs.insert(xs.end(), {o.x(), o.x() + r.width(), o.x() - w});
        ys.insert(ys.end(), {o.y(), o.y() + r.height(), o.y() - h});
    }
    double x = snap_to(p.x(), {0.0, canvas.width() - w}, xs);
    double y = snap_to(p.y(), {0.0, canvas.height() - h}, ys);
    // Clamped after snapping, since a neighbour's target may lie off the label. The inner max
    // keeps the bounds in order for an item larger than the label, which then sits at 0.
    x = std::clamp(x, 0.0, std::max(0.0, canvas.width() - w));
    y = std::clamp(y, 0.0, std::max(0.0, canvas.height() - h));
    return {x, y};
}
