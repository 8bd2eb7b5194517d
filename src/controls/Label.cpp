#include "Label.h"

#include "Fonts.h"

#include <QPainter>

#include <cmath>

Label::Label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , font_(font)
    , color_(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Label::setText(const QString& text)
{
    if (text == text_)
        return;
    const QSize before = sizeHint();
    text_ = text;
    // A new text of the same size (a page counter, a ticking timer) needs
    // no new layout of whatever holds the label, only a repaint.
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void Label::setLabelFont(const QFont& font)
{
    font_ = font;
    updateGeometry();
    update();
}

void Label::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize Label::sizeHint() const
{
    const QSizeF size = Fonts::textSize(font_, text_);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QString Label::shownText() const
{
    return QFontMetricsF(font_).elidedText(text_, elideMode, width());
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_);
    painter.drawText(rect(), int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shownText());
}
