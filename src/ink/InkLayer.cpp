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
    pool_.setMaxThreadCount(1);
    if (view_)
        view_->setLayer(this);
}

InkLayer::~InkLayer()
{
    pool_.clear();
    pool_.waitForDone();
    if (view_ && view_->layer() == this)
        view_->setLayer(nullptr);
}

bool InkLayer::pixelGeometry(QTransform& toPixels, QSize& size) const
{
    if (!view_ || !view_->hostVisible())
        return false;
    const QRectF host = view_->hostFrame();
    const qreal dpr = view_->devicePixelRatioF();
    size = QSize(int(std::ceil(host.width() * dpr)), int(std::ceil(host.height() * dpr)));
    if (size.isEmpty())
        return false;
    toPixels = view_->pageToView() * QTransform::fromTranslate(-host.left(), -host.top()) * QTransform::fromScale(dpr, dpr);
    return true;
}

QImage InkLayer::drawStrokes(const std::vector<InkStroke>& strokes, const QTransform& toPixels, QSize size, qreal dpr)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    InkPainter::paint(painter, toPixels, strokes, QRectF(-1e9, -1e9, 2e9, 2e9));
    painter.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

InkLayer::Drawn* InkLayer::drawnFor(qint64 key, const QTransform& toPixels)
{
    for (auto it = drawn_.begin(); it != drawn_.end(); ++it) {
        if (it->key == key && it->toPixels == toPixels) {
            drawn_.splice(drawn_.begin(), drawn_, it);
            return &drawn_.front();
        }
    }
    return nullptr;
}

bool InkLayer::isReady(qint64 key) const
{
    QTransform toPixels;
    QSize size;
    if (!book_ || !pixelGeometry(toPixels, size))
        return false;
    if (book_->strokes(key).empty())
        return true;
    for (const Drawn& drawn : drawn_) {
        if (drawn.key == key && drawn.toPixels == toPixels && drawn.generation == book_->generation(key))
            return true;
    }
    return false;
}

void InkLayer::prepare(qint64 key)
{
    QTransform toPixels;
    QSize size;
    if (!book_ || book_->strokes(key).empty() || !pixelGeometry(toPixels, size) || isReady(key))
        return;
    drawAhead(key, toPixels, size);
}

void InkLayer::drawAhead(qint64 key, const QTransform& toPixels, QSize size)
{
    const quint64 generation = book_->generation(key);
    if (std::find(drawing_.begin(), drawing_.end(), std::make_pair(key, generation)) != drawing_.end())
        return;
    drawing_.emplace_back(key, generation);
    const qreal dpr = view_->devicePixelRatioF();
    // A copy: the book goes on changing while the thread draws.
    std::vector<InkStroke> strokes = book_->strokes(key);
    QPointer<QObject> guard(&guard_);
    pool_.start([this, guard, strokes = std::move(strokes), key, generation, toPixels, size, dpr] {
        QImage image = drawStrokes(strokes, toPixels, size, dpr);
        const size_t count = strokes.size();
        QMetaObject::invokeMethod(
            &guard_,
            [this, key, generation, toPixels, count, image = std::move(image)] {
                drawing_.erase(std::remove(drawing_.begin(), drawing_.end(), std::make_pair(key, generation)),
                    drawing_.end());
                if (!book_ || book_->generation(key) != generation || image.isNull())
                    return;
                Drawn* drawn = drawnFor(key, toPixels);
                if (!drawn) {
                    drawn_.push_front(Drawn { key, generation, count, toPixels, image });
                    while (int(drawn_.size()) > keptPages)
                        drawn_.pop_back();
                } else if (drawn->generation != generation || drawn->count < count) {
                    *drawn = Drawn { key, generation, count, toPixels, image };
                }
                if (view_ && key == key_ && !frozen_)
                    view_->update();
            },
            Qt::QueuedConnection);
    });
}

QRectF InkLayer::pageRect() const
{
    if (!view_ || !view_->pdf() || view_->page() < 0 || view_->page() >= view_->pdf()->pageCount())
        return {};
    return QRectF(QPointF(0, 0), view_->pdf()->sizes()[size_t(view_->page())]);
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
    frozenDrawn_ = {};
    if (frozen) {
        // What the audience sees now, stroke being drawn aside: the strokes,
        // and their bitmap while it is up to date.
        frozenStrokes_ = book_ && key_ >= 0 ? book_->strokes(key_) : std::vector<InkStroke>();
        QTransform toPixels;
        QSize size;
        if (book_ && pixelGeometry(toPixels, size)) {
            if (const Drawn* drawn = drawnFor(key_, toPixels);
                drawn && drawn->generation == book_->generation(key_) && drawn->count == frozenStrokes_.size())
                frozenDrawn_ = *drawn;
        }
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
    lastPainted_ = dirty;
    paintedLive_ = 0;
    QTransform toPixels;
    QSize size;
    const bool geometry = pixelGeometry(toPixels, size);
    if (frozen_) {
        if (!frozenDrawn_.image.isNull() && geometry && frozenDrawn_.toPixels == toPixels)
            painter.drawImage(host.topLeft(), frozenDrawn_.image);
        else
            InkPainter::paint(painter, toView, frozenStrokes_, dirtyPage);
        return;
    }
    if (book_ && key_ >= 0 && geometry) {
        const std::vector<InkStroke>& strokes = book_->strokes(key_);
        const quint64 generation = book_->generation(key_);
        Drawn* drawn = drawnFor(key_, toPixels);
        if (drawn && drawn->generation == generation && drawn->count < strokes.size()) {
            // Strokes finished since: drawn into the bitmap, each once.
            QPainter into(&drawn->image);
            into.setTransform(QTransform::fromScale(1 / drawn->image.devicePixelRatio(), 1 / drawn->image.devicePixelRatio()));
            for (size_t i = drawn->count; i < strokes.size(); ++i)
                InkPainter::paint(into, toPixels, strokes[i], strokes[i].bounds());
            drawn->count = strokes.size();
        }
        const bool current = drawn && drawn->generation == generation;
        if (!current && !strokes.empty()) {
            qsizetype points = 0;
            for (const InkStroke& stroke : strokes)
                points += qsizetype(stroke.points.size());
            if (points <= directPoints) {
                Drawn fresh { key_, generation, strokes.size(), toPixels,
                    drawStrokes(strokes, toPixels, size, view_->devicePixelRatioF()) };
                if (drawn) {
                    *drawn = std::move(fresh);
                } else {
                    drawn_.push_front(std::move(fresh));
                    while (int(drawn_.size()) > keptPages)
                        drawn_.pop_back();
                    drawn = &drawn_.front();
                }
            } else {
                // Until the thread is done: the last bitmap of the page, if
                // any, or nothing.
                drawAhead(key_, toPixels, size);
            }
        }
        if (drawn && !strokes.empty())
            painter.drawImage(host.topLeft(), drawn->image);
    }
    if (book_ && book_->isDrawing() && book_->drawingKey() == key_ && key_ >= 0) {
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
