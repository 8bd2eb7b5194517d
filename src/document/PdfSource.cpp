#include "PdfSource.h"

#include "MediaFolder.h"
#include "MuContext.h"
#include "MuDocument.h"
#include "NotesHalf.h"
#include "PageDrawing.h"
#include "RenderQueue.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <mupdf/pdf.h>

size_t PdfSource::RenderKeyHash::operator()(const RenderKey& key) const noexcept
{
    size_t h = std::hash<qint64>()(key.page);
    h ^= std::hash<qint64>()(key.width) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ (size_t(key.part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

PdfSource::PdfSource(QString path, const Limits& limits)
    : path_(std::move(path))
    , limits_(limits)
{
}

PdfSource::~PdfSource()
{
    // The drawing threads share the document; they go first, and any that
    // cannot stop at once keep their own reference to it.
    queue_.reset();
}

std::shared_ptr<PdfSource> PdfSource::open(const QString& path)
{
    return open(path, Limits {});
}

std::shared_ptr<PdfSource> PdfSource::open(const QString& path, const Limits& limits)
{
    std::shared_ptr<MuDocument> document
        = MuDocument::open(path, MuDocument::Options { limits.memoryCap, limits.inMemoryLimit });

    std::shared_ptr<PdfSource> source(new PdfSource(QFileInfo(path).absoluteFilePath(), limits));
    source->pageCount_ = qint64(document->bounds().size());
    source->sizes_.reserve(document->bounds().size());
    for (const fz_rect& bounds : document->bounds()) {
        // MuPDF's bounds already have the page rotation applied.
        source->sizes_.emplace_back(std::max(minimumPageSide, double(bounds.x1 - bounds.x0)),
            std::max(minimumPageSide, double(bounds.y1 - bounds.y0)));
    }
    source->notes_ = document->notes();
    source->labels_ = document->labels();
    source->presentations_ = document->presentations();
    source->slides_ = Slides::fromLabels(source->labels_, source->pageCount_);
    const int cores = int(std::thread::hardware_concurrency());
    source->threads_ = std::clamp(limits.threads > 0 ? limits.threads : cores, 1, maxThreads);
    source->queue_
        = std::make_unique<RenderQueue>(document->context(), "Pellora.render", limits.grace, source->threads_);
    source->document_ = std::move(document);
    source->mediaFolder_ = std::make_shared<MediaFolder>(
        limits.mediaBase, MediaFolder::Limits { limits.mediaFileBytes, limits.mediaTotalBytes });
    if (const PageSplit shape = PageSplit::detect(source->sizes_); shape.notes != PageSplit::Notes::None)
        source->notesFirst_ = source->findNotesHalf(shape.notes == PageSplit::Notes::Right);
    return source;
}

std::optional<bool> PdfSource::findNotesHalf(bool sideBySide)
{
    // Read on the drawing threads, within their budgets, while opening
    // waits: a page that never ends must not keep the talk from starting.
    struct Verdicts {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::optional<bool>> pages;
        qint64 pending = 0;
        void add(std::optional<bool> verdict)
        {
            {
                std::lock_guard lock(mutex);
                pages.push_back(verdict);
                --pending;
            }
            done.notify_all();
        }
    };
    auto verdicts = std::make_shared<Verdicts>();
    verdicts->pending = std::min(pageCount_, notesSamples);
    for (qint64 page = 0; page < verdicts->pending; ++page) {
        RenderQueue::Job job;
        job.budget = limits_.thumbnailBudget;
        job.priority = int(Priority::Shown);
        job.run = [document = document_, page, sideBySide, verdicts](
                      fz_context* ctx, fz_cookie* cookie, const RenderQueue::StartClock& startClock) {
            std::optional<bool> verdict;
            std::unique_lock<std::timed_mutex> lock;
            if (document->hold(lock, cookie)) {
                startClock();
                verdict = NotesHalf::notesFirst(NotesHalf::read(
                    ctx, document->document(), int(page), document->bounds()[size_t(page)], sideBySide, cookie));
            }
            return RenderQueue::Delivery([verdicts, verdict] { verdicts->add(verdict); });
        };
        job.givenUp = [verdicts] { verdicts->add(std::nullopt); };
        queue_->submit(std::move(job));
    }
    std::unique_lock lock(verdicts->mutex);
    verdicts->done.wait_for(lock, notesWait, [&] { return verdicts->pending == 0; });
    return NotesHalf::vote(verdicts->pages);
}

QString PdfSource::notes(qint64 page) const
{
    return page >= 0 && page < qint64(notes_.size()) ? notes_[size_t(page)] : QString();
}

PagePresentation PdfSource::presentation(qint64 page) const
{
    return page >= 0 && page < qint64(presentations_.size()) ? presentations_[size_t(page)] : PagePresentation {};
}

bool PdfSource::hasNotes() const
{
    return std::any_of(notes_.begin(), notes_.end(), [](const QString& note) { return !note.isEmpty(); });
}

PdfSource::Request PdfSource::render(qint64 page, qint64 pixelWidth, bool useCache, Completion completion)
{
    return render(page, PagePart::Whole, pixelWidth, useCache, std::move(completion));
}

PdfSource::Request PdfSource::render(
    qint64 page, PagePart part, qint64 pixelWidth, bool useCache, Completion completion)
{
    return render(
        page, part, pixelWidth, useCache, useCache ? Priority::Shown : Priority::Thumbnail, std::move(completion));
}

PdfSource::Request PdfSource::render(
    qint64 page, PagePart part, qint64 pixelWidth, bool useCache, Priority priority, Completion completion)
{
    if (!completion)
        completion = [](const QImage&) {};
    if (page < 0 || page >= pageCount_ || pixelWidth <= 0) {
        completion(QImage());
        return 0;
    }
    // Widths are not bucketed: a view one pixel wider gets its own bitmap,
    // drawn 1:1 for it.
    const RenderKey key { page, std::min(pixelWidth, maxPixelWidth), part };

    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        touch(key);
        completion(hit->second);
        return 0;
    }
    const Request request = ++lastRequest_;
    if (const auto inFlight = pending_.find(key); inFlight != pending_.end()) {
        Pending& pending = inFlight->second;
        pending.waiters.push_back({ request, std::move(completion) });
        // Drawn ahead, and now on screen: it goes first.
        if (priority < pending.priority) {
            pending.priority = priority;
            queue_->setPriority(pending.ticket, int(priority));
        }
        return request;
    }
    const std::chrono::milliseconds budgetClass = useCache ? limits_.slideBudget : limits_.thumbnailBudget;
    if (const auto failed = timedOut_.find(page); failed != timedOut_.end() && failed->second >= budgetClass) {
        completion(QImage());
        return 0;
    }
    pending_[key].waiters.push_back({ request, std::move(completion) });
    submit(key, useCache, priority);
    return request;
}

quint64 PdfSource::submitDrawing(qint64 page, QRectF fraction, QSizeF size, qint64 width,
    std::chrono::milliseconds budgetClass, Priority priority, Deliver deliver)
{
    const double pixels = double(width) * double(width) * size.height() / size.width();
    const auto extra = std::chrono::milliseconds(
        qint64(std::min(pixels, double(PageDrawing::maxBitmapBytes / 4)) / double(pixelsPerExtraMs)));
    RenderQueue::Job job;
    job.budget = budgetClass + extra;
    job.priority = int(priority);
    // Long enough for any other drawing to record its page or be given up,
    // however busy the machine.
    const std::chrono::milliseconds longestWait = RenderQueue::byTheClock(2 * limits_.slideBudget + limits_.grace);
    job.run = [document = document_, page, fraction, size, width, deliver, longestWait](
                  fz_context* ctx, fz_cookie* cookie, const RenderQueue::StartClock& startClock) {
        Drawing drawing
            = PageDrawing::draw(ctx, *document, int(page), fraction, size, width, cookie, startClock, longestWait);
        return RenderQueue::Delivery([deliver, drawing = std::move(drawing)] { deliver(drawing); });
    };
    job.givenUp = [deliver] { deliver(Drawing { Drawing::Outcome::Cancelled, QImage() }); };
    return queue_->submit(std::move(job));
}

void PdfSource::submit(const RenderKey& key, bool useCache, Priority priority)
{
    const std::chrono::milliseconds budgetClass = useCache ? limits_.slideBudget : limits_.thumbnailBudget;
    std::weak_ptr<PdfSource> weak = weak_from_this();
    // Only results cross back; the source is looked up again on the GUI
    // thread and may be gone by then.
    auto deliver = [weak, key, useCache, budgetClass](Drawing drawing) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [weak, key, useCache, budgetClass, drawing = std::move(drawing)] {
                    if (const std::shared_ptr<PdfSource> self = weak.lock())
                        self->finish(key, drawing, useCache, budgetClass);
                },
                Qt::QueuedConnection);
        }
    };
    Pending& pending = pending_[key];
    pending.priority = priority;
    pending.ticket = submitDrawing(key.page, PageParts::fraction(key.part),
        PageParts::size(sizes_[size_t(key.page)], key.part), key.width, budgetClass, priority, std::move(deliver));
}

