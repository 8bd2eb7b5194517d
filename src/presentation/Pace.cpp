#include "Pace.h"

#include <algorithm>
#include <cmath>

Pace::Pace(const Slides& slides, qint64 endPage, double seconds)
    : slides_(slides)
    , seconds_(std::isfinite(seconds) && seconds > 0 ? seconds : 0)
{
    if (slides.pageCount() <= 0)
        return;
    const qint64 last = std::clamp<qint64>(endPage, 0, slides.pageCount() - 1);
    items_ = slides.slideOf(last) + 1;
}

double Pace::plannedSeconds(qint64 page) const
{
    if (!isSet() || page < 0 || page >= slides_.pageCount() || slides_.slideOf(page) >= items_)
        return 0;
    return seconds_ / double(items_);
}

qint64 Pace::expected(double elapsed) const
{
    if (!isSet() || !(elapsed > 0))
        return 0;
    const double slide = std::floor(elapsed / (seconds_ / double(items_)));
    return slide >= double(items_ - 1) ? items_ - 1 : qint64(slide);
}

qint64 Pace::lead(qint64 page, double elapsed) const
{
    if (!isSet())
        return 0;
    const qint64 shown = std::min(slides_.slideOf(page), items_ - 1);
    return shown - expected(elapsed);
}
