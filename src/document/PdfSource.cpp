#include "PdfSource.h"

#include "AppError.h"
#include "MuContext.h"
#include "RenderQueue.h"
#include "Strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <mupdf/pdf.h>

namespace {

// The PDF standard lets the header start anywhere in the first kilobyte.
// Anything without one is not a PDF, however well MuPDF's repair could make
// sense of it.
constexpr qint64 headerWindow = 1024;

AppError appError(const char* key)
{
    return AppError { Strings::get(QString::fromLatin1(key)) };
}

// MuPDF unwinds with longjmp, so each guarded call sits in a function of its
// own: no C++ exception and no object with a destructor may cross fz_try, and
// what the block changes is declared with fz_var so it survives the jump.

struct OpenedDocument {
    fz_document* document = nullptr;
    bool locked = false;
};

OpenedDocument openDocument(fz_context* ctx, const char* fileName)
{
    fz_document* document = nullptr;
    int locked = 0;
    fz_var(document);
    fz_var(locked);
    fz_try(ctx)
    {
        document = &pdf_open_document(ctx, fileName)->super;
        // Encrypted files that open with the empty password are the common
        // case (copy or print restrictions); no password is ever asked for.
        locked = fz_needs_password(ctx, document) && !fz_authenticate_password(ctx, document, "");
    }
    fz_catch(ctx)
    {
        fz_drop_document(ctx, document);
        return {};
    }
    return { document, locked != 0 };
}

int countPages(fz_context* ctx, fz_document* document)
{
    int count = 0;
    fz_var(count);
    fz_try(ctx)
    {
        count = fz_count_pages(ctx, document);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return count;
}

} // namespace

size_t PdfSource::RenderKeyHash::operator()(const RenderKey& key) const noexcept
{
    const size_t h = std::hash<qint64>()(key.page);
    return h ^ (std::hash<qint64>()(key.width) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

PdfSource::PdfSource(QString path)
    : path_(std::move(path))
{
}

PdfSource::~PdfSource()
{
    // The drawing thread uses the pages, so it goes first.
    queue_.reset();
    if (!context_)
        return;
    fz_context* ctx = context_->get();
    for (const Page& page : pages_)
        fz_drop_page(ctx, page.page);
    fz_drop_document(ctx, document_);
}

std::shared_ptr<PdfSource> PdfSource::open(const QString& path)
{
    // Read access first, so a missing or unreadable file is reported with the
    // system's own words rather than as a damaged PDF.
    if (path.isEmpty())
        throw FileError { QString::fromLocal8Bit(std::strerror(ENOENT)) };
    if (QFileInfo(path).isDir())
        throw FileError { QString::fromLocal8Bit(std::strerror(EISDIR)) };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError { file.errorString() };
    const QByteArray head = file.read(headerWindow);
    file.close();
    if (!head.contains("%PDF-"))
        throw appError("macos.invalidPdf");

    std::shared_ptr<PdfSource> source(new PdfSource(QFileInfo(path).absoluteFilePath()));
    source->context_ = std::make_unique<MuContext>();
    fz_context* ctx = source->context_->get();
    if (!ctx)
        throw appError("macos.invalidPdf");

    const OpenedDocument opened = openDocument(ctx, QFile::encodeName(path).constData());
    source->document_ = opened.document;
    if (!opened.document)
        throw appError("macos.invalidPdf");
    if (opened.locked)
        throw appError("errors.passwordProtected");

    source->load(ctx, opened.document);
    if (source->pageCount_ == 0 || qint64(source->pages_.size()) < source->pageCount_)
        throw appError("errors.noPages");

    source->queue_ = std::make_unique<RenderQueue>(*source->context_, "Pellora.render");
    return source;
}

void PdfSource::load(fz_context* ctx, fz_document* document)
{
    pageCount_ = countPages(ctx, document);
    for (int i = 0; i < int(pageCount_); ++i) {
        Page page;
        if (!loadPage(ctx, document, i, page))
            continue; // a page that cannot be loaded makes the document unusable
        pages_.push_back(page);
        // MuPDF's bounds already have the page rotation applied.
        sizes_.emplace_back(std::max(minimumPageSide, double(page.bounds.x1 - page.bounds.x0)),
            std::max(minimumPageSide, double(page.bounds.y1 - page.bounds.y0)));
    }
}

bool PdfSource::loadPage(fz_context* ctx, fz_document* document, int index, Page& page)
{
    fz_page* loaded = nullptr;
    fz_var(loaded);
    fz_try(ctx)
    {
        loaded = fz_load_page(ctx, document, index);
        page.bounds = fz_bound_page(ctx, loaded);
    }
    fz_catch(ctx)
    {
        fz_drop_page(ctx, loaded);
        return false;
    }
    page.page = loaded;
    return true;
}

void PdfSource::render(qint64 page, qint64 pixelWidth, bool useCache, Completion completion)
{
    if (!completion)
        completion = [](const QImage&) {};
    if (page < 0 || page >= pageCount_ || pixelWidth <= 0) {
        completion(QImage());
        return;
    }
    // Widths are not bucketed: a view one pixel wider gets its own bitmap,
    // drawn 1:1 for it.
    const RenderKey key { page, std::min(pixelWidth, maxPixelWidth) };

    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        touch(key);
        completion(hit->second);
        return;
    }
    if (const auto inFlight = pending_.find(key); inFlight != pending_.end()) {
        inFlight->second.push_back(std::move(completion));
        return;
    }
    pending_[key].push_back(std::move(completion));

    const Page target = pages_[size_t(page)];
    const QSizeF size = sizes_[size_t(page)];
    std::weak_ptr<PdfSource> weak = weak_from_this();
    queue_->submit([target, size, key, useCache, weak](fz_context* ctx) {
        QImage image = draw(ctx, target, size, key.width);
        // Only the image crosses back; the source is looked up again on the
        // GUI thread and may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, key, image = std::move(image), useCache] {
                if (const std::shared_ptr<PdfSource> self = weak.lock())
                    self->finish(key, image, useCache);
            },
            Qt::QueuedConnection);
    });
}

