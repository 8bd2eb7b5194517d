#pragma once

#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

// The part of a page that a view shows: the whole page, or one half of a
// page that holds a slide beside (or above) its speaker's notes.
enum class PagePart : unsigned char { Whole, Left, Right, Top, Bottom };

namespace PageParts {

// The part as a fraction of the page: x, y, width and height from 0 to 1.
inline QRectF fraction(PagePart part);
// The part's size in points, for a page of `page` points.
inline QSizeF size(QSizeF page, PagePart part);

} // namespace PageParts

// Which pages of a document are a slide and its notes side by side, and
// which half is which. Found from the page sizes alone.
struct PageSplit {
    enum class Notes { None, Right, Left, Bottom, Top };

    Notes notes = Notes::None; // the half that holds the notes
    std::vector<bool> split; // by page

    // Without being told: when every page is two slides of 4:3, 16:10 or
    // 16:9 side by side (notes right) or one above the other (notes
    // bottom). Anything else is not split.
    static PageSplit detect(const std::vector<QSizeF>& sizes);
    // Told which half holds the notes: each page whose halves have a slide's
    // shape along that side (from square to twice as wide as tall) is split,
    // the others are shown whole.
    static PageSplit along(const std::vector<QSizeF>& sizes, Notes notes);

    bool isSplit(qint64 page) const { return page >= 0 && page < qint64(split.size()) && split[size_t(page)]; }
    bool any() const;
    qint64 wholeCount() const;
    // What the audience, the console's pages and the thumbnails show.
    PagePart slidePart(qint64 page) const;
    // The notes half of a split page; nothing for a whole one.
    std::optional<PagePart> notesPart(qint64 page) const;
};

namespace PageParts {

inline QRectF fraction(PagePart part)
{
    switch (part) {
    case PagePart::Whole:
        break;
    case PagePart::Left:
        return { 0, 0, 0.5, 1 };
    case PagePart::Right:
        return { 0.5, 0, 0.5, 1 };
    case PagePart::Top:
        return { 0, 0, 1, 0.5 };
    case PagePart::Bottom:
        return { 0, 0.5, 1, 0.5 };
    }
    return { 0, 0, 1, 1 };
}

inline QSizeF size(QSizeF page, PagePart part)
{
    const QRectF f = fraction(part);
    return { page.width() * f.width(), page.height() * f.height() };
}

} // namespace PageParts

namespace PageSplitDetail {

// A page size as PDF writers round it (to a point, or a hundredth of a
// millimetre) stays well inside this.
constexpr double tolerance = 0.01;

inline bool near(double value, double target)
{
    return std::abs(value / target - 1) <= tolerance;
}

// A slide of 4:3, 16:10 or 16:9.
inline bool usualSlide(double width, double height)
{
    if (width <= 0 || height <= 0)
        return false;
    static constexpr double aspects[] = { 4.0 / 3, 16.0 / 10, 16.0 / 9 };
    return std::any_of(std::begin(aspects), std::end(aspects), [&](double a) { return near(width / height, a); });
}

inline bool sideways(PageSplit::Notes notes)
{
    return notes == PageSplit::Notes::Right || notes == PageSplit::Notes::Left;
}

} // namespace PageSplitDetail

inline PageSplit PageSplit::detect(const std::vector<QSizeF>& sizes)
{
    if (sizes.empty())
        return {};
    const auto all = [&](auto test) { return std::all_of(sizes.begin(), sizes.end(), test); };
    if (all([](QSizeF s) { return PageSplitDetail::usualSlide(s.width() / 2, s.height()); }))
        return { Notes::Right, std::vector<bool>(sizes.size(), true) };
    if (all([](QSizeF s) { return PageSplitDetail::usualSlide(s.width(), s.height() / 2); }))
        return { Notes::Bottom, std::vector<bool>(sizes.size(), true) };
    return { Notes::None, std::vector<bool>(sizes.size(), false) };
}

inline PageSplit PageSplit::along(const std::vector<QSizeF>& sizes, Notes notes)
{
    PageSplit result { notes, std::vector<bool>(sizes.size(), false) };
    if (notes == Notes::None)
        return result;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF s = sizes[i];
        if (s.width() <= 0 || s.height() <= 0)
            continue;
        const double halfAspect
            = PageSplitDetail::sideways(notes) ? s.width() / 2 / s.height() : s.width() / (s.height() / 2);
        result.split[i]
            = halfAspect >= 1 - 2 * PageSplitDetail::tolerance && halfAspect <= 2 + 2 * PageSplitDetail::tolerance;
    }
    return result;
}

inline bool PageSplit::any() const
{
    return std::find(split.begin(), split.end(), true) != split.end();
}

inline qint64 PageSplit::wholeCount() const
{
    return qint64(std::count(split.begin(), split.end(), false));
}

inline PagePart PageSplit::slidePart(qint64 page) const
{
    if (!isSplit(page))
        return PagePart::Whole;
    switch (notes) {
    case Notes::Right:
        return PagePart::Left;
    case Notes::Left:
        return PagePart::Right;
    case Notes::Bottom:
        return PagePart::Top;
    case Notes::Top:
        return PagePart::Bottom;
    case Notes::None:
        break;
    }
    return PagePart::Whole;
}

inline std::optional<PagePart> PageSplit::notesPart(qint64 page) const
{
    if (!isSplit(page))
        return std::nullopt;
    switch (notes) {
    case Notes::Right:
        return PagePart::Right;
    case Notes::Left:
        return PagePart::Left;
    case Notes::Bottom:
        return PagePart::Bottom;
    case Notes::Top:
        return PagePart::Top;
    case Notes::None:
        break;
    }
    return std::nullopt;
}
