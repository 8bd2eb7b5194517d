// pellora-bench: measurements that tests must not make (they would fail on a
// slow machine). Each subcommand prints its figures, the summary last.
//
//   pellora-bench render FILE [--width N] [--rounds R]
//       Renders every page of FILE through PdfSource, cold and one after the
//       other, R times with a freshly opened document each time.
//
//   pellora-bench turn FILE [--turns N] [--interval MS] [--burst K] [--notes [SIDE]] [--both-ways] [--slides]
//       Runs a real presentation on the displays of the X server in DISPLAY
//       (two monitors: tests/run-xvfb.sh), waits until it has settled, then
//       presses the next-page key N times, MS apart, through the key filter,
//       and measures each turn from the key to the finished paint of both the
//       audience page and the console's current page. --burst presses K keys
//       back to back and checks that only the newest page is painted. Then a
//       cold jump through the go-to panel. --notes presents a deck with its
//       notes beside the slides (found from the page sizes, or on SIDE) and
//       waits for the notes half on the console as well; a deck that is not
//       split is refused. --both-ways turns back from the last page instead
//       of starting again from the first. --slides turns with Shift, a slide
//       at a time (the deck's page labels group its pages into slides).
//       Prints the process's peak memory.
//
//   pellora-bench thumbs FILE
//       Opens FILE and starts a presentation on the displays of DISPLAY, and
//       measures from before the opening until the audience's first page is
//       painted and until every thumbnail of the strip is drawn, then what
//       the thumbnails hold.
//
//   pellora-bench update [--mb N]
//       Makes a signed release of N MB (default 100) of random content,
//       serves it over local HTTPS and installs it into a temporary copy of
//       the package up to the swap; reports download and verification times
//       and the longest stall of the GUI thread meanwhile.
//
//   pellora-bench paint [FILE]
//       Paints a slide view showing a cached bitmap at full-HD and 4K sizes
//       (and the small repaint of a moving laser dot), and counts the heap
//       allocations each paint makes beyond those of an empty widget.
//
//   pellora-bench transition FILE [--turns N]
//       Presents FILE on the displays of DISPLAY (tests/run-xvfb.sh) and
//       turns to the next page N times (20 by default, or to the last
//       page), letting each page's transition play out at the real clock.
//       Prints, for each style and for all, the frames of the transitions,
//       how long each took to paint and the time between two frames.
//
//   pellora-bench media FILE [--turns N] [--fps F] [--seconds S]
//       Presents FILE on the displays of DISPLAY (tests/run-xvfb.sh): its
//       first page plays a video by itself (media-bench.pdf, of the test
//       fixtures, plays a 10 s 1920 x 1080 clip full page). Counts the
//       frames the audience's page showed while it played once, and those
//       it did not (of F a second, 30 by default; S seconds of it, or all),
//       then turns away from it
//       N times (10 by default) while it plays, and reports the process's
//       memory before, during and after.
//
//   pellora-bench talkfile [--pages N] [--rounds R]
//       Writes a temporary talk.pdfpc for a talk of N pages (500 by
//       default) with a note of a few hundred characters of Markdown on
//       every page, then R times (20 by default) reads it through TalkFile
//       and lays out every note it read through NotesMarkdown, timing the
//       read and the notes of each round apart. Needs no display.

#include "AppError.h"
#include "BenchSupport.h"
#include "BoxedField.h"
#include "ConsoleView.h"
#include "ImageLayerView.h"
#include "NotesMarkdown.h"
#include "NotesView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "TalkFile.h"
#include "ThumbStrip.h"
#include "Thumbnails.h"
#include "InkBench.h"
#include "MediaBench.h"
#include "MediaStage.h"
#include "TransitionBench.h"
#include "UpdateBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Counting allocations: every malloc in the process passes here while
// `counting` is set. Not under the sanitizers, which own malloc themselves.
#if !defined(__SANITIZE_ADDRESS__)
#define PELLORA_COUNT_ALLOCATIONS 1
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}
namespace {
bool counting = false;
long allocations = 0;
} // namespace
extern "C" void* malloc(size_t size)
{
    allocations += counting;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    allocations += counting;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    allocations += counting;
    return __libc_realloc(pointer, size);
}
#endif

