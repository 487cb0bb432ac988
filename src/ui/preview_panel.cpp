/*
 * Shows the label pages of one file, or a message in their place. A request to show a file is
 * answered from memory when the same content was drawn before; otherwise one background thread
 * draws and scales the pages, and the result is queued back to the panel's thread, where the
 * widgets are filled. A generation number, raised with each new selection, keeps late results of
 * an earlier file off the screen. Resizing or switching the fit scales the pages already drawn
 * again, without calling the renderer.
 */
#include "ui/preview_panel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Counted in drawn files, not pages; each entry holds both the original pages and their scaled
// copies.
constexpr int kCacheLimit = 16;
constexpr int CAPTION_WIDTH = 230;
constexpr int MINIMUM_HEIGHT = 120;

// Names not listed here are shown in upper case, so "abc" becomes "ABC".
QString technology_caption(const QString& technology) {
    if (technology == QLatin1String("sanal")) return QStringLiteral("Sanal PDF");
    if (technology == QLatin1String("normal")) return QStringLiteral("Grafik (normal)");
    return technology.toUpper();
}

}  // namespace

PreviewPanel::PreviewPanel(std::shared_ptr<const LabelPreviewRenderer> renderer, QWidget* parent)
    : QWidget(parent), renderer_(std::move(renderer)) {
    setObjectName(QStringLiteral("PreviewPanel"));
    setAccessibleName(QStringLiteral("Etiket önizlemesi"));
    // One drawing at a time: a newer selection waits for at most one page set.
    pool_.setMaxThreadCount(1);

    // A strip below the table: labels are wider than high, so the table keeps
    // its full width and the pages sit side by side at the strip's height.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    auto* captions = new QVBoxLayout;
    captions->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("<b>Etiket Önizleme</b>"));
    title->setAccessibleName(QStringLiteral("Önizleme başlığı"));
    captions->addWidget(title);
    info_ = new QLabel(QStringLiteral("Önizleme için listeden bir dosya seçin."));
    info_->setWordWrap(true);
    info_->setAccessibleName(QStringLiteral("Önizleme bilgisi"));
    info_->setStyleSheet(QStringLiteral("color: #555;"));
    captions->addWidget(info_);
    captions->addStretch();
    auto* caption_column = new QWidget;
    caption_column->setLayout(captions);
    caption_column->setFixedWidth(CAPTION_WIDTH);
    layout->addWidget(caption_column);

    message_ = new QLabel;
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setAccessibleName(QStringLiteral("Önizleme mesajı"));
    message_->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold; padding: 12px;"));
    message_->hide();
    layout->addWidget(message_, 1);

    scroll_ = new QScrollArea;
    scroll_->setAccessibleName(QStringLiteral("Önizleme sayfaları"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    pages_ = new QWidget;
    pages_layout_ = new QHBoxLayout(pages_);
    pages_layout_->setContentsMargins(0, 0, 0, 0);
    pages_layout_->setSpacing(8);
    pages_layout_->addStretch();
    scroll_->setWidget(pages_);
    layout->addWidget(scroll_, 1);
    setMinimumHeight(MINIMUM_HEIGHT);

    // Restarted by each resize event, so dragging the splitter causes one rescale, 60 ms after the
    // last movement, instead of one per step.
    relayout_ = new QTimer(this);
    relayout_->setSingleShot(true);
    relayout_->setInterval(60);
    connect(relayout_, &QTimer::timeout, this, &PreviewPanel::layout_pages);
}

// Waiting jobs are dropped, then the running one is awaited, which can hold up closing for the
// length of one drawing. This must come first, while the members are still alive.
PreviewPanel::~PreviewPanel() {
    pool_.clear();
    pool_.waitForDone();
}

QString PreviewPanel::cache_key(const QString& path) {
    // A changed file (new content, same name) is drawn anew.
    const QFileInfo info(path);
    // Path, modification time in milliseconds and size, joined by '|'. Saving the file again
    // changes the key, so the old drawing is no longer found.
    return path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.size());
}

