#pragma once

#include "core/printing/label_preview.h"

#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QTimer;
class QHBoxLayout;

// The label preview beside the file table: the pages the next print of the
// selected file would use, drawn as the configured printer gets them. The
// drawing runs on a thread of the panel's own; the GUI thread only shows the
// finished pictures. A file that cannot be printed shows why instead.
// "Otomatik Sığdır" fits each page to the panel; otherwise one printer dot is
// one screen pixel.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPanel(std::shared_ptr<const LabelPreviewRenderer> renderer, QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Shows the file's preview (from the cache, else drawn in the background).
    // A non-empty `reason` is shown instead: the file cannot be printed.
    void show_file(const QString& path, const QString& reason = QString());
    // No file selected.
    void clear();
    // Forgets every drawn preview (the printer, its resolution or the design changed).
    void drop_cache();
    void set_fit(bool fit);
    bool fit() const { return fit_; }

    // What is shown (for tests): the pictures, or the message.
    const LabelPreview& preview() const { return shown_; }
    QString message() const;
    bool busy() const { return pending_ != 0; }
    QString shown_path() const { return path_; }
    // Size of page `index` as drawn on the screen.
    QSize page_display_size(int index) const;

signals:
    // The pictures or the message of the requested file are on the screen.
    void preview_shown(const QString& path);
    // The page pictures were put on the screen (again, after a rescale).
    void pictures_placed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A drawn preview with its pictures ready for the screen: converted, and
    // scaled for the room they were made for (off the GUI thread).
    struct Drawn {
        LabelPreview preview;
        QList<QImage> screen;
        QSize room;
        bool fit = true;
    };
    static Drawn prepare_for_screen(LabelPreview preview, QSize room, bool fit);
    static QSize display_size(QSize image, QSize room, bool fit);
    QSize room() const;
    static QString cache_key(const QString& path);
    void show_drawn(const Drawn& drawn);
    void show_message(const QString& text);
    void layout_pages();
    void put_pictures();
    void on_rendered(quint64 generation, const QString& key, const Drawn& drawn);

    std::shared_ptr<const LabelPreviewRenderer> renderer_;
    QThreadPool pool_;
    QHash<QString, Drawn> cache_;
    QString path_;
    LabelPreview shown_;
    Drawn drawn_;        // the shown pictures as prepared for the screen
    QString shown_key_;  // what is on the screen: a cache key or "reason:" and the text
    bool fit_ = true;
    quint64 generation_ = 0;  // results of an older request are dropped
    quint64 pending_ = 0;     // generation being drawn, 0 when none

    QLabel* info_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* pages_ = nullptr;
    QHBoxLayout* pages_layout_ = nullptr;
    QList<QLabel*> page_labels_;
    QTimer* relayout_;  // a resize (a dragged splitter) scales the pictures once it rests
};
