#include "Thumbnails.h"

#include "PdfSource.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace {

// A thumbnail may be as tall as a page twice as tall as it is wide.
constexpr qreal tallestAspect = 2;

} // namespace

Thumbnails::Thumbnails(std::shared_ptr<PdfSource> pdf, PartOf partOf, qreal devicePixelRatio, Show show, qint64 kept)
    : pdf_(std::move(pdf))
    , partOf_(std::move(partOf))
    , devicePixelRatio_(devicePixelRatio)
    , show_(std::move(show))
    , keptLimit_(std::max<qint64>(1, kept))
{
    // Judged by the first page: the pages of a deck share one size.
    if (pdf_->pageCount() > 0) {
        const QSizeF size = PageParts::size(pdf_->sizes()[0], partOf_(0));
        const qint64 width = pixelWidth(size, devicePixelRatio_);
        const qint64 height = std::max<qint64>(1, std::llround(double(width) * size.height() / size.width()));
        const qint64 byBytes = std::max(keptAtLeast, keptBytes / (width * height * 4));
        keptLimit_ = std::min(keptLimit_, byBytes);
    }
}

Thumbnails::~Thumbnails()
{
    for (const auto& [page, request] : inFlight_)
        pdf_->forget(request);
}

qint64 Thumbnails::pixelWidth(QSizeF size, qreal devicePixelRatio)
{
    const double width = std::ceil(devicePixelRatio * pointWidth);
    if (size.width() <= 0 || size.height() <= 0)
        return qint64(width);
    const double area = width * width * tallestAspect;
    return std::max<qint64>(1, qint64(std::min(width, std::floor(std::sqrt(area * size.width() / size.height())))));
}

void Thumbnails::want(std::vector<qint64> order)
{
    order_.clear();
    wanted_.clear();
    for (const qint64 page : order) {
        if (qint64(order_.size()) >= keptLimit_)
            break;
        if (page >= 0 && page < pdf_->pageCount() && wanted_.insert(page).second)
            order_.push_back(page);
    }
    // Drawings for pages scrolled past are not made.
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (wanted_.count(it->first)) {
            ++it;
            continue;
        }
        pdf_->forget(it->second);
        it = inFlight_.erase(it);
    }
    pump();
}

bool Thumbnails::settled() const
{
    return std::all_of(order_.begin(), order_.end(),
        [this](qint64 page) { return kept_.count(page) != 0 || failed_.count(page) != 0; });
}

qint64 Thumbnails::bytes() const
{
    qint64 total = 0;
    for (const auto& [page, image] : kept_)
        total += image.sizeInBytes();
    return total;
}

void Thumbnails::pump()
{
    pumping_ = true;
    const auto done = qScopeGuard([this] { pumping_ = false; });
    for (const qint64 page : order_) {
        if (qint64(inFlight_.size()) >= inFlightLimit)
            return;
        if (kept_.count(page) || failed_.count(page) || inFlight_.count(page))
            continue;
        const PagePart part = partOf_(page);
        const qint64 width = pixelWidth(PageParts::size(pdf_->sizes()[size_t(page)], part), devicePixelRatio_);
        // Marked before asking: a failure may come back before render returns.
        inFlight_[page] = 0;
        const std::weak_ptr<bool> alive = alive_;
        const quint64 request = pdf_->render(
            page, part, width, false, PdfSource::Priority::Thumbnail, [this, alive, page](const QImage& image) {
                if (alive.lock())
                    arrived(page, image);
            });
        if (const auto it = inFlight_.find(page); it != inFlight_.end())
            it->second = request;
    }
}

void Thumbnails::arrived(qint64 page, const QImage& image)
{
    inFlight_.erase(page);
    if (wanted_.count(page)) {
        if (image.isNull())
            failed_.insert(page);
        else
            kept_[page] = image;
        show_(page, image);
    }
    // Over the bound, the thumbnails no longer wanted go; they are drawn
    // again if they are wanted again.
    if (qint64(kept_.size()) > keptLimit_) {
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (wanted_.count(it->first)) {
                ++it;
                continue;
            }
            show_(it->first, QImage());
            it = kept_.erase(it);
        }
    }
    // One that came back at once is followed by the loop that asked for it.
    if (!pumping_)
        pump();
}
