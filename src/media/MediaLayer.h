#pragma once

#include "SlideLayer.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class MediaClip;
class SlideView;

// The videos of the page over one page view: each clip's newest frame in
// its rectangle, exactly where and as large as the page has it. The page's
// own bitmap shows through until the first frame, so the annotation's
// picture of the video is its poster. On the console, with controls: a
// progress bar along each clip's foot and a play sign on one that stands.
class MediaLayer final : public SlideLayer {
public:
    // `view` is the index the clips keep its frames under.
    MediaLayer(SlideView* view, int index, bool controls);

    // The clips of the page shown, and that page's size in points. Not owned.
    void setClips(std::vector<MediaClip*> clips, QSizeF pageSize);
    const std::vector<MediaClip*>& clips() const { return clips_; }
    // Frozen, the layer keeps showing the frames it had, whatever plays.
    void setFrozen(bool frozen);
    bool isFrozen() const { return frozen_; }
    // Repaints what `clip` covers.
    void changed(const MediaClip* clip);

    // Where a clip shows on the page, in the page's points.
    QRectF pageRect(const MediaClip& clip) const;
    // The clip under a point of the page, the topmost; null for none.
    MediaClip* clipAt(QPointF pagePoint) const;
    // The progress bar of a clip shown in `video` (view coordinates): the
    // strip a click seeks in, and the bar drawn within it.
    static QRectF seekStrip(const QRectF& video);
    // A clip shown smaller has no controls.
    static constexpr QSizeF minControls { 24, 16 };
    static QRectF barRect(const QRectF& video);
    // The point of the clip's part played that a press at `pagePoint`
    // seeks to, 0 to 1: on the bar's strip of a layer with controls, or,
    // `anywhere`, wherever the pointer went once the bar was held.
    std::optional<double> seekAt(const MediaClip& clip, QPointF pagePoint, bool anywhere) const;

    void paintLayer(QPainter& painter, const QTransform& toView, const QRectF& host, const QRect& dirty) override;

private:
    void paintControls(QPainter& painter, const MediaClip& clip, const QRectF& video) const;

    SlideView* view_ = nullptr;
    int index_ = 0;
    bool controls_ = false;
    std::vector<MediaClip*> clips_;
    QSizeF pageSize_;
    bool frozen_ = false;
    // While frozen: what was shown, in the page's points.
    struct Still {
        QRectF area;
        QImage image;
    };
    std::vector<Still> stills_;
};
