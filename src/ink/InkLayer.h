#pragma once

#include "InkTool.h"
#include "SlideLayer.h"

#include "InkStroke.h"

#include <QColor>
#include <QImage>
#include <QPointer>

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

    // Points of the stroke being drawn that the last paint showed, for
    // measuring how long a stroke takes to reach the screen.
    qsizetype paintedLivePoints() const { return paintedLive_; }

    void paintLayer(QPainter& painter, const QTransform& toView, const QRectF& host, const QRect& dirty) override;

    // The part of the page a pointing tool paints on (in points); what to
    // repaint when it moves. Empty for nothing.
    static QRectF pointingArea(const Pointing& pointing, const QRectF& pageRect);

private:
    const std::vector<InkStroke>& shownStrokes() const;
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
};
