#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// Soft shapes drawn from small pre-blurred sprites, so that a page shadow or
// the laser dot's glow costs a few blits per paint and never an effect that
// renders the whole view again.
namespace Glow {

// A shadow around `rect`: black at `opacity`, blurred by `radius` points,
// moved down by `dropY`. Only the part outside the rectangle is painted.
void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, qreal opacity, qreal dropY, qreal dpr);

// A circle of `diameter` in `fill` with a glow of `glowColor` around it;
// `margin` is how far the sprite reaches beyond the circle.
QPixmap dotSprite(qreal diameter, const QColor& fill, const QColor& glowColor, qreal glowRadius, qreal dpr);
qreal dotMargin(qreal glowRadius);

} // namespace Glow
