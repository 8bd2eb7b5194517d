#include "PressableView.h"

#include <QEnterEvent>
#include <QMouseEvent>

PressableView::PressableView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    updateCursor();
}

void PressableView::setAlphaValue(qreal alpha)
{
    if (alpha == alpha_)
        return;
    alpha_ = alpha;
    update();
}

void PressableView::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void PressableView::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void PressableView::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || !click_.press(event)) {
        event->ignore();
        return;
    }
    // Qt grabs the mouse for the rest of the press, so the moves and the
    // release come here wherever the pointer goes.
    pressed_ = true;
    update();
}

void PressableView::mouseMoveEvent(QMouseEvent* event)
{
    if (!click_.isDown()) {
        event->ignore();
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != pressed_) {
        pressed_ = inside;
        update();
    }
}

void PressableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!click_.release(event)) {
        event->ignore();
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    // Last: the click may close the window this control lives in.
    if (inside && onClick)
        onClick();
}

void PressableView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            click_.cancel();
            pressed_ = false;
        }
        updateCursor();
        update();
    }
    QWidget::changeEvent(event);
}

void PressableView::updateCursor()
{
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}
