#include "Symbols.h"

#include "Package.h"

#include <QPainter>

#include <cmath>

namespace Symbols {

std::unique_ptr<QSvgRenderer> load(const QString& name)
{
    return loadResource(QStringLiteral("symbols/%1.svg").arg(name));
}

std::unique_ptr<QSvgRenderer> loadResource(const QString& resource)
{
    const QString path = Package::resource(resource);
    if (path.isEmpty())
        return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(path);
    return renderer->isValid() ? std::move(renderer) : nullptr;
}

QPixmap draw(QSvgRenderer& renderer, QSizeF size, std::optional<QColor> tint, qreal dpr)
{
    const QSize pixels(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(image.rect(), *tint);
        }
    }
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(std::move(image));
}

} // namespace Symbols

SymbolView::SymbolView(std::unique_ptr<QSvgRenderer> renderer, QSizeF size, std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent)
    , renderer_(std::move(renderer))
    , size_(size)
    , tint_(tint)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const
{
    return QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height())));
}

void SymbolView::paintEvent(QPaintEvent*)
{
    if (!renderer_)
        return;
    const qreal dpr = devicePixelRatioF();
    if (cached_.isNull() || cached_.devicePixelRatio() != dpr)
        cached_ = Symbols::draw(*renderer_, size_, tint_, dpr);
    QPainter painter(this);
    painter.drawPixmap(QPointF((width() - size_.width()) / 2, (height() - size_.height()) / 2), cached_);
}
