#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <map>
#include <vector>

// One stroke of a pen or a highlighter, as a vector in the page's own
// points: origin at the top-left corner of the page as it is shown (crop
// box, rotation applied, the whole page even when a view shows half of it).
// Every view draws it sharp at its own size, and it goes back into the PDF
// as an ink annotation.
struct InkStroke {
    enum class Tool : unsigned char { Pen, Highlighter };

    Tool tool = Tool::Pen;
    QColor color { Qt::red }; // opaque; translucency is `opacity`
    qreal width = 2; // points, at full pressure
    qreal opacity = 1;
    std::vector<QPointF> points;
    // Empty for a stroke without pressure (a mouse); else one per point,
    // from 0 to 1, scaling the width.
    std::vector<float> pressures;

    // The width at `point`: the full width without pressure, else scaled
    // by it from a fifth of it up, so that a stylus pressing lightly still
    // leaves a line. The screen draws it so, and a saved copy is as wide.
    qreal widthAt(size_t point) const;
    // Every point, widened by half the stroke's width: what it covers.
    QRectF bounds() const;
    friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

// The strokes of a talk, by page (the first page of a slide, for a slide
// made of several pages), oldest first.
using InkPages = std::map<qint64, std::vector<InkStroke>>;
