#pragma once

#include "Slides.h"

#include <QString>

#include <vector>

// Where the talk should be by the clock: the time it has, spread evenly over
// the slides of its main part (up to and including the end slide's), so
// that the speaker sees at a glance whether they are ahead or behind. The
// slides after the end slide are backup: they have no planned time, and
// time spent on them counts as spent on the last slide of the main part.
class Pace {
public:
    // Behind by more than this many slides is worth a warning colour; less
    // is the ordinary unevenness of a talk.
    static constexpr qint64 warnBehind = 1;

    Pace() = default;
    // `endPage` is the last page of the main part (0-based, clamped to the
    // deck); `seconds` the talk's time.
    Pace(const Slides& slides, qint64 endPage, double seconds);

    bool isSet() const { return items_ > 0 && seconds_ > 0; }
    // The slides of the main part.
    qint64 items() const { return items_; }
    // The seconds planned for the slide that holds `page`; none for a page
    // of the backup.
    double plannedSeconds(qint64 page) const;
    // The slide (0-based) the clock says should be on screen after
    // `elapsed` seconds; the last of the main part once the time is up.
    qint64 expected(double elapsed) const;
    // Slides ahead of the clock (positive) or behind it (negative) on
    // `page` after `elapsed` seconds.
    qint64 lead(qint64 page, double elapsed) const;

private:
    Slides slides_;
    qint64 items_ = 0;
    double seconds_ = 0;
};
