/*
 * Paints the current frame of each clip at its place on the page, over one page view. On layers
 * with controls it also paints a progress bar and, on clips that are not playing, a play sign.
 * paintLayer maps each clip's page rectangle to view coordinates and snaps it to device pixels. It
 * then tells the clip the exact pixel size it wants, so later frames arrive ready to copy.
 * setFrozen copies the current frames into stills, which are painted instead until the layer is
 * unfrozen. seekAt uses the same seekStrip and barRect geometry as paintControls, so a press lands
 * on the bar that was drawn.
 */
#include "MediaLayer.h"

#include "MediaClip.h"
#include "SlideView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

MediaLayer::MediaLayer(SlideView* view, int index, bool controls)
    : view_(view)
    , index_(index)
    , controls_(controls)
{
}

void MediaLayer::setClips(std::vector<MediaClip*> clips, QSizeF pageSize)
{
    // The layer does not own these clips; the caller keeps them alive while they are set.
    clips_ = std::move(clips);
    pageSize_ = pageSize;
    // A frozen layer paints its stills rather than the clips, so a new clip list changes nothing
    // on screen.
    if (!frozen_ && view_)
        view_->update();
}

void MediaLayer::setFrozen(bool frozen)
{
    if (frozen == frozen_)
        return;
    frozen_ = frozen;
    // Stills are cleared on both changes, so unfreezing drops the snapshot.
    stills_.clear();
    if (frozen) {
        for (const MediaClip* clip : clips_) {
            // A clip with no frame yet has no still, and the page bitmap shows through in its
            // place.
            if (!clip->frame(index_).isNull())
                stills_.push_back({ pageRect(*clip), clip->frame(index_) });
        }
    }
    if (view_)
        view_->update();
}

void MediaLayer::changed(const MediaClip* clip)
{
    if (frozen_ || !view_ || !clip)
        return;
    view_->updatePageRect(pageRect(*clip));
}

QRectF MediaLayer::pageRect(const MediaClip& clip) const
{
    const QRectF area = clip.media().area;
    // The area is stored as fractions of the page: x 0.25 on a 600-point-wide page gives 150
    // points.
    return { area.x() * pageSize_.width(), area.y() * pageSize_.height(), area.width() * pageSize_.width(),
        area.height() * pageSize_.height() };
}

MediaClip* MediaLayer::clipAt(QPointF pagePoint) const
{
    // The search runs backwards because later clips paint over earlier ones, so the last hit is
    // the topmost.
    for (auto clip = clips_.rbegin(); clip != clips_.rend(); ++clip) {
        if (pageRect(**clip).contains(pagePoint))
            return *clip;
    }
    return nullptr;
}

QRectF MediaLayer::seekStrip(const QRectF& video)
{
    // A finger's width at the foot of the clip, never more than a third of
    // a small one.
    const qreal height = std::min(std::clamp(video.height() * 0.12, 10.0, 22.0), video.height() / 3);
    return { video.left(), video.bottom() - height, video.width(), height };
}

QRectF MediaLayer::barRect(const QRectF& video)
{
    const QRectF strip = seekStrip(video);
    const qreal thickness = std::clamp(strip.height() / 3, 2.0, 5.0);
    const qreal margin = std::min(6.0, video.width() / 20);
    return { strip.left() + margin, strip.center().y() - thickness / 2, std::max(0.0, strip.width() - 2 * margin),
        thickness };
}

std::optional<double> MediaLayer::seekAt(const MediaClip& clip, QPointF pagePoint, bool anywhere) const
{
    if (!controls_ || !view_)
        return std::nullopt;
    const QTransform toView = view_->pageToView();
    const QRectF video = toView.mapRect(pageRect(clip));
    const QPointF at = toView.map(pagePoint);
    // Only where a bar is drawn.
    if (!clip.failure().isEmpty() || video.width() < minControls.width() || video.height() < minControls.height()
        || (!anywhere && !seekStrip(video).contains(at)))
        return std::nullopt;
    const QRectF bar = barRect(video);
    // The width floor of 1 avoids dividing by zero on a collapsed bar; presses beyond either end
    // clamp to 0 or 1.
    return std::clamp((at.x() - bar.left()) / std::max(bar.width(), 1.0), 0.0, 1.0);
}

