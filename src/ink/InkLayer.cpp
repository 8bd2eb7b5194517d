#include "InkLayer.h"

#include "InkBook.h"
#include "InkPainter.h"
#include "PdfSource.h"
#include "SlideView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

InkLayer::InkLayer(SlideView* view, const InkBook* book)
    : view_(view)
    , book_(book)
{
    if (view_)
        view_->setLayer(this);
}

InkLayer::~InkLayer()
{
    if (view_ && view_->layer() == this)
        view_->setLayer(nullptr);
}

QRectF InkLayer::pageRect() const
{
    if (!view_ || !view_->pdf() || view_->page() < 0 || view_->page() >= view_->pdf()->pageCount())
        return {};
    return QRectF(QPointF(0, 0), view_->pdf()->sizes()[size_t(view_->page())]);
}

const std::vector<InkStroke>& InkLayer::shownStrokes() const
{
    if (frozen_)
        return frozenStrokes_;
    static const std::vector<InkStroke> none;
    return book_ && key_ >= 0 ? book_->strokes(key_) : none;
}

void InkLayer::setKey(qint64 key)
{
    if (key == key_)
        return;
    key_ = key;
    if (view_)
        view_->update();
}

void InkLayer::setFrozen(bool frozen)
{
    if (frozen == frozen_)
        return;
    if (frozen) {
        frozenStrokes_ = book_ && key_ >= 0 ? book_->strokes(key_) : std::vector<InkStroke>();
        // Whatever the book is drawing is not yet on a frozen page.
    } else {
        frozenStrokes_.clear();
    }
    frozen_ = frozen;
    if (view_)
        view_->update();
}

void InkLayer::changed(qint64 key, const QRectF& area)
{
    if (frozen_ || key != key_ || !view_)
        return;
    view_->updatePageRect(area);
}

QRectF InkLayer::pointingArea(const Pointing& pointing, const QRectF& pageRect)
{
    if (!pointing.at || pageRect.isEmpty())
        return {};
    const QPointF at = *pointing.at;
    switch (pointing.tool) {
    case InkTool::Spotlight:
        // The dimming covers the page; moving the light changes only where
        // it was and where it goes.
        return QRectF(at.x() - pointing.radius, at.y() - pointing.radius, 2 * pointing.radius, 2 * pointing.radius);
    case InkTool::Magnifier:
    case InkTool::Eraser:
    case InkTool::Pen:
    case InkTool::Highlighter: {
        // The ring around a lens or a tip is drawn a little outside it.
        const qreal r = std::max<qreal>(pointing.radius, 1) + pageRect.width() * 0.004 + 1;
        return QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r);
    }
    case InkTool::None:
    case InkTool::Laser:
        break;
    }
    return {};
}

void InkLayer::setPointing(const Pointing& pointing)
{
    const Pointing shown = frozen_ ? Pointing {} : pointing;
    if (shown == pointing_)
        return;
    const QRectF page = pageRect();
    const QRectF before = pointingArea(pointing_, page);
    const bool wasDim = pointing_.tool == InkTool::Spotlight && !before.isEmpty();
    pointing_ = shown;
    const QRectF after = pointingArea(pointing_, page);
    if (!view_)
        return;
    // Lit or dimmed, the whole page changes when the spotlight comes or
    // goes.
    if (wasDim != (pointing_.tool == InkTool::Spotlight && !after.isEmpty())) {
        view_->update();
        return;
    }
    view_->updatePageRect(before);
    view_->updatePageRect(after);
}

void InkLayer::setLens(Lens lens)
{
    lens_ = std::move(lens);
    if (view_ && pointing_.tool == InkTool::Magnifier)
        view_->updatePageRect(pointingArea(pointing_, pageRect()));
}

void InkLayer::paintLayer(QPainter& painter, const QTransform& toView, const QRectF& host, const QRect& dirty)
{
    bool inverted = false;
    const QTransform toPage = toView.inverted(&inverted);
    if (!inverted)
        return;
    const QRectF dirtyPage = toPage.mapRect(QRectF(dirty));
    InkPainter::paint(painter, toView, shownStrokes(), dirtyPage);
    paintedLive_ = 0;
    if (!frozen_ && book_ && book_->isDrawing() && book_->drawingKey() == key_ && key_ >= 0) {
        InkPainter::paint(painter, toView, *book_->live(), dirtyPage);
        paintedLive_ = qsizetype(book_->live()->points.size());
    }
    paintPointing(painter, toView, host);
}

void InkLayer::paintPointing(QPainter& painter, const QTransform& toView, const QRectF& host) const
{
    if (!pointing_.at || frozen_)
        return;
    const QPointF center = toView.map(*pointing_.at);
    const qreal scale = toView.m11();
    const qreal radius = pointing_.radius * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (pointing_.tool) {
    case InkTool::Spotlight: {
        QPainterPath dark;
        dark.addRect(host);
        QPainterPath light;
        light.addEllipse(center, radius, radius);
        QColor shade(Qt::black);
        shade.setAlphaF(float(InkTools::spotlightDim));
        painter.fillPath(dark.subtracted(light), shade);
        break;
    }
    case InkTool::Magnifier: {
        QPainterPath lens;
        lens.addEllipse(center, radius, radius);
        painter.setClipPath(lens, Qt::IntersectClip);
        painter.fillPath(lens, Qt::white);
        if (!lens_.image.isNull() && !lens_.area.isEmpty()) {
            // The region is drawn at the magnified resolution: placed so
            // the page point under the pointer stays under it, magnified
            // around it, one image pixel to a device pixel.
            const QPointF at = *pointing_.at;
            const qreal z = lens_.zoom;
            const QRectF target(center + (lens_.area.topLeft() - at) * z * scale, lens_.area.size() * z * scale);
            painter.drawImage(target, lens_.image);
        }
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 150), std::max<qreal>(2, host.width() * 0.003)));
        painter.drawEllipse(center, radius, radius);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
        painter.drawEllipse(center, radius + 1, radius + 1);
        break;
    }
    case InkTool::Eraser:
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.setPen(QPen(QColor(0, 0, 0, 170), 1.5));
        painter.drawEllipse(center, std::max<qreal>(radius, 3), std::max<qreal>(radius, 3));
        break;
    case InkTool::Pen:
    case InkTool::Highlighter: {
        // The tip where the next line will start: the audience sees where
        // the speaker is about to draw.
        QColor tip = pointing_.color;
        tip.setAlphaF(pointing_.tool == InkTool::Highlighter ? float(InkTools::highlighterOpacity) + 0.2f : 1.0f);
        const qreal r = std::max<qreal>(radius, 2.5);
        painter.setPen(QPen(QColor(255, 255, 255, 220), 1.2));
        painter.setBrush(tip);
        painter.drawEllipse(center, r, r);
        break;
    }
    case InkTool::None:
    case InkTool::Laser:
        break;
    }
    painter.restore();
}
