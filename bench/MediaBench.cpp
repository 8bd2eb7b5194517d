#include "MediaBench.h"

#include "BenchSupport.h"
#include "MediaStage.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using BenchSupport::waitFor;

// The process's resident memory now, and at its highest, in MiB.
struct Memory {
    double now = 0;
    double peak = 0;
};

Memory memory()
{
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto value = [&line] { return line.simplified().split(' ').value(1).toDouble() / 1024; };
        if (line.startsWith("VmRSS:"))
            memory.now = value();
        else if (line.startsWith("VmHWM:"))
            memory.peak = value();
    }
    return memory;
}

MediaClip* playing(const PresenterWindow& presenter)
{
    if (!presenter.media())
        return nullptr;
    for (const auto& clip : presenter.media()->clips()) {
        if (clip->isPlaying())
            return clip.get();
    }
    return nullptr;
}

} // namespace

int mediaBench(const QString& path, int turns, int fps, int seconds)
{
    const std::shared_ptr<PdfSource> source = BenchSupport::openOrReport(path);
    if (!source)
        return 1;
    if (source->pageCount() < 2) {
        std::fprintf(stderr, "%s: a page with a video and one after it are needed\n", qPrintable(path));
        return 1;
    }
    BenchSupport::notePlatform();
    PresenterWindow presenter(source, Options());
    SlideView* audience = presenter.presentation()->view();
    qint64 audiencePainted = -1;
    QElapsedTimer clock;
    clock.start();
    qint64 paintedAt = 0;
    audience->onPainted = [&](qint64 page) {
        audiencePainted = page;
        paintedAt = clock.nsecsElapsed();
    };
    presenter.start();
    presenter.activateWindow();
    // Settled on the page after the clip's, as a talk is before it comes
    // to the clip: the start's work (thumbnails, pages drawn ahead) done.
    presenter.goTo(1);
    waitFor([&] { return audiencePainted == 1 && !audience->image().isNull(); }, 10000);
    waitFor([] { return false; }, 1500);
    const Memory before = memory();
    presenter.goTo(0);

    // The whole clip, once.
    if (!waitFor([&] { return playing(presenter) != nullptr; }, 10000)) {
        std::fprintf(stderr, "no video started with the first page\n");
        return 1;
    }
    MediaClip* clip = playing(presenter);
    waitFor([&] { return !clip->isPlaying() || !clip->failure().isEmpty(); }, seconds > 0 ? seconds * 1000 : 120000);
    if (!clip->failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(clip->failure()));
        return 1;
    }
    const MediaClip::Counts counts = clip->counts();
    // As far as it got: the whole clip, or what the time given allowed.
    const double played = clip->hasEnded() ? clip->length() : clip->progress() * clip->length();
    const qint64 expected = qint64(std::llround(played * fps));
    const qint64 dropped = std::max<qint64>(qint64(counts.dropped), expected - qint64(counts.shown));
    const Memory playingMemory = memory();

    // Turning away while it plays: from the key to the next page on the
    // audience's screen.
    std::vector<double> away;
    for (int i = 0; i < turns; ++i) {
        if (presenter.current() == 0) {
            presenter.goTo(1);
            waitFor([&] { return audiencePainted == 1; }, 5000);
        }
        presenter.goTo(0);
        if (!waitFor([&] { return playing(presenter) && playing(presenter)->frameNumber() >= 10; }, 10000)) {
            std::fprintf(stderr, "turn %d: the video did not start again\n", i + 1);
            return 1;
        }
        const qint64 start = clock.nsecsElapsed();
        presenter.next();
        if (!waitFor([&] { return audiencePainted == 1; }, 5000)) {
            std::fprintf(stderr, "turn %d: the next page did not come on\n", i + 1);
            return 1;
        }
        away.push_back(double(paintedAt - start) / 1e6);
    }
    // Let go of: the players end on their own threads.
    waitFor([] { return false; }, 1500);
    const Memory after = memory();
    presenter.shutdown();

    std::printf("clip: %.1f s, %llu frames converted (%.1f ms each, off the GUI thread), %llu shown on the audience's "
                "page, %llu dropped on the way\n",
        played, qulonglong(counts.converted), counts.convertMs, qulonglong(counts.shown), qulonglong(counts.dropped));
    std::printf("memory: %.0f MiB before the clip, %.0f MiB after it played, %.0f MiB after turning away, peak %.0f MiB\n",
        before.now, playingMemory.now, after.now, after.peak);
    std::printf("media: frames %llu, dropped %lld, page turn away p95 %.1f ms, peak memory %.0f MiB\n",
        qulonglong(counts.shown), qlonglong(dropped), BenchSupport::percentile(away, 0.95), after.peak);
    return 0;
}
