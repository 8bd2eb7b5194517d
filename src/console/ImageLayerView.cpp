#include "ImageLayerView.h"

#include <QPainter>

#include <cmath>

ImageLayerView::ImageLayerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageLayerView::paintImage(QPainter& painter, const QRectF& area, const QImage& image, qreal dpr)
{
    if (image.isNull() || area.isEmpty())
        return;
    if (image.width() == std::llround(area.width() * dpr)) {
        const int rows = std::min<int>(image.height(), int(std::llround(area.height() * dpr)));
        painter.drawImage(
            QRectF(area.topLeft(), QSizeF(image.width() / dpr, rows / dpr)), image, QRectF(0, 0, image.width(), rows));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image, QRectF(image.rect()));
    painter.restore();
}

void ImageLayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(alpha);
    if (fillColor)
        painter.fillRect(rect(), *fillColor);
    if (image.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    QRectF area(rect());
    if (gravity == Gravity::ResizeAspect) {
        const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        area = QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2, fitted.width(),
            fitted.height());
    }
    const QSize pixels = (area.size() * dpr).toSize();
    if (image.width() == pixels.width() || pixels.isEmpty()) {
        paintImage(painter, area, image, dpr);
        return;
    }
    if (scaledFrom_ != image.cacheKey() || scaled_.size() != pixels) {
        scaled_ = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledFrom_ = image.cacheKey();
    }
    paintImage(painter, area, scaled_, dpr);
}
