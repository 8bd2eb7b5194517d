#include "InkPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace InkPainter {

namespace {

QPen penFor(const InkStroke& stroke, qreal width)
{
    QPen pen(stroke.color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

bool reaches(QPointF a, QPointF b, qreal half, const QRectF& dirty)
{
    return QRectF(a, b).normalized().adjusted(-half, -half, half, half).intersects(dirty);
}

} // namespace

void paint(QPainter& painter, const QTransform& toView, const InkStroke& stroke, const QRectF& dirty)
{
    if (stroke.points.empty())
        return;
    painter.save();
    painter.setTransform(toView, true);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * std::clamp(stroke.opacity, 0.0, 1.0));
    const qreal half = stroke.width / 2;
    const std::vector<QPointF>& points = stroke.points;
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke.color);
        const qreal r = stroke.widthAt(0) / 2;
        painter.drawEllipse(points.front(), r, r);
    } else if (stroke.pressures.empty() || stroke.opacity < 1) {
        // One path of the runs that reach the area: a translucent stroke
        // crossing itself is stroked once, without darker knots.
        QPainterPath path;
        bool inRun = false;
        for (size_t i = 1; i < points.size(); ++i) {
            if (!reaches(points[i - 1], points[i], half, dirty)) {
                inRun = false;
                continue;
            }
            if (!inRun)
                path.moveTo(points[i - 1]);
            path.lineTo(points[i]);
            inRun = true;
        }
        painter.setPen(penFor(stroke, stroke.width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else {
        // An opaque stroke under pressure: segment by segment, each as wide
        // as the stylus pressed at its ends.
        for (size_t i = 1; i < points.size(); ++i) {
            if (!reaches(points[i - 1], points[i], half, dirty))
                continue;
            painter.setPen(penFor(stroke, (stroke.widthAt(i - 1) + stroke.widthAt(i)) / 2));
            painter.drawLine(points[i - 1], points[i]);
        }
    }
    painter.restore();
}

void paint(QPainter& painter, const QTransform& toView, const std::vector<InkStroke>& strokes, const QRectF& dirty)
{
    for (const InkStroke& stroke : strokes) {
        if (stroke.bounds().intersects(dirty))
            paint(painter, toView, stroke, dirty);
    }
}

} // namespace InkPainter