PdfSource::Request PdfSource::renderRegion(qint64 page, QRectF fraction, qint64 pixelWidth, Completion completion)
{
    if (!completion)
        completion = [](const QImage&) {};
    const bool finite = std::isfinite(fraction.x()) && std::isfinite(fraction.y()) && std::isfinite(fraction.width())
        && std::isfinite(fraction.height());
    const QRectF region = finite ? fraction.normalized().intersected(QRectF(0, 0, 1, 1)) : QRectF();
    if (page < 0 || page >= pageCount_ || pixelWidth <= 0 || region.width() <= 0 || region.height() <= 0) {
        completion(QImage());
        return 0;
    }
    if (const auto failed = timedOut_.find(page); failed != timedOut_.end() && failed->second >= limits_.slideBudget) {
        completion(QImage());
        return 0;
    }
    const Request request = ++lastRequest_;
    const QSizeF pageSize = sizes_[size_t(page)];
    std::weak_ptr<PdfSource> weak = weak_from_this();
    auto deliver = [weak, request, page](Drawing drawing) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [weak, request, page, drawing = std::move(drawing)] {
                    if (const std::shared_ptr<PdfSource> self = weak.lock())
                        self->finishRegion(request, page, drawing);
                },
                Qt::QueuedConnection);
        }
    };
    const QSizeF size(pageSize.width() * region.width(), pageSize.height() * region.height());
    const quint64 ticket = submitDrawing(page, region, size, std::min(pixelWidth, maxPixelWidth), limits_.slideBudget,
        Priority::Shown, std::move(deliver));
    regions_[request] = { ticket, std::move(completion) };
    return request;
}

