#pragma once

#include "InkTool.h"
#include "SlideLayer.h"

#include "InkStroke.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <list>

#include <optional>
#include <vector>

class InkBook;
class SlideView;

// The ink and the pointing tools over one page view: the strokes of the
// page it is told, the stroke being drawn, and the spotlight, the lens of
// the magnifier or the tip of a pen where the pointer is. It repaints of its
// view only what changed.
//
// Frozen, it keeps showing the strokes it had and nothing that follows the
// pointer: the audience sees nothing drawn on a frozen page until it thaws.
//
// Finished strokes are drawn once into a bitmap of the view's page, kept
// for the last few pages: a page of hundreds of strokes turns as fast as an
// empty one, and a new stroke costs itself alone. Bitmaps for pages about
// to be shown, or of many strokes after an erasure, are drawn on a thread of
// the layer's own; until one is there the view shows the last it had.
class InkLayer final : public SlideLayer {
public:
    // What follows the pointer. Positions and sizes are in the page's points.
    struct Pointing {
        InkTool tool = InkTool::None;
        std::optional<QPointF> at;
        qreal radius = 0; // spotlight, lens, eraser; a pen's tip is its width
        QColor color;
        friend bool operator==(const Pointing&, const Pointing&) = default;
    };
    // A region of the page drawn at the lens's magnification: `area` is the
    // part of the page (in points) that `image` covers.
    struct Lens {
        QImage image;
        QRectF area;
        qreal zoom = 1;
    };

    InkLayer(SlideView* view, const InkBook* book);
    ~InkLayer() override;
    InkLayer(const InkLayer&) = delete;
    InkLayer& operator=(const InkLayer&) = delete;

    // Which page's strokes, by the key the book keeps them under; -1 for
    // none.
    void setKey(qint64 key);
    qint64 key() const { return key_; }
    void setFrozen(bool frozen);
    bool isFrozen() const { return frozen_; }
    // The book changed `area` of page `key`.
    void changed(qint64 key, const QRectF& area);
    void setPointing(const Pointing& pointing);
    const Pointing& pointing() const { return pointing_; }
    void setLens(Lens lens);
    const Lens& lens() const { return lens_; }
    // Draws the finished strokes of page `key` ahead, for the view's present
    // size, so that turning to it finds them ready.
    void prepare(qint64 key);
    // Whether the finished strokes of `key` are ready to show at the view's
    // size, for tests and the benchmark.
    bool isReady(qint64 key) const;
    // Strokes beyond this many points are drawn off the GUI thread.
    static constexpr qsizetype directPoints = 4000;
    static constexpr int keptPages = 4;

    // Points of the stroke being drawn that the last paint showed, for
    // measuring how long a stroke takes to reach the screen.
    qsizetype paintedLivePoints() const { return paintedLive_; }
    // What the last paint covered, in the view.
    QRect lastPainted() const { return lastPainted_; }

    void paintLayer(QPainter& painter, const QTransform& toView, const QRectF& host, const QRect& dirty) override;

    // The part of the page a pointing tool paints on (in points); what to
    // repaint when it moves. Empty for nothing.
    static QRectF pointingArea(const Pointing& pointing, const QRectF& pageRect);

private:
    struct Drawn {
        qint64 key = -1;
        quint64 generation = 0;
        size_t count = 0; // the first strokes of the page it holds
        QTransform toPixels; // page points to the image's device pixels
        QImage image;
    };
    // Where the page's ink goes in a bitmap of the host at the view's scale.
    bool pixelGeometry(QTransform& toPixels, QSize& size) const;
    Drawn* drawnFor(qint64 key, const QTransform& toPixels);
    void drawAhead(qint64 key, const QTransform& toPixels, QSize size);
    static QImage drawStrokes(const std::vector<InkStroke>& strokes, const QTransform& toPixels, QSize size, qreal dpr);
    void paintPointing(QPainter& painter, const QTransform& toView, const QRectF& host) const;
    QRectF pageRect() const;

    QPointer<SlideView> view_;
    const InkBook* book_ = nullptr;
    qint64 key_ = -1;
    bool frozen_ = false;
    std::vector<InkStroke> frozenStrokes_;
    Pointing pointing_;
    Lens lens_;
    qsizetype paintedLive_ = 0;
    QRect lastPainted_;
    std::list<Drawn> drawn_; // most recently used first
    Drawn frozenDrawn_;
    // Drawings under way, by key and generation, so none is asked twice.
    std::vector<std::pair<qint64, quint64>> drawing_;
    QThreadPool pool_;
    QObject guard_; // results arrive through it, and not after the layer
};
