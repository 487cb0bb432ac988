#include "ui/designer/smart_design_item.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "core/labels/design_renderer.h"
#include "ui/designer/visual_canvas.h"
#include "utils/error_text.h"
#include "utils/logger.h"

namespace {

const QColor kAccent(0, 120, 215);

// The first candidate closer than the snap distance, else `value` itself.
double snap_to(double value, std::initializer_list<double> fixed, const std::vector<double>& others) {
    for (double c : fixed)
        if (std::abs(c - value) < SmartDesignItem::SNAP_DISTANCE) return c;
    for (double c : others)
        if (std::abs(c - value) < SmartDesignItem::SNAP_DISTANCE) return c;
    return value;
}

}  // namespace

SmartDesignItem::SmartDesignItem(int element_id, Json element, double scale, Json data)
    : element_id_(element_id), element_(std::move(element)), scale_(scale), data_(std::move(data)) {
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
    prepareGeometryChange();
    rect_ = rect;
    update();
}

QRectF SmartDesignItem::boundingRect() const {
    return rect_.adjusted(-20, -20, 20, 20);
}

QPainterPath SmartDesignItem::shape() const {
    QPainterPath path;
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
    Json local = element_;
    if (local.is_object()) {
        local["x"] = 0;
        local["y"] = 0;
    }
    painter->save();
    try {
        SmartDesignRenderer::render_element(painter, local, dpi * ui_scale, data_.is_object() ? data_ : Json::object(),
                                            dpi);
    } catch (...) {
        // A key that is not a number: the frame stays, the designer's warning list says why.
    }
    painter->restore();

    if (!selected) return;
    painter->setPen(QPen(kAccent, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect_);
    if (!is_barcode()) {
        const double half = HANDLE_SIZE / 2.0;
        painter->fillRect(QRectF(rect_.right() - half, rect_.bottom() - half, HANDLE_SIZE, HANDLE_SIZE), kAccent);
    }
}

QVariant SmartDesignItem::itemChange(GraphicsItemChange change, const QVariant& value) {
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
        xs.insert(xs.end(), {o.x(), o.x() + r.width(), o.x() - w});
        ys.insert(ys.end(), {o.y(), o.y() + r.height(), o.y() - h});
    }
    double x = snap_to(p.x(), {0.0, canvas.width() - w}, xs);
    double y = snap_to(p.y(), {0.0, canvas.height() - h}, ys);
    x = std::clamp(x, 0.0, std::max(0.0, canvas.width() - w));
    y = std::clamp(y, 0.0, std::max(0.0, canvas.height() - h));
    return {x, y};
}