void PreviewPanel::show_file(const QString& path, const QString& reason) {
    // A refusal is keyed by its text alone, without looking at the file on disk. Two files can
    // share the same reason, which is why the path is compared as well below.
    const QString key = reason.isEmpty() ? cache_key(path) : QStringLiteral("reason:") + reason;
    // The row's other changes (job progress) leave a shown preview as it is.
    if (key == shown_key_ && path == path_ && pending_ == 0) {
        emit preview_shown(path);
        return;
    }
    path_ = path;
    // Raised before the cache is consulted, so even an instant answer outdates a drawing still
    // running for the previous file.
    ++generation_;
    shown_key_.clear();
    if (!reason.isEmpty()) {
        pending_ = 0;
        show_message(reason);
        shown_key_ = key;
        emit preview_shown(path);
        return;
    }
    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) {
        pending_ = 0;
        show_drawn(*cached);
        shown_key_ = key;
        emit preview_shown(path);
        return;
    }
    // Non-zero while a drawing is awaited, zero otherwise. The old pictures stay on screen
    // meanwhile.
    pending_ = generation_;
    info_->setText(QStringLiteral("Önizleme hazırlanıyor..."));
    const quint64 generation = generation_;
    std::shared_ptr<const LabelPreviewRenderer> renderer = renderer_;
    QPointer<PreviewPanel> self(this);
    // Only the newest request matters: one still waiting is dropped.
    pool_.clear();
    // Room and fit are read here because the job runs on another thread, where widgets must not be
    // touched.
    const QSize room_now = room();
    const bool fit_now = fit_;
    pool_.start([self, renderer, path, key, generation, room_now, fit_now] {
        const Drawn drawn = prepare_for_screen(renderer->render_file(path), room_now, fit_now);
        if (!self) return;
        // Queued, so that on_rendered runs in the panel's own thread; self is tested again there
        // because the panel may have gone by then.
        QMetaObject::invokeMethod(
            self.data(), [self, generation, key, drawn] {
                if (self) self->on_rendered(generation, key, drawn);
            },
            Qt::QueuedConnection);
    });
}

// Keeps the proportions and takes the tighter side: an 800x400 page in a room of 600x150 gets
// min(0.75, 0.375) and becomes 300x150. Small pages are enlarged the same way. With fit off, or a
// room of 10 pixels or less on a side, the page keeps its own size.
QSize PreviewPanel::display_size(QSize image, QSize room, bool fit) {
    if (!fit || room.width() <= 10 || room.height() <= 10 || image.isEmpty()) return image;
    const double scale = std::min(double(room.width()) / image.width(), double(room.height()) / image.height());
    // Rounding down keeps the page within the room; the minimum of 1 stops a very thin page from
    // vanishing.
    return QSize(std::max(1, int(std::floor(image.width() * scale))), std::max(1, int(std::floor(image.height() * scale))));
}

QSize PreviewPanel::room() const {
    // The room inside the scroll area, less the frame of each picture and the
    // scroll bar that several pages side by side bring.
    return scroll_->viewport()->size() - QSize(2, 2 + scroll_->horizontalScrollBar()->sizeHint().height());
}

PreviewPanel::Drawn PreviewPanel::prepare_for_screen(LabelPreview preview, QSize room, bool fit) {
    Drawn drawn;
    // Kept with the pictures so that layout_pages can tell whether they still suit the panel.
    drawn.room = room;
    drawn.fit = fit;
    for (const QImage& page : preview.pages) {
        QImage screen = page.convertToFormat(QImage::Format_RGB32);
        const QSize size = display_size(page.size(), room, fit);
        // Shrinking is smoothed to keep fine detail readable; enlarging uses the fast method,
        // which leaves the edges of bars and letters sharp.
        if (size != page.size())
            screen = screen.scaled(size, Qt::IgnoreAspectRatio,
                                   size.width() < page.width() ? Qt::SmoothTransformation : Qt::FastTransformation);
        drawn.screen.append(screen);
    }
    drawn.preview = std::move(preview);
    return drawn;
}

void PreviewPanel::on_rendered(quint64 generation, const QString& key, const Drawn& drawn) {
    // A full cache is emptied whole: with 16 entries held, the next result leaves just itself.
    if (cache_.size() >= kCacheLimit) cache_.clear();
    // Stored before the generation check, so a drawing that arrives too late still serves when its
    // file is selected again.
    cache_.insert(key, drawn);
    if (generation != generation_) return;  // another file was selected meanwhile
    pending_ = 0;
    show_drawn(drawn);
    shown_key_ = key;
    emit preview_shown(path_);
}

void PreviewPanel::clear() {
    path_.clear();
    // Makes a drawing still under way count as outdated, so it cannot fill the emptied panel.
    ++generation_;
    pending_ = 0;
    shown_key_.clear();
    shown_ = LabelPreview();
    drawn_ = Drawn();
    qDeleteAll(page_labels_);
    page_labels_.clear();
    message_->hide();
    scroll_->show();
    info_->setText(QStringLiteral("Önizleme için listeden bir dosya seçin."));
}

