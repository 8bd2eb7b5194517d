#include "TransitionBench.h"

#include "BenchSupport.h"
#include "ConsoleView.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "TransitionView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

using BenchSupport::waitFor;

const char* styleName(PageTransition::Style style)
{
    using Style = PageTransition::Style;
    switch (style) {
    case Style::Replace:
        return "Replace";
    case Style::Split:
        return "Split";
    case Style::Blinds:
        return "Blinds";
    case Style::Box:
        return "Box";
    case Style::Wipe:
        return "Wipe";
    case Style::Dissolve:
        return "Dissolve";
    case Style::Glitter:
        return "Glitter";
    case Style::Fly:
        return "Fly";
    case Style::Push:
        return "Push";
    case Style::Cover:
        return "Cover";
    case Style::Uncover:
        return "Uncover";
    case Style::Fade:
        return "Fade";
    }
    return "?";
}

// The frames of the transitions played: how long each took to paint, and
// how long after the frame before it it reached the screen.
struct Figures {
    qint64 frames = 0;
    double paintTotal = 0;
    double paintMax = 0;
    double intervalTotal = 0;
    double intervalMax = 0;
    qint64 intervals = 0;
    qint64 over20 = 0; // frames whose paint passed 20 ms

    void add(double paintMs, std::optional<double> intervalMs)
    {
        ++frames;
        paintTotal += paintMs;
        paintMax = std::max(paintMax, paintMs);
        over20 += paintMs > 20;
        if (intervalMs) {
            ++intervals;
            intervalTotal += *intervalMs;
            intervalMax = std::max(intervalMax, *intervalMs);
        }
    }
    double paintMean() const { return frames ? paintTotal / double(frames) : 0; }
    double intervalMean() const { return intervals ? intervalTotal / double(intervals) : 0; }
};

} // namespace

int transitionBench(const QString& path, int turns)
{
    const std::shared_ptr<PdfSource> source = BenchSupport::openOrReport(path);
    if (!source)
        return 1;
    BenchSupport::notePlatform();
    PresenterWindow presenter(source, Options());
    SlideView* audience = presenter.presentation()->view();
    TransitionView* view = presenter.presentation()->transition();
    qint64 audiencePainted = -1;
    audience->onPainted = [&](qint64 page) { audiencePainted = page; };

    // Only the frames of a transition under way count: not the one that
    // shows the page being left while the incoming bitmap is awaited.
    std::map<PageTransition::Style, Figures> byStyle;
    Figures all;
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> lastFrameAt;
    view->onFrame = [&](double t, qint64 nanoseconds) {
        if (!view->isPlaying() || t <= 0) {
            lastFrameAt.reset();
            return;
        }
        const qint64 now = clock.nsecsElapsed();
        const std::optional<double> interval
            = lastFrameAt ? std::optional<double>(double(now - *lastFrameAt) / 1e6) : std::nullopt;
        lastFrameAt = now;
        const double paint = double(nanoseconds) / 1e6;
        byStyle[view->transition().style].add(paint, interval);
        all.add(paint, interval);
    };

    presenter.start();
    presenter.activateWindow();
    // Settled: the first page on screen, sharp, and the thumbnails drawn, so
    // that nothing else competes with the frames.
    waitFor([&] { return audiencePainted == 0 && !audience->image().isNull(); }, 10000);
    waitFor([] { return false; }, 1500);

    int played = 0;
    for (int i = 0; i < turns && presenter.current() + 1 < source->pageCount(); ++i) {
        const qint64 target = presenter.current() + 1;
        lastFrameAt.reset();
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : presenter.ui();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &release);
        played += view->isRunning();
        const double seconds = view->isRunning() ? view->transition().seconds : 0;
        if (!waitFor([&] { return !view->isRunning() && audiencePainted == target; }, int(seconds * 1000) + 5000)) {
            std::fprintf(stderr, "turn %d: page %lld did not come on\n", i + 1, target + 1);
            return 1;
        }
        // Time for the pages ahead to be drawn, as between a speaker's turns.
        waitFor([] { return false; }, 300);
    }
    presenter.shutdown();

    std::printf("frame timer: every %d ms\n", view->frameInterval());
    for (const auto& [style, figures] : byStyle) {
        std::printf("  %-8s %4lld frames, paint mean %.1f ms, max %.1f ms, interval mean %.1f ms, max %.1f ms\n",
            styleName(style), figures.frames, figures.paintMean(), figures.paintMax, figures.intervalMean(),
            figures.intervalMax);
    }
    std::printf("transition: %d turns, %lld frames, paint mean %.1f ms, max %.1f ms, over 20 ms %lld, interval mean "
                "%.1f ms, max %.1f ms\n",
        played, all.frames, all.paintMean(), all.paintMax, all.over20, all.intervalMean(), all.intervalMax);
    return 0;
}
