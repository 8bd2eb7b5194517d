// The document's own page transitions, played for the audience (the
// console always changes page at once), and its pages' display times,
// which move the talk on while the talk timer runs. --no-transitions turns
// both off.
//
// A transition plays for a turn to the page next to the one shown, either
// way (pages the talk hides in between do not count): forward with the
// incoming page's transition, back with the transition of the page being
// left, played backwards. A jump (go-to, overview, Home, End, a link to a
// page further away, a slide skipped) changes the page at once, and so
// does anything on a black or frozen audience display.

#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "TransitionView.h"

#include <QPointer>

#include <cmath>
#include <iterator>

std::optional<PresenterWindow::Turn> PresenterWindow::transitionFor(qint64 from, qint64 to) const
{
    if (!opt_.transitions || black_ || frozen_ || !running_ || isQuitting_ || !presentation_->isVisible())
        return std::nullopt;
    const qint64 low = std::min(from, to);
    const qint64 high = std::max(from, to);
    if (high - low < 1)
        return std::nullopt;
    // Next to each other when every page between them is hidden.
    if (high - low > 1 && std::distance(hidden_.upper_bound(low), hidden_.lower_bound(high)) != high - low - 1)
        return std::nullopt;
    const bool backward = to < from;
    const PageTransition transition = pdf_->presentation(backward ? from : to).transition;
    if (!transition.animates())
        return std::nullopt;
    // From what the audience sees; with nothing drawn yet, there is nothing
    // to move.
    const SlideView* audience = presentation_->view();
    if (!audience->hostVisible() || audience->image().isNull() || audience->page() != from)
        return std::nullopt;
    return Turn { { audience->image(), audience->hostFrame() }, transition, backward };
}

void PresenterWindow::playTransition(const Turn& turn)
{
    SlideView* audience = presentation_->view();
    const PagePart part = split_.slidePart(current_);
    const std::optional<QRectF> rect = audience->fit(*pdf_, current_, part);
    if (!rect)
        return;
    presentation_->transition()->begin(turn.from, turn.transition, turn.reversed);
    // The same bitmap the audience's view asked for: drawn ahead, it is in
    // the cache and the frames start at once; otherwise they start when it
    // comes, with the page being left shown meanwhile.
    const quint64 generation = ++transitionTurn_;
    QPointer<PresenterWindow> self(this);
    const QRectF where = *rect;
    transitionRequest_ = pdf_->render(current_, part, audience->pixelWidth(where), true, PdfSource::Priority::Shown,
        [self, generation, where](const QImage& bitmap) {
            if (!self || self->transitionTurn_ != generation)
                return;
            self->transitionRequest_ = 0;
            if (bitmap.isNull())
                self->finishTransition(); // the page could not be drawn: it says so at once
            else
                self->presentation_->transition()->setIncoming({ bitmap, where });
        });
    // (A bitmap in the cache is delivered before render() returns, which
    // then names no request.)
}

void PresenterWindow::finishTransition()
{
    ++transitionTurn_;
    // Its end forgets the bitmap still awaited (see the constructor).
    presentation_->transition()->finish();
    if (transitionRequest_)
        pdf_->forget(std::exchange(transitionRequest_, 0));
}

void PresenterWindow::checkAdvance()
{
    advanceTimer_.stop();
    if (!opt_.transitions || !timerStarted_ || !stopwatch_.running() || isQuitting_)
        return;
    const std::optional<double> after = pdf_->presentation(current_).advanceAfter;
    if (!after || current_ + 1 >= pdf_->pageCount())
        return;
    const double left = *after - (stopwatch_.elapsed(clock_()) - shownSince_);
    if (left <= 0) {
        next();
        return;
    }
    // On time rather than at the next tick of the timer's display; the tick
    // looks again anyway, which is what a test's clock relies on.
    advanceTimer_.start(int(std::ceil(std::min(left, PagePresentation::maxAdvanceSeconds) * 1000)));
}