void PreviewPanel::drop_cache() {
    cache_.clear();
    // Without this, show_file would take the preview on screen as current and not draw it again.
    // The pictures stay until the next request.
    shown_key_.clear();
}

void PreviewPanel::set_fit(bool fit) {
    if (fit_ == fit) return;
    fit_ = fit;
    layout_pages();
}

// Asks whether the label itself was hidden, so the text is also returned while the whole panel is
// out of sight.
QString PreviewPanel::message() const { return message_->isHidden() ? QString() : message_->text(); }

void PreviewPanel::show_message(const QString& text) {
    shown_ = LabelPreview();
    drawn_ = Drawn();
    shown_.error = text;
    qDeleteAll(page_labels_);
    page_labels_.clear();
    info_->setText(QFileInfo(path_).fileName());
    message_->setText(text);
    message_->show();
    scroll_->hide();
}

void PreviewPanel::show_drawn(const Drawn& drawn) {
    const LabelPreview& preview = drawn.preview;
    drawn_ = drawn;
    if (!preview.ok()) {
        show_message(preview.error.isEmpty() ? QStringLiteral("Önizleme yok.") : preview.error);
        return;
    }
    shown_ = preview;
    message_->hide();
    scroll_->show();
    info_->setText(QStringLiteral("%1\n%2 · %3 dpi · %4 (%5 etiket)")
                       .arg(QFileInfo(path_).fileName(), technology_caption(preview.technology))
                       .arg(preview.dpi)
                       .arg(preview.page_info)
                       .arg(preview.pages.size()));
    qDeleteAll(page_labels_);
    page_labels_.clear();
    for (int i = 0; i < preview.pages.size(); ++i) {
        auto* label = new QLabel;
        label->setAlignment(Qt::AlignCenter);
        label->setAccessibleName(QStringLiteral("Etiket önizlemesi, sayfa %1").arg(preview.page_numbers.value(i, i + 1)));
        label->setToolTip(QStringLiteral("Sayfa %1").arg(preview.page_numbers.value(i, i + 1)));
        label->setStyleSheet(QStringLiteral("background: white; border: 1px solid #bbb;"));
        // Inserted before the trailing stretch, which keeps the pages in order and pushed to the
        // left.
        pages_layout_->insertWidget(pages_layout_->count() - 1, label, 0, Qt::AlignVCenter);
        page_labels_.append(label);
    }
    // Needed for cached drawings too: they may have been scaled for another room or fit.
    layout_pages();
}

void PreviewPanel::layout_pages() {
    if (page_labels_.isEmpty()) return;
    // Pictures prepared for another room or fit (a resize by the user, the
    // setting changed) are scaled again on the drawing thread, as the first
    // ones were; the ones on screen stay until then.
    const QSize room_now = room();
    // While another file is being drawn its own pictures come for this room.
    if (pending_ == 0 && (drawn_.fit != fit_ || (fit_ && drawn_.room != room_now))) {
        const quint64 generation = generation_;
        QPointer<PreviewPanel> self(this);
        // Scales from the original pages, not the scaled ones, so repeated resizing does not blur
        // them. The single thread runs jobs in order, so the latest size is placed last.
        pool_.start([self, preview = shown_, room_now, fit = fit_, generation] {
            const Drawn drawn = prepare_for_screen(preview, room_now, fit);
            QMetaObject::invokeMethod(
                self.data(), [self, generation, drawn] {
                    if (!self || generation != self->generation_) return;  // another file meanwhile
                    self->drawn_ = drawn;
                    self->put_pictures();
                },
                Qt::QueuedConnection);
        });
    }
    put_pictures();
}

void PreviewPanel::put_pictures() {
    for (int i = 0; i < page_labels_.size() && i < drawn_.screen.size(); ++i) {
        const QPixmap pixmap = QPixmap::fromImage(drawn_.screen.at(i));
        page_labels_.at(i)->setPixmap(pixmap);
        // Two extra pixels each way for the 1 pixel border, the same amount that room() sets
        // aside.
        page_labels_.at(i)->setFixedSize(pixmap.size() + QSize(2, 2));
    }
    // Sent once for the pictures at hand and again when rescaled ones arrive.
    emit pictures_placed();
}

QSize PreviewPanel::page_display_size(int index) const {
    if (index < 0 || index >= page_labels_.size()) return QSize();
    const QPixmap pixmap = page_labels_.at(index)->pixmap();
    return pixmap.size();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // With fit off the page size does not depend on the room, so there is nothing to redo.
    if (fit_ && !page_labels_.isEmpty()) relayout_->start();
}
