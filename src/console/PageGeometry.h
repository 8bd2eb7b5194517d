#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The arithmetic of the page views, kept apart from the widgets so it can be
// checked against exact figures.
namespace PageGeometry {

// The largest rectangle of the page's aspect that fits `bounds`, centred;
// nothing for bounds under 4 points either way.
std::optional<QRectF> fit(QSizeF bounds, QSizeF pageSize);

// Moves every edge to the nearest device pixel, for a view whose origin lies
// at `origin` in its window (window coordinates are what is pixel aligned).
QRectF alignToPixels(const QRectF& rect, QPointF origin, qreal dpr);

// Width in device pixels, halves away from zero.
qint64 pixelWidth(qreal width, qreal dpr);

// The laser dot: 1/70 of the page width, at least 10 points.
qreal dotDiameter(qreal pageWidth);
QRectF dotFrame(QPointF pointer, QSizeF page);

// Page-relative position (0…1, y down) of `point`, or nothing when it is off
// the page; the left and top edges are on it, the right and bottom are not.
std::optional<QPointF> normalizedPointer(QPointF point, const QRectF& page);

// The smallest scroll that brings [start, end) into a window of `visible`
// length at `offset`, kept within a content of `content` length. A range
// longer than the window is centred.
qreal scrollToReveal(qreal offset, qreal visible, qreal start, qreal end, qreal content);

} // namespace PageGeometry

// The thumbnail strip's item geometry for a page aspect ratio.
namespace StripGeometry {

constexpr qreal edge = 3;
constexpr qreal gap = 13;
constexpr qreal stripHeight = 96;
constexpr qreal imageHeight = 90;

qreal imageWidth(qreal aspect);
QRectF itemFrame(qint64 index, qreal imageWidth);
qreal contentWidth(qint64 count, qreal imageWidth);

} // namespace StripGeometry

// The overview grid's columns and item placement.
namespace GridGeometry {

constexpr qreal gap = 6;

QSizeF itemSize(QSizeF thumbSize);
// Columns that fit `width`, at least one.
qint64 columns(qreal width, qreal itemWidth);
QPointF itemOrigin(qint64 index, qint64 columns, QSizeF itemSize);
qreal height(qint64 count, qint64 columns, qreal itemHeight);

} // namespace GridGeometry
