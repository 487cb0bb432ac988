#pragma once

#include <QGraphicsItem>
#include <QPixmap>
#include <QRectF>
#include <optional>

#include "core/labels/design_renderer.h"
#include "utils/json.h"

// One design element on the designer canvas. Its position is the element's
// top-left corner in scene units (a third of a printer dot); it paints the
// element with the vector renderer, and while it is dragged it snaps to the
// label's edges and to the edges of the other elements and never leaves the label.
class SmartDesignItem : public QGraphicsItem {
public:
    static constexpr int HANDLE_SIZE = 10;
    static constexpr double SNAP_DISTANCE = 8.0;
    enum { Type = UserType + 1 };

    SmartDesignItem(int element_id, Json element, double scale = 2.0, Json data = Json());

    int type() const override { return Type; }
    int element_id() const { return element_id_; }
    // The element as it is drawn; a text resize changes its font_size_mm.
    Json& element() { return element_; }
    const Json& element() const { return element_; }
    bool is_barcode() const;
    double scale_value() const { return scale_; }

    // The item rectangle becomes (0, 0, visual width or width, visual height or
    // height). The pixmap is kept for callers; the item draws the element itself.
    void update_visual(const QPixmap& pixmap, double width, double height,
                       std::optional<double> visual_width = std::nullopt,
                       std::optional<double> visual_height = std::nullopt);
    QRectF rect() const { return rect_; }
    void set_rect(const QRectF& rect);

    // The printer the canvas stands for, at `printer_dpi`: a barcode is then
    // drawn where that printer's language prints its bars and number, which
    // may lie outside the item's frame (a language that centres barcodes on
    // the label ignores the element's x). Without it the renderer's own
    // placement is used.
    void set_print_target(const PrintTarget& target, int printer_dpi);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QPointF snapped(QPointF proposed) const;

    int element_id_;
    Json element_;
    double scale_;
    Json data_;
    QRectF rect_{0, 0, 100, 20};
    QPixmap pixmap_;
    std::optional<PrintTarget> target_;
    QRectF printed_area_;  // what a barcode for the target may cover, in item coordinates
};
