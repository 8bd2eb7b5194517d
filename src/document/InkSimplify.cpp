#include "InkSimplify.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Ramer–Douglas–Peucker looks at every point between the ends of a piece
// for every point it keeps: quadratic on a spiral. Run on pieces of this
// many points, a million-point stroke costs a few seconds at the worst and
// far less on anything drawn by hand; the ends of the pieces stay, and the
// next pass (when the stroke is still over its cap) takes them out again.
constexpr size_t pieceLength = 2048;

// Square of the distance from p to the segment from a to b.
double squaredDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    double t = length > 0 ? QPointF::dotProduct(p - a, ab) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return QPointF::dotProduct(d, d);
}

// Marks the points from `first` to `last` that the shape needs, with a
// stack of our own: a million points would overflow the thread's.
void reduce(
    const std::vector<QPointF>& points, size_t first, size_t last, double squaredTolerance, std::vector<bool>& keep)
{
    std::vector<std::pair<size_t, size_t>> pieces { { first, last } };
    while (!pieces.empty()) {
        const auto [a, b] = pieces.back();
        pieces.pop_back();
        double farthest = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = squaredDistance(points[i], points[a], points[b]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        if (farthest > squaredTolerance) {
            keep[at] = true;
            pieces.emplace_back(a, at);
            pieces.emplace_back(at, b);
        }
    }
}

std::vector<QPointF> pass(const std::vector<QPointF>& points, double tolerance)
{
    if (points.size() <= 2)
        return points;
    std::vector<bool> keep(points.size(), false);
    keep.front() = true;
    for (size_t start = 0; start + 1 < points.size(); start += pieceLength) {
        const size_t end = std::min(start + pieceLength, points.size() - 1);
        keep[end] = true;
        reduce(points, start, end, tolerance * tolerance, keep);
    }
    std::vector<QPointF> kept;
    for (size_t i = 0; i < points.size(); ++i) {
        if (keep[i])
            kept.push_back(points[i]);
    }
    return kept;
}

} // namespace

std::vector<QPointF> InkSimplify::simplify(const std::vector<QPointF>& points, double tolerance, size_t cap)
{
    cap = std::max<size_t>(cap, 2);
    tolerance = std::isfinite(tolerance) && tolerance > 0 ? tolerance : InkSimplify::tolerance;

    // Points closer than the tolerance to the last one kept add nothing: a
    // pen resting in place sends the same point over and over.
    std::vector<QPointF> near;
    const QPointF* last = nullptr;
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        last = &p;
        if (near.empty() || QLineF(near.back(), p).length() > tolerance)
            near.push_back(p);
    }
    if (last && near.size() > 1 && near.back() != *last)
        near.push_back(*last);

    std::vector<QPointF> result = pass(near, tolerance);
    // Once more over what the pieces kept, which takes out their ends where
    // the shape does not need them.
    if (near.size() > pieceLength + 1)
        result = pass(result, tolerance);
    // Each doubling at least halves what a dense scribble keeps; a few dozen
    // reach the size of any page.
    for (int doubling = 0; doubling < 40 && result.size() > cap; ++doubling) {
        tolerance *= 2;
        result = pass(result, tolerance);
    }
    if (result.size() > cap) {
        std::vector<QPointF> even;
        even.reserve(cap);
        for (size_t i = 0; i < cap; ++i)
            even.push_back(result[i * (result.size() - 1) / (cap - 1)]);
        result = std::move(even);
    }
    return result;
}
