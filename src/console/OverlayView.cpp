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

void HelpTextView::setMaxHeight(qreal height)
{
    if (height == maxHeight_)
        return;
    const qreal before = lineHeightShown();
    maxHeight_ = height;
    if (lineHeightShown() != before) {
        updateGeometry();
        update();
    }
}

qreal HelpTextView::lineHeightShown() const
{
    if (lines_.isEmpty())
        return lineHeight;
    return std::clamp<qreal>(std::floor(maxHeight_ / qreal(lines_.size())), minLineHeight, lineHeight);
}

QFont HelpTextView::shownFont() const
{
    QFont font = font_;
    font.setPixelSize(int(std::round(font_.pixelSize() * lineHeightShown() / lineHeight)));
    return font;
}

QSize HelpTextView::sizeHint() const
{
    const QFontMetricsF metrics(shownFont());
    qreal width = 0;
    for (const QString& line : lines_)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(int(std::ceil(width)), int(std::ceil(qreal(lines_.size()) * lineHeightShown())));
}

void HelpTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = shownFont();
    painter.setFont(font);
    painter.setPen(Theme::text());
    const QFontMetricsF metrics(font);
    const qreal height = lineHeightShown();
    // Each line sits in the middle of its box.
    const qreal baseline = (height - metrics.height()) / 2 + metrics.ascent();
    for (int i = 0; i < lines_.size(); ++i)
        painter.drawText(QPointF(0, i * height + baseline), lines_[i]);
}
