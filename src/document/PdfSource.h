#pragma once

#include "PageLinks.h"
#include "PageMedia.h"
#include "PageSplit.h"
#include "PageTransition.h"
#include "Slides.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class MediaFolder;
class MuDocument;
class PdfFile;
class RenderQueue;
struct Drawing;

// One opened PDF as the application sees it: its page count, the size of
// every page in points (rotation applied) and a renderer that draws a page
// into a bitmap of an exact pixel width. Drawing runs on the document's own
// threads, one per core, most urgent first; results come back on the GUI
// thread, and the most recent bitmaps stay in a cache bounded by count and by
// bytes.
//
// The document is presented as it was when it was opened, whatever happens
// to the file meanwhile. No page can stop the others: a drawing that passes
// its time budget is cancelled, one that would pass the document's memory cap
// fails, and either way its page completes with a null bitmap ("could not be
// drawn") while the pages after it keep coming.
//
// Everything but the drawing itself happens on the GUI thread.
class PdfSource final : public std::enable_shared_from_this<PdfSource> {
public:
    // Called exactly once, on the GUI thread, with the bitmap or a null image
    // when the page could not be drawn or the request is invalid.
    using Completion = std::function<void(const QImage& bitmap)>;
    // Names one call of render() while its bitmap is being drawn; 0 for a
    // call already completed.
    using Request = quint64;

    // Which drawing goes first when several wait: what is on screen, then
    // the page the presenter will turn to, then thumbnails, then the rest
    // drawn ahead, then what lies behind.
    enum class Priority { Shown, Next, Thumbnail, Ahead, Behind };

    // A bitmap wanted in the cache before it is shown.
    struct Prefetch {
        qint64 page = 0;
        PagePart part = PagePart::Whole;
        qint64 width = 0;
        Priority priority = Priority::Ahead;
        friend bool operator==(const Prefetch&, const Prefetch&) = default;
    };

    static constexpr qint64 maxPixelWidth = 8192;
    static constexpr qsizetype cacheCountLimit = 28;
    static constexpr qint64 cacheByteLimit = 400LL * 1024 * 1024;
    static constexpr double minimumPageSide = 1.0;
    // Clearing and compositing cost by the pixel: each budget grows by a
    // millisecond for this many pixels of the bitmap (an eighth of a second
    // at full HD).
    static constexpr qint64 pixelsPerExtraMs = 16384;

    struct Limits {
        // Slides are the bitmaps kept in the cache; thumbnails are not kept
        // and wait for less.
        std::chrono::milliseconds slideBudget { 4000 };
        std::chrono::milliseconds thumbnailBudget { 1500 };
        // After the cancel, before a drawing that does not stop is left to
        // finish alone on a thread of its own.
        std::chrono::milliseconds grace { 1000 };
        size_t memoryCap = 0; // bytes MuPDF may hold for the document; 0: a share of the machine's memory
        qint64 inMemoryLimit = qint64(512) << 20; // files up to this size are read whole
        int threads = 0; // drawing threads; 0: one per core, at most maxThreads
        // Bitmaps that are neither on screen nor wanted ahead (those of
        // pages turned past) are kept only up to this many bytes, the most
        // recently used first: a page, on two full-HD displays. The bitmaps
        // that matter for the next turns are all in the list of those
        // wanted; kept past this, the others took a third of the memory at
        // five turns a second.
        qint64 spareCacheBytes = qint64(16) << 20;
        // Embedded media are copied into a private folder made here (empty:
        // the system's temporary folder), each up to the first limit, all
        // together up to the second.
        QString mediaBase;
        qint64 mediaFileBytes = qint64(512) << 20;
        qint64 mediaTotalBytes = qint64(2) << 30;
        // Reading a page's media and copying what it embeds, in processor
        // time: half a gigabyte is decoded and written in a few seconds.
        std::chrono::milliseconds mediaBudget { 10000 };
        // Checking the files a page's media name, all together, by the
        // clock: the document is not held meanwhile, but a file system that
        // does not answer keeps the page's media from the console.
        std::chrono::milliseconds mediaCheckWait { 5000 };
        // Called before each of those files is looked at, on the thread
        // that looks (tests stand in a slow file system here).
        std::function<void(const QString& name)> mediaLooking;
    };
    // Each thread holds a page's bitmap and MuPDF's working memory for it;
    // beyond four, pages come no faster than the document can be read.
    static constexpr int maxThreads = 4;

