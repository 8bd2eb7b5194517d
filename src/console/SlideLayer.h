#pragma once

#include <QRect>
#include <QRectF>
#include <QTransform>

class QPainter;

// Something drawn over a page view's bitmap, below the laser dot: the
// speaker's ink and the pointing tools. The view owns nothing of it; it asks
// the layer to paint, clipped to the page, whenever it paints.
class SlideLayer {
public:
    virtual ~SlideLayer() = default;
    // `toView` maps the page's points (origin top-left, rotation applied,
    // the whole page even when the view shows half of it) to the view;
    // `host` is the page rectangle in the view, `dirty` what is repainted.
    virtual void paintLayer(QPainter& painter, const QTransform& toView, const QRectF& host, const QRect& dirty) = 0;
};
