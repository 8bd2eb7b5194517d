#include "ThumbStrip.h"

#include "ColorView.h"
#include "Fonts.h"
#include "ImageLayerView.h"
#include "PageGeometry.h"
#include "Pin.h"
#include "Theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

SideScrollView::SideScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // No background of its own: the console shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void SideScrollView::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    if (std::abs(delta.y()) > std::abs(delta.x()) && widget()) {
        const qreal dy = precise ? delta.y() : delta.y() * ThumbStrip::wheelLinePoints;
        QScrollBar* bar = horizontalScrollBar();
        const qreal maximum = widget()->width() - viewport()->width();
        const qreal x = std::max<qreal>(std::min(bar->value() - dy, maximum), 0);
        bar->setValue(int(std::lround(x)));
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

StripItemView::StripItemView(qint64 index, qreal edge, QWidget* parent)
    : QWidget(parent)
    , index(index)
    , edge(edge)
{
    page_ = new ImageLayerView(this);
    page_->fillColor = Theme::slideBg();
    page_->gravity = ImageLayerView::Gravity::ResizeAspect;

    number_ = new ColorView(Theme::thumbNumber(), 4, std::nullopt, this);
    number_->setAttribute(Qt::WA_TransparentForMouseEvents);
    numberLabel_ = new QLabel(QString::number(index + 1), number_);
    numberLabel_->setFont(Fonts::system(12, QFont::Bold));
    numberLabel_->setAlignment(Qt::AlignCenter);
    numberLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pin(numberLabel_, number_, QMarginsF(7, 2, 7, 2));

    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    updateLook();
}

void StripItemView::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    updateLook();
}

void StripItemView::setBackup(bool backup)
{
    if (backup == backup_)
        return;
    backup_ = backup;
    updateLook();
}

void StripItemView::updateLook()
{
    page_->alpha = state_ == State::Current ? 1.0 : backup_ ? 0.2 : state_ == State::Past ? 0.4 : 1.0;
    page_->update();
    number_->color = state_ == State::Current ? Theme::active() : Theme::thumbNumber();
    number_->update();
    QPalette palette = numberLabel_->palette();
    palette.setColor(QPalette::WindowText, state_ == State::Current ? Theme::activeText() : Theme::text());
    numberLabel_->setPalette(palette);
    update();
}

void StripItemView::layoutBadge()
{
    const qreal labelWidth = std::ceil(Fonts::textSize(numberLabel_->font(), numberLabel_->text()).width());
    const int width = int(std::max<qreal>(20, labelWidth + 14));
    const int inset = int(edge + 6);
    number_->setGeometry(inset, height() - inset - 20, width, 20);
}

void StripItemView::resizeEvent(QResizeEvent*)
{
    const int e = int(edge);
    page_->setGeometry(rect().adjusted(e, e, -e, -e));
    layoutBadge();
}

void StripItemView::paintEvent(QPaintEvent*)
{
    const bool current = state_ == State::Current;
    if (!current && !hovering_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), 3, 3);
    painter.strokePath(ring, current ? QPen(Theme::active(), edge) : QPen(Theme::border(), 2));
}

void StripItemView::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void StripItemView::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void StripItemView::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(click_.press(event));
}

void StripItemView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!click_.release(event)) {
        event->ignore();
        return;
    }
    // Where the button comes up does not matter: the press chose the page.
    event->accept();
    if (onClick)
        onClick(index);
}

ThumbStrip::ThumbStrip(QWidget* parent)
    : QWidget(parent)
{
    scroll_ = new SideScrollView(this);
    content_ = new QWidget;
    content_->resize(0, int(StripGeometry::stripHeight));
    scroll_->setWidget(content_);
    content_->setAutoFillBackground(false); // setWidget turns it on
    pin(scroll_, this);
    setFixedHeight(int(StripGeometry::stripHeight));
    for (QScrollBar* bar : { scroll_->horizontalScrollBar(), scroll_->verticalScrollBar() }) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (onViewChanged)
                onViewChanged();
        });
    }
}

std::vector<qint64> ThumbStrip::visibleItems() const
{
    const QRect inView(-content_->pos(), scroll_->viewport()->size());
    std::vector<qint64> visible;
    for (const StripItemView* item : items_) {
        if (item->geometry().intersects(inView))
            visible.push_back(item->index);
    }
    return visible;
}

void ThumbStrip::build(qint64 count)
{
    for (StripItemView* item : items_)
        delete item;
    items_.clear();
    items_.reserve(size_t(std::max<qint64>(count, 0)));
    QPointer<ThumbStrip> self(this);
    for (qint64 i = 0; i < count; ++i) {
        auto* item = new StripItemView(i, StripGeometry::edge, content_);
        item->onClick = [self](qint64 index) {
            if (self && self->onChoose)
                self->onChoose(index);
        };
        item->setBackup(i >= backupFrom_);
        item->show();
        items_.push_back(item);
    }
    relayoutItems();
    select(currentIndex_);
}

void ThumbStrip::setBackupFrom(qint64 index)
{
    backupFrom_ = index;
    for (StripItemView* item : items_)
        item->setBackup(item->index >= index);
}

void ThumbStrip::relayoutItems()
{
    const qreal w = StripGeometry::imageWidth(aspect_);
    for (StripItemView* item : items_)
        item->setGeometry(StripGeometry::itemFrame(item->index, w).toRect());
    content_->resize(int(StripGeometry::contentWidth(qint64(items_.size()), w)), int(StripGeometry::stripHeight));
    scheduleScroll();
}

void ThumbStrip::select(qint64 index)
{
    currentIndex_ = index;
    for (StripItemView* item : items_) {
        const auto state = item->index < index ? StripItemView::State::Past
            : item->index == index             ? StripItemView::State::Current
                                               : StripItemView::State::Future;
        item->setState(state);
    }
    scheduleScroll();
}

void ThumbStrip::setImage(const QImage& image, qint64 index)
{
    if (index < 0 || index >= qint64(items_.size()))
        return;
    ImageLayerView* page = items_[size_t(index)]->page();
    page->image = image;
    page->update();
}

void ThumbStrip::scheduleScroll()
{
    scrollPending_ = true;
    // Qt folds repeated layout requests into one, like a layout pass.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool ThumbStrip::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        performPendingScroll();
    return QWidget::event(event);
}

void ThumbStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    performPendingScroll();
    if (onViewChanged)
        onViewChanged();
}

void ThumbStrip::performPendingScroll()
{
    if (!scrollPending_)
        return;
    if (content_->width() == 0 || currentIndex_ >= qint64(items_.size()) || scroll_->viewport()->width() <= 0)
        return; // a later layout tries again
    scrollPending_ = false;
    const qreal w = StripGeometry::imageWidth(aspect_);
    const qreal step = w + StripGeometry::gap;
    const QRectF item = StripGeometry::itemFrame(currentIndex_, w);
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const qreal x = PageGeometry::scrollToReveal(
        bar->value(), scroll_->viewport()->width(), item.left() - step, item.right() + step, content_->width());
    bar->setValue(int(std::lround(x)));
}
