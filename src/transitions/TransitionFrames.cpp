#include "TransitionFrames.h"

#include "ImageLayerView.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace TransitionFrames {

namespace {

using Style = PageTransition::Style;

// One page with the display around it, moved by `offset` (a fraction of
// the area), scaled about the area's centre and blended with `opacity`.
struct Layer {
    QPointF offset;
    qreal scale = 1;
    qreal opacity = 1;
};

void draw(QPainter& painter, const QRectF& area, const Page& page, const QColor& background, const Layer& how = {})
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // At whole device pixels the page is copied, never resampled.
    const QPointF offset(
        std::round(how.offset.x() * area.width() * dpr) / dpr, std::round(how.offset.y() * area.height() * dpr) / dpr);
    painter.save();
    painter.setOpacity(how.opacity);
    if (how.scale != 1) {
        const QPointF centre = area.center();
        painter.translate(centre + offset);
        painter.scale(how.scale, how.scale);
        painter.translate(-centre);
    } else {
        painter.translate(offset);
    }
    fillAround(painter, area, page.rect, background);
    if (page.image.isNull())
        painter.fillRect(page.rect.intersected(area), background);
    else
        ImageLayerView::paintImage(painter, page.rect, page.image, dpr);
    painter.restore();
}

// The same, seen only through `clip`.
void drawIn(QPainter& painter, const QRectF& clip, const QRectF& area, const Page& page, const QColor& background)
{
    if (clip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    draw(painter, area, page, background);
    painter.restore();
}

// A rectangle of `fraction` of the area's size, about its centre, along
// one dimension or both.
QRectF centred(const QRectF& area, double widthFraction, double heightFraction)
{
    QRectF rect(0, 0, area.width() * widthFraction, area.height() * heightFraction);
    rect.moveCenter(area.center());
    return rect;
}

// The part of the area a line moving along `way` has passed at t.
QRectF swept(const QRectF& area, QPointF way, double t)
{
    const double w = area.width() * t;
    const double h = area.height() * t;
    if (way.x() > 0)
        return QRectF(area.left(), area.top(), w, area.height());
    if (way.x() < 0)
        return QRectF(area.right() - w, area.top(), w, area.height());
    if (way.y() < 0)
        return QRectF(area.left(), area.bottom() - h, area.width(), h);
    return QRectF(area.left(), area.top(), area.width(), h);
}

// How far along `way` the point at (u, v) of the area (fractions) lies,
// from 0 where the sweep starts to 1 where it ends.
double along(QPointF way, double u, double v)
{
    double sum = 0;
    int axes = 0;
    if (way.x() != 0) {
        sum += way.x() > 0 ? u : 1 - u;
        ++axes;
    }
    if (way.y() != 0) {
        sum += way.y() > 0 ? v : 1 - v;
        ++axes;
    }
    return axes ? std::clamp(sum / axes, 0.0, 1.0) : u;
}

QPointF headingOf(const PageTransition& transition)
{
    return heading(transition.direction.value_or(0));
}

} // namespace

void fillAround(QPainter& painter, const QRectF& area, const QRectF& rect, const QColor& background)
{
    // Never under the page itself, so a layer drawn with an opacity is
    // blended once, not twice.
    const QRectF page = rect.intersected(area);
    if (page.isEmpty()) {
        painter.fillRect(area, background);
        return;
    }
    if (page.top() > area.top())
        painter.fillRect(QRectF(area.left(), area.top(), area.width(), page.top() - area.top()), background);
    if (page.bottom() < area.bottom())
        painter.fillRect(QRectF(area.left(), page.bottom(), area.width(), area.bottom() - page.bottom()), background);
    if (page.left() > area.left())
        painter.fillRect(QRectF(area.left(), page.top(), page.left() - area.left(), page.height()), background);
    if (page.right() < area.right())
        painter.fillRect(QRectF(page.right(), page.top(), area.right() - page.right(), page.height()), background);
}

QPointF heading(const std::optional<int>& degrees)
{
    if (!degrees)
        return {};
    switch (*degrees) {
    case 90:
        return { 0, -1 };
    case 180:
        return { -1, 0 };
    case 270:
        return { 0, 1 };
    case 315:
        return { 1, 1 };
    default:
        return { 1, 0 };
    }
}

