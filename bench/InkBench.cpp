#include "InkBench.h"

#include "BenchSupport.h"
#include "ConsoleView.h"
#include "InkLayer.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

using BenchSupport::percentile;
using BenchSupport::waitFor;

void sendKey(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void sendStylus(SlideView* view, QEvent::Type type, QPointF at, qreal pressure)
{
    static const QPointingDevice stylus(QStringLiteral("bench stylus"), 7001, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1,
        3);
    QTabletEvent event(type, &stylus, at, view->mapToGlobal(at), pressure, 0, 0, 0, 0, 0, {}, Qt::LeftButton,
        type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
    QCoreApplication::sendEvent(view, &event);
}

// A loop of a stroke over the middle of the page, as a hand writes: points
// along a wave, in the view's coordinates.
QPointF strokePoint(const QRectF& host, int i, int count)
{
    const double t = double(i) / double(std::max(1, count - 1));
    return QPointF(host.left() + host.width() * (0.15 + 0.7 * t),
        host.top() + host.height() * (0.5 + 0.2 * std::sin(t * 12 * M_PI)));
}

} // namespace

int inkBench(const InkBenchOptions& options)
{
    const std::shared_ptr<PdfSource> source = BenchSupport::openOrReport(options.path);
    if (!source)
        return 1;
    BenchSupport::notePlatform();
    if (source->pageCount() < 3) {
        std::fprintf(stderr, "%s: needs at least three pages\n", qPrintable(options.path));
        return 1;
    }
    PresenterWindow presenter(source, Options());
    SlideView* console = presenter.ui()->current;
    SlideView* audience = presenter.presentation()->view();
    presenter.start();
    presenter.activateWindow();
    if (!waitFor([&] { return console->hostVisible() && audience->hostVisible() && !audience->image().isNull(); },
            10000)) {
        std::fprintf(stderr, "the pages were never shown\n");
        return 1;
    }
    waitFor([] { return false; }, 1000);
    sendKey(presenter.ui(), Qt::Key_D, QStringLiteral("d"));

    // When each point was sent, and when the audience first showed it.
    const int count = options.points;
    std::vector<qint64> sent(size_t(count), -1);
    std::vector<double> latency;
    latency.reserve(size_t(count));
    qsizetype shown = 0;
    double area = 0;
    int paints = 0;
    QElapsedTimer clock;
    clock.start();
    InkLayer* audienceInk = presenter.audienceInk();
    audience->onPainted = [&](qint64) {
        const qsizetype painted = audienceInk->paintedLivePoints();
        const qint64 now = clock.nsecsElapsed();
        for (; shown < painted && shown < count; ++shown) {
            if (sent[size_t(shown)] >= 0)
                latency.push_back(double(now - sent[size_t(shown)]) / 1e6);
        }
        area += double(audienceInk->lastPainted().width()) * audienceInk->lastPainted().height();
        ++paints;
    };

    // The GUI thread's stalls: how late a timer meant for every millisecond
    // comes, at worst.
    double worstStall = 0;
    qint64 lastTick = clock.nsecsElapsed();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worstStall = std::max(worstStall, double(now - lastTick) / 1e6 - 1);
        lastTick = now;
    });

    const QRectF host = console->hostFrame();
    int next = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(std::max(1, 1000 / options.rate));
    const qint64 start = clock.nsecsElapsed();
    const double period = 1e9 / options.rate;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        // Every point whose time has come, as a tablet's queue would bring
        // them after a late turn of the loop.
        const qint64 now = clock.nsecsElapsed();
        while (next < count && double(now - start) >= next * period) {
            const QPointF at = strokePoint(host, next, count);
            sent[size_t(next)] = clock.nsecsElapsed();
            sendStylus(console, next == 0 ? QEvent::TabletPress : QEvent::TabletMove, at,
                0.5 + 0.5 * std::sin(next * 0.05));
            ++next;
        }
        if (next >= count)
            pacer.stop();
    });
    lastTick = clock.nsecsElapsed();
    ticker.start();
    pacer.start();
    waitFor([&] { return next >= count && shown >= count; }, 20000);
    ticker.stop();
    sendStylus(console, QEvent::TabletRelease, strokePoint(host, count - 1, count), 0.5);
    const double pageArea = audience->hostFrame().width() * audience->hostFrame().height();
    std::printf("ink: %d points, pointer-to-audience p95 %.1f ms, GUI stalls %.1f ms\n", int(latency.size()),
        percentile(latency, 0.95), worstStall);
    std::printf("ink: audience repainted %.2f %% of the page per paint (%d paints)\n",
        paints > 0 && pageArea > 0 ? 100 * area / paints / pageArea : 0.0, paints);

    // A page of many strokes against an empty one: the time from the key to
    // the audience's paint of the page, the page's bitmap already drawn. The
    // strokes are drawn on their page, as a speaker draws them.
    presenter.clearInk();
    presenter.goTo(1);
    const QSizeF size = source->sizes()[1];
    for (int s = 0; s < options.strokes; ++s) {
        InkStroke stroke;
        stroke.width = size.width() * 0.004;
        for (int i = 0; i < 60; ++i)
            stroke.points.push_back(QPointF(size.width() * (0.05 + 0.9 * i / 59.0),
                size.height() * (0.05 + 0.9 * s / std::max(1, options.strokes)) + 4 * std::sin(i * 0.7 + s)));
        InkBook& book = presenter.ink();
        book.begin(presenter.inkKey(1), stroke);
        for (size_t i = 1; i < stroke.points.size(); ++i)
            book.extend(stroke.points[i]);
        book.end();
        QCoreApplication::processEvents();
    }
    waitFor([&] { return audienceInk->isReady(presenter.inkKey(1)); }, 10000);
    // Shown once a paint of the page had its drawings ready too.
    qint64 painted = -1;
    audience->onPainted = [&](qint64 page) {
        if (audienceInk->isReady(presenter.inkKey(page)))
            painted = page;
    };
    std::vector<double> full, empty;
    for (int round = 0; round < 10; ++round) {
        for (qint64 target : { qint64(1), qint64(2) }) {
            waitFor([] { return false; }, 150);
            QElapsedTimer timer;
            timer.start();
            painted = -1;
            presenter.goTo(target);
            waitFor([&] { return painted == target; }, 5000);
            (target == 1 ? full : empty).push_back(double(timer.nsecsElapsed()) / 1e6);
            if (qEnvironmentVariableIsSet("PELLORA_BENCH_TRACE"))
                std::printf("  turn to %lld: %.1f ms\n", target, double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("ink: turn to a page of %d strokes p95 %.1f ms, to an empty page p95 %.1f ms\n", options.strokes,
        percentile(full, 0.95), percentile(empty, 0.95));
    presenter.shutdown();
    return 0;
}
