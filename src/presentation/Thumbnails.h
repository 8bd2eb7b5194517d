#pragma once

#include "PageSplit.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PdfSource;

// The thumbnails of the strip and the overview: drawn several at a time
// behind the pages on screen, the wanted ones first, and only a bounded
// number kept. A document of ten thousand pages holds the thumbnails around
// the current page and those in view; the others are drawn again when they
// come into view.
class Thumbnails final {
public:
    // Where a thumbnail goes, or a null image where one was dropped.
    using Show = std::function<void(qint64 page, const QImage& image)>;
    using PartOf = std::function<PagePart(qint64 page)>;

    // The strip's and the overview's thumbnails are this many points wide.
    static constexpr qreal pointWidth = 220;
    // Thumbnails kept: every page of any real talk, at most 480 and within
    // keptBytes (for tall pages and high densities, fewer, but never fewer
    // than a full overview shows).
    static constexpr qint64 keptLimit = 480;
    static constexpr qint64 keptBytes = qint64(32) << 20;
    static constexpr qint64 keptAtLeast = 64;
    // Asked for at a time: enough to keep every drawing thread busy, few
    // enough that a scroll's new wishes are not queued behind old ones.
    static constexpr int inFlightLimit = 8;

    Thumbnails(
        std::shared_ptr<PdfSource> pdf, PartOf partOf, qreal devicePixelRatio, Show show, qint64 kept = keptLimit);
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // The pages wanted, most wanted first; at most kept() are kept.
    void want(std::vector<qint64> order);

    // Every wanted page has its thumbnail, or has failed to draw.
    bool settled() const;
    // The bytes of the thumbnails held.
    qint64 bytes() const;
    // How many thumbnails are kept at most.
    qint64 kept() const { return keptLimit_; }

    // The width of a thumbnail of a page of `size` points: the strip's width
    // for any ordinary page, less for one so tall that its thumbnail would
    // take more than a tall portrait page's.
    static qint64 pixelWidth(QSizeF size, qreal devicePixelRatio);

private:
    void pump();
    void arrived(qint64 page, const QImage& image);

    std::shared_ptr<PdfSource> pdf_;
    PartOf partOf_;
    qreal devicePixelRatio_;
    Show show_;
    qint64 keptLimit_;
    std::vector<qint64> order_;
    std::unordered_set<qint64> wanted_;
    std::unordered_map<qint64, QImage> kept_;
    std::unordered_set<qint64> failed_;
    std::unordered_map<qint64, quint64> inFlight_; // page, request
    bool pumping_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