namespace {

// The most this process has held in memory so far.
double peakMemoryMiB()
{
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    return double(self.ru_maxrss) / 1024.0;
}

constexpr double mebibyte = 1024.0 * 1024.0;

// What the process holds now, and where it goes.
struct MemoryShare {
    double resident = 0;
    double cache = 0; // the bitmaps of pages, mapped on their own
    double thumbnails = 0; // the same
    double engine = 0; // MuPDF: its store and the drawings in progress
    double heapInUse = 0; // every block malloc has handed out, MuPDF's included
    double heapFree = 0; // freed, but still held by malloc
};

MemoryShare memoryNow(const PdfSource& source, const Thumbnails* thumbnails)
{
    MemoryShare share;
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    share.resident = double(resident) * double(sysconf(_SC_PAGESIZE)) / mebibyte;
    share.engine = double(source.engineBytes()) / mebibyte;
    share.cache = double(source.cacheBytes()) / mebibyte;
    share.thumbnails = thumbnails ? double(thumbnails->bytes()) / mebibyte : 0;
    const struct mallinfo2 heap = mallinfo2();
    share.heapInUse = double(heap.uordblks + heap.hblkhd) / mebibyte;
    share.heapFree = double(heap.fordblks) / mebibyte;
    return share;
}

int usage()
{
    std::fprintf(stderr,
        "usage: pellora-bench render FILE [--width N] [--rounds R]\n"
        "       pellora-bench turn FILE [--turns N] [--interval MS] [--burst K] [--notes [SIDE]] [--both-ways]\n"
        "                          [--slides]\n"
        "       pellora-bench thumbs FILE\n"
        "       pellora-bench ink [FILE] [--points N] [--rate HZ] [--strokes S]\n"
        "       pellora-bench paint [FILE]\n"
        "       pellora-bench update [--mb N]\n"
        "       pellora-bench talkfile [--pages N] [--rounds R]\n"
        "       pellora-bench transition FILE [--turns N]\n"
        "       pellora-bench media FILE [--turns N] [--fps F] [--seconds S]\n");
    return 2;
}

struct PaintFigures {
    double microseconds = 0; // median per paint
    double allocations = -1; // per paint; -1 when not counted (sanitizer builds)
};

// A widget whose paint only opens a painter: what any custom paint costs
// before it draws anything.
class PainterOnly final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter painter(this); }
};

// Repaints `widget` (or `area` of it) `count` times, after `change`; an empty
// area lets the updates that `change` asked for run instead.
template <typename Change> PaintFigures measurePaints(QWidget* widget, const QRect& area, int count, Change change)
{
    std::vector<double> times;
    [[maybe_unused]] long allocated = 0;
    for (int i = 0; i < count; ++i) {
        change(i);
        QElapsedTimer timer;
#ifdef PELLORA_COUNT_ALLOCATIONS
        allocations = 0;
        counting = true;
#endif
        timer.start();
        if (area.isEmpty())
            QCoreApplication::processEvents();
        else
            widget->repaint(area);
        const double us = double(timer.nsecsElapsed()) / 1e3;
#ifdef PELLORA_COUNT_ALLOCATIONS
        counting = false;
        allocated += allocations;
#endif
        times.push_back(us);
    }
    PaintFigures figures;
    std::sort(times.begin(), times.end());
    figures.microseconds = times[times.size() / 2];
#ifdef PELLORA_COUNT_ALLOCATIONS
    figures.allocations = double(allocated) / count;
#endif
    return figures;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

using BenchSupport::openOrReport;

int renderBench(const QString& path, qint64 width, int rounds)
{
    std::vector<double> perPage;
    qint64 pages = 0;
    qint64 cancelled = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::shared_ptr<PdfSource> source = openOrReport(path);
        if (!source)
            return 1;
        pages = source->pageCount();
        for (qint64 page = 0; page < pages; ++page) {
            QEventLoop loop;
            bool drawn = false;
            QElapsedTimer timer;
            timer.start();
            source->render(page, width, false, [&](const QImage& image) {
                drawn = !image.isNull();
                loop.quit();
            });
            loop.exec();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (!drawn) {
                std::printf("cancelled drawings: %lld\n", source->cancelledDrawings());
                std::fprintf(stderr, "page %lld could not be drawn\n", page + 1);
                return 1;
            }
            perPage.push_back(ms);
        }
        cancelled += source->cancelledDrawings();
        const std::vector<double> thisRound(perPage.end() - pages, perPage.end());
        double sum = 0;
        for (double ms : thisRound)
            sum += ms;
        std::printf(
            "round %d: median %.2f ms/page, mean %.2f ms/page\n", round + 1, median(thisRound), sum / double(pages));
    }
    std::printf("cancelled drawings: %lld\n", cancelled);
    std::printf("render: %lld pages, %lld px, %.2f ms/page\n", pages, width, median(perPage));
    return 0;
}

