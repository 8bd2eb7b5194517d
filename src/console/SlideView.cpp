#include "SlideView.h"

#include "Fonts.h"
#include "Glow.h"
#include "ImageLayerView.h"
#include "PageGeometry.h"
#include "PdfSource.h"
#include "SlideLayer.h"
#include "Strings.h"
#include "Theme.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTabletEvent>
#include <QWindow>

#include <algorithm>

SlideView::SlideView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    resizeTimer_.setSingleShot(true);
    resizeTimer_.setInterval(resizeDelayMs);
    connect(&resizeTimer_, &QTimer::timeout, this, &SlideView::refresh);
}

SlideView::~SlideView()
{
    forgetRequest(requestedFrom_, request_);
}

void SlideView::forgetRequest(std::weak_ptr<PdfSource> source, quint64 request)
{
    if (const std::shared_ptr<PdfSource> pdf = source.lock(); pdf && request != 0)
        pdf->forget(request);
}

void SlideView::show(std::shared_ptr<PdfSource> pdf, qint64 page, PagePart part)
{
    if (pdf == pdf_ && page == page_ && part == part_)
        return;
    if (!links_.empty())
        setLinks({});
    pdf_ = std::move(pdf);
    page_ = page;
    part_ = part;
    refresh();
}

bool SlideView::inWindow() const
{
    return window()->windowHandle() != nullptr;
}

