// Opens the input as a PDF and draws some of its pages at the widths of a
// thumbnail and of a small slide, through the same source the program uses.
// MuPDF itself is not instrumented; what is checked here is what the source
// promises whatever the file holds: a page count and sizes that agree, and a
// drawing of every page that completes once, in time, with a bitmap of the
// width asked for or none; labels that are one per page or none, slides
// that cover the pages in order, and links that lie on their page and lead
// into the document.

#include "AppError.h"
#include "FuzzSupport.h"
#include "PdfSource.h"
#include "RenderQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Short budgets keep a slow input cheap, and send more pages down the path
// of a cancelled drawing.
PdfSource::Limits fuzzLimits()
{
    PdfSource::Limits limits;
    limits.slideBudget = 500ms;
    limits.thumbnailBudget = 250ms;
    limits.grace = 250ms;
    limits.memoryCap = size_t(256) << 20;
    return limits;
}
const PdfSource::Limits limits = fuzzLimits();

// For handing a result over to the GUI thread on a machine busy with other
// work, under the sanitizers.
constexpr std::chrono::milliseconds handOver = 5s;
constexpr qint64 thumbnailWidth = 64;
constexpr qint64 slideWidth = 300;
// The first pages and the last one; a document of a million pages costs no
// more than one of four.
constexpr qint64 firstPages = 3;

struct Outcome {
    bool beforeReturn = false;
    QImage image;
};

QString describe(qint64 page, qint64 width, bool useCache)
{
    return QStringLiteral("page %1 at %2 px%3").arg(page).arg(width).arg(useCache ? "" : " (thumbnail)");
}

// Everything the source may take for one drawing, by the clock, from the
// moment it is asked for: its budget, a share for the bitmap's size and the
// grace, each as long as a blocked drawing may take.
std::chrono::milliseconds allowance(QSizeF size, qint64 width, bool useCache)
{
    const double pixels = double(width) * double(width) * size.height() / size.width();
    const auto forPixels
        = std::chrono::milliseconds(qint64(std::min(pixels / double(PdfSource::pixelsPerExtraMs), 1e9)));
    // A drawing given up while recording may still hold the document: the
    // next one waits for it as long as the source allows any wait.
    const auto longestWait = RenderQueue::byTheClock(2 * limits.slideBudget + limits.grace);
    const auto budget = (useCache ? limits.slideBudget : limits.thumbnailBudget) + forPixels;
    return RenderQueue::byTheClock(budget) + RenderQueue::byTheClock(limits.grace) + longestWait + handOver;
}