void Grain::reset(const QRectF& area, const PageTransition& transition)
{
    times_.clear();
    frame_.dpr = 0; // laid out again for the new pages
    if ((transition.style != Style::Dissolve && transition.style != Style::Glitter) || area.isEmpty())
        return;
    block_ = std::max(minBlock, int(std::lround(area.width() / acrossArea)));
    origin_ = QPoint(int(std::floor(area.left())), int(std::floor(area.top())));
    columns_ = int(std::ceil((area.right() - origin_.x()) / block_));
    rows_ = int(std::ceil((area.bottom() - origin_.y()) / block_));
    if (columns_ <= 0 || rows_ <= 0)
        return;
    // A fixed seed: the same frames every time, which a test can compare.
    std::minstd_rand random(20260314u);
    const double span = double(std::minstd_rand::max() - std::minstd_rand::min()) + 1;
    const QPointF way = headingOf(transition);
    times_.resize(size_t(columns_) * size_t(rows_));
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const double noise = double(random() - std::minstd_rand::min()) / span;
            double time = noise;
            if (transition.style == Style::Glitter) {
                const double u = (origin_.x() + (column + 0.5) * block_ - area.left()) / area.width();
                const double v = (origin_.y() + (row + 0.5) * block_ - area.top()) / area.height();
                time = (1 - glitterBand) * along(way, u, v) + glitterBand * noise;
            }
            // Below 1 always: every block has turned when t reaches 1.
            times_[size_t(row) * size_t(columns_) + size_t(column)] = std::min(float(time), 0.99999f);
        }
    }
}

void Grain::letGo()
{
    frame_.from = QImage();
    frame_.to = QImage();
    frame_.dpr = 0;
}

void Grain::prepare(const QRectF& area, const Page& from, const Page& to, qreal dpr, const QColor& background) const
{
    Frame& frame = frame_;
    if (frame.dpr == dpr && frame.area == area && frame.fromKey == from.image.cacheKey()
        && frame.toKey == to.image.cacheKey() && frame.fromRect == from.rect && frame.toRect == to.rect)
        return;
    const QSize pixels(int(std::lround(area.width() * dpr)), int(std::lround(area.height() * dpr)));
    const auto layOut = [&](const Page& page) {
        // The usual case: the page fills the area, 1:1, and its bitmap is
        // the layer as it is.
        if (page.rect == area && page.image.format() == QImage::Format_RGB32 && page.image.width() == pixels.width()
            && page.image.height() >= pixels.height())
            return page.image;
        QImage image(pixels, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        QPainter painter(&image);
        painter.translate(-area.topLeft());
        draw(painter, area, page, background);
        return image;
    };
    frame.from = layOut(from);
    frame.to = layOut(to);
    if (frame.shown.size() != pixels || frame.shown.format() != QImage::Format_RGB32)
        frame.shown = QImage(pixels, QImage::Format_RGB32);
    frame.shown.setDevicePixelRatio(dpr);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(frame.shown.scanLine(y), frame.from.constScanLine(y), size_t(pixels.width()) * sizeof(QRgb));
    frame.fromKey = from.image.cacheKey();
    frame.toKey = to.image.cacheKey();
    frame.fromRect = from.rect;
    frame.toRect = to.rect;
    frame.area = area;
    frame.dpr = dpr;
    frame.t = 0;
}

void Grain::turn(int row, int column, bool incoming) const
{
    Frame& frame = frame_;
    const QImage& source = incoming ? frame.to : frame.from;
    const auto edge = [&](double points, double start) { return int(std::lround((points - start) * frame.dpr)); };
    const int left = std::max(0, edge(origin_.x() + column * block_, frame.area.left()));
    const int right = std::min(frame.shown.width(), edge(origin_.x() + (column + 1) * block_, frame.area.left()));
    const int top = std::max(0, edge(origin_.y() + row * block_, frame.area.top()));
    const int bottom = std::min(frame.shown.height(), edge(origin_.y() + (row + 1) * block_, frame.area.top()));
    if (right <= left)
        return;
    const size_t offset = size_t(left) * sizeof(QRgb);
    const size_t bytes = size_t(right - left) * sizeof(QRgb);
    for (int y = top; y < bottom; ++y)
        std::memcpy(frame.shown.scanLine(y) + offset, source.constScanLine(y) + offset, bytes);
}

void Grain::paint(
    QPainter& painter, const QRectF& area, const Page& from, const Page& to, double t, const QColor& background) const
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    prepare(area, from, to, dpr, background);
    Frame& frame = frame_;
    // Only the blocks whose time lies between the last frame and this one
    // change, whichever way the time went.
    const double low = std::min(frame.t, t);
    const double high = std::max(frame.t, t);
    const bool incoming = t > frame.t;
    for (int row = 0; row < rows_; ++row) {
        const float* times = times_.data() + size_t(row) * size_t(columns_);
        for (int column = 0; column < columns_; ++column) {
            if (times[column] >= low && times[column] < high)
                turn(row, column, incoming);
        }
    }
    frame.t = t;
    painter.drawImage(area.topLeft(), frame.shown);
}

