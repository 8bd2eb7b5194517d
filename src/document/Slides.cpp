#include "Slides.h"

#include <algorithm>

Slides Slides::onePerPage(qint64 pageCount)
{
    Slides slides;
    slides.pageCount_ = std::max<qint64>(0, pageCount);
    return slides;
}

Slides Slides::fromLabels(const std::vector<QString>& labels, qint64 pageCount)
{
    Slides slides = onePerPage(pageCount);
    const auto sameSlide = [&](qint64 page) {
        const size_t at = size_t(page);
        return page > 0 && at < labels.size() && !labels[at].isEmpty() && labels[at] == labels[at - 1];
    };
    bool grouped = false;
    for (qint64 page = 1; page < slides.pageCount_ && !grouped; ++page)
        grouped = sameSlide(page);
    if (!grouped)
        return slides;
    for (qint64 page = 0; page < slides.pageCount_; ++page) {
        if (!sameSlide(page))
            slides.firsts_.push_back(page);
    }
    return slides;
}

qint64 Slides::slideOf(qint64 page) const
{
    if (pageCount_ <= 0)
        return 0;
    page = std::clamp<qint64>(page, 0, pageCount_ - 1);
    if (firsts_.empty())
        return page;
    return qint64(std::upper_bound(firsts_.begin(), firsts_.end(), page) - firsts_.begin()) - 1;
}

qint64 Slides::first(qint64 slide) const
{
    if (pageCount_ <= 0)
        return 0;
    slide = std::clamp<qint64>(slide, 0, count() - 1);
    return firsts_.empty() ? slide : firsts_[size_t(slide)];
}

qint64 Slides::last(qint64 slide) const
{
    if (pageCount_ <= 0)
        return 0;
    slide = std::clamp<qint64>(slide, 0, count() - 1);
    if (firsts_.empty())
        return slide;
    return slide + 1 < count() ? firsts_[size_t(slide + 1)] - 1 : pageCount_ - 1;
}

qint64 Slides::nextSlide(qint64 page) const
{
    const qint64 slide = slideOf(page);
    return slide + 1 < count() ? first(slide + 1)
                               : std::clamp<qint64>(page + 1, 0, std::max<qint64>(0, pageCount_ - 1));
}

qint64 Slides::previousSlide(qint64 page) const
{
    const qint64 slide = slideOf(page);
    return slide > 0 ? last(slide - 1) : std::clamp<qint64>(page - 1, 0, std::max<qint64>(0, pageCount_ - 1));
}
