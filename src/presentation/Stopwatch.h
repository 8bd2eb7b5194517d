#pragma once

#include <QString>

#include <functional>
#include <optional>

// Seconds of monotonic uptime. Injectable so that tests can move time; the
// wall clock is never used, so a changed clock or time zone mid-talk does
// not matter.
using UptimeClock = std::function<double()>;
UptimeClock systemUptime();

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
