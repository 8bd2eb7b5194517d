#include "Glow.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace Glow {
namespace {

// Three box blurs approximate a Gaussian; `radius` is taken as twice the
// standard deviation, the way layer shadows read their radius.
void blurAlpha(QImage& image, qreal radiusPixels)
{
    const qreal sigma = radiusPixels / 2;
    if (sigma < 0.5)
        return;
    const int box = std::max(1, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1))) / 2);
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = qAlpha(pixel(i));
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
            for (int i = 0; i < length; ++i) {
                const int a = sum / (2 * box + 1);
                pixel(i) = qRgba(0, 0, 0, a);
                const int out = i - box;
                const int in = i + box + 1;
                sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

// A blurred square of side `core` with `margin` of room on every side, as an
// alpha mask in black.
QImage blurredSquare(int core, int margin, qreal radiusPixels)
{
    const int side = core + 2 * margin;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = margin; y < margin + core; ++y)
        for (int x = margin; x < margin + core; ++x)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, 255);
    blurAlpha(image, radiusPixels);
    return image;
}

} // namespace

qreal dotMargin(qreal glowRadius)
{
    return std::ceil(glowRadius * 2);
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, qreal opacity, qreal dropY, qreal dpr)
{
    if (opacity <= 0 || rect.isEmpty())
        return;
    // One sprite per scale: a blurred square with a flat middle, sliced into
    // four corners and four edges stretched along the page. The middle slice
    // is never drawn; the page covers it.
    static QImage sprite;
    static qreal spriteDpr = 0;
    static qreal spriteRadius = 0;
    const int marginPx = int(std::ceil(dotMargin(radius) * dpr));
    if (sprite.isNull() || spriteDpr != dpr || spriteRadius != radius) {
        sprite = blurredSquare(2 * marginPx + 2, marginPx, radius * dpr)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        spriteDpr = dpr;
        spriteRadius = radius;
    }
    const QRectF r = rect.translated(0, dropY);
    const qreal m = marginPx / dpr;
    const qreal side = sprite.width();
    const qreal xs[4] = { r.left() - m, r.left() + m, std::max(r.left() + m, r.right() - m), r.right() + m };
    const qreal ys[4] = { r.top() - m, r.top() + m, std::max(r.top() + m, r.bottom() - m), r.bottom() + m };
    const qreal source[4] = { 0, 2.0 * marginPx, side - 2.0 * marginPx, side };

    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const QRectF target(QPointF(xs[j], ys[i]), QPointF(xs[j + 1], ys[i + 1]));
            if ((i == 1 && j == 1) || target.width() <= 0 || target.height() <= 0)
                continue;
            painter.drawImage(
                target, sprite, QRectF(QPointF(source[j], source[i]), QPointF(source[j + 1], source[i + 1])));
        }
    }
    painter.restore();
}

QPixmap dotSprite(qreal diameter, const QColor& fill, const QColor& glowColor, qreal glowRadius, qreal dpr)
{
    const qreal margin = dotMargin(glowRadius);
    const int side = int(std::ceil((diameter + 2 * margin) * dpr));
    QImage glow(side, side, QImage::Format_ARGB32);
    glow.fill(Qt::transparent);
    {
        QPainter painter(&glow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(margin * dpr, margin * dpr, diameter * dpr, diameter * dpr));
    }
    blurAlpha(glow, glowRadius * dpr);

    QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    {
        QPainter painter(&sprite);
        // The glow is the blurred mask in its own colour...
        QImage tinted = glow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&tinted);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), glowColor);
        }
        painter.drawImage(0, 0, tinted);
        // ...under the dot itself.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(margin * dpr, margin * dpr, diameter * dpr, diameter * dpr));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(sprite));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace Glow
