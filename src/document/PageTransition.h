#pragma once

#include <optional>

// How a page comes onto the audience display, as its /Trans dictionary
// says, and how long it stays there (/Dur). Read once at opening and kept
// as plain values; the numbers are already brought into ranges a talk can
// live with, so whoever plays them need not check again.
struct PageTransition {
    // /S. Replace (/R, and any style this reader does not know) shows the
    // page at once.
    enum class Style { Replace, Split, Blinds, Box, Wipe, Dissolve, Glitter, Fly, Push, Cover, Uncover, Fade };
    // /Dm: the lines of Split and Blinds lie along the width or the height.
    enum class Dimension { Horizontal, Vertical };
    // /M: Split, Box and Fly work from the edges in, or from the centre out.
    enum class Motion { Inward, Outward };

    // The default duration, the longest a transition is allowed, and the
    // scale range of Fly. Anything longer than a few seconds only keeps
    // the audience from the next page; a key ends it sooner anyway.
    static constexpr double defaultSeconds = 1.0;
    static constexpr double maxSeconds = 5.0;
    static constexpr double minScale = 0.01;
    static constexpr double maxScale = 4.0;

    Style style = Style::Replace;
    double seconds = defaultSeconds; // /D, within [0, maxSeconds]
    Dimension dimension = Dimension::Horizontal;
    Motion motion = Motion::Inward;
    // /Di in degrees, counter-clockwise from left to right: 0, 90, 180, 270
    // or 315; nothing for /None (Fly only: the page grows or shrinks where
    // it is instead of flying).
    std::optional<int> direction = 0;
    double scale = 1.0; // /SS: where Fly's scale starts (inward) or ends (outward)
    bool opaque = false; // /B: Fly moves the whole page as a solid rectangle

    // Whether there is anything to play: a style other than Replace, for a
    // time longer than nothing.
    bool animates() const { return style != Style::Replace && seconds > 0; }

    friend bool operator==(const PageTransition&, const PageTransition&) = default;
};

// What a page carries for a presentation: the transition that brings it in
// and, with /Dur, the seconds after which the talk moves on by itself.
struct PagePresentation {
    // Shorter display times are raised to this: a page must stay long
    // enough to be seen, and for the presenter to stop the carousel. One
    // longer than an hour is no page's time in a talk but a slip of the
    // pen, and is no display time at all, as is one that is not a positive
    // number.
    static constexpr double minAdvanceSeconds = 0.5;
    static constexpr double maxAdvanceSeconds = 60 * 60;

    PageTransition transition;
    std::optional<double> advanceAfter;

    friend bool operator==(const PagePresentation&, const PagePresentation&) = default;
};
