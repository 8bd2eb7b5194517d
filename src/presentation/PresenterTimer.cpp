// The talk timer of a presentation: started by the first real page change,
// paused and resumed, reset, and shown five times a second; with a length
// for the talk, the countdown beside it; and the time of day in the bar.

#include "ConsoleView.h"
#include "KeyButton.h"
#include "Label.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Strings.h"
#include "Theme.h"

void PresenterWindow::toggleTimer()
{
    // Before any page change this starts the timer rather than pausing it.
    timerStarted_ = true;
    if (stopwatch_.running()) {
        stopwatch_.pause(clock_());
    } else {
        startStopwatch();
        recordShown();
    }
    updateTimer();
}

void PresenterWindow::recordShown()
{
    if (timerStarted_)
        rehearsal_.show(pdf_->slides().slideOf(current_), stopwatch_.elapsed(clock_()));
}

Pace PresenterWindow::pace() const
{
    if (!plan_.isSet())
        return {};
    return Pace(pdf_->slides(), endPage_, budget_ ? *budget_ : plan_.budget(wall_()));
}

void PresenterWindow::updatePace(double elapsed)
{
    const Pace plan = pace();
    if (!plan.isSet()) {
        ui_->paceText->setText(QString());
        return;
    }
    const qint64 lead = plan.lead(current_, elapsed);
    const QString key = lead > 0 ? QStringLiteral("timer.paceAhead")
        : lead < 0               ? QStringLiteral("timer.paceBehind")
                                 : QStringLiteral("timer.paceOn");
    ui_->paceText->setText(Strings::format(key, { { QStringLiteral("n"), lead < 0 ? -lead : lead } }));
    const bool warn = -lead > Pace::warnBehind && stopwatch_.running();
    ui_->paceText->setColor(warn ? Theme::active() : Theme::muted());
}

void PresenterWindow::startStopwatch()
{
    // The time the talk has is fixed when it starts: an end of day becomes
    // a length then, so that a pause stops the countdown as it stops the
    // stopwatch.
    if (!budget_ && plan_.isSet())
        budget_ = plan_.budget(wall_());
    stopwatch_.start(clock_());
}

void PresenterWindow::resetTimer()
{
    stopwatch_ = Stopwatch();
    shownSince_ = 0;
    timerStarted_ = false;
    budget_.reset();
    rehearsal_.clear();
    updateTimer();
}

void PresenterWindow::updateTimer()
{
    const double elapsed = stopwatch_.elapsed(clock_());
    const bool paused = timerStarted_ && !stopwatch_.running();
    if (ui_->pauseButton->isLit != paused) {
        ui_->pauseButton->isLit = paused;
        ui_->pauseButton->update();
    }
    ui_->timerText->setText(format(elapsed));
    ui_->timerSub->setText(
        Strings::get(timerStarted_ ? QStringLiteral("timer.elapsed") : QStringLiteral("timer.notStarted")));
    ui_->timerText->setColor(paused || !timerStarted_ ? Theme::timerIdle() : Theme::text());
    checkAdvance();

    if (!plan_.isSet())
        return;
    // Labels repaint only when their text or colour changes: the digits
    // once a second, the caption once a minute at most.
    const Countdown countdown = Countdown::of(plan_, budget_, elapsed, wall_());
    ui_->countdownText->setText(countdown.text());
    ui_->countdownText->setColor(countdown.color(stopwatch_.running()));
    const bool over = countdown.phase == Countdown::Phase::Over;
    ui_->countdownSub->setText(Strings::format(over ? QStringLiteral("timer.over") : QStringLiteral("timer.left"),
        { { QStringLiteral("end"), formatTimeOfDay(countdown.ends) } }));
    updatePace(elapsed);
}

void PresenterWindow::updateClock()
{
    if (isQuitting_)
        return;
    const QDateTime now = wall_();
    ui_->clock->setText(formatTimeOfDay(now));
    // Just past the next minute's start, and nothing in between.
    clockTimer_.start(msecsToNextMinute(now) + clockSlackMs);
}
