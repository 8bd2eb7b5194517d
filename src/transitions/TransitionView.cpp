#include "TransitionView.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

double uptime()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

} // namespace

TransitionView::TransitionView(QWidget* parent)
    : QWidget(parent)
    , clock(uptime)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted: nothing below needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TransitionView::tick);
}

void TransitionView::begin(const TransitionFrames::Page& from, const PageTransition& transition, bool reversed)
{
    finish();
    from_ = from;
    to_ = {};
    transition_ = transition;
    reversed_ = reversed;
    running_ = true;
    started_ = false;
    painted_ = -1;
    frames_ = 0;
    sizeAtBegin_ = size();
    show();
    update();
}

void TransitionView::setIncoming(const TransitionFrames::Page& to)
{
    if (!running_)
        return;
    to_ = to;
    started_ = true;
    startedAt_ = clock ? clock() : uptime();
    grain_.reset(area(), transition_);
    // Laid out now, while the page being left still shows, rather than in
    // the first frame.
    if (!grain_.isEmpty()) {
        grain_.prepare(area(), reversed_ ? to_ : from_, reversed_ ? from_ : to_, devicePixelRatioF(), background);
    }
    frameTimer_.start(frameInterval());
    update();
}

void TransitionView::finish()
{
    if (!running_)
        return;
    running_ = false;
    started_ = false;
    frameTimer_.stop();
    hide();
    // The bitmaps are the cache's to keep or drop.
    from_ = {};
    to_ = {};
    grain_.letGo();
    if (onFinished)
        onFinished();
}

double TransitionView::progress() const
{
    if (!isPlaying())
        return 0;
    if (!(transition_.seconds > 0))
        return 1;
    const double t = ((clock ? clock() : uptime()) - startedAt_) / transition_.seconds;
    // A clock that jumps back holds the frame; one that says nothing sane
    // ends the transition.
    return std::isnan(t) ? 1.0 : std::clamp(t, 0.0, 1.0);
}

int TransitionView::frameInterval() const
{
    double hz = screen() ? screen()->refreshRate() : 0;
    if (!(hz >= 20 && hz <= 500))
        hz = defaultRefreshHz;
    return std::max(1, int(1000 / hz));
}

QRectF TransitionView::area() const
{
    return started_ ? from_.rect.united(to_.rect) : from_.rect;
}

void TransitionView::tick()
{
    if (!isPlaying()) {
        frameTimer_.stop();
        return;
    }
    const double t = progress();
    if (t >= 1) {
        finish();
        return;
    }
    // A clock that stands still (a test's) asks for no new frame.
    if (t != painted_)
        update();
}

void TransitionView::paintEvent(QPaintEvent*)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(this);
    const QRectF area = this->area();
    TransitionFrames::fillAround(painter, QRectF(rect()), area, background);
    const double t = progress();
    if (!started_)
        TransitionFrames::paint(painter, area, from_, from_, transition_, 0, grain_, background);
    else if (reversed_)
        TransitionFrames::paint(painter, area, to_, from_, transition_, 1 - t, grain_, background);
    else
        TransitionFrames::paint(painter, area, from_, to_, transition_, t, grain_, background);
    painter.end();
    painted_ = t;
    ++frames_;
    if (onFrame)
        onFrame(t, timer.nsecsElapsed());
}

void TransitionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pages were drawn for the size the view had: at another, the view
    // below draws them again, and the transition has nothing left to show.
    if (running_ && size() != sizeAtBegin_)
        finish();
}
