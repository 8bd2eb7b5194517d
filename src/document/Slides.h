#pragma once

#include <QString>

#include <vector>

// The slides of a deck as its author built them: a slide is a run of
// consecutive pages that share one page label, as the pages of a LaTeX
// beamer frame built up with \pause, \only or \uncover do. A deck without
// labels, or whose labels never repeat on consecutive pages, has one slide
// per page. Page and slide numbers are 0-based.
class Slides {
public:
    Slides() = default;
    static Slides onePerPage(qint64 pageCount);
    // Pages with an empty label (or beyond the labels given) are slides of
    // their own.
    static Slides fromLabels(const std::vector<QString>& labels, qint64 pageCount);

    qint64 pageCount() const { return pageCount_; }
    qint64 count() const { return firsts_.empty() ? pageCount_ : qint64(firsts_.size()); }
    // Some slide has more than one page.
    bool grouped() const { return !firsts_.empty(); }

    // The slide that holds `page`, clamped to the deck.
    qint64 slideOf(qint64 page) const;
    qint64 first(qint64 slide) const;
    qint64 last(qint64 slide) const;

    // Where a skip from `page` lands: the first page of the next slide, and
    // the last page of the one before (as the audience last saw it
    // complete). Without a slide beyond, a page on, or back, as a one-page
    // turn goes.
    qint64 nextSlide(qint64 page) const;
    qint64 previousSlide(qint64 page) const;

private:
    qint64 pageCount_ = 0;
    // The first page of each slide, ascending; empty when every slide is
    // one page, so a deck of a million pages costs nothing.
    std::vector<qint64> firsts_;
};
