#include "PdfSource.h"

#include "MuDocument.h"
#include "PageDrawing.h"
#include "RenderQueue.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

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
    source->queue_ = std::make_unique<RenderQueue>(document->context(), "Pellora.render", limits.grace);
    source->document_ = std::move(document);
    return source;
}

QString PdfSource::notes(qint64 page) const
{
    return page >= 0 && page < qint64(notes_.size()) ? notes_[size_t(page)] : QString();
}

bool PdfSource::hasNotes() const
{
    return std::any_of(notes_.begin(), notes_.end(), [](const QString& note) { return !note.isEmpty(); });
}

void PdfSource::render(qint64 page, qint64 pixelWidth, bool useCache, Completion completion)
{
    render(page, PagePart::Whole, pixelWidth, useCache, std::move(completion));
}

void PdfSource::render(qint64 page, PagePart part, qint64 pixelWidth, bool useCache, Completion completion)
{
    if (!completion)
        completion = [](const QImage&) {};
    if (page < 0 || page >= pageCount_ || pixelWidth <= 0) {
        completion(QImage());
        return;
    }
    // Widths are not bucketed: a view one pixel wider gets its own bitmap,
    // drawn 1:1 for it.
    const RenderKey key { page, std::min(pixelWidth, maxPixelWidth), part };

    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        touch(key);
        completion(hit->second);
        return;
    }
    if (const auto inFlight = pending_.find(key); inFlight != pending_.end()) {
        inFlight->second.push_back(std::move(completion));
        return;
    }
    const std::chrono::milliseconds budgetClass = useCache ? limits_.slideBudget : limits_.thumbnailBudget;
    if (const auto failed = timedOut_.find(page); failed != timedOut_.end() && failed->second >= budgetClass) {
        completion(QImage());
        return;
    }
    pending_[key].push_back(std::move(completion));

    const QSizeF size = PageParts::size(sizes_[size_t(page)], part);
    const QRectF fraction = PageParts::fraction(part);
    const double pixels = double(key.width) * double(key.width) * size.height() / size.width();
    const auto extra = std::chrono::milliseconds(
        qint64(std::min(pixels, double(PageDrawing::maxBitmapBytes / 4)) / double(pixelsPerExtraMs)));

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
    RenderQueue::Job job;
    job.budget = budgetClass + extra;
    job.run = [document = document_, page, fraction, size, key, deliver](
                  fz_context* ctx, fz_cookie* cookie, const RenderQueue::StartClock& startClock) {
        Drawing drawing = PageDrawing::draw(ctx, *document, int(page), fraction, size, key.width, cookie, startClock);
        return RenderQueue::Delivery([deliver, drawing = std::move(drawing)] { deliver(drawing); });
    };
    job.givenUp = [deliver] { deliver(Drawing { Drawing::Outcome::Cancelled, QImage() }); };
    queue_->submit(std::move(job));
}

void PdfSource::finish(
    const RenderKey& key, const Drawing& drawing, bool useCache, std::chrono::milliseconds budgetClass)
{
    if (drawing.outcome == Drawing::Outcome::Cancelled) {
        ++cancelledDrawings_;
        std::chrono::milliseconds& longest = timedOut_[key.page];
        longest = std::max(longest, budgetClass);
    }
    if (useCache && !drawing.image.isNull())
        store(key, drawing.image);
    // Out of the pending map before anyone is called, so a completion that
    // asks again hits the cache or starts a fresh drawing.
    std::vector<Completion> waiting;
    if (auto node = pending_.extract(key); !node.empty())
        waiting = std::move(node.mapped());
    for (const Completion& completion : waiting)
        completion(drawing.image);
}

void PdfSource::touch(const RenderKey& key)
{
    if (const auto it = std::find(lru_.begin(), lru_.end(), key); it != lru_.end())
        lru_.erase(it);
    lru_.push_front(key);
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
