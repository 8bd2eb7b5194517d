#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TalkFile {
struct Talk;
}

// Which half of a double page holds the speaker's notes; the other half is
// the slide.
enum class NotesSide { None, Right, Left, Bottom, Top };

// How the strip and the overview show a deck whose page labels group its
// pages into slides: a thumbnail per slide, or one per page as for any deck.
enum class Overlays { Slides, Pages };

// The launch options of a presentation. Every open other than the command
// line (file manager, open dialog, recent list, drop) uses the defaults.
struct Options {
    static constexpr int maxMinutes = 24 * 60;

    std::optional<QString> file;
    bool swap = false;
    qint64 startPage = 1; // 1-based, always at least 1

    // Absent: the notes half is found from the page sizes.
    std::optional<NotesSide> notes;
    // The talk's length, or the time of day it ends (minutes since
    // midnight); at most one of the two.
    std::optional<int> durationMinutes;
    std::optional<int> endMinute;
    int lastMinutes = 5; // the countdown warns this long before the end; 0: never
    bool lastMinutesGiven = false; // on the command line, over the talk's file
    // The last page of the main talk (1-based); the pages after it are backup.
    std::optional<qint64> endPage;
    // Where the rehearsal report goes when the presentation ends.
    std::optional<QString> report;
    Overlays overlays = Overlays::Slides;
    bool clock = false; // the time of day in the bar even without a length
    // The document's page transitions on the audience display, and its
    // pages' display times that move the talk on by themselves.
    bool transitions = true;

    // What could not be used, one sentence each, for the presenter to read:
    // a bad value leaves its option as if it had not been given.
    QStringList problems;

    bool hasLength() const { return durationMinutes || endMinute; }
    bool showsClock() const { return clock || hasLength(); }

    // The arguments without the program path. Never fails and never prints:
    // what it does not understand it skips, and a value it cannot use is
    // reported in `problems`.
    static Options parse(const QStringList& arguments);
    // What the talk's own settings file says, where the command line said
    // nothing: the length or end of the talk, the warning, the notes half
    // and the end slide.
    void takeFrom(const TalkFile::Talk& talk);

    friend bool operator==(const Options&, const Options&) = default;
};
