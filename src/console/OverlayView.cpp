#include "OverlayView.h"

#include "Theme.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

OverlayView::OverlayView(const QColor& color, QWidget* parent)
    : ColorView(color, 0, std::nullopt, parent)
{
}

void OverlayView::centreBox()
{
    if (!box)
        return;
    const QSize size = box->sizeHint().expandedTo(box->minimumSize());
    box->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    ColorView::resizeEvent(event);
    centreBox();
}

bool OverlayView::event(QEvent* event)
{
    // The box's contents changed size: keep it centred.
    if (event->type() == QEvent::LayoutRequest)
        centreBox();
    return ColorView::event(event);
}

void OverlayView::mousePressEvent(QMouseEvent* event)
{
    // Every press stops here, but only the primary button's may close.
    event->accept();
    click_.press(event);
}

void OverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!click_.release(event))
        return;
    if (box && box->geometry().contains(event->position().toPoint()))
        return;
    if (onClickOutside)
        onClickOutside();
}

void OverlayView::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

HelpTextView::HelpTextView(const QString& text, QWidget* parent)
    : QWidget(parent)
    , font_(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    font_.setPixelSize(16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setText(text);
}

void HelpTextView::setText(const QString& text)
{
    lines_ = text.isEmpty() ? QStringList() : text.split(u'\n');
    updateGeometry();
    update();
}

QSize HelpTextView::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    qreal width = 0;
    for (const QString& line : lines_)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(int(std::ceil(width)), int(lines_.size()) * lineHeight);
}

void HelpTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(Theme::text());
    const QFontMetricsF metrics(font_);
    // Each line sits in the middle of its 24-point box.
    const qreal baseline = (lineHeight - metrics.height()) / 2 + metrics.ascent();
    for (int i = 0; i < lines_.size(); ++i)
        painter.drawText(QPointF(0, i * lineHeight + baseline), lines_[i]);
}