void PdfSource::finishRegion(Request request, qint64 page, const Drawing& drawing)
{
    if (drawing.outcome == Drawing::Outcome::Cancelled)
        recordCancel(page, limits_.slideBudget);
    auto node = regions_.extract(request);
    if (!node.empty())
        node.mapped().completion(drawing.image);
}

void PdfSource::recordCancel(qint64 page, std::chrono::milliseconds budgetClass)
{
    ++cancelledDrawings_;
    std::chrono::milliseconds& longest = timedOut_[page];
    longest = std::max(longest, budgetClass);
}

void PdfSource::forget(Request request)
{
    if (request == 0)
        return;
    if (const auto region = regions_.find(request); region != regions_.end()) {
        // One already started runs to its end, and its bitmap is dropped.
        queue_->withdraw(region->second.ticket);
        regions_.erase(region);
        return;
    }
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        std::vector<Waiter>& waiters = it->second.waiters;
        const auto waiter
            = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.request == request; });
        if (waiter == waiters.end())
            continue;
        waiters.erase(waiter);
        drop(it->first);
        return;
    }
}

void PdfSource::prefetch(const std::vector<Prefetch>& wanted)
{
    std::vector<Prefetch> valid;
    for (const Prefetch& item : wanted) {
        if (item.page >= 0 && item.page < pageCount_ && item.width > 0)
            valid.push_back({ item.page, item.part, std::min(item.width, maxPixelWidth), item.priority });
    }
    const std::vector<Prefetch> before = std::exchange(prefetched_, valid);
    for (const Prefetch& old : before) {
        const RenderKey key { old.page, old.width, old.part };
        if (!isPrefetched(key))
            drop(key);
    }
    // Last touched last: the first of the list is the most recently used,
    // the last to be evicted.
    for (auto it = valid.rbegin(); it != valid.rend(); ++it) {
        const RenderKey key { it->page, it->width, it->part };
        if (cache_.count(key))
            touch(key);
    }
    // An empty list only withdraws the last one, at a page change, before
    // the new wishes are known.
    if (!valid.empty())
        dropSpares();
    for (const Prefetch& item : valid) {
        const RenderKey key { item.page, item.width, item.part };
        if (cache_.count(key))
            continue;
        if (const auto inFlight = pending_.find(key); inFlight != pending_.end()) {
            // Its place in the new order, unless something on screen waits for it.
            Pending& pending = inFlight->second;
            if (pending.waiters.empty() && pending.priority != item.priority) {
                pending.priority = item.priority;
                queue_->setPriority(pending.ticket, int(item.priority));
            }
            continue;
        }
        if (const auto failed = timedOut_.find(item.page);
            failed != timedOut_.end() && failed->second >= limits_.slideBudget)
            continue;
        pending_[key];
        submit(key, true, item.priority);
    }
}

