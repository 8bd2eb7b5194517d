#pragma once

#include "Pace.h"
#include "Slides.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

// How long each slide of a talk was on screen while the talk timer ran, and
// how often it was shown: what a rehearsal leaves to learn from. Only the
// slides shown are kept, so a deck of a million pages costs what its talk
// showed, and a page turn costs one lookup.
class Rehearsal {
public:
    struct Shown {
        qint64 times = 0;
        double seconds = 0;
    };

    // From now, `item` is on screen and the talk timer reads `elapsed`
    // seconds. A new item counts as shown once more.
    void show(qint64 item, double elapsed);
    // The time the timer ran since the last call goes to the item on
    // screen; a paused timer adds nothing.
    void settle(double elapsed);
    void clear() { *this = Rehearsal(); }

    bool isEmpty() const { return shown_.empty(); }
    const std::map<qint64, Shown>& shown() const { return shown_; }
    double totalSeconds() const;

private:
    std::map<qint64, Shown> shown_;
    qint64 onScreen_ = -1;
    double since_ = 0;
};

// The report of a rehearsal: a CSV table of one row per slide (or page when
// the slides are the pages), and a summary to read at a glance.
namespace RehearsalReport {

// `labels` are the deck's page labels (empty for none); `pace` the plan,
// for the planned seconds (unset: the column stays empty). Every item of
// the deck has a row, shown or not, so that a rehearsal compares with the
// plan line by line.
QByteArray csv(const Rehearsal& rehearsal, const Slides& items, const std::vector<QString>& labels, const Pace& pace);

// One or two lines: how many were shown in how long, and the slide that
// overran its plan the most (or that took longest, without a plan).
QString summary(const Rehearsal& rehearsal, const Slides& items, const Pace& pace);

// A label as a spreadsheet would read it: never a formula.
QString cell(const QString& text);

} // namespace RehearsalReport
