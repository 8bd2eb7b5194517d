#include "InkStroke.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal lightest = 0.2; // of the width, at no pressure

} // namespace

qreal InkStroke::widthAt(size_t point) const
{
    if (point >= pressures.size() || std::isnan(pressures[point]))
        return width;
    return width * (lightest + (1 - lightest) * qreal(std::clamp(pressures[point], 0.0F, 1.0F)));
}

QRectF InkStroke::bounds() const
{
    if (points.empty())
        return {};
    qreal left = points.front().x(), right = left, top = points.front().y(), bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const qreal half = width / 2;
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-half, -half, half, half);
}
