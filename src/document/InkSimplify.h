#pragma once

#include <QPointF>

#include <cstddef>
#include <vector>

// Fewer points for a stroke that is written into a file: a pen sampled at
// hundreds of points a second leaves far more than its shape needs, and a
// stroke held down for an hour must still save in bounded time and memory.
namespace InkSimplify {

// Well under a pixel of a page shown full screen even on a 4K display (a
// point is two pixels there at the very most).
constexpr double tolerance = 0.05;
// No stroke keeps more, whatever its shape; a reader draws this many in a
// blink.
constexpr size_t maxPoints = 8192;

// The stroke through as few of `points` as keep it within a few times
// `tolerance` of its shape (Ramer–Douglas–Peucker), first and last point
// kept, points that are not finite dropped. Past `cap` points the tolerance grows until it fits, and
// as a last resort points are taken at even steps. A lone point stays one.
std::vector<QPointF> simplify(
    const std::vector<QPointF>& points, double tolerance = InkSimplify::tolerance, size_t cap = maxPoints);

} // namespace InkSimplify
