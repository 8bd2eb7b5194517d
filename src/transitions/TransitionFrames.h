#pragma once

#include "PageTransition.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <vector>

class QPainter;

// The frames of a page transition, each a pure function of the two pages
// and the time: what the audience sees at t between 0 (the page being
// left, alone) and 1 (the incoming page, alone). Nothing here keeps state
// or knows a widget, so every style can be checked on a bitmap.
//
// A frame costs a few copies of the page, whatever the style: layers are
// copied 1:1 at whole device pixels, and a frame only chooses which parts
// of which layer go where (clip rectangles, a clip region, an opacity, a
// displacement).
namespace TransitionFrames {

// A page as it lies on the display: its bitmap, drawn 1:1 into `rect`.
struct Page {
    QImage image;
    QRectF rect;
};

// Blinds has this many slats.
constexpr int blinds = 6;
// Glitter's band: the share of its spread that is random rather than a
// sweep in its direction.
constexpr double glitterBand = 0.3;

// The order in which Dissolve and Glitter uncover the incoming page: a grid
// of blocks over the area, each with the time at which it turns, drawn
// from a fixed seed (the same frames every time).
//
// A clip region of thousands of blocks cost the painter up to 60 ms a frame
// at full HD. Instead the grain keeps the frame it painted last and turns
// only the blocks whose time was passed since (or, played backwards, gone
// back over): a frame is a copy of a few blocks and one blit. What it
// paints still depends on the pages and the time alone. The frame's buffer
// is kept from one transition to the next, so that a page's worth of fresh
// memory is not touched for the first time in the middle of one.
class Grain {
public:
    // Blocks this many times narrower than the area (square, of at least
    // minBlock points).
    static constexpr int acrossArea = 160;
    static constexpr int minBlock = 2;

    Grain() = default;
    // For `transition` over `area`; empty for a style without grain.
    Grain(const QRectF& area, const PageTransition& transition) { reset(area, transition); }
    // The same, for another transition, keeping the frame's buffer.
    void reset(const QRectF& area, const PageTransition& transition);

    bool isEmpty() const { return times_.empty(); }
    // Lays the pages out for frames at this scale; paint() does it when it
    // has not been done, which costs the first frame a few copies of the page.
    void prepare(const QRectF& area, const Page& from, const Page& to, qreal dpr, const QColor& background) const;
    // Frame `t`, 0 < t < 1, as paint() paints it for Dissolve and Glitter.
    void paint(QPainter& painter, const QRectF& area, const Page& from, const Page& to, double t,
        const QColor& background) const;
    // Lets go of the pages' bitmaps (the cache's to keep or drop), keeping
    // the frame's own buffer.
    void letGo();

private:
    // The last frame, and the pages as they lie over the area, in device
    // pixels: a page that covers the area exactly is its own bitmap.
    struct Frame {
        QImage shown;
        QImage from;
        QImage to;
        qint64 fromKey = 0;
        qint64 toKey = 0;
        QRectF fromRect;
        QRectF toRect;
        QRectF area;
        qreal dpr = 0;
        double t = 0; // blocks whose time is below this show the incoming page
    };
    void turn(int row, int column, bool incoming) const;

    QPoint origin_;
    int block_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<float> times_; // row by row, each in [0, 1)
    mutable Frame frame_;
};

// Fills what `area` has outside `rect` (the display around a page of
// another shape), and never the page itself.
void fillAround(QPainter& painter, const QRectF& area, const QRectF& rect, const QColor& background);

// Where the page would move to, as a fraction of the area, for the
// direction of a transition: 0 is to the right, 90 up, 180 to the left, 270
// down, 315 down and to the right. None for no direction.
QPointF heading(const std::optional<int>& degrees);

// Paints frame `t` of `transition` from page `from` to page `to` over
// `area` (where both pages lie; what they do not cover is `background`).
// t is clamped to [0, 1]; 0 paints `from` exactly, 1 paints `to` exactly.
// `grain` is the transition's own, for Dissolve and Glitter.
void paint(QPainter& painter, const QRectF& area, const Page& from, const Page& to, const PageTransition& transition,
    double t, const Grain& grain, const QColor& background);

} // namespace TransitionFrames