qreal SlideView::backingScale() const
{
    if (const QWindow* handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2;
}

std::optional<QRectF> SlideView::fit(qint64 page, PagePart part) const
{
    if (!pdf_)
        return std::nullopt;
    return fit(*pdf_, page, part);
}

std::optional<QRectF> SlideView::fit(const PdfSource& pdf, qint64 page, PagePart part) const
{
    if (page < 0 || page >= pdf.pageCount())
        return std::nullopt;
    std::optional<QRectF> rect = PageGeometry::fit(QSizeF(size()), PageParts::size(pdf.sizes()[size_t(page)], part));
    if (rect && inWindow())
        rect = PageGeometry::alignToPixels(*rect, QPointF(mapTo(window(), QPoint(0, 0))), backingScale());
    return rect;
}

qint64 SlideView::pixelWidth(const QRectF& rect) const
{
    return PageGeometry::pixelWidth(rect.width(), backingScale());
}

void SlideView::refresh()
{
    // First of all, so anything still in flight for this view is stale.
    const qint64 token = ++token_;
    resizeTimer_.stop();
    // Forgotten only after the new request: when both are the same bitmap,
    // its drawing goes on.
    const std::weak_ptr<PdfSource> previousSource = std::exchange(requestedFrom_, {});
    const quint64 previous = std::exchange(request_, 0);
    if (pdf_ && page_ >= 0 && page_ < pdf_->pageCount()) {
        const std::optional<QRectF> rect = fit(page_);
        if (!rect) {
            forgetRequest(previousSource, previous);
            return; // too small: keep whatever is shown
        }
        renderedDpr_ = backingScale();
        QPointer<SlideView> self(this);
        requestedFrom_ = pdf_;
        request_ = pdf_->render(page_, part_, pixelWidth(*rect), true, [self, token](const QImage& bitmap) {
            if (!self || self->token_ != token)
                return;
            self->request_ = 0;
            self->layoutHost();
            self->image_ = bitmap;
            self->hostVisible_ = true;
            self->placeDot();
            self->updateOpaque();
            self->update();
        });
        forgetRequest(previousSource, previous);
        return;
    }
    forgetRequest(previousSource, previous);
    image_ = QImage();
    hostVisible_ = false;
    placeDot();
    updateOpaque();
    update();
}

void SlideView::layoutHost()
{
    const std::optional<QRectF> rect = fit(page_);
    if (!rect)
        return;
    if (*rect != hostFrame_) {
        hostFrame_ = *rect;
        updateOpaque();
        update();
    }
    placeDot();
}

QRectF SlideView::dotPaintRect() const
{
    if (!dotVisible_)
        return {};
    const qreal margin = Glow::dotMargin(glowRadius);
    return dotFrame_.translated(hostFrame_.topLeft()).adjusted(-margin, -margin, margin, margin);
}

void SlideView::placeDot()
{
    const QRectF before = dotPaintRect();
    if (pointer_ && hostVisible_ && hostFrame_.width() > 0) {
        dotFrame_ = PageGeometry::dotFrame(*pointer_, hostFrame_.size());
        dotVisible_ = true;
    } else {
        dotVisible_ = false;
    }
    const QRectF after = dotPaintRect();
    if (before != after) {
        update(before.toAlignedRect());
        update(after.toAlignedRect());
    }
}

void SlideView::setPointer(std::optional<QPointF> pointer)
{
    pointer_ = pointer;
    placeDot();
}

void SlideView::setLayer(SlideLayer* layer)
{
    if (layer == layer_)
        return;
    layer_ = layer;
    update();
}

void SlideView::setMediaLayer(SlideLayer* layer)
{
    if (layer == mediaLayer_)
        return;
    mediaLayer_ = layer;
    update();
}

bool SlideView::media(ToolInput::Phase phase, QPointF viewPoint)
{
    if (!onMedia)
        return false;
    ToolInput input;
    input.phase = phase;
    input.page = pageToView().inverted().map(viewPoint);
    return onMedia(input);
}

QTransform SlideView::pageToView() const
{
    if (!pdf_ || page_ < 0 || page_ >= pdf_->pageCount() || hostFrame_.isEmpty())
        return {};
    const QSizeF size = pdf_->sizes()[size_t(page_)];
    const QRectF part = PageParts::fraction(part_);
    if (size.isEmpty() || part.isEmpty())
        return {};
    // Page points to the part's fractions, then onto the host.
    const qreal sx = hostFrame_.width() / (part.width() * size.width());
    const qreal sy = hostFrame_.height() / (part.height() * size.height());
    return QTransform(sx, 0, 0, sy, hostFrame_.left() - part.left() * size.width() * sx,
        hostFrame_.top() - part.top() * size.height() * sy);
}

void SlideView::updatePageRect(const QRectF& pageRect)
{
    if (!hostVisible_ || pageRect.isEmpty())
        return;
    // A pixel more each side for antialiasing.
    const QRectF area = pageToView().mapRect(pageRect).adjusted(-1, -1, 1, 1) & hostFrame_.adjusted(-1, -1, 1, 1);
    if (!area.isEmpty())
        update(area.toAlignedRect());
}

bool SlideView::tool(ToolInput::Phase phase, QPointF viewPoint, qreal pressure, bool eraser, bool tablet)
{
    if (!onTool || !hostVisible_)
        return false;
    bool inverted = false;
    const QTransform toPage = pageToView().inverted(&inverted);
    if (!inverted)
        return false;
    return onTool(ToolInput { phase, toPage.map(viewPoint), pressure, eraser, tablet });
}

void SlideView::setShowShadow(bool show)
{
    if (show == showShadow_)
        return;
    showShadow_ = show;
    update();
}

std::optional<QPointF> SlideView::normalizedPointer(QPointF windowPoint) const
{
    const QPointF p = mapFrom(window(), windowPoint);
    return PageGeometry::normalizedPointer(p, hostVisible_ ? hostFrame_ : QRectF());
}

void SlideView::updateOpaque()
{
    // When the bitmap covers the whole view (a deck on a display of its own
    // aspect), nothing behind the view needs painting first.
    const qreal dpr = backingScale();
    const bool covers = hostVisible_ && !image_.isNull() && hostFrame_.contains(QRectF(rect()))
        && image_.width() == PageGeometry::pixelWidth(hostFrame_.width(), dpr)
        && image_.height() >= PageGeometry::pixelWidth(hostFrame_.height(), dpr);
    setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void SlideView::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    if (pdf_ && renderedDpr_ != 0 && dpr != renderedDpr_) {
        // The window reached a display of another scale without telling us
        // (or before we looked): a sharp bitmap is one render away.
        renderedDpr_ = dpr;
        QMetaObject::invokeMethod(this, &SlideView::refresh, Qt::QueuedConnection);
    }
    if (!hostVisible_)
        return;
    QPainter painter(this);
    if (showShadow_ && event->rect().intersects(hostFrame_.toAlignedRect().adjusted(-20, -20, 20, 20)))
        Glow::paintShadow(painter, hostFrame_, shadowRadius, shadowOpacity, shadowDrop, dpr);
    // The page background shows only where the bitmap does not reach: before
    // the first result, for a page that could not be drawn, or a row lost to
    // rounding.
    if (image_.isNull() || image_.width() != PageGeometry::pixelWidth(hostFrame_.width(), dpr)
        || image_.height() < PageGeometry::pixelWidth(hostFrame_.height(), dpr))
        painter.fillRect(hostFrame_, Theme::slideBg());
    ImageLayerView::paintImage(painter, hostFrame_, image_, dpr);
    if (image_.isNull()) {
        // Only a drawing that failed (out of time or memory) leaves the page
        // without a bitmap once it has been shown; it says so, quietly.
        painter.setPen(Theme::muted());
        painter.setFont(Fonts::system(std::clamp(hostFrame_.height() / 24, 9.0, 28.0)));
        painter.drawText(hostFrame_.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
            Strings::get(QStringLiteral("console.pageFailed")));
    }

    for (SlideLayer* layer : { mediaLayer_, layer_ }) {
        if (!layer)
            continue;
        painter.save();
        painter.setClipRect(hostFrame_);
        layer->paintLayer(painter, pageToView(), hostFrame_, event->rect());
        painter.restore();
    }
    if (dotVisible_) {
        const qreal diameter = dotFrame_.width();
        if (dotSprite_.isNull() || dotSprite_.devicePixelRatio() != dpr
            || dotSprite_.width() != int(std::ceil((diameter + 2 * Glow::dotMargin(glowRadius)) * dpr))) {
            QColor glow(Qt::red);
            glow.setAlphaF(float(glowOpacity));
            dotSprite_ = Glow::dotSprite(diameter, Theme::laser(), glow, glowRadius, dpr);
        }
        // The dot and its glow stay on the page.
        painter.setClipRect(hostFrame_);
        painter.drawPixmap(dotPaintRect().topLeft(), dotSprite_);
    }
    if (onPainted && !image_.isNull())
        onPainted(page_);
}

void SlideView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutHost();
    if (image_.isNull()) {
        refresh();
        return;
    }
    // A live resize shows the old bitmap stretched and renders once, shortly
    // after the last change.
    resizeTimer_.start();
}