using BenchSupport::percentile;
using BenchSupport::waitFor;

void pressKey(PresenterWindow& presenter, int key, const QString& text = {}, QWidget* target = nullptr,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Into the focused widget, so the application's key filter sees it the
    // way it sees a real key press. (Without a window manager no window is
    // active, and focus is where the console puts it.)
    if (!target)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : presenter.ui();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

int turnBench(
    const QString& path, int turns, int intervalMs, int burst, const std::optional<Options>& notes, bool bothWays,
    bool bySlides)
{
    const std::shared_ptr<PdfSource> source = openOrReport(path);
    if (!source)
        return 1;
    BenchSupport::notePlatform();
    PresenterWindow presenter(source, notes.value_or(Options()));
    if (notes && !presenter.split().any()) {
        std::fprintf(stderr, "%s: no page holds a slide beside its notes\n", qPrintable(path));
        return 1;
    }
    SlideView* console = presenter.ui()->current;
    SlideView* audience = presenter.presentation()->view();
    // With notes, the console's current page counts as shown once its notes
    // half is too.
    SlideView* notesPage = notes ? presenter.ui()->notes->page() : nullptr;
    qint64 slidePainted = -1;
    qint64 notesPainted = -1;
    qint64 consolePainted = -1;
    qint64 audiencePainted = -1;
    const auto consoleShown = [&] { consolePainted = notesPage && notesPainted != slidePainted ? -1 : slidePainted; };
    QElapsedTimer sinceKey;
    const bool trace = qEnvironmentVariableIsSet("PELLORA_BENCH_TRACE");
    console->onPainted = [&](qint64 page) {
        slidePainted = page;
        consoleShown();
        if (trace)
            std::printf("  console painted %lld at %.2f ms\n", page, double(sinceKey.nsecsElapsed()) / 1e6);
    };
    if (notesPage) {
        notesPage->onPainted = [&](qint64 page) {
            notesPainted = page;
            consoleShown();
            if (trace)
                std::printf("  notes painted %lld at %.2f ms\n", page, double(sinceKey.nsecsElapsed()) / 1e6);
        };
    }
    audience->onPainted = [&](qint64 page) {
        audiencePainted = page;
        if (trace)
            std::printf("  audience painted %lld at %.2f ms\n", page, double(sinceKey.nsecsElapsed()) / 1e6);
    };
    presenter.start();
    presenter.activateWindow();

    // Settled: both pages on screen and every thumbnail drawn, so nothing
    // else competes with the turns.
    waitFor([&] { return consolePainted == 0 && audiencePainted == 0; }, 10000);
    waitFor([&] { return false; }, 1500);

    // Where the memory is when the most of it is resident, looked at often
    // enough to come close to the peak.
    MemoryShare atPeak;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const MemoryShare now = memoryNow(*source, presenter.thumbnails());
        if (now.resident > atPeak.resident)
            atPeak = now;
    });
    sampler.start();

    std::vector<double> times;
    int hits = 0;
    int failed = 0;
    bool forward = true;
    // Where a turn from the current page lands.
    const auto step = [&](bool ahead) {
        const qint64 current = presenter.current();
        if (bySlides)
            return ahead ? source->slides().nextSlide(current) : source->slides().previousSlide(current);
        return std::clamp<qint64>(current + (ahead ? 1 : -1), 0, source->pageCount() - 1);
    };
    for (int i = 0; i < turns; ++i) {
        if (bothWays && source->pageCount() > 1) {
            if (step(true) == presenter.current())
                forward = false;
            else if (presenter.current() == 0)
                forward = true;
        } else if (step(true) == presenter.current()) {
            // Back to the start for more turns; not measured.
            pressKey(presenter, Qt::Key_Home);
            waitFor([&] { return consolePainted == 0 && audiencePainted == 0; }, 5000);
            waitFor([&] { return false; }, intervalMs);
        }
        const qint64 target = step(forward);
        const qint64 consoleBefore = console->image().cacheKey();
        const qint64 audienceBefore = audience->image().cacheKey();
        const qint64 notesBefore = notesPage ? notesPage->image().cacheKey() : 0;
        QElapsedTimer timer;
        timer.start();
        sinceKey.start();
        pressKey(presenter, forward ? Qt::Key_Right : Qt::Key_Left, {}, nullptr,
            bySlides ? Qt::ShiftModifier : Qt::NoModifier);
        if (trace)
            std::printf("  key handled at %.2f ms\n", double(sinceKey.nsecsElapsed()) / 1e6);
        // Served from the cache when both views hold their new bitmaps as
        // soon as the key has been handled, before any drawing could finish.
        const bool fromCache = console->image().cacheKey() != consoleBefore
            && audience->image().cacheKey() != audienceBefore
            && (!notesPage || notesPage->image().cacheKey() != notesBefore);
        const bool shown = waitFor([&] { return consolePainted == target && audiencePainted == target; }, 5000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!shown) {
            std::fprintf(stderr, "turn %d: page %lld did not appear\n", i + 1, target + 1);
            return 1;
        }
        // A page that could not be drawn is painted as its rectangle: shown,
        // but neither a hit nor a turn worth timing.
        if (console->image().isNull() || audience->image().isNull()) {
            ++failed;
            waitFor([&] { return false; }, intervalMs);
            continue;
        }
        hits += fromCache ? 1 : 0;
        times.push_back(ms);
        waitFor([&] { return false; }, intervalMs);
    }

    // A burst: keys back to back, faster than anything can be drawn. Only the
    // newest page may reach the screen; nothing may pile up behind it.
    if (burst > 0) {
        presenter.goTo(0);
        waitFor([&] { return consolePainted == 0 && audiencePainted == 0; }, 5000);
        waitFor([&] { return false; }, 300);
        const qint64 target = std::min<qint64>(burst, source->pageCount() - 1);
        std::vector<qint64> painted;
        console->onPainted = [&](qint64 page) {
            slidePainted = page;
            consoleShown();
            painted.push_back(page);
        };
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < burst; ++i)
            pressKey(presenter, Qt::Key_Right);
        const bool shown = waitFor([&] { return consolePainted == target && audiencePainted == target; }, 10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        waitFor([&] { return false; }, 500);
        const long stale = std::count_if(painted.begin(), painted.end(), [&](qint64 page) { return page != target; });
        std::printf("burst of %d keys: page %lld %s after %.1f ms; %ld paints of earlier pages\n", burst, target + 1,
            shown ? "shown" : "NOT shown", ms, stale);
        console->onPainted = [&](qint64 page) {
            slidePainted = page;
            consoleShown();
        };
    }

    // A cold jump: to a page nothing has pre-rendered.
    const qint64 far = source->pageCount() > 2 ? source->pageCount() / 2 : 0;
    presenter.goTo(0);
    waitFor([&] { return consolePainted == 0 && audiencePainted == 0; }, 5000);
    waitFor([&] { return false; }, 300);
    QElapsedTimer jump;
    jump.start();
    pressKey(presenter, Qt::Key_G, QStringLiteral("g"));
    // Typed into the go-to field, where the key filter leaves digits.
    QWidget* field = presenter.ui()->gotoField->field();
    for (const QChar digit : QString::number(far + 1))
        pressKey(presenter, Qt::Key_0 + digit.digitValue(), QString(digit), field);
    pressKey(presenter, Qt::Key_Return, {}, field);
    const bool jumped = waitFor([&] { return consolePainted == far && audiencePainted == far; }, 10000);
    std::printf("go-to jump to page %lld: %s\n", far + 1,
        jumped ? qPrintable(QString::number(double(jump.nsecsElapsed()) / 1e6, 'f', 1) + " ms") : "not shown");

    sampler.stop();
    presenter.shutdown();
    std::printf("cancelled drawings: %lld\n", source->cancelledDrawings());
    std::printf("memory at its most, %.0f MiB resident: page cache %.0f, thumbnails %.0f, MuPDF %.0f, the rest of the "
                "heap %.0f, freed but held %.0f MiB\n",
        atPeak.resident, atPeak.cache, atPeak.thumbnails, atPeak.engine, atPeak.heapInUse - atPeak.engine,
        atPeak.heapFree);
    if (failed > 0)
        std::printf("turns to a page that could not be drawn: %d (not counted below)\n", failed);
    std::printf("peak memory: %.0f MiB\n", peakMemoryMiB());
    const int n = int(times.size());
    std::printf("turn%s%s: %d turns, median %.1f ms, p95 %.1f ms, cache hits %d %%\n", bySlides ? " by slides" : "",
        notesPage ? " with notes" : "", n,
        percentile(times, 0.5), percentile(times, 0.95), n ? hits * 100 / n : 0);
    return 0;
}

