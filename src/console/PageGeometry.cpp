#include "PageGeometry.h"

#include <algorithm>
#include <cmath>

namespace PageGeometry {

std::optional<QRectF> fit(QSizeF bounds, QSizeF pageSize)
{
    if (bounds.width() < 4 || bounds.height() < 4 || pageSize.width() <= 0 || pageSize.height() <= 0)
        return std::nullopt;
    const qreal aspect = pageSize.width() / pageSize.height();
    const qreal w = std::min(bounds.height() * aspect, bounds.width());
    const qreal h = w / aspect;
    return QRectF((bounds.width() - w) * 0.5, (bounds.height() - h) * 0.5, w, h);
}

QRectF alignToPixels(const QRectF& rect, QPointF origin, qreal dpr)
{
    const auto snap = [dpr](qreal windowCoordinate) { return std::round(windowCoordinate * dpr) / dpr; };
    const qreal left = snap(rect.left() + origin.x()) - origin.x();
    const qreal top = snap(rect.top() + origin.y()) - origin.y();
    const qreal right = snap(rect.right() + origin.x()) - origin.x();
    const qreal bottom = snap(rect.bottom() + origin.y()) - origin.y();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

qint64 pixelWidth(qreal width, qreal dpr)
{
    return std::llround(width * dpr);
}

qreal dotDiameter(qreal pageWidth)
{
    return std::max<qreal>(pageWidth / 70, 10);
}

QRectF dotFrame(QPointF pointer, QSizeF page)
{
    const qreal d = dotDiameter(page.width());
    return QRectF(pointer.x() * page.width() - d / 2, pointer.y() * page.height() - d / 2, d, d);
}

std::optional<QPointF> normalizedPointer(QPointF point, const QRectF& page)
{
    if (page.width() <= 0 || page.height() <= 0)
        return std::nullopt;
    if (point.x() < page.left() || point.x() >= page.right() || point.y() < page.top() || point.y() >= page.bottom())
        return std::nullopt;
    return QPointF((point.x() - page.left()) / page.width(), (point.y() - page.top()) / page.height());
}

qreal scrollToReveal(qreal offset, qreal visible, qreal start, qreal end, qreal content)
{
    if (end - start > visible)
        offset = (start + end - visible) / 2;
    else if (start < offset)
        offset = start;
    else if (end > offset + visible)
        offset = end - visible;
    return std::max<qreal>(0, std::min(offset, content - visible));
}

} // namespace PageGeometry

namespace StripGeometry {

qreal imageWidth(qreal aspect)
{
    return std::round(imageHeight * aspect);
}

QRectF itemFrame(qint64 index, qreal imageWidth)
{
    return QRectF(qreal(index) * (imageWidth + gap), 0, imageWidth + 2 * edge, imageHeight + 2 * edge);
}

qreal contentWidth(qint64 count, qreal imageWidth)
{
    return count > 0 ? qreal(count) * (imageWidth + gap) - gap + 2 * edge : 0;
}

} // namespace StripGeometry

namespace GridGeometry {

QSizeF itemSize(QSizeF thumbSize)
{
    return { thumbSize.width() + 12, thumbSize.height() + 34 };
}

qint64 columns(qreal width, qreal itemWidth)
{
    if (itemWidth <= 0)
        return 1;
    return std::max<qint64>(1, qint64((width + gap) / (itemWidth + gap)));
}

QPointF itemOrigin(qint64 index, qint64 columns, QSizeF itemSize)
{
    return QPointF(
        (itemSize.width() + gap) * qreal(index % columns), (itemSize.height() + gap) * qreal(index / columns));
}

qreal height(qint64 count, qint64 columns, qreal itemHeight)
{
    const qint64 rows = (count + columns - 1) / columns;
    return (itemHeight + gap) * qreal(rows) - gap;
}

} // namespace GridGeometry
