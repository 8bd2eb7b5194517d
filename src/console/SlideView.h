#pragma once

#include "PageLinks.h"
#include "PageSplit.h"
#include "PrimaryClick.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PdfSource;
class SlideLayer;
class QTabletEvent;

// One page of a document (or one half of it: a slide beside its notes),
// centred at its aspect ratio and rendered at exactly the device-pixel width
// of its on-screen rectangle. It can cast a shadow,
// show the laser dot, and reports pointer, clicks and the wheel to its owner.
//
// The page rectangle ("host"), its bitmap and the dot are painted here rather
// than as child widgets: widgets sit on whole points, and the page rectangle
// is aligned to device pixels, which at a scale of 2 are half points.
class SlideView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int resizeDelayMs = 120;
    static constexpr qreal shadowOpacity = 0.6;
    static constexpr qreal shadowRadius = 7;
    static constexpr qreal shadowDrop = 2;
    static constexpr qreal glowRadius = 8;
    static constexpr qreal glowOpacity = 0.9;

    explicit SlideView(QWidget* parent = nullptr);
    ~SlideView() override;

    // Normalised page position, or nothing off the page or outside the view.
    std::function<void(std::optional<QPointF>)> onPointer;
    std::function<void()> onClick;
    std::function<void(QWheelEvent*)> onScroll;
    // After each paint that showed a page bitmap: which page. For measuring
    // how long a page turn takes to reach the screen.
    std::function<void(qint64 page)> onPainted;
    // A primary click on a link: it goes here instead of to onClick or the
    // owner. While set and over a link, the pointer is a pointing hand.
    std::function<void(const PageLink& link)> onLink;
    // The pointer went onto a link, or off it.
    std::function<void(bool overLink)> onLinkHover;

    // What a drawing tool is told of the pointer: where on the page (in the
    // page's points, as a SlideLayer gets them), how hard a stylus presses,
    // and whether it is its eraser end.
    struct ToolInput {
        enum class Phase { Press, Move, Release };
        Phase phase = Phase::Move;
        QPointF page;
        qreal pressure = 1;
        bool eraser = false;
        bool tablet = false;
    };
    // While set, a primary press on the page and what follows until its
    // release (of a mouse or a stylus) go here rather than to onClick or a
    // link; true when the tool took it.
    std::function<bool(const ToolInput& input)> onTool;

    // Before links and clicks, after a tool: a primary press on the page
    // (and its moves and release) that plays, pauses or seeks a video goes
    // here; true when it took it.
    std::function<bool(const ToolInput& input)> onMedia;

    // Painted over the page, below the dot; null for none. Not owned.
    void setLayer(SlideLayer* layer);
    SlideLayer* layer() const { return layer_; }
    // Painted over the page, below the layer: the page's videos, under the
    // speaker's ink. Not owned.
    void setMediaLayer(SlideLayer* layer);
    SlideLayer* mediaLayer() const { return mediaLayer_; }
    // From the page's points to the view; identity without a page.
    QTransform pageToView() const;
    // Repaints what a rectangle of the page's points covers, and no more.
    void updatePageRect(const QRectF& pageRect);

    using QWidget::show;
    // Shows `part` of `page` of `pdf` (nothing for no document or a page
    // outside it). The same document, page and part again does nothing.
    void show(std::shared_ptr<PdfSource> pdf, qint64 page, PagePart part = PagePart::Whole);

    const std::shared_ptr<PdfSource>& pdf() const { return pdf_; }
    qint64 page() const { return page_; }
    PagePart part() const { return part_; }

    // The links of what the view shows, their areas as fractions of it (of
    // the part, for half a page). Cleared when the page or part changes.
    void setLinks(std::vector<PageLink> links);
    const std::vector<PageLink>& links() const { return links_; }
    // The link under a point of the view, or null.
    const PageLink* linkAt(QPointF viewPoint) const;
    bool overLink() const { return overLink_; }

    std::optional<QPointF> pointer() const { return pointer_; }
    void setPointer(std::optional<QPointF> pointer);

    bool showShadow() const { return showShadow_; }
    void setShowShadow(bool show);

    // The page rectangle `page` would have here, aligned to device pixels
    // when the view is in a window; nothing for no page or a view under
    // 4 × 4 points. The controller uses it with pixelWidth to pre-render.
    std::optional<QRectF> fit(qint64 page) const { return fit(page, part_); }
    std::optional<QRectF> fit(qint64 page, PagePart part) const;
    // Where a page of `pdf` would lie in this view, shown or not.
    std::optional<QRectF> fit(const PdfSource& pdf, qint64 page, PagePart part) const;
    qint64 pixelWidth(const QRectF& rect) const;
    // From window coordinates to page-relative ones.
    std::optional<QPointF> normalizedPointer(QPointF windowPoint) const;

    // What is on screen, for owners and tests.
    bool hostVisible() const { return hostVisible_; }
    QRectF hostFrame() const { return hostFrame_; }
    const QImage& image() const { return image_; }
    bool dotVisible() const { return dotVisible_; }
    QRectF dotFrame() const { return dotFrame_; }
    qint64 token() const { return token_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    bool tool(ToolInput::Phase phase, QPointF viewPoint, qreal pressure, bool eraser, bool tablet);
    void refresh();
    void layoutHost();
    void placeDot();
    void updateOpaque();
    qreal backingScale() const;
    bool inWindow() const;
    // The dot with its glow, in view coordinates; what to repaint when it moves.
    QRectF dotPaintRect() const;
    void reportPointer(QPointF windowPoint);
    void hover(QPointF viewPoint);
    void setOverLink(bool over);

    std::shared_ptr<PdfSource> pdf_;
    qint64 page_ = -1;
    PagePart part_ = PagePart::Whole;
    qint64 token_ = 0;
    // The drawing this view waits for, given up when the view moves on: on
    // a jump, drawings nobody will see must not hold up the one that counts.
    std::weak_ptr<PdfSource> requestedFrom_;
    quint64 request_ = 0;
    void forgetRequest(std::weak_ptr<PdfSource> source, quint64 request);
    std::optional<QPointF> pointer_;
    QTimer resizeTimer_;
    PrimaryClick click_;
    std::vector<PageLink> links_;
    std::optional<PageLink> pressedLink_;
    bool overLink_ = false;
    bool showShadow_ = false;
    SlideLayer* layer_ = nullptr;
    SlideLayer* mediaLayer_ = nullptr;
    bool toolDown_ = false; // a press went to the tool, and its release will
    bool mediaDown_ = false; // a press went to a video, and its release will
    bool media(ToolInput::Phase phase, QPointF viewPoint);

    bool hostVisible_ = false;
    QRectF hostFrame_;
    QImage image_;
    bool dotVisible_ = false;
    QRectF dotFrame_; // in page coordinates, as the dot sits on the image
    QPixmap dotSprite_;
    qreal renderedDpr_ = 0; // the scale of the last request
};