int paintBench(const QString& path)
{
    const std::shared_ptr<PdfSource> source = openOrReport(path);
    if (!source)
        return 1;
    const int paints = 200;
    for (const QSize size : { QSize(1920, 1080), QSize(3840, 2160) }) {
        // The view fills a window as it does on the audience display.
        QWidget window;
        window.resize(size);
        auto* view = new SlideView(&window);
        view->setGeometry(window.rect());
        window.show();
        view->show(source, 1);
        while (!view->hostVisible())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();

        // What Qt itself spends on a widget of that size that only opens a
        // painter, so the difference is the slide view's own.
        PainterOnly empty;
        empty.resize(size);
        empty.show();
        QCoreApplication::processEvents();
        const PaintFigures base = measurePaints(&empty, empty.rect(), paints, [](int) {});
        const PaintFigures full = measurePaints(view, view->rect(), paints, [](int) {});
        const PaintFigures dot = measurePaints(
            view, QRect(), paints, [view](int i) { view->setPointer(QPointF(0.3 + 0.001 * (i % 100), 0.5)); });
        std::printf("paint %dx%d (bitmap %lldx%lld): full %.0f us, dot move %.0f us (a widget that only opens a "
                    "painter: %.0f us); heap allocations per paint: slide view %.1f, painter-only widget %.1f\n",
            size.width(), size.height(), qint64(view->image().width()), qint64(view->image().height()),
            full.microseconds, dot.microseconds, base.microseconds, full.allocations, base.allocations);
    }
    return 0;
}