    // Throws FileError (the system's text) for a file that cannot be read and
    // AppError for one that is not a PDF, is password protected or has no
    // pages. Needs a QCoreApplication, whose thread receives the results.
    static std::shared_ptr<PdfSource> open(const QString& path);
    static std::shared_ptr<PdfSource> open(const QString& path, const Limits& limits);

    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    QUrl url() const { return QUrl::fromLocalFile(path_); }
    const QString& path() const { return path_; }
    qint64 pageCount() const { return pageCount_; }
    const std::vector<QSizeF>& sizes() const { return sizes_; }
    // The text of the page's sticky notes and text boxes, read when the
    // document was opened; empty for none or a page outside the document.
    QString notes(qint64 page) const;
    bool hasNotes() const;
    // The page labels, read when the document was opened; empty for a
    // document without. The slides they make.
    const std::vector<QString>& labels() const { return labels_; }
    const Slides& slides() const { return slides_; }
    // How each page comes on and how long it stays (/Trans and /Dur), read
    // when the document was opened, in ranges a talk can live with; the
    // defaults (no animation, no display time) outside the document.
    PagePresentation presentation(qint64 page) const;
    // For a document whose every page holds a slide beside (or above) its
    // notes: whether the notes are in the first half (left or top), judged
    // at opening from the text of its first pages. Nothing for any other
    // document, or when the text does not tell.
    std::optional<bool> notesFirst() const { return notesFirst_; }
    // Pages looked at for it, and how long opening may wait for them.
    static constexpr qint64 notesSamples = 3;
    static constexpr std::chrono::milliseconds notesWait { 5000 };

    // The links of a page, read off the GUI thread and then kept for a few
    // dozen pages. Called exactly once, on the GUI thread: before this
    // returns when they are known, with none for a page outside the
    // document or one whose links could not be read in time. A source that
    // goes away first calls nothing.
    using LinksReady = std::function<void(const std::vector<PageLink>& links)>;
    void links(qint64 page, LinksReady ready);
    static constexpr qsizetype linksKept = 64;

    // The videos and sounds of a page, read off the GUI thread (what the
    // page embeds is copied there too, a piece at a time, drawing going on
    // between pieces) and then kept for a few dozen pages. Called exactly
    // once, on the GUI thread, as links() is. Their copies stay until the
    // source goes.
    using MediaReady = std::function<void(const std::vector<PageMedia>& media)>;
    void media(qint64 page, MediaReady ready);
    static constexpr qsizetype mediaKept = 64;
    // Where the copies are; empty until the first is made.
    QString mediaFolder() const;

    // A cache hit, an invalid request and a page whose drawing already ran
    // out of this much time complete before this returns; a request for a
    // bitmap already being drawn waits for that drawing. useCache decides
    // whether a new bitmap is kept (and the budget: slide or thumbnail); the
    // cache is consulted either way.
    // Drawn as Shown when it is kept in the cache, else as a Thumbnail.
    Request render(qint64 page, qint64 pixelWidth, bool useCache, Completion completion);
    // The same for one half of a page (a slide beside its notes): drawn on
    // its own at exactly `pixelWidth` and kept like a page, so showing it
    // again is a cache hit.
    Request render(qint64 page, PagePart part, qint64 pixelWidth, bool useCache, Completion completion);
    Request render(
        qint64 page, PagePart part, qint64 pixelWidth, bool useCache, Priority priority, Completion completion);
    // A region of a page, for a magnifier that must show it drawn at its
    // own resolution: `fraction` of the whole page (x, y, width and height
    // from 0 to 1; clamped to the page) at exactly `pixelWidth` pixels (at
    // most maxPixelWidth), the height following the region's shape. Drawn
    // as what is on screen, never cached nor taken from the cache: every
    // call is a drawing of its own. An invalid or empty region, and a page
    // that already ran out of a slide's time, complete before this returns.
    Request renderRegion(qint64 page, QRectF fraction, qint64 pixelWidth, Completion completion);
    // The caller no longer wants that bitmap: its completion is never
    // called, and a drawing that nobody waits for any more and has not
    // started is not made.
    void forget(Request request);
    // Draws these into the cache, in this order, behind what is shown;
    // replaces the previous list, whose drawings not yet started and no
    // longer wanted are dropped (a jump makes them stale). A list that is
    // not empty also names what is on screen: every other bitmap in the
    // cache is spare, and only Limits::spareCacheBytes of those stay.
    void prefetch(const std::vector<Prefetch>& wanted);