bool SlideView::event(QEvent* event)
{
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool handled = QWidget::event(event);
        if (backingScale() != renderedDpr_) {
            layoutHost();
            refresh();
        }
        return handled;
    }
    return QWidget::event(event);
}

void SlideView::reportPointer(QPointF windowPoint)
{
    if (onPointer)
        onPointer(normalizedPointer(windowPoint));
}

void SlideView::setLinks(std::vector<PageLink> links)
{
    links_ = std::move(links);
    pressedLink_.reset();
    hover(mapFromGlobal(QCursor::pos()));
}

const PageLink* SlideView::linkAt(QPointF viewPoint) const
{
    if (!hostVisible_ || links_.empty() || hostFrame_.isEmpty())
        return nullptr;
    const QPointF point((viewPoint.x() - hostFrame_.left()) / hostFrame_.width(),
        (viewPoint.y() - hostFrame_.top()) / hostFrame_.height());
    return PageLinks::at(links_, point);
}

void SlideView::hover(QPointF viewPoint)
{
    setOverLink(onLink && rect().contains(viewPoint.toPoint()) && linkAt(viewPoint));
}

void SlideView::setOverLink(bool over)
{
    if (over == overLink_)
        return;
    overLink_ = over;
    if (over)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (onLinkHover)
        onLinkHover(over);
}

