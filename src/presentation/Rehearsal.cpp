#include "Rehearsal.h"

#include "Strings.h"
#include "Stopwatch.h"

#include <algorithm>
#include <cmath>

void Rehearsal::show(qint64 item, double elapsed)
{
    settle(elapsed);
    if (item == onScreen_)
        return;
    onScreen_ = item;
    ++shown_[item].times;
}

void Rehearsal::settle(double elapsed)
{
    if (onScreen_ >= 0 && elapsed > since_)
        shown_[onScreen_].seconds += elapsed - since_;
    since_ = elapsed;
}

double Rehearsal::totalSeconds() const
{
    double total = 0;
    for (const auto& [item, shown] : shown_)
        total += shown.seconds;
    return total;
}

namespace RehearsalReport {

namespace {

QString number(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

QString labelOf(const Slides& items, const std::vector<QString>& labels, qint64 item)
{
    const qint64 page = items.first(item);
    if (page >= 0 && size_t(page) < labels.size() && !labels[size_t(page)].isEmpty())
        return labels[size_t(page)];
    return QString::number(page + 1);
}

} // namespace

QString cell(const QString& text)
{
    // One line of plain text: a label's line breaks and invisible
    // characters have no place in a table.
    QString value = text;
    for (QChar& c : value)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    // A spreadsheet takes these first characters for a formula, after
    // blanks too; and it may split at a semicolon, so every label is quoted.
    const auto first = std::find_if(value.cbegin(), value.cend(), [](QChar c) { return !c.isSpace(); });
    if (first != value.cend() && QStringLiteral("=+-@").contains(*first))
        value.prepend(u'\'');
    return u'"' + value.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QByteArray csv(const Rehearsal& rehearsal, const Slides& items, const std::vector<QString>& labels, const Pace& pace)
{
    const bool grouped = items.grouped();
    QString out = grouped ? QStringLiteral("slide,pages,label,shown,seconds,planned seconds\n")
                          : QStringLiteral("page,label,shown,seconds,planned seconds\n");
    const std::map<qint64, Rehearsal::Shown>& shown = rehearsal.shown();
    for (qint64 item = 0; item < items.count(); ++item) {
        const auto found = shown.find(item);
        const Rehearsal::Shown times = found == shown.end() ? Rehearsal::Shown() : found->second;
        const qint64 first = items.first(item);
        const qint64 last = items.last(item);
        out += QString::number(item + 1) + u',';
        if (grouped)
            out += (first == last ? QString::number(first + 1)
                                  : QString::number(first + 1) + u'-' + QString::number(last + 1))
                + u',';
        out += cell(labelOf(items, labels, item)) + u',' + QString::number(times.times) + u','
            + number(times.seconds) + u',';
        if (pace.isSet())
            out += number(pace.plannedSeconds(first));
        out += u'\n';
    }
    return out.toUtf8();
}

QString summary(const Rehearsal& rehearsal, const Slides& items, const Pace& pace)
{
    const QString unit = items.grouped() ? QStringLiteral("slides") : QStringLiteral("pages");
    QString text = Strings::format(QStringLiteral("report.summary.") + unit,
        { { QStringLiteral("n"), qint64(rehearsal.shown().size()) }, { QStringLiteral("total"), items.count() },
            { QStringLiteral("time"), formatElapsed(std::round(rehearsal.totalSeconds())) } });
    // The one to work on: the largest overrun of its plan, or without a plan
    // the longest.
    qint64 worst = -1;
    double worstBy = 0;
    for (const auto& [item, shown] : rehearsal.shown()) {
        const double by = shown.seconds - (pace.isSet() ? pace.plannedSeconds(items.first(item)) : 0);
        if (worst < 0 || by > worstBy) {
            worst = item;
            worstBy = by;
        }
    }
    if (worst < 0 || (pace.isSet() && worstBy < 1))
        return text;
    const Rehearsal::Shown& shown = rehearsal.shown().at(worst);
    const QString what = Strings::format(QStringLiteral("report.item.") + unit, { { QStringLiteral("n"), worst + 1 } });
    if (pace.isSet())
        text += QStringLiteral(" · ")
            + Strings::format(QStringLiteral("report.overran"),
                { { QStringLiteral("item"), what }, { QStringLiteral("time"), formatElapsed(std::round(shown.seconds)) },
                    { QStringLiteral("planned"), formatElapsed(std::round(pace.plannedSeconds(items.first(worst)))) } });
    else
        text += QStringLiteral(" · ")
            + Strings::format(QStringLiteral("report.longest"),
                { { QStringLiteral("item"), what }, { QStringLiteral("time"), formatElapsed(std::round(shown.seconds)) } });
    return text;
}

} // namespace RehearsalReport
