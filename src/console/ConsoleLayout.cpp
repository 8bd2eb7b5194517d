#include "ConsoleLayout.h"

#include <algorithm>
#include <cmath>

namespace ConsoleLayout {

qreal nextWidth(qreal width)
{
    // margin + left column (2.4 N) + gap + N + margin = width
    return std::max<qreal>(0, (width - 2 * margin - columnGap) / (columnRatio + 1));
}

int timerFontSize(qreal nextWidth)
{
    return int(std::min(std::floor(nextWidth * 0.23), maxTimerFont));
}

qreal timerWidth(qreal width, bool notes)
{
    if (!notes)
        return nextWidth(width);
    const qreal column = std::max<qreal>(0, (width - 2 * margin - columnGap) / (notesColumnRatio + 1));
    return std::max<qreal>(0, column * (1 - notesNextShare) - columnGap);
}

int countdownFontSize(int timerFontSize)
{
    return std::max(12, int(std::lround(timerFontSize * 0.5)));
}

namespace {

QRectF centredAt(QPointF centre, QSizeF size)
{
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

} // namespace

namespace {

// The countdown under the timer's caption, right-aligned with it, its own
// caption tucked 2 points into it; the lowest line of the timer either way.
qreal placeCountdown(MainFrames& f, const MainInput& in, qreal right, qreal room)
{
    if (in.countdownText.isEmpty())
        return f.timerSub.bottom();
    const qreal width = std::min(in.countdownText.width(), room);
    f.countdownText = QRectF(right - width, f.timerSub.bottom() + countdownGap, width, in.countdownText.height());
    const qreal subWidth = std::min(in.countdownSub.width(), room);
    f.countdownSub = QRectF(right - subWidth, f.countdownText.bottom() - 2, subWidth, in.countdownSub.height());
    if (in.pace.isEmpty())
        return f.countdownSub.bottom();
    const qreal paceWidth = std::min(in.pace.width(), room);
    f.pace = QRectF(right - paceWidth, f.countdownSub.bottom() + paceGap, paceWidth, in.pace.height());
    return f.pace.bottom();
}

qreal countdownHeight(const MainInput& in)
{
    if (in.countdownText.isEmpty())
        return 0;
    return countdownGap + in.countdownText.height() - 2 + in.countdownSub.height()
        + (in.pace.isEmpty() ? 0 : paceGap + in.pace.height());
}

void placeColumns(MainFrames& f, const MainInput& in, qreal aspect)
{
    const qreal M = in.area.width();
    const qreal A = in.area.height();
    const qreal N = nextWidth(M);
    f.leftColumn = QRectF(margin, 0, columnRatio * N, A);
    const qreal nextLeft = f.leftColumn.right() + columnGap;

    // The next page would fill its column. A tall page (a portrait deck)
    // would push the timer and the strip below it off the console; rather
    // than lose the strip, the page shrinks at its aspect, to the right of its
    // column where the timer stands, until the timer and the strip fit above
    // the bar.
    const qreal stripGapAbove = stripGap - stripEdge;
    const qreal timerHeight = 6 + in.timerText.height() - 4 + in.timerSub.height() + countdownHeight(in);
    const qreal tallestNext = A - stripGapAbove - stripHeight - 12 - timerHeight - slidesTop;
    const qreal nextPageWidth = N / aspect <= tallestNext ? N : std::max<qreal>(0, tallestNext) * aspect;
    f.next = QRectF(
        nextPageWidth < N ? nextLeft + N - nextPageWidth : nextLeft, slidesTop, nextPageWidth, nextPageWidth / aspect);

    // The timer stands right-aligned under the next page, its second line
    // tucked 4 points into the first; it may reach left of a shrunken page,
    // but not out of the page's column.
    const qreal digitsWidth = std::min(in.timerText.width(), N);
    f.timerText = QRectF(f.next.right() - digitsWidth, f.next.bottom() + 6, digitsWidth, in.timerText.height());
    const qreal subWidth = std::min(in.timerSub.width(), N);
    f.timerSub = QRectF(f.next.right() - subWidth, f.timerText.bottom() - 4, subWidth, in.timerSub.height());
    const qreal timerBottom = placeCountdown(f, in, f.next.right(), N);

    // The current page would fill its column; it gives way (shrinking to the
    // left) when the strip would otherwise come within 33 points of the bar,
    // but the strip never rises into the timer.
    const qreal preferred = f.leftColumn.width() / aspect;
    const qreal roomForStrip = A - stripGapAbove - stripHeight - stripGapAbove - slidesTop;
    const qreal belowTimer = timerBottom + 12 - stripGapAbove - slidesTop;
    const qreal currentHeight = std::max({ std::min(preferred, roomForStrip), belowTimer, qreal(0) });
    f.current = QRectF(margin, slidesTop, std::min(currentHeight * aspect, f.leftColumn.width()), 0);
    f.current.setHeight(f.current.width() / aspect);

    f.strip = QRectF(margin - stripEdge, f.current.bottom() + stripGapAbove, M - 2 * (margin - stripEdge), stripHeight);
}

void placeWithNotes(MainFrames& f, const MainInput& in, qreal aspect)
{
    const qreal M = in.area.width();
    const qreal A = in.area.height();
    const qreal stripGapAbove = stripGap - stripEdge;
    const qreal column = std::max<qreal>(0, (M - 2 * margin - columnGap) / (notesColumnRatio + 1));
    f.leftColumn = QRectF(margin, 0, notesColumnRatio * column, A);
    const qreal right = M - margin;
    const qreal columnLeft = right - column;

    // The next page at the top left of the notes column; a tall page gives
    // up width rather than push the notes down.
    const qreal tallestNext = std::max<qreal>(0, (A - slidesTop - stripGapAbove) * notesNextHeightShare);
    const qreal nextPageWidth = std::min(column * notesNextShare, tallestNext * aspect);
    f.next = QRectF(columnLeft, slidesTop, nextPageWidth, nextPageWidth / aspect);

    // The timer beside it, right-aligned in the rest of the column, its
    // digits about level with the top of the page but clear of the exit
    // button above.
    const qreal room = timerWidth(M, true);
    const qreal width = std::min(in.timerText.width(), room);
    f.timerText = QRectF(right - width, std::max(slidesTop - 6, f.exitButton.bottom()), width, in.timerText.height());
    const qreal subWidth = std::min(in.timerSub.width(), room);
    f.timerSub = QRectF(right - subWidth, f.timerText.bottom() - 4, subWidth, in.timerSub.height());
    const qreal timerBottom = placeCountdown(f, in, right, room);

    const qreal notesTop = std::max(f.next.bottom(), timerBottom) + notesGap;
    f.notes = QRectF(columnLeft, notesTop, column, std::max<qreal>(0, A - stripGapAbove - notesTop));

    // The current page fills its column unless the strip under it would
    // come within 33 points of the bar.
    const qreal preferred = f.leftColumn.width() / aspect;
    const qreal roomForStrip = A - stripGapAbove - stripHeight - stripGapAbove - slidesTop;
    const qreal currentHeight = std::max<qreal>(0, std::min(preferred, roomForStrip));
    f.current = QRectF(margin, slidesTop, std::min(currentHeight * aspect, f.leftColumn.width()), 0);
    f.current.setHeight(f.current.width() / aspect);
    f.strip = QRectF(
        margin - stripEdge, f.current.bottom() + stripGapAbove, f.leftColumn.width() + 2 * stripEdge, stripHeight);
}

} // namespace

QRectF toolsFrame(const MainFrames& f, QSizeF tools)
{
    const qreal left = f.currentCaption.right() + 12;
    const qreal right = f.current.right();
    if (tools.isEmpty() || right - left < tools.width())
        return {};
    return QRectF(right - tools.width(), f.exitButton.center().y() - tools.height() / 2, tools.width(), tools.height());
}

MainFrames layoutMain(const MainInput& in)
{
    MainFrames f;
    const qreal M = in.area.width();
    const qreal A = in.area.height();
    const qreal aspect = in.aspect > 0 ? in.aspect : 16.0 / 9.0;

    f.exitButton = QRectF(M - margin - in.exitButton.width(), 10, in.exitButton.width(), in.exitButton.height());
    const qreal captionY = f.exitButton.center().y();

    if (in.notes)
        placeWithNotes(f, in, aspect);
    else
        placeColumns(f, in, aspect);
    f.endLabel = centredAt(f.next.center(), in.endLabel);
    f.emptyState = f.current;

    f.currentCaption = QRectF(margin, captionY - in.currentCaption.height() / 2,
        std::max<qreal>(0, std::min(in.currentCaption.width(), f.leftColumn.right() - margin)),
        in.currentCaption.height());
    f.nextCaption = QRectF(f.next.left(), captionY - in.nextCaption.height() / 2,
        std::max<qreal>(0, std::min(in.nextCaption.width(), f.exitButton.left() - 12 - f.next.left())),
        in.nextCaption.height());
    if (in.notice)
        f.notice = f.strip.adjusted(stripEdge, 0, -stripEdge, 0);

    // The start look's about area and banner share the room right of the
    // drop zone.
    const QRectF rightArea(f.emptyState.right(), 0, std::max<qreal>(0, M - margin - f.emptyState.right()), A);
    f.about = centredAt(QPointF(rightArea.center().x(), f.emptyState.center().y()),
        QSizeF(std::min(in.about.width(), rightArea.width()), in.about.height()));
    const qreal bannerWidth = std::max<qreal>(0, std::min<qreal>(340, rightArea.width() - 16));
    const qreal bannerHeight = in.bannerHeight ? in.bannerHeight(bannerWidth) : 0;
    f.updateBanner = QRectF(rightArea.center().x() - bannerWidth / 2, f.about.bottom() + 16, bannerWidth, bannerHeight);

    f.overview = QRectF(margin, 12, std::max<qreal>(0, M - 2 * margin), std::max<qreal>(0, A - 24));
    return f;
}

BarFrames layoutBar(const BarInput& in)
{
    BarFrames f;
    const qreal widest = *std::max_element(in.keyWidths.begin(), in.keyWidths.end());
    f.keyWidth = std::max(widest, minKeyWidth);
    const qreal centreWidth = in.prev.width() + 14 + in.counter.width() + 14 + in.next.width();

    // Each button is max(its own width, the shared one); the shared width is
    // the largest up to keyWidth that leaves the groups 24 points apart.
    const auto groupWidth = [&](qreal shared, int first) {
        qreal width = 20; // two gaps of 10
        for (int i = first; i < first + 3; ++i)
            width += std::max(in.keyWidths[size_t(i)], shared);
        return width;
    };
    const auto fits = [&](qreal shared) {
        return groupWidth(shared, 0) + groupWidth(shared, 3) + centreWidth + 4 * margin <= in.width;
    };
    qreal shared = f.keyWidth;
    std::array<qreal, 6> widths {};
    if (!fits(shared)) {
        qreal low = 0;
        qreal high = shared;
        for (int i = 0; i < 40; ++i) {
            const qreal mid = (low + high) / 2;
            (fits(mid) ? low : high) = mid;
        }
        // Whole points, so that the six buttons come out exactly equal.
        shared = std::floor(low);
    }
    for (size_t i = 0; i < 6; ++i)
        widths[i] = std::max(in.keyWidths[i], shared);
    if (!fits(0)) {
        // Even the buttons' own widths do not fit (a narrow window, long
        // labels): they share what is left equally and shorten their labels,
        // rather than run into the page controls.
        const qreal room = in.width - centreWidth - 4 * margin - 2 * 20;
        widths.fill(std::max<qreal>(0, std::floor(room / 6)));
    }

    const qreal centreY = barHeight / 2;
    qreal x = margin;
    for (size_t i = 0; i < 3; ++i) {
        f.keys[i] = QRectF(x, centreY - in.keyHeight / 2, widths[i], in.keyHeight);
        x += widths[i] + 10;
    }
    const qreal leftEnd = x - 10;
    x = in.width - margin - (widths[3] + widths[4] + widths[5] + 20);
    const qreal rightStart = x;
    for (size_t i = 3; i < 6; ++i) {
        f.keys[i] = QRectF(x, centreY - in.keyHeight / 2, widths[i], in.keyHeight);
        x += widths[i] + 10;
    }

    // In the exact middle unless a side group pushes it away.
    qreal centreX = in.width / 2 - centreWidth / 2;
    const qreal lowest = leftEnd + margin;
    const qreal highest = rightStart - margin - centreWidth;
    centreX = lowest <= highest ? std::clamp(centreX, lowest, highest) : (lowest + highest) / 2;
    f.prev = centredAt(QPointF(centreX + in.prev.width() / 2, centreY), in.prev);
    f.counter = centredAt(QPointF(f.prev.right() + 14 + in.counter.width() / 2, centreY), in.counter);
    f.next = centredAt(QPointF(f.counter.right() + 14 + in.next.width() / 2, centreY), in.next);
    if (!in.clock.isEmpty()) {
        f.clock = centredAt(
            QPointF(f.counter.center().x(), f.counter.bottom() + clockGap + in.clock.height() / 2), in.clock);
    }
    if (!in.slides.isEmpty()) {
        f.slides = centredAt(
            QPointF(f.counter.center().x(), f.counter.top() - slideLineGap - in.slides.height() / 2), in.slides);
    }
    return f;
}

} // namespace ConsoleLayout
