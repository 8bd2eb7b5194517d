#include "IconButton.h"

#include "Package.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

IconButton::IconButton(const QString& symbol, qreal size, QWidget* parent)
    : PressableView(parent)
    , size_(size)
{
    const QString path = Package::resource(QStringLiteral("symbols/%1.svg").arg(symbol));
    if (!path.isEmpty()) {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        if (renderer->isValid())
            renderer_ = std::move(renderer);
    }
}

const QPixmap& IconButton::tinted(const QColor& tint, qreal dpr)
{
    QPixmap& cached = tint == Theme::text() ? hovered_ : normal_;
    if (!cached.isNull() && cached.devicePixelRatio() == dpr)
        return cached;
    const int side = int(std::ceil(size_ * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer_->render(&painter, QRectF(0, 0, side, side));
        // Keep the symbol's shape, in the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(dpr);
    cached = QPixmap::fromImage(std::move(image));
    return cached;
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    if (hovering()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(background, Theme::buttonHover());
    }
    if (!renderer_)
        return;
    const QPixmap& image = tinted(hovering() ? Theme::text() : Theme::muted(), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - size_) / 2, (height() - size_) / 2), image);
}
