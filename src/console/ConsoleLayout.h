#pragma once

#include <QRectF>
#include <QSizeF>

#include <array>
#include <functional>

// Where everything of the console goes, as plain arithmetic: the page
// columns share the width so that the left column is 2.4 times the next
// page, the strip follows the current page and keeps clear of the bar and
// the timer, and the bar centres its page controls between two equal groups
// of key buttons.
namespace ConsoleLayout {

constexpr qreal margin = 24;
constexpr qreal columnGap = 20;
constexpr qreal slidesTop = 42;
constexpr qreal stripGap = 36;
constexpr qreal barHeight = 140;
constexpr qreal columnRatio = 2.4;
constexpr qreal stripEdge = 3; // the strip's thumbnails line up with the margin
constexpr qreal stripHeight = 96;
constexpr qreal minKeyWidth = 159;
constexpr qreal maxTimerFont = 84;

// The next page's width in a main area `width` wide: (width − 68) ÷ 3.4.
qreal nextWidth(qreal width);
// floor(0.23 × the next page's width), at most 84.
int timerFontSize(qreal nextWidth);

struct MainInput {
    QSizeF area; // the main area, above the bar
    qreal aspect = 16.0 / 9.0; // page width ÷ height
    QSizeF exitButton;
    QSizeF currentCaption;
    QSizeF nextCaption;
    QSizeF endLabel;
    QSizeF timerText;
    QSizeF timerSub;
    QSizeF about;
    std::function<qreal(qreal)> bannerHeight; // for a banner width
};

struct MainFrames {
    QRectF exitButton;
    QRectF currentCaption;
    QRectF nextCaption;
    QRectF leftColumn;
    QRectF current;
    QRectF emptyState;
    QRectF about;
    QRectF updateBanner;
    QRectF next;
    QRectF endLabel;
    QRectF timerText;
    QRectF timerSub;
    QRectF strip;
    QRectF overview;
};

MainFrames layoutMain(const MainInput& input);

struct BarInput {
    qreal width = 0;
    std::array<qreal, 6> keyWidths {}; // intrinsic widths: laser, pause, reset, black, freeze, swap
    qreal keyHeight = 48;
    QSizeF prev;
    QSizeF counter;
    QSizeF next;
};

struct BarFrames {
    std::array<QRectF, 6> keys;
    QRectF prev;
    QRectF counter;
    QRectF next;
    qreal keyWidth = 0; // the shared width the buttons aim for
};

BarFrames layoutBar(const BarInput& input);

} // namespace ConsoleLayout
