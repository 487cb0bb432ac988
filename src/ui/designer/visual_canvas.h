#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPointF>

class QGraphicsRectItem;
class QGraphicsScene;
class SmartDesignItem;

// The interactive label view of the designer: the label as a white rectangle at
// three times the printer resolution over a light grid, one SmartDesignItem per
// element. Selecting, dragging, nudging with the arrow keys, resizing a text by
// its corner handle, Delete and Ctrl+wheel zoom never touch the design text:
// every change leaves as a signal with the element's index and millimetres.
class VisualCanvas : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr double UI_SCALE = 3.0;
    static constexpr double MIN_ZOOM = 0.1;
    static constexpr double MAX_ZOOM = 10.0;
    static constexpr double MAX_FIT_ZOOM = 1.5;

    explicit VisualCanvas(QWidget* parent = nullptr);

    void set_label_size(double width_mm, double height_mm, int dpi = 203);
    void clear_items();
    void set_zoom(double factor);
    bool zoom_step(double factor);
    void apply_zoom();
    void fit_to_view();
    // Until the user zooms (buttons, Ctrl+wheel, "Sığdır"), the view keeps the
    // zoom it has unless the label would be cut: then the label is fitted, on
    // opening, after a late maximise and whenever the label changes size.
    void set_fit_until_zoomed(bool on);
    bool fits_until_zoomed() const { return fit_until_zoomed_; }

    double zoom() const { return zoom_; }
    int dpi_value() const { return dpi_value_; }
    double dpi_scale() const { return dpi_scale_; }
    // Scene units per millimetre.
    double units_per_mm() const { return dpi_value_ / 25.4 * dpi_scale_; }
    QGraphicsRectItem* label_rect() const { return label_rect_; }
    int label_width_dots() const { return label_w_dots_; }
    int label_height_dots() const { return label_h_dots_; }
    QList<SmartDesignItem*> element_items() const;
    SmartDesignItem* resizing_item() const { return resizing_; }

signals:
    void position_changed(int index, double x_mm, double y_mm);
    void size_changed(int index, double width_mm, double height_mm);
    void zoom_changed(double factor);
    void items_deleted(QList<int> indices);
    // Around the reports of one gesture (a mouse release, one nudge), so that
    // a listener can make them one step of its history.
    void gesture_started();
    void gesture_finished();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The zoom the view would have untouched: the chosen one, or less where that cuts the label.
    void keep_label_whole();
    double to_mm(double units) const;
    QList<SmartDesignItem*> selected_element_items() const;

    QGraphicsScene* scene_;
    double zoom_ = 1.0;
    QGraphicsRectItem* label_rect_ = nullptr;
    int label_w_dots_ = 0;
    int label_h_dots_ = 0;
    int dpi_value_ = 203;
    double dpi_scale_ = UI_SCALE;
    SmartDesignItem* resizing_ = nullptr;
    QPointF last_pos_;
    bool fit_until_zoomed_ = false;
    double untouched_zoom_ = 1.0;
};
