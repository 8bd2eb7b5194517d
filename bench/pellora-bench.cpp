// pellora-bench: measurements that tests must not make (they would fail on a
// slow machine). Each subcommand prints its figures, the summary last.
//
//   pellora-bench render FILE [--width N] [--rounds R]
//       Renders every page of FILE through PdfSource, cold and one after the
//       other, R times with a freshly opened document each time.
//
//   pellora-bench paint [FILE]
//       Paints a slide view showing a cached bitmap at full-HD and 4K sizes
//       (and the small repaint of a moving laser dot), and counts the heap
//       allocations each paint makes beyond those of an empty widget.

#include "AppError.h"
#include "Package.h"
#include "PdfSource.h"
#include "SlideView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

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

int usage()
{
    std::fprintf(stderr,
        "usage: pellora-bench render FILE [--width N] [--rounds R]\n"
        "       pellora-bench paint [FILE]\n");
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

int renderBench(const QString& path, qint64 width, int rounds)
{
    std::vector<double> perPage;
    qint64 pages = 0;
    for (int round = 0; round < rounds; ++round) {
        std::shared_ptr<PdfSource> source;
        try {
            source = PdfSource::open(path);
        } catch (const AppError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message));
            return 1;
        } catch (const FileError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message));
            return 1;
        }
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
                std::fprintf(stderr, "page %lld could not be drawn\n", page + 1);
                return 1;
            }
            perPage.push_back(ms);
        }
        const std::vector<double> thisRound(perPage.end() - pages, perPage.end());
        double sum = 0;
        for (double ms : thisRound)
            sum += ms;
        std::printf(
            "round %d: median %.2f ms/page, mean %.2f ms/page\n", round + 1, median(thisRound), sum / double(pages));
    }
    std::printf("render: %lld pages, %lld px, %.2f ms/page\n", pages, width, median(perPage));
    return 0;
}

int paintBench(const QString& path)
{
    std::shared_ptr<PdfSource> source;
    try {
        source = PdfSource::open(path);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return 1;
    }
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Package::setRoot(QStringLiteral(PELLORA_PACKAGE_DIR));
    const QStringList args = QCoreApplication::arguments().mid(1);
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
