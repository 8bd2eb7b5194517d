#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Seconds of monotonic uptime. Injectable so that tests can move time; the
// talk timer never reads the wall clock, so a changed clock or time zone
// mid-talk does not matter to it.
using UptimeClock = std::function<double()>;
UptimeClock systemUptime();

// The time of day, local: only for what the presenter reads as a time of
// day (the clock in the bar, the end of the talk). Injectable like the
// uptime.
using WallClock = std::function<QDateTime()>;
WallClock systemWallClock();

// Elapsed talk time: what earlier runs counted plus the current run.
struct Stopwatch {
    double accumulated = 0;
    std::optional<double> startedAt; // present while running

    bool running() const { return startedAt.has_value(); }
    double elapsed(double now) const { return accumulated + (startedAt ? now - *startedAt : 0); }
    void start(double now) { startedAt = now; }
    void pause(double now)
    {
        accumulated = elapsed(now);
        startedAt.reset();
    }

    friend bool operator==(const Stopwatch&, const Stopwatch&) = default;
};

// "05:07" under an hour, "1:02:03" from one hour on; fractions truncated,
// a leading "-" for negative times.
QString formatElapsed(double seconds);

// The time a talk has, counted down beside the stopwatch: a length, or a
// time of day to end at. The time left is what the talk had when its
// stopwatch started, less what the stopwatch has counted since; so it stops
// with the stopwatch and starts again with it.
struct TalkPlan {
    std::optional<int> minutes; // a length
    std::optional<int> endMinute; // a time of day, minutes since midnight
    int lastMinutes = 5; // the warning before the end; 0: none

    bool isSet() const { return minutes || endMinute; }
    // Seconds from `start` to the end. An end of day is taken on the day
    // that brings it nearest to `start`: 00:30 seen at 23:50 is 40 minutes
    // away, 09:00 seen at 10:00 an hour ago.
    double budget(const QDateTime& start) const;
};

struct Countdown {
    enum class Phase { Normal, Warning, Over };

    double left = 0; // seconds; negative once the time is over
    QDateTime ends; // when the talk ends if the stopwatch runs from now on
    Phase phase = Phase::Normal;

    // `budget` as fixed when the stopwatch started (absent: not started,
    // the plan's budget from `now`), `elapsed` the stopwatch's.
    static Countdown of(const TalkPlan& plan, std::optional<double> budget, double elapsed, const QDateTime& now);

    // "08:10" while time is left, "+02:15" once over.
    QString text() const;
    // In the theme's colours; a stopwatch that is not running gives the idle
    // look: the timer's idle colour, or the warning or alarm dimmed toward it.
    QColor color(bool running) const;
};

// "14:05" or "2:05 PM": the locale's short time, as the bar shows the time.
QString formatTimeOfDay(const QDateTime& time);
// The milliseconds until the next minute starts (at least 1).
int msecsToNextMinute(const QDateTime& now);
