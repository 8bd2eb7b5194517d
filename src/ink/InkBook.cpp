#include "InkBook.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

const std::vector<InkStroke> none;

qreal distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const qreal length2 = QPointF::dotProduct(ab, ab);
    if (length2 <= 0)
        return QLineF(p, a).length();
    const qreal t = std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0);
    return QLineF(p, a + t * ab).length();
}

QRectF around(QPointF a, QPointF b, qreal half)
{
    return QRectF(a, b).normalized().adjusted(-half, -half, half, half);
}

} // namespace

const std::vector<InkStroke>& InkBook::strokes(qint64 key) const
{
    const auto it = pages_.find(key);
    return it == pages_.end() ? none : it->second;
}

void InkBook::changed(qint64 key, const QRectF& area)
{
    if (onChanged && !area.isEmpty())
        onChanged(key, area);
}

bool InkBook::hasRoom(qint64 key) const
{
    const std::vector<InkStroke>& list = strokes(key);
    if (qsizetype(list.size()) >= maxStrokes)
        return false;
    qsizetype points = 0;
    for (const InkStroke& stroke : list)
        points += qsizetype(stroke.points.size());
    return points + maxPoints <= maxPagePoints;
}

void InkBook::simplify(InkStroke& stroke, qreal tolerance)
{
    std::vector<QPointF>& points = stroke.points;
    if (points.size() < 3)
        return;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    // A stack rather than recursion: a million points must not reach the
    // stack's end.
    std::vector<std::pair<size_t, size_t>> spans { { 0, points.size() - 1 } };
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        qreal farthest = 0;
        size_t index = first;
        for (size_t i = first + 1; i < last; ++i) {
            const qreal d = distanceToSegment(points[i], points[first], points[last]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        if (farthest > tolerance) {
            keep[index] = true;
            spans.push_back({ first, index });
            spans.push_back({ index, last });
        }
    }
    size_t out = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!keep[i])
            continue;
        points[out] = points[i];
        if (!stroke.pressures.empty())
            stroke.pressures[out] = stroke.pressures[i];
        ++out;
    }
    points.resize(out);
    if (!stroke.pressures.empty())
        stroke.pressures.resize(out);
}

bool InkBook::begin(qint64 key, InkStroke stroke)
{
    end();
    if (stroke.points.empty() || !hasRoom(key))
        return false;
    stroke.points.resize(1);
    if (!stroke.pressures.empty())
        stroke.pressures.resize(1);
    live_ = std::move(stroke);
    liveKey_ = key;
    continuing_ = false;
    changed(key, live_->bounds());
    return true;
}

void InkBook::extend(QPointF point, float pressure)
{
    if (!live_ || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    InkStroke& stroke = *live_;
    const QPointF last = stroke.points.back();
    if (QLineF(last, point).length() < minStep)
        return;
    if (qsizetype(stroke.points.size()) >= maxPoints) {
        simplify(stroke, simplifyTolerance);
        // What simplifying does not shorten enough goes on as another
        // stroke from the same point: each stays drawable, and one undo
        // takes the whole line.
        if (qsizetype(stroke.points.size()) >= maxPoints * 3 / 4) {
            InkStroke next = stroke;
            next.points = { last };
            if (!next.pressures.empty())
                next.pressures = { stroke.pressures.back() };
            const qint64 key = liveKey_;
            commitLive();
            if (!hasRoom(key))
                return;
            live_ = std::move(next);
            liveKey_ = key;
            continuing_ = true;
        }
    }
    live_->points.push_back(point);
    if (!live_->pressures.empty())
        live_->pressures.push_back(std::clamp(pressure, 0.0f, 1.0f));
    changed(liveKey_, around(last, point, live_->width / 2));
}

void InkBook::commitLive()
{
    if (!live_)
        return;
    const qint64 key = liveKey_;
    const QRectF area = live_->bounds();
    pages_[key].push_back(std::move(*live_));
    live_.reset();
    liveKey_ = -1;
    std::vector<Step>& steps = history_[key];
    if (continuing_ && !steps.empty() && steps.back().removed.empty())
        ++steps.back().added;
    else
        record(key, Step { 1, {} });
    continuing_ = false;
    changed(key, area);
}

void InkBook::end()
{
    commitLive();
}

void InkBook::record(qint64 key, Step step)
{
    std::vector<Step>& steps = history_[key];
    steps.push_back(std::move(step));
    if (qsizetype(steps.size()) > maxUndo)
        steps.erase(steps.begin());
}

bool InkBook::touches(const InkStroke& stroke, QPointF point, qreal radius)
{
    const qreal reach = radius + stroke.width / 2;
    if (!stroke.bounds().adjusted(-radius, -radius, radius, radius).contains(point))
        return false;
    if (stroke.points.size() == 1)
        return QLineF(point, stroke.points.front()).length() <= reach;
    for (size_t i = 1; i < stroke.points.size(); ++i) {
        if (distanceToSegment(point, stroke.points[i - 1], stroke.points[i]) <= reach)
            return true;
    }
    return false;
}

qsizetype InkBook::erase(qint64 key, QPointF point, qreal radius)
{
    const auto page = pages_.find(key);
    if (page == pages_.end())
        return 0;
    std::vector<InkStroke>& list = page->second;
    Step step;
    QRectF area;
    // Each step records indices into the list as it was just before it;
    // undo restores a gesture's steps in reverse.
    step.gesture = gesture_;
    std::vector<InkStroke> kept;
    kept.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (touches(list[i], point, radius)) {
            area |= list[i].bounds();
            step.removed.emplace_back(i, std::move(list[i]));
        } else {
            kept.push_back(std::move(list[i]));
        }
    }
    if (step.removed.empty()) {
        list = std::move(kept);
        return 0;
    }
    list = std::move(kept);
    const qsizetype removed = qsizetype(step.removed.size());
    record(key, std::move(step));
    if (list.empty())
        pages_.erase(page);
    changed(key, area);
    return removed;
}

bool InkBook::clear(qint64 key)
{
    if (live_ && liveKey_ == key)
        end();
    const auto page = pages_.find(key);
    if (page == pages_.end())
        return false;
    Step step;
    QRectF area;
    for (size_t i = 0; i < page->second.size(); ++i) {
        area |= page->second[i].bounds();
        step.removed.emplace_back(i, std::move(page->second[i]));
    }
    pages_.erase(page);
    record(key, std::move(step));
    changed(key, area);
    return true;
}

bool InkBook::canUndo(qint64 key) const
{
    const auto it = history_.find(key);
    return it != history_.end() && !it->second.empty();
}

bool InkBook::undo(qint64 key)
{
    if (live_ && liveKey_ == key)
        end();
    const auto it = history_.find(key);
    if (it == history_.end() || it->second.empty())
        return false;
    const quint64 gesture = it->second.back().gesture;
    undoStep(key);
    while (gesture != 0 && canUndo(key) && history_[key].back().gesture == gesture)
        undoStep(key);
    return true;
}

bool InkBook::undoStep(qint64 key)
{
    const auto it = history_.find(key);
    Step step = std::move(it->second.back());
    it->second.pop_back();
    std::vector<InkStroke>& list = pages_[key];
    QRectF area;
    for (qsizetype i = 0; i < step.added && !list.empty(); ++i) {
        area |= list.back().bounds();
        list.pop_back();
    }
    for (auto& [index, stroke] : step.removed) {
        area |= stroke.bounds();
        list.insert(list.begin() + qsizetype(std::min(index, list.size())), std::move(stroke));
    }
    if (list.empty())
        pages_.erase(key);
    changed(key, area);
    return true;
}