void MediaLayer::paintLayer(QPainter& painter, const QTransform& toView, const QRectF&, const QRect& dirty)
{
    const qreal dpr = view_ ? view_->devicePixelRatioF() : 1;
    // Frames land on whole device pixels at their exact pixel size: a copy,
    // with no scaling to blur them or to cost the GUI thread.
    const auto place = [&](const QRectF& area, const QImage& image, bool ask, MediaClip* clip) {
        const QRectF mapped = toView.mapRect(area);
        // The edges are rounded, not the size. At dpr 2, a left edge of 10.3 becomes 20.6, rounds
        // to 21, and gives 10.5.
        const QRectF video(QPointF(std::round(mapped.left() * dpr), std::round(mapped.top() * dpr)) / dpr,
            QPointF(std::round(mapped.right() * dpr), std::round(mapped.bottom() * dpr)) / dpr);
        // The size is requested even when the clip lies outside the dirty area, so off-screen
        // resizes still reach the converter.
        if (ask && clip)
            clip->want(
                index_, QSize(int(std::lround(video.width() * dpr)), int(std::lround(video.height() * dpr))), dpr);
        // The rectangle is returned even when nothing is drawn, so the caller can still decide on
        // controls.
        if (image.isNull() || !video.toAlignedRect().intersects(dirty) || video.isEmpty())
            return video;
        if (image.devicePixelRatio() == dpr && image.width() == std::lround(video.width() * dpr)
            && image.height() == std::lround(video.height() * dpr)) {
            painter.drawImage(video.topLeft(), image);
        } else {
            // Until a frame at this size comes: a resize, or the first frame.
            painter.drawImage(video, image);
        }
        return video;
    };
    if (frozen_) {
        for (const Still& still : stills_)
            place(still.area, still.image, false, nullptr);
        return;
    }
    for (MediaClip* clip : clips_) {
        const QRectF video = place(pageRect(*clip), clip->isVideo() ? clip->frame(index_) : QImage(), true, clip);
        // Only the layer with index 1 reports frames as shown; MediaClip counts each frame number
        // once.
        if (clip->isVideo() && index_ == 1 && !clip->frame(index_).isNull())
            clip->shown(clip->frameNumber());
        if (controls_ && !video.isEmpty() && video.toAlignedRect().intersects(dirty))
            paintControls(painter, *clip, video);
    }
}

void MediaLayer::paintControls(QPainter& painter, const MediaClip& clip, const QRectF& video) const
{
    // These conditions match seekAt, so a click seeks only where a bar is actually drawn.
    if (!clip.failure().isEmpty() || video.width() < minControls.width() || video.height() < minControls.height())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect(video);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(bar.adjusted(-1, -1, 1, 1), bar.height() / 2 + 1, bar.height() / 2 + 1);
    painter.setBrush(QColor(255, 255, 255, 230));
    // The fill width follows progress: 0.5 on a 100-pixel bar fills 50 pixels.
    const QRectF done(bar.topLeft(), QSizeF(bar.width() * clip.progress(), bar.height()));
    if (done.width() > 0)
        painter.drawRoundedRect(done, bar.height() / 2, bar.height() / 2);
    if (!clip.isPlaying()) {
        // Standing still: a play sign over the middle says a click starts it.
        const qreal size = std::clamp(std::min(video.width(), video.height()) * 0.22, 12.0, 44.0);
        const QRectF disc(video.center() - QPointF(size, size) / 2, QSizeF(size, size));
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(disc);
        QPainterPath triangle;
        const qreal r = size * 0.26;
        // The triangle is shifted right by 0.2 r so that its visual weight sits in the middle of
        // the disc.
        const QPointF c = disc.center() + QPointF(r * 0.2, 0);
        triangle.moveTo(c + QPointF(-r * 0.8, -r));
        triangle.lineTo(c + QPointF(r, 0));
        triangle.lineTo(c + QPointF(-r * 0.8, r));
        triangle.closeSubpath();
        painter.setBrush(QColor(255, 255, 255, 230));
        painter.drawPath(triangle);
    }
    painter.restore();
}
