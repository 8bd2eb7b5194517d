// The talk timer of a presentation: started by the first real page change,
// paused and resumed, reset, and shown five times a second.

#include "ConsoleView.h"
#include "KeyButton.h"
#include "Label.h"
#include "PresenterWindow.h"
#include "Strings.h"
#include "Theme.h"

void PresenterWindow::toggleTimer()
{
    // Before any page change this starts the timer rather than pausing it.
    timerStarted_ = true;
    if (stopwatch_.running())
        stopwatch_.pause(clock_());
    else
        stopwatch_.start(clock_());
    updateTimer();
}

void PresenterWindow::resetTimer()
{
    stopwatch_ = Stopwatch();
    timerStarted_ = false;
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
}