bool PdfSource::isPrefetched(const RenderKey& key) const
{
    return std::any_of(prefetched_.begin(), prefetched_.end(), [&](const Prefetch& item) {
        return item.page == key.page && item.width == key.width && item.part == key.part;
    });
}

void PdfSource::drop(const RenderKey& key)
{
    const auto it = pending_.find(key);
    if (it == pending_.end() || !it->second.waiters.empty() || isPrefetched(key))
        return;
    // One already started runs to its end and is kept when it arrives.
    if (queue_->withdraw(it->second.ticket))
        pending_.erase(it);
}

void PdfSource::finish(
    const RenderKey& key, const Drawing& drawing, bool useCache, std::chrono::milliseconds budgetClass)
{
    if (drawing.outcome == Drawing::Outcome::Cancelled)
        recordCancel(key.page, budgetClass);
    if (useCache && !drawing.image.isNull())
        store(key, drawing.image);
    // Out of the pending map before anyone is called, so a completion that
    // asks again hits the cache or starts a fresh drawing.
    std::vector<Waiter> waiting;
    if (auto node = pending_.extract(key); !node.empty())
        waiting = std::move(node.mapped().waiters);
    for (const Waiter& waiter : waiting)
        waiter.completion(drawing.image);
}

void PdfSource::links(qint64 page, LinksReady ready)
{
    if (!ready)
        ready = [](const std::vector<PageLink>&) {};
    if (page < 0 || page >= pageCount_) {
        ready({});
        return;
    }
    if (const auto known = links_.find(page); known != links_.end()) {
        linksUsed_.remove(page);
        linksUsed_.push_front(page);
        ready(known->second);
        return;
    }
    std::vector<LinksReady>& waiting = linksWaiting_[page];
    waiting.push_back(std::move(ready));
    if (waiting.size() > 1)
        return;

    std::weak_ptr<PdfSource> weak = weak_from_this();
    const auto deliver = [weak, page](std::vector<PageLink> links) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [weak, page, links = std::move(links)]() mutable {
                    if (const std::shared_ptr<PdfSource> self = weak.lock())
                        self->linksRead(page, std::move(links));
                },
                Qt::QueuedConnection);
        }
    };
    RenderQueue::Job job;
    // Only the annotations are read, never the page's content.
    job.budget = limits_.thumbnailBudget;
    job.priority = int(Priority::Shown);
    const std::chrono::milliseconds longestWait = RenderQueue::byTheClock(2 * limits_.slideBudget + limits_.grace);
    job.run = [document = document_, page, pageCount = pageCount_, deliver, longestWait](
                  fz_context* ctx, fz_cookie* cookie, const RenderQueue::StartClock& startClock) {
        std::vector<PageLink> links;
        std::unique_lock<std::timed_mutex> lock;
        if (document->hold(lock, cookie, longestWait)) {
            startClock();
            links = PageLinks::read(ctx, pdf_document_from_fz_document(ctx, document->document()), int(page),
                document->bounds()[size_t(page)], pageCount);
        }
        return RenderQueue::Delivery([deliver, links = std::move(links)]() mutable { deliver(std::move(links)); });
    };
    job.givenUp = [deliver] { deliver({}); };
    queue_->submit(std::move(job));
}

