#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <mupdf/fitz.h>

class MuContext;
class RenderQueue;

// One opened PDF as the application sees it: its page count, the size of
// every page in points (rotation applied) and a renderer that draws a page
// into a bitmap of an exact pixel width. Drawing runs on the document's own
// thread; results come back on the GUI thread, and the most recent bitmaps
// stay in a cache bounded by count and by bytes.
//
// Everything but the drawing itself happens on the GUI thread.
class PdfSource final : public std::enable_shared_from_this<PdfSource> {
public:
    // Called exactly once, on the GUI thread, with the bitmap or a null image
    // when the page cannot be drawn or the request is invalid.
    using Completion = std::function<void(const QImage& bitmap)>;

    static constexpr qint64 maxPixelWidth = 8192;
    static constexpr qsizetype cacheCountLimit = 28;
    static constexpr qint64 cacheByteLimit = 400LL * 1024 * 1024;
    static constexpr double minimumPageSide = 1.0;

    // Throws FileError (the system's text) for a file that cannot be read and
    // AppError for one that is not a PDF, is password protected or has no
    // pages. Needs a QCoreApplication, whose thread receives the results.
    static std::shared_ptr<PdfSource> open(const QString& path);

    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    QUrl url() const { return QUrl::fromLocalFile(path_); }
    const QString& path() const { return path_; }
    qint64 pageCount() const { return pageCount_; }
    const std::vector<QSizeF>& sizes() const { return sizes_; }

    // A cache hit and an invalid request complete before this returns; a
    // request for a bitmap already being drawn waits for that drawing.
    // useCache decides whether a new bitmap is kept; the cache is consulted
    // either way.
    void render(qint64 page, qint64 pixelWidth, bool useCache, Completion completion);

private:
    struct RenderKey {
        qint64 page = 0;
        qint64 width = 0;
        friend bool operator==(const RenderKey&, const RenderKey&) = default;
    };
    struct RenderKeyHash {
        size_t operator()(const RenderKey& key) const noexcept;
    };
    struct Page {
        fz_page* page = nullptr;
        fz_rect bounds {}; // crop box with rotation, in MuPDF's top-left space
    };

    explicit PdfSource(QString path);
    void load(fz_context* ctx, fz_document* document);
    static bool loadPage(fz_context* ctx, fz_document* document, int index, Page& page);
    void touch(const RenderKey& key);
    void store(const RenderKey& key, const QImage& image);
    void finish(const RenderKey& key, const QImage& image, bool useCache);
    static QImage draw(fz_context* ctx, const Page& page, QSizeF size, qint64 width);

    QString path_;
    qint64 pageCount_ = 0;
    std::unique_ptr<MuContext> context_;
    fz_document* document_ = nullptr;
    std::vector<Page> pages_;
    std::vector<QSizeF> sizes_;
    std::unique_ptr<RenderQueue> queue_;

    std::unordered_map<RenderKey, QImage, RenderKeyHash> cache_;
    std::list<RenderKey> lru_; // most recently used first
    std::unordered_map<RenderKey, std::vector<Completion>, RenderKeyHash> pending_;
};
