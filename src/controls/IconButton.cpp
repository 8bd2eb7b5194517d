#include "IconButton.h"

#include "Symbols.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

IconButton::IconButton(const QString& symbol, qreal size, QWidget* parent)
    : PressableView(parent)
    , renderer_(Symbols::load(symbol))
    , size_(size)
{
}

const QPixmap& IconButton::tinted(const QColor& tint, qreal dpr)
{
    QPixmap& cached = tint == Theme::text() ? hovered_ : normal_;
    if (cached.isNull() || cached.devicePixelRatio() != dpr)
        cached = Symbols::draw(*renderer_, QSizeF(size_, size_), tint, dpr);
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
