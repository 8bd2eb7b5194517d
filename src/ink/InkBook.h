#pragma once

#include "InkStroke.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

// The strokes of a talk, kept by page for its whole length, with the stroke
// being drawn and an undo history per page. It knows no widget: its owner
// hears of every change, with the area of the page it touched, and repaints
// that much of each view.
//
// Everything is bounded: points closer than `minStep` to the last add
// nothing visible and are dropped, a stroke at `maxPoints` is simplified and
// goes on as a new one if it must, and a page takes no stroke past
// `maxStrokes` or `maxPagePoints`.
class InkBook {
public:
    static constexpr qsizetype maxPoints = 10000;
    static constexpr qsizetype maxStrokes = 2000;
    static constexpr qsizetype maxPagePoints = 200000;
    // A stroke at its length is first simplified: points that stray less
    // than this from the line through their neighbours go (a fraction of a
    // pixel on any display).
    static constexpr qreal simplifyTolerance = 0.05; // points
    static constexpr qsizetype maxUndo = 200; // steps kept per page
    static constexpr qreal minStep = 0.2; // points

    // A page's strokes, or the stroke being drawn, changed over `area` (in
    // the page's points).
    std::function<void(qint64 key, const QRectF& area)> onChanged;

    const std::vector<InkStroke>& strokes(qint64 key) const;
    const InkPages& pages() const { return pages_; }
    bool isEmpty() const { return pages_.empty(); }

    // The stroke being drawn, on page `key`: begun with its first point, it
    // is on its page for every view as it grows, and is kept by end().
    // False when the page holds all the strokes it can.
    bool begin(qint64 key, InkStroke stroke);
    void extend(QPointF point, float pressure = 1);
    void end();
    bool isDrawing() const { return live_.has_value(); }
    qint64 drawingKey() const { return liveKey_; }
    const InkStroke* live() const { return live_ ? &*live_ : nullptr; }

    // Removes the strokes of page `key` that pass within `radius` of
    // `point`; the removals of one gesture (until endErase) undo together.
    // The number removed.
    qsizetype erase(qint64 key, QPointF point, qreal radius);
    void endErase() { ++gesture_; }
    // Removes every stroke of the page, as one step to undo. False for a
    // page without strokes.
    bool clear(qint64 key);
    // Takes back the page's last step: a stroke, an erasure or a clear.
    bool undo(qint64 key);
    bool canUndo(qint64 key) const;

    // Whether a stroke passes within `radius` of `point` (its own half
    // width added).
    static bool touches(const InkStroke& stroke, QPointF point, qreal radius);
    // Drops the points within `tolerance` of the line their neighbours
    // make (Ramer–Douglas–Peucker), keeping the ends and the pressures of
    // the points kept.
    static void simplify(InkStroke& stroke, qreal tolerance);

private:
    struct Step {
        qsizetype added = 0; // strokes appended, taken from the end
        std::vector<std::pair<size_t, InkStroke>> removed; // by their index before, ascending
        quint64 gesture = 0; // steps of one eraser gesture share it, and undo together
    };
    bool undoStep(qint64 key);
    void changed(qint64 key, const QRectF& area);
    void record(qint64 key, Step step);
    void commitLive();
    bool hasRoom(qint64 key) const;

    InkPages pages_;
    std::map<qint64, std::vector<Step>> history_;
    std::optional<InkStroke> live_;
    qint64 liveKey_ = -1;
    bool continuing_ = false; // the live stroke goes on one that reached maxPoints
    quint64 gesture_ = 1;
};
