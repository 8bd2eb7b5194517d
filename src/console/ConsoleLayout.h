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
//
// Two things are added only when asked for, and leave every frame as it was
// when they are not: a countdown under the timer, and the speaker's notes.
// The bar likewise gains the time of day under the page counter and, for a
// deck whose pages group into slides, the slide over it.
// With notes the right column grows to hold them: the next page goes to its
// top left at half its width, the timer stands beside it, and the notes fill
// the column below down to the strip's lowest line; the strip then runs
// under the current page only.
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
constexpr qreal countdownGap = 8; // from the timer's caption to the countdown
constexpr qreal paceGap = 2; // from the countdown's caption to the pace
constexpr qreal notesColumnRatio = 1.2; // the current page's column to the notes column
constexpr qreal notesNextShare = 0.5; // of the notes column, for the next page
constexpr qreal notesNextHeightShare = 0.4; // at most, of the height for pages
constexpr qreal notesGap = 20;
constexpr qreal clockGap = 2; // from the page counter down to the clock
constexpr qreal slideLineGap = 2; // from the slide line down to the page counter

// The next page's width in a main area `width` wide: (width − 68) ÷ 3.4.
qreal nextWidth(qreal width);
// floor(0.23 × the next page's width), at most 84.
int timerFontSize(qreal nextWidth);
// The width the timer's digits follow: the next page's, or with notes the
// room beside the next page.
qreal timerWidth(qreal width, bool notes);
// Half the timer's size, never below 12.
int countdownFontSize(int timerFontSize);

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
    bool notes = false;
    QSizeF countdownText; // empty: no countdown
    QSizeF countdownSub;
    QSizeF pace; // under the countdown; empty: none
    bool notice = false; // over the strip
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
    QRectF countdownText;
    QRectF countdownSub;
    QRectF pace;
    QRectF notes;
    QRectF notice;
};

MainFrames layoutMain(const MainInput& input);

// The drawing tools' palette, in the caption row: right-aligned with the
// current page, centred on the row, never over the page's caption; empty
// when it does not fit. Nothing else moves for it.
QRectF toolsFrame(const MainFrames& frames, QSizeF tools);

struct BarInput {
    qreal width = 0;
    std::array<qreal, 6> keyWidths {}; // intrinsic widths: laser, pause, reset, black, freeze, swap
    qreal keyHeight = 48;
    QSizeF prev;
    QSizeF counter;
    QSizeF next;
    QSizeF clock; // empty: no clock
    QSizeF slides; // empty: no slide line
};

struct BarFrames {
    std::array<QRectF, 6> keys;
    QRectF prev;
    QRectF counter;
    QRectF next;
    QRectF clock; // centred under the counter
    QRectF slides; // centred over the counter
    qreal keyWidth = 0; // the shared width the buttons aim for
};

BarFrames layoutBar(const BarInput& input);

} // namespace ConsoleLayout
