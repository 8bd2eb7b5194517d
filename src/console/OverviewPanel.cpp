#include "OverviewPanel.h"

#include "Fonts.h"
#include "ImageLayerView.h"
#include "PageGeometry.h"
#include "Strings.h"
#include "Theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

ThumbItemView::ThumbItemView(qint64 index, QSizeF thumbSize, QWidget* parent)
    : QWidget(parent)
    , index(index)
{
    const QSizeF size = GridGeometry::itemSize(thumbSize);
    resize(int(std::ceil(size.width())), int(std::ceil(size.height())));

    page_ = new ImageLayerView(this);
    page_->setGeometry(QRectF(6, 6, thumbSize.width(), thumbSize.height()).toRect());
    page_->fillColor = Theme::slideBg();
    page_->gravity = ImageLayerView::Gravity::ResizeAspect;

    label_ = new QLabel(QString::number(index + 1), this);
    label_->setGeometry(QRectF(6, thumbSize.height() + 10, thumbSize.width(), 18).toRect());
    label_->setFont(Fonts::system(14));
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Theme::text());
    label_->setPalette(palette);

    setAttribute(Qt::WA_Hover);
}

void ThumbItemView::setBackup(bool backup)
{
    if (backup == backup_)
        return;
    backup_ = backup;
    page_->alpha = backup ? 0.35 : 1.0;
    page_->update();
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, backup ? Theme::muted() : Theme::text());
    label_->setPalette(palette);
}

void ThumbItemView::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void ThumbItemView::paintEvent(QPaintEvent*)
{
    if (!selected_ && !hovering_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(fill, selected_ ? Theme::accent() : Theme::thumbHover());
}

void ThumbItemView::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void ThumbItemView::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void ThumbItemView::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(click_.press(event));
}

void ThumbItemView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!click_.release(event)) {
        event->ignore();
        return;
    }
    event->accept();
    if (onClick)
        onClick(index);
}

ThumbGrid::ThumbGrid(QWidget* parent)
    : QWidget(parent)
{
}

void ThumbGrid::build(qint64 count, QSizeF thumbSize, const std::function<void(qint64)>& onClick)
{
    for (ThumbItemView* item : items_)
        delete item;
    items_.clear();
    items_.reserve(size_t(std::max<qint64>(count, 0)));
    for (qint64 i = 0; i < count; ++i) {
        auto* item = new ThumbItemView(i, thumbSize, this);
        item->onClick = onClick;
        item->show();
        items_.push_back(item);
    }
    itemSize_ = items_.empty() ? QSizeF() : QSizeF(items_.front()->size());
}

void ThumbGrid::relayout(qreal width)
{
    if (items_.empty() || itemSize_.width() <= 0)
        return;
    columns_ = GridGeometry::columns(width, itemSize_.width());
    for (ThumbItemView* item : items_)
        item->move(GridGeometry::itemOrigin(item->index, columns_, itemSize_).toPoint());
    resize(int(std::lround(width)),
        int(std::lround(GridGeometry::height(qint64(items_.size()), columns_, itemSize_.height()))));
}

OverviewPanel::OverviewPanel(QWidget* parent)
    : ColorView(Theme::overviewBg(), 6, std::nullopt, parent)
{
    caption_ = new QLabel(Strings::get(QStringLiteral("overview.caption")), this);
    caption_->setFont(Fonts::system(14));
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    caption_->setPalette(palette);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin, quiet scroller in the dark palette rather than the desktop's.
    scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 4px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroll_->setWidgetResizable(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new ThumbGrid;
    scroll_->setWidget(grid_);
    grid_->setAutoFillBackground(false); // setWidget turns it on
    // The scroller appearing or going narrows the grid's room: relayout then.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (onViewChanged)
            onViewChanged();
    });
}

void OverviewPanel::layoutPanel()
{
    const QSizeF text = Fonts::textSize(caption_->font(), caption_->text());
    const int captionHeight = int(std::ceil(text.height()));
    // The caption is cut at the tail rather than pushing the panel wider.
    const int captionWidth = std::max(0, std::min(int(std::ceil(text.width())), width() - 24));
    caption_->setText(QFontMetrics(caption_->font())
                          .elidedText(Strings::get(QStringLiteral("overview.caption")), Qt::ElideRight, captionWidth));
    caption_->setGeometry(12, 12, captionWidth, captionHeight);
    const int top = 12 + captionHeight + 6;
    scroll_->setGeometry(6, top, std::max(0, width() - 12), std::max(0, height() - top - 6));
}

void OverviewPanel::resizeEvent(QResizeEvent* event)
{
    ColorView::resizeEvent(event);
    layoutPanel();
    grid_->relayout(scroll_->viewport()->width());
    if (onViewChanged)
        onViewChanged();
}

bool OverviewPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        grid_->relayout(scroll_->viewport()->width());
    return ColorView::eventFilter(watched, event);
}

void OverviewPanel::build(qint64 count, QSizeF thumbSize)
{
    QPointer<OverviewPanel> self(this);
    grid_->build(count, thumbSize, [self](qint64 index) {
        if (self && self->onChoose)
            self->onChoose(index);
    });
    for (ThumbItemView* item : grid_->items())
        item->setBackup(item->index >= backupFrom_);
    grid_->relayout(scroll_->viewport()->width());
}

void OverviewPanel::setBackupFrom(qint64 index)
{
    backupFrom_ = index;
    for (ThumbItemView* item : grid_->items())
        item->setBackup(item->index >= index);
}

void OverviewPanel::select(qint64 index)
{
    const auto& items = grid_->items();
    if (items.empty())
        return;
    if (selected_ >= 0 && selected_ < qint64(items.size()))
        items[size_t(selected_)]->setSelected(false);
    selected_ = std::clamp<qint64>(index, 0, qint64(items.size()) - 1);
    ThumbItemView* item = items[size_t(selected_)];
    item->setSelected(true);
    // Columns and positions must be current before scrolling to the item.
    grid_->relayout(scroll_->viewport()->width());
    QScrollBar* bar = scroll_->verticalScrollBar();
    const QRect frame = item->geometry();
    const qreal y = PageGeometry::scrollToReveal(
        bar->value(), scroll_->viewport()->height(), frame.top() - 6, frame.bottom() + 1 + 6, grid_->height());
    bar->setValue(int(std::lround(y)));
}

std::vector<qint64> OverviewPanel::visibleItems() const
{
    std::vector<qint64> visible;
    if (!isVisible())
        return visible;
    const QRect inView(-grid_->pos(), scroll_->viewport()->size());
    for (const ThumbItemView* item : grid_->items()) {
        if (item->geometry().intersects(inView))
            visible.push_back(item->index);
    }
    return visible;
}

void OverviewPanel::showEvent(QShowEvent* event)
{
    ColorView::showEvent(event);
    if (onViewChanged)
        onViewChanged();
}

void OverviewPanel::setImage(const QImage& image, qint64 index)
{
    const auto& items = grid_->items();
    if (index < 0 || index >= qint64(items.size()))
        return;
    items[size_t(index)]->page()->image = image;
    items[size_t(index)]->page()->update();
}

void OverviewPanel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void OverviewPanel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