// One request, waited for: its completion must come exactly once, and within
// the allowance.
Outcome render(PdfSource& source, qint64 page, qint64 width, bool useCache, QSizeF size)
{
    struct State {
        int calls = 0;
        bool returned = false;
        bool beforeReturn = false;
        QImage image;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    const QString request = describe(page, width, useCache);
    source.render(page, width, useCache, [state, request](const QImage& image) {
        FUZZ_CHECK(++state->calls == 1, request + QStringLiteral(" completed more than once"));
        state->beforeReturn = !state->returned;
        state->image = image;
        if (state->loop)
            state->loop->quit();
    });
    state->returned = true;

    const std::chrono::milliseconds allowed = allowance(size, width, useCache);
    if (state->calls == 0) {
        QEventLoop loop;
        QTimer::singleShot(allowed, &loop, &QEventLoop::quit);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    FUZZ_CHECK(
        state->calls == 1, request + QStringLiteral(" did not complete within %1 ms").arg(qint64(allowed.count())));
    return { state->beforeReturn, state->image };
}

void checkBitmap(const QImage& image, qint64 width, QSizeF size, const QString& request)
{
    if (image.isNull())
        return; // could not be drawn: allowed
    const qint64 expectedWidth = std::min(width, PdfSource::maxPixelWidth);
    const double exactHeight = double(expectedWidth) * size.height() / size.width();
    FUZZ_CHECK(image.width() == expectedWidth, request + QStringLiteral(" came back %1 px wide").arg(image.width()));
    FUZZ_CHECK(image.height() >= 1 && std::abs(double(image.height()) - exactHeight) <= 1.0,
        request
            + QStringLiteral(" came back %1 px high for a page of %2 x %3 pt")
                  .arg(image.height())
                  .arg(size.width())
                  .arg(size.height()));
}

void checkPage(PdfSource& source, qint64 page)
{
    const QSizeF size = source.sizes()[size_t(page)];
    // The thumbnail first: its shorter budget may run out where the slide's does not.
    for (const bool useCache : { false, true }) {
        const qint64 width = useCache ? slideWidth : thumbnailWidth;
        const QString request = describe(page, width, useCache);
        const qint64 cancelledBefore = source.cancelledDrawings();
        const Outcome drawn = render(source, page, width, useCache, size);
        checkBitmap(drawn.image, width, size, request);

        if (useCache && !drawn.image.isNull()) {
            const Outcome again = render(source, page, width, useCache, size);
            FUZZ_CHECK(
                again.beforeReturn && (again.image.cacheKey() == drawn.image.cacheKey() || again.image == drawn.image),
                request + QStringLiteral(" asked again missed the cache"));
        }
        if (source.cancelledDrawings() > cancelledBefore) {
            // Once out of time, asking with no more time only holds up the pages behind.
            const Outcome retry = render(source, page, width + 1, useCache, size);
            FUZZ_CHECK(retry.beforeReturn && retry.image.isNull(),
                request + QStringLiteral(" ran out of time, yet another width was drawn again"));
        }
    }
}

void checkSlides(const PdfSource& source)
{
    const qint64 count = source.pageCount();
    FUZZ_CHECK(source.labels().empty() || qint64(source.labels().size()) == count,
        QStringLiteral("%1 labels for %2 pages").arg(source.labels().size()).arg(count));
    const Slides& slides = source.slides();
    FUZZ_CHECK(slides.pageCount() == count && slides.count() >= 1 && slides.count() <= count,
        QStringLiteral("%1 slides for %2 pages").arg(slides.count()).arg(count));
    FUZZ_CHECK(slides.first(0) == 0 && slides.last(slides.count() - 1) == count - 1,
        QStringLiteral("the slides do not run from the first page to the last"));
    // Their bounds, for the slides near either end: a million of them would
    // be checked in no more time than a few.
    const qint64 near = 50;
    for (qint64 slide = 0; slide < slides.count(); ++slide) {
        if (slide == near && slides.count() > 2 * near)
            slide = slides.count() - near;
        const qint64 first = slides.first(slide);
        const qint64 last = slides.last(slide);
        FUZZ_CHECK(first <= last && slides.slideOf(first) == slide && slides.slideOf(last) == slide
                && (slide == 0 || slides.last(slide - 1) + 1 == first),
            QStringLiteral("slide %1 is pages %2 to %3").arg(slide).arg(first).arg(last));
        FUZZ_CHECK(slide + 1 == slides.count() || slides.nextSlide(first) == last + 1,
            QStringLiteral("a skip from slide %1 does not land on the next").arg(slide));
    }
}

// The links of a page, waited for: called once, and within the allowance of
// a page's drawing.
void checkLinks(PdfSource& source, qint64 page)
{
    struct State {
        int calls = 0;
        std::vector<PageLink> links;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    source.links(page, [state](const std::vector<PageLink>& links) {
        ++state->calls;
        state->links = links;
        if (state->loop)
            state->loop->quit();
    });
    const std::chrono::milliseconds allowed = allowance(source.sizes()[size_t(page)], slideWidth, true);
    if (state->calls == 0) {
        QEventLoop loop;
        QTimer::singleShot(allowed, &loop, &QEventLoop::quit);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    FUZZ_CHECK(state->calls == 1, QStringLiteral("the links of page %1 came %2 times").arg(page).arg(state->calls));
    FUZZ_CHECK(qint64(state->links.size()) <= PageLinks::maxLinks,
        QStringLiteral("page %1 has %2 links").arg(page).arg(state->links.size()));
    const QRectF whole(0, 0, 1, 1);
    const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto") };
    for (const PageLink& link : state->links) {
        FUZZ_CHECK(!link.area.isEmpty() && whole.contains(link.area),
            QStringLiteral("a link of page %1 lies outside it").arg(page));
        FUZZ_CHECK(link.kind != PageLink::Kind::Page || (link.page >= 0 && link.page < source.pageCount()),
            QStringLiteral("a link of page %1 leads to page %2").arg(page).arg(link.page));
        FUZZ_CHECK(link.kind != PageLink::Kind::Web
                || schemes.contains(link.url.scheme()),
            QStringLiteral("a link of page %1 would open %2").arg(page).arg(link.url.toString()));
        FUZZ_CHECK(link.refused.size() <= PageLinks::maxRefusedChars,
            QStringLiteral("a refused link of page %1 is described at length").arg(page));
    }
}

void checkSource(PdfSource& source)
{
    const qint64 count = source.pageCount();
    FUZZ_CHECK(count >= 1, QStringLiteral("opened with %1 pages").arg(count));
    FUZZ_CHECK(qint64(source.sizes().size()) == count,
        QStringLiteral("%1 pages but %2 sizes").arg(count).arg(source.sizes().size()));
    for (size_t i = 0; i < source.sizes().size(); ++i) {
        const QSizeF size = source.sizes()[i];
        FUZZ_CHECK(std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0,
            QStringLiteral("page %1 is %2 x %3 pt").arg(i).arg(size.width()).arg(size.height()));
    }

    // Requests that cannot be met complete at once, with no bitmap.
    const QSizeF first = source.sizes().front();
    const struct {
        qint64 page, width;
    } invalid[] = { { -1, thumbnailWidth }, { count, thumbnailWidth }, { 0, 0 }, { 0, -slideWidth } };
    for (const auto& request : invalid) {
        const Outcome outcome = render(source, request.page, request.width, true, first);
        FUZZ_CHECK(outcome.beforeReturn && outcome.image.isNull(),
            describe(request.page, request.width, true)
                + QStringLiteral(" is invalid, yet it was drawn or waited for"));
    }

    std::vector<qint64> pages;
    for (qint64 page = 0; page < std::min(count, firstPages); ++page)
        pages.push_back(page);
    if (count > firstPages)
        pages.push_back(count - 1);
    for (const qint64 page : pages) {
        checkPage(source, page);
        checkLinks(source, page);
    }
    checkSlides(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::application();
    Fuzz::silenceQtWarnings();
    const QString path = Fuzz::scratch() + QStringLiteral("/input.pdf");
    Fuzz::writeFile(path, Fuzz::bytes(data, size));

    std::shared_ptr<PdfSource> source;
    try {
        source = PdfSource::open(path, limits);
    } catch (const AppError&) {
        return 0; // not a PDF, locked or without pages: refused, as promised
    } catch (const FileError& error) {
        // The file was just written: nothing about reading it may fail.
        FUZZ_CHECK(false, QStringLiteral("a readable file failed to open: ") + error.message);
    }
    checkSource(*source);
    source.reset();
    // Results of drawings given up on arrive for a source that is gone.
    QCoreApplication::processEvents();
    // A thread given up may still be freeing what it drew: the process must
    // not end under it, or the leak checker takes that for a leak.
    for (int i = 0; i < 1000 && RenderQueue::threadsGivenUp() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    return 0;
}