void PdfSource::finish(const RenderKey& key, const QImage& image, bool useCache)
{
    if (useCache && !image.isNull())
        store(key, image);
    // Out of the pending map before anyone is called, so a completion that
    // asks again hits the cache or starts a fresh drawing.
    std::vector<Completion> waiting;
    if (auto node = pending_.extract(key); !node.empty())
        waiting = std::move(node.mapped());
    for (const Completion& completion : waiting)
        completion(image);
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

QImage PdfSource::draw(fz_context* ctx, const Page& page, QSizeF size, qint64 width)
{
    if (!ctx || width <= 0 || width > maxPixelWidth)
        return {};
    const qint64 height = std::max<qint64>(1, std::llround(double(width) * size.height() / size.width()));
    if (height > std::numeric_limits<int>::max())
        return {};
    // Drawn straight into the QImage's memory: BGRA bytes with alpha 255
    // everywhere are exactly Format_RGB32's 0xffRRGGBB words.
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};

    const fz_matrix ctm
        = fz_pre_translate(fz_scale(float(double(width) / size.width()), float(double(height) / size.height())),
            -page.bounds.x0, -page.bounds.y0);
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ready = false;
    fz_var(pixmap);
    fz_var(device);
    fz_var(ready);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(
            ctx, fz_device_bgr(ctx), int(width), int(height), nullptr, 1, int(image.bytesPerLine()), image.bits());
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        ready = true;
        fz_run_page(ctx, page.page, device, ctm, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        // A page that breaks off half way still shows what was drawn of it,
        // as a viewer would; only a bitmap that could not be set up is lost.
    }
    return ready ? image : QImage();
}
