#include "LinkButton.h"

#include "Fonts.h"
#include "Theme.h"

#include <QPainter>

#include <cmath>

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent)
    : PressableView(parent)
    , title_(title)
    , font_(font)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QSizeF text = Fonts::textSize(font_, title_);
    return QSize(int(std::ceil(text.width())), int(std::ceil(text.height())));
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    QFont font = font_;
    font.setUnderline(hovering());
    painter.setFont(font);
    painter.setPen(Theme::dropHover());
    painter.drawText(QPointF(0, QFontMetricsF(font_).ascent()), title_);
}