void SlideView::enterEvent(QEnterEvent* event)
{
    reportPointer(mapTo(window(), event->position()));
    hover(event->position());
}

void SlideView::mouseMoveEvent(QMouseEvent* event)
{
    if (toolDown_)
        tool(ToolInput::Phase::Move, event->position(), 1, false, false);
    else if (mediaDown_)
        media(ToolInput::Phase::Move, event->position());
    reportPointer(mapTo(window(), event->position()));
    hover(event->position());
}

void SlideView::leaveEvent(QEvent*)
{
    if (onPointer)
        onPointer(std::nullopt);
    setOverLink(false);
}

void SlideView::mousePressEvent(QMouseEvent* event)
{
    if (onTool && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier)
        && hostFrame_.contains(event->position())
        && tool(ToolInput::Phase::Press, event->position(), 1, false, false)) {
        toolDown_ = true;
        event->accept();
        return;
    }
    if (onMedia && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier)
        && hostFrame_.contains(event->position()) && media(ToolInput::Phase::Press, event->position())) {
        mediaDown_ = true;
        event->accept();
        return;
    }
    // Meta makes a click a right click (the Control key of a one-button
    // mouse), which is no click on a link.
    if (onLink && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier)) {
        if (const PageLink* link = linkAt(event->position())) {
            pressedLink_ = *link;
            event->accept();
            return;
        }
    }
    // Without a click of its own the view passes every press on to its
    // owner, which on the audience window turns pages with either button.
    event->setAccepted(onClick && click_.press(event));
}

void SlideView::mouseReleaseEvent(QMouseEvent* event)
{
    if (toolDown_) {
        if (event->button() == Qt::LeftButton) {
            toolDown_ = false;
            tool(ToolInput::Phase::Release, event->position(), 1, false, false);
        }
        event->accept();
        return;
    }
    if (mediaDown_) {
        if (event->button() == Qt::LeftButton) {
            mediaDown_ = false;
            media(ToolInput::Phase::Release, event->position());
        }
        event->accept();
        return;
    }
    if (pressedLink_) {
        if (event->button() != Qt::LeftButton) {
            event->accept();
            return;
        }
        // Released elsewhere, it was no click: as a button does.
        const std::optional<PageLink> pressed = std::exchange(pressedLink_, std::nullopt);
        event->accept();
        const PageLink* link = linkAt(event->position());
        if (link && *link == *pressed && onLink)
            onLink(*link);
        return;
    }
    if (!onClick || !click_.release(event)) {
        event->ignore();
        return;
    }
    event->accept();
    onClick();
}

void SlideView::tabletEvent(QTabletEvent* event)
{
    // Taken here, a stylus sends no mouse events after it; refused, Qt
    // makes them, and the stylus clicks and points like a mouse.
    if (!onTool) {
        event->ignore();
        return;
    }
    const bool eraser = event->pointerType() == QPointingDevice::PointerType::Eraser;
    const qreal pressure = std::clamp(qreal(event->pressure()), 0.0, 1.0);
    switch (event->type()) {
    case QEvent::TabletPress:
        if (!hostFrame_.contains(event->position())
            || !tool(ToolInput::Phase::Press, event->position(), pressure, eraser, true)) {
            event->ignore();
            return;
        }
        toolDown_ = true;
        break;
    case QEvent::TabletMove:
        if (toolDown_)
            tool(ToolInput::Phase::Move, event->position(), pressure, eraser, true);
        reportPointer(mapTo(window(), event->position()));
        break;
    case QEvent::TabletRelease:
        if (!toolDown_) {
            event->ignore();
            return;
        }
        toolDown_ = false;
        tool(ToolInput::Phase::Release, event->position(), pressure, eraser, true);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void SlideView::wheelEvent(QWheelEvent* event)
{
    if (onScroll) {
        event->accept();
        onScroll(event);
    } else {
        event->ignore();
    }
}