    // The bytes the document is presented from, as they were when it was
    // opened, for a copy of it made on another thread.
    std::shared_ptr<const PdfFile> file() const;

    // Drawing threads, for tests.
    int threads() const { return threads_; }

    // Drawings cancelled for time so far, for the benchmark.
    qint64 cancelledDrawings() const { return cancelledDrawings_; }
    // Where the memory goes, for the benchmark: the bitmaps in the cache,
    // and what MuPDF holds for the document (its store and the drawings in
    // progress).
    qint64 cacheBytes() const;
    size_t engineBytes() const;

private:
    struct RenderKey {
        qint64 page = 0;
        qint64 width = 0;
        PagePart part = PagePart::Whole;
        friend bool operator==(const RenderKey&, const RenderKey&) = default;
    };
    struct RenderKeyHash {
        size_t operator()(const RenderKey& key) const noexcept;
    };

    struct Waiter {
        Request request = 0;
        Completion completion;
    };
    struct Pending {
        std::vector<Waiter> waiters;
        quint64 ticket = 0; // the drawing's in the queue
        Priority priority = Priority::Shown;
    };

    PdfSource(QString path, const Limits& limits);
    using Deliver = std::function<void(Drawing drawing)>;
    quint64 submitDrawing(qint64 page, QRectF fraction, QSizeF size, qint64 width,
        std::chrono::milliseconds budgetClass, Priority priority, Deliver deliver);
    void submit(const RenderKey& key, bool useCache, Priority priority);
    bool isPrefetched(const RenderKey& key) const;
    void drop(const RenderKey& key); // if nobody wants it and it has not started
    void touch(const RenderKey& key);
    void store(const RenderKey& key, const QImage& image);
    void evict(const RenderKey& key);
    void dropSpares();
    void finish(const RenderKey& key, const Drawing& drawing, bool useCache, std::chrono::milliseconds budgetClass);
    void finishRegion(Request request, qint64 page, const Drawing& drawing);
    void recordCancel(qint64 page, std::chrono::milliseconds budgetClass);

    QString path_;
    Limits limits_;
    qint64 pageCount_ = 0;
    std::shared_ptr<MuDocument> document_;
    std::vector<QSizeF> sizes_;
    std::vector<QString> notes_;
    std::vector<QString> labels_;
    std::vector<PagePresentation> presentations_;
    Slides slides_;
    std::optional<bool> notesFirst_;
    std::optional<bool> findNotesHalf(bool sideBySide);
    std::unique_ptr<RenderQueue> queue_;

    void linksRead(qint64 page, std::vector<PageLink> links);
    std::unordered_map<qint64, std::vector<PageLink>> links_;
    std::list<qint64> linksUsed_; // most recently used first
    std::unordered_map<qint64, std::vector<LinksReady>> linksWaiting_;

    // `keep`: false for what a failure left (the document not had in time,
    // files not checked in time), which a later call reads again.
    void mediaRead(qint64 page, std::vector<PageMedia> media, bool keep);
    // Shared with the reading jobs, which may outlive the source.
    std::shared_ptr<MediaFolder> mediaFolder_;
    std::unordered_map<qint64, std::vector<PageMedia>> media_;
    std::list<qint64> mediaUsed_; // most recently used first
    std::unordered_map<qint64, std::vector<MediaReady>> mediaWaiting_;

    std::unordered_map<RenderKey, QImage, RenderKeyHash> cache_;
    std::list<RenderKey> lru_; // most recently used first
    std::unordered_map<RenderKey, Pending, RenderKeyHash> pending_;
    std::vector<Prefetch> prefetched_;
    struct Region {
        quint64 ticket = 0;
        Completion completion;
    };
    std::unordered_map<Request, Region> regions_;
    Request lastRequest_ = 0;
    int threads_ = 1;
    // The longest budget each page has run out of: asking again with no more
    // time would only hold up the pages behind it.
    std::unordered_map<qint64, std::chrono::milliseconds> timedOut_;
    qint64 cancelledDrawings_ = 0;
};
