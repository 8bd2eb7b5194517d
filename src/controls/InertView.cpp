#include "InertView.h"

#include <QMouseEvent>

InertView::InertView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
}

void InertView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void InertView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void InertView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