int thumbsBench(const QString& path)
{
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    const std::shared_ptr<PdfSource> source = openOrReport(path);
    if (!source)
        return 1;
    PresenterWindow presenter(source, Options());
    double firstFrame = -1;
    SlideView* audience = presenter.presentation()->view();
    audience->onPainted = [&](qint64 page) {
        if (firstFrame < 0 && page == presenter.current() && !audience->image().isNull())
            firstFrame = double(sinceLaunch.nsecsElapsed()) / 1e6;
    };
    presenter.start();
    const auto& items = presenter.ui()->strip->items();
    // Where only some thumbnails are kept, until those wanted are drawn.
    const auto allDrawn = [&] { return presenter.thumbnails()->settled(); };
    const bool painted = waitFor([&] { return firstFrame >= 0; }, 60000);
    const bool drawn = waitFor(allDrawn, 120000);
    const double all = double(sinceLaunch.nsecsElapsed()) / 1e6;
    // The strip and the overview share each bitmap.
    qint64 bytes = 0;
    for (StripItemView* item : items)
        bytes += item->page()->image.sizeInBytes();
    const qint64 keptTotal = std::min(presenter.thumbnails()->kept(), qint64(items.size()));
    presenter.shutdown();
    if (!painted || !drawn) {
        std::fprintf(stderr, "%s did not arrive\n", painted ? "the thumbnails" : "the first page");
        return 1;
    }
    if (keptTotal < source->pageCount())
        std::printf("thumbnails kept: %lld, around the current page and those in view\n", keptTotal);
    std::printf("thumbs: %lld pages, first frame %.0f ms, all thumbnails %.0f ms, thumbnail memory %.1f MiB\n",
        source->pageCount(), firstFrame, all, double(bytes) / (1024.0 * 1024.0));
    return 0;
}

