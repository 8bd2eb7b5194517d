#include "FlatButton.h"

#include "Fonts.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

FlatButton::Style FlatButton::Style::standard()
{
    return { Fonts::system(14), { 14, 5 }, Theme::button(), Theme::border(), Theme::buttonHover() };
}

FlatButton::FlatButton(const QString& title, const Style& style, QWidget* parent)
    : PressableView(parent)
    , title_(title)
    , style_(style)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateFocusPolicy();
}

void FlatButton::setFocusable(bool focusable)
{
    focusable_ = focusable;
    updateFocusPolicy();
}

void FlatButton::updateFocusPolicy()
{
    setFocusPolicy(focusable_ && isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
}

QSize FlatButton::intrinsicSize(QSizeF text, QSizeF padding, QSizeF minSize)
{
    const qreal width = std::ceil(text.width()) + 2 * padding.width() + 2;
    const qreal height = std::ceil(text.height()) + 2 * padding.height() + 2;
    return QSize(int(std::ceil(std::max(minSize.width(), width))), int(std::ceil(std::max(minSize.height(), height))));
}

QSize FlatButton::sizeHint() const
{
    return intrinsicSize(Fonts::textSize(style_.font, title_), style_.padding, minSize);
}

bool FlatButton::isFocused() const
{
    // Qt lets code focus any widget; only a focusable, enabled button counts.
    return focusable_ && isEnabled() && hasFocus() && window()->isActiveWindow();
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(alphaValue());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    QColor fill = style_.fill;
    if (pressed())
        fill = Theme::buttonPressed();
    else if (hovering() && isEnabled())
        fill = style_.hoverFill;
    painter.fillPath(path, fill);

    const bool focused = isFocused();
    painter.strokePath(path, QPen(focused ? Theme::dropHover() : style_.border, focused ? 2 : 1));

    const QSizeF text = Fonts::textSize(style_.font, title_);
    painter.setFont(style_.font);
    painter.setPen(Qt::white);
    const QPointF origin((width() - text.width()) / 2, (height() - text.height()) / 2);
    painter.drawText(QPointF(origin.x(), origin.y() + QFontMetricsF(style_.font).ascent()), title_);
}

void FlatButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onClick)
            onClick();
        break;
    default:
        PressableView::keyPressEvent(event);
    }
}

void FlatButton::focusInEvent(QFocusEvent* event)
{
    update();
    PressableView::focusInEvent(event);
}

void FlatButton::focusOutEvent(QFocusEvent* event)
{
    update();
    PressableView::focusOutEvent(event);
}

void FlatButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        updateFocusPolicy();
    if (event->type() == QEvent::ActivationChange)
        update();
    PressableView::changeEvent(event);
}