void paint(QPainter& painter, const QRectF& area, const Page& from, const Page& to, const PageTransition& transition,
    double t, const Grain& grain, const QColor& background)
{
    if (area.isEmpty())
        return;
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    painter.save();
    painter.setClipRect(area);
    if (t <= 0 || t >= 1) {
        draw(painter, area, t <= 0 ? from : to, background);
        painter.restore();
        return;
    }
    const bool outward = transition.motion == PageTransition::Motion::Outward;
    const bool horizontal = transition.dimension == PageTransition::Dimension::Horizontal;
    const QPointF way = headingOf(transition);
    switch (transition.style) {
    case Style::Replace:
        draw(painter, area, from, background);
        break;
    case Style::Split: {
        // Two lines: apart from the centre outward, or in from the edges,
        // which leaves a shrinking band of the old page.
        const double f = outward ? t : 1 - t;
        draw(painter, area, outward ? from : to, background);
        drawIn(painter, horizontal ? centred(area, 1, f) : centred(area, f, 1), area, outward ? to : from, background);
        break;
    }
    case Style::Box: {
        const double f = outward ? t : 1 - t;
        draw(painter, area, outward ? from : to, background);
        drawIn(painter, centred(area, f, f), area, outward ? to : from, background);
        break;
    }
    case Style::Blinds:
        draw(painter, area, from, background);
        for (int slat = 0; slat < blinds; ++slat) {
            const QRectF rect = horizontal ? QRectF(area.left(), area.top() + slat * area.height() / blinds,
                                    area.width(), t * area.height() / blinds)
                                           : QRectF(area.left() + slat * area.width() / blinds, area.top(),
                                               t * area.width() / blinds, area.height());
            drawIn(painter, rect, area, to, background);
        }
        break;
    case Style::Wipe:
        draw(painter, area, from, background);
        if (way.x() != 0 && way.y() != 0) {
            // Diagonally: the line u + v = 2t, from the top left corner.
            QPainterPath passed;
            passed.addPolygon(QPolygonF({ area.topLeft(), QPointF(area.left() + 2 * t * area.width(), area.top()),
                QPointF(area.left(), area.top() + 2 * t * area.height()) }));
            painter.save();
            painter.setClipPath(passed, Qt::IntersectClip);
            draw(painter, area, to, background);
            painter.restore();
        } else {
            drawIn(painter, swept(area, way, t), area, to, background);
        }
        break;
    case Style::Dissolve:
    case Style::Glitter:
        if (grain.isEmpty())
            Grain(area, transition).paint(painter, area, from, to, t, background);
        else
            grain.paint(painter, area, from, to, t, background);
        break;
    case Style::Push:
        draw(painter, area, from, background, { way * t });
        draw(painter, area, to, background, { way * (t - 1) });
        break;
    case Style::Cover:
        draw(painter, area, from, background);
        draw(painter, area, to, background, { way * (t - 1) });
        break;
    case Style::Uncover:
        draw(painter, area, to, background);
        draw(painter, area, from, background, { way * t });
        break;
    case Style::Fly: {
        // Without an opaque box only "the changes" fly, which a bitmap does
        // not know: the flying page is blended in (or out) as it goes.
        const QPointF flight = transition.direction ? way : QPointF();
        if (outward) {
            draw(painter, area, to, background);
            draw(painter, area, from, background,
                { flight * t, 1 + (transition.scale - 1) * t, transition.opaque ? 1 : 1 - t });
        } else {
            draw(painter, area, from, background);
            draw(painter, area, to, background,
                { flight * (t - 1), transition.scale + (1 - transition.scale) * t, transition.opaque ? 1 : t });
        }
        break;
    }
    case Style::Fade:
        draw(painter, area, from, background);
        draw(painter, area, to, background, { {}, 1, t });
        break;
    }
    painter.restore();
}

} // namespace TransitionFrames