void PdfSource::linksRead(qint64 page, std::vector<PageLink> links)
{
    links_[page] = std::move(links);
    linksUsed_.remove(page);
    linksUsed_.push_front(page);
    while (qsizetype(linksUsed_.size()) > linksKept) {
        links_.erase(linksUsed_.back());
        linksUsed_.pop_back();
    }
    std::vector<LinksReady> waiting;
    if (auto node = linksWaiting_.extract(page); !node.empty())
        waiting = std::move(node.mapped());
    const std::vector<PageLink> known = links_[page];
    for (const LinksReady& ready : waiting)
        ready(known);
}

qint64 PdfSource::cacheBytes() const
{
    qint64 total = 0;
    for (const auto& [key, image] : cache_)
        total += image.sizeInBytes();
    return total;
}

std::shared_ptr<const PdfFile> PdfSource::file() const
{
    return document_->file();
}

size_t PdfSource::engineBytes() const
{
    return document_->context()->bytesInUse();
}

void PdfSource::touch(const RenderKey& key)
{
    if (const auto it = std::find(lru_.begin(), lru_.end(), key); it != lru_.end())
        lru_.erase(it);
    lru_.push_front(key);
}

void PdfSource::dropSpares()
{
    qint64 spare = 0;
    std::vector<RenderKey> evicted;
    for (const RenderKey& key : lru_) {
        const auto it = cache_.find(key);
        if (it == cache_.end() || isPrefetched(key))
            continue;
        spare += it->second.sizeInBytes();
        if (spare > limits_.spareCacheBytes)
            evicted.push_back(key);
    }
    for (const RenderKey& key : evicted)
        evict(key);
}

void PdfSource::evict(const RenderKey& key)
{
    cache_.erase(key);
    if (const auto it = std::find(lru_.begin(), lru_.end(), key); it != lru_.end())
        lru_.erase(it);
}

void PdfSource::store(const RenderKey& key, const QImage& image)
{
    cache_[key] = image;
    touch(key);

    qint64 total = 0;
    for (const RenderKey& k : lru_) {
        if (const auto it = cache_.find(k); it != cache_.end())
            total += it->second.sizeInBytes();
    }
    // From the least recently used end, never the bitmap just stored: a
    // single bitmap over the byte limit stays until the next one arrives.
    while (lru_.size() >= 2 && (qsizetype(lru_.size()) > cacheCountLimit || total > cacheByteLimit)) {
        const RenderKey oldest = lru_.back();
        lru_.pop_back();
        if (const auto it = cache_.find(oldest); it != cache_.end()) {
            total -= it->second.sizeInBytes();
            cache_.erase(it);
        }
    }
}