// A note as speakers write them: a heading, lines, emphasis, lists, code.
QString markdownNote(qint64 page)
{
    return QStringLiteral("## Slide %1\n\n"
                          "Open with the **question**, then give the *numbers* slowly:\n"
                          "- growth of `%2` per cent since the last meeting\n"
                          "- what it costs, and _who_ pays for it\n"
                          "  - the board, this year\n"
                          "1. first the chart\n"
                          "2. then the table, row by row\n\n"
                          "```\nshow(table_%1)\n```\n"
                          "Close on the quote; wait for questions before slide %3.")
        .arg(page + 1)
        .arg(page % 97)
        .arg(page + 2);
}

int talkFileBench(qint64 pages, int rounds)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const QString pdf = dir.filePath(QStringLiteral("talk.pdf"));
    QJsonArray entries;
    qint64 noteChars = 0;
    for (qint64 page = 0; page < pages; ++page) {
        const QString note = markdownNote(page);
        noteChars += note.size();
        entries.append(QJsonObject { { QStringLiteral("idx"), page },
            { QStringLiteral("label"), QString::number(page + 1) }, { QStringLiteral("note"), note } });
    }
    const QJsonObject talk { { QStringLiteral("pdfpcFormat"), 2 }, { QStringLiteral("duration"), 45 },
        { QStringLiteral("endSlide"), pages - 1 }, { QStringLiteral("noteFontSize"), 20 },
        { QStringLiteral("pages"), entries } };
    QFile file(TalkFile::pathFor(pdf));
    const QByteArray bytes = QJsonDocument(talk).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "%s cannot be written\n", qPrintable(file.fileName()));
        return 1;
    }
    file.close();

    std::vector<double> reads;
    std::vector<double> fills;
    QTextDocument document;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const TalkFile::Loaded loaded = TalkFile::read(pdf, pages);
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (loaded.kind != TalkFile::Loaded::Kind::Read || !loaded.problem.isEmpty()
            || qint64(loaded.talk.pages.size()) != pages) {
            std::fprintf(stderr, "the talk file did not read back whole: %s\n", qPrintable(loaded.problem));
            return 1;
        }
        timer.restart();
        for (const auto& [index, page] : loaded.talk.pages)
            NotesMarkdown::fill(document, page.note.value_or(QString()));
        fills.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("talk file: %.1f KiB, %lld characters of notes a page\n", double(bytes.size()) / 1024.0,
        pages > 0 ? noteChars / pages : 0);
    std::printf("fill: %lld notes, median %.1f ms, p95 %.1f ms for all of them\n", pages, percentile(fills, 0.5),
        percentile(fills, 0.95));
    std::printf("talkfile: %lld pages, read median %.1f ms, p95 %.1f ms\n", pages, percentile(reads, 0.5),
        percentile(reads, 0.95));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Rendering needs no display; painting and page turns do. Laying out
    // notes needs fonts, which Qt's offscreen platform has.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && (std::strcmp(argv[1], "render") == 0 || std::strcmp(argv[1], "update") == 0)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else if (argc > 1 && std::strcmp(argv[1], "talkfile") == 0) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        // As the program starts: see its main().
        MediaStage::chooseBackend();
        QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        app = std::make_unique<QApplication>(argc, argv);
    }
    Package::setRoot(QStringLiteral(PELLORA_PACKAGE_DIR));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 2 && args[0] == QStringLiteral("turn")) {
        int turns = 20;
        int interval = 300;
        int burst = 0;
        bool bothWays = false;
        bool bySlides = false;
        std::optional<Options> notes;
        for (qsizetype i = 2; i < args.size(); ++i) {
            bool ok = i + 1 < args.size();
            if (args[i] == QStringLiteral("--notes")) {
                // The side is optional here: without it, found from the pages.
                const bool side = i + 1 < args.size() && !args[i + 1].startsWith(u'-');
                notes = Options::parse(side ? QStringList { args[i], args[++i] } : QStringList());
                ok = notes->problems.isEmpty();
            } else if (args[i] == QStringLiteral("--turns") && ok)
                turns = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--interval") && ok)
                interval = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--burst") && ok)
                burst = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--both-ways"))
                bothWays = ok = true;
            else if (args[i] == QStringLiteral("--slides"))
                bySlides = ok = true;
            else
                ok = false;
            if (!ok || turns <= 0 || interval < 0 || burst < 0)
                return usage();
        }
        return turnBench(args[1], turns, interval, burst, notes, bothWays, bySlides);
    }
    if (!args.isEmpty() && args[0] == QStringLiteral("update")) {
        int megabytes = 100;
        if (args.size() == 3 && args[1] == QStringLiteral("--mb")) {
            bool ok = false;
            megabytes = args[2].toInt(&ok);
            if (!ok || megabytes <= 0 || megabytes > 1000)
                return usage();
        } else if (args.size() != 1) {
            return usage();
        }
        return updateBench(megabytes);
    }
    if (!args.isEmpty() && args[0] == QStringLiteral("talkfile")) {
        qint64 pages = 500;
        int rounds = 20;
        for (qsizetype i = 1; i < args.size(); ++i) {
            bool ok = i + 1 < args.size();
            if (args[i] == QStringLiteral("--pages") && ok)
                pages = args[++i].toLongLong(&ok);
            else if (args[i] == QStringLiteral("--rounds") && ok)
                rounds = args[++i].toInt(&ok);
            else
                ok = false;
            if (!ok || pages <= 0 || pages > 100000 || rounds <= 0)
                return usage();
        }
        return talkFileBench(pages, rounds);
    }
    if (!args.isEmpty() && args[0] == QStringLiteral("ink")) {
        InkBenchOptions ink;
        ink.path = Package::resource(QStringLiteral("sample.pdf"));
        for (qsizetype i = 1; i < args.size(); ++i) {
            bool ok = i + 1 < args.size();
            if (args[i] == QStringLiteral("--points") && ok)
                ink.points = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--rate") && ok)
                ink.rate = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--strokes") && ok)
                ink.strokes = args[++i].toInt(&ok);
            else if (i == 1 && !args[i].startsWith(u'-'))
                ink.path = args[i];
            else
                ok = false;
            if (!ok || ink.points < 2 || ink.points > 1000000 || ink.rate <= 0 || ink.rate > 2000 || ink.strokes < 0
                || ink.strokes > 2000)
                return usage();
        }
        return inkBench(ink);
    }
    if (args.size() >= 2 && args[0] == QStringLiteral("transition")) {
        int turns = 20;
        if (args.size() == 4 && args[2] == QStringLiteral("--turns")) {
            bool ok = false;
            turns = args[3].toInt(&ok);
            if (!ok || turns <= 0)
                return usage();
        } else if (args.size() != 2) {
            return usage();
        }
        return transitionBench(args[1], turns);
    }
    if (args.size() >= 2 && args[0] == QStringLiteral("media")) {
        int turns = 10;
        int fps = 30;
        int seconds = 0;
        for (qsizetype i = 2; i < args.size(); ++i) {
            bool ok = i + 1 < args.size();
            if (args[i] == QStringLiteral("--turns") && ok)
                turns = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--fps") && ok)
                fps = args[++i].toInt(&ok);
            else if (args[i] == QStringLiteral("--seconds") && ok)
                seconds = args[++i].toInt(&ok);
            else
                ok = false;
            if (!ok || turns <= 0 || fps <= 0 || fps > 240 || seconds < 0)
                return usage();
        }
        return mediaBench(args[1], turns, fps, seconds);
    }
    if (args.size() == 2 && args[0] == QStringLiteral("thumbs"))
        return thumbsBench(args[1]);
    if (!args.isEmpty() && args[0] == QStringLiteral("paint"))
        return paintBench(args.size() > 1 ? args[1] : Package::resource(QStringLiteral("sample.pdf")));
    if (args.size() < 2 || args[0] != QStringLiteral("render"))
        return usage();

    qint64 width = 1920;
    int rounds = 3;
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        if (args[i] == QStringLiteral("--width") && ok)
            width = args[++i].toLongLong(&ok);
        else if (args[i] == QStringLiteral("--rounds") && ok)
            rounds = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok || width <= 0 || rounds <= 0)
            return usage();
    }
    return renderBench(args[1], width, rounds);
}
