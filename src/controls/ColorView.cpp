#include "ColorView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ColorView::ColorView(const QColor& color, qreal radius, std::optional<QColor> border, QWidget* parent)
    : QWidget(parent)
    , color(color)
    , borderColor(border)
    , cornerRadius(radius)
{
}

void ColorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, cornerRadius > 0 || borderColor.has_value());
    const QRectF bounds = rect();
    QPainterPath fill;
    fill.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(fill, color);
    if (borderColor && borderWidth > 0) {
        // The outline lies inside the bounds, following the same corners.
        const qreal half = borderWidth / 2;
        QPainterPath outline;
        outline.addRoundedRect(bounds.adjusted(half, half, -half, -half), std::max<qreal>(0, cornerRadius - half),
            std::max<qreal>(0, cornerRadius - half));
        painter.strokePath(outline, QPen(*borderColor, borderWidth));
    }
}

void ColorView::keyPressEvent(QKeyEvent* event)
{
    if (swallowsKeys)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
