#include "Stopwatch.h"

#include "Theme.h"

#include <QLocale>
#include <QRegularExpression>

#include <chrono>
#include <cmath>

UptimeClock systemUptime()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

WallClock systemWallClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

QString formatElapsed(double seconds)
{
    const auto s = qint64(std::trunc(std::abs(seconds)));
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    const qint64 hours = s / 3600;
    const qint64 minutes = (s / 60) % 60;
    const qint64 secs = s % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return sign + two(minutes) + u':' + two(secs);
    return sign + QString::number(hours) + u':' + two(minutes) + u':' + two(secs);
}

double TalkPlan::budget(const QDateTime& start) const
{
    if (minutes)
        return *minutes * 60.0;
    if (!endMinute)
        return 0;
    const QTime time(*endMinute / 60, *endMinute % 60);
    // Of the end on the day before, the same day and the day after, the
    // nearest; ties go to the later one.
    double best = 0;
    bool found = false;
    for (int day = -1; day <= 1; ++day) {
        const QDateTime end(start.date().addDays(day), time, start.timeSpec());
        const double seconds = double(start.msecsTo(end)) / 1000;
        if (!found || std::abs(seconds) < std::abs(best) || (std::abs(seconds) == std::abs(best) && seconds > best))
            best = seconds;
        found = true;
    }
    return best;
}

Countdown Countdown::of(const TalkPlan& plan, std::optional<double> budget, double elapsed, const QDateTime& now)
{
    Countdown c;
    c.left = budget.value_or(plan.budget(now)) - elapsed;
    c.ends = now.addMSecs(qint64(std::llround(c.left * 1000)));
    if (c.left <= 0)
        c.phase = Phase::Over;
    else if (c.left <= plan.lastMinutes * 60.0)
        c.phase = Phase::Warning;
    return c;
}

QString Countdown::text() const
{
    // Rounded up while time is left, so that 00:00 shows when it is over
    // and not a second before; from there it counts up.
    if (phase == Phase::Over)
        return u'+' + formatElapsed(-left);
    return formatElapsed(std::ceil(left));
}

QColor Countdown::color(bool running) const
{
    QColor color = Theme::text();
    if (phase == Phase::Warning)
        color = Theme::active();
    else if (phase == Phase::Over)
        color = Theme::laser();
    if (running)
        return color;
    if (phase == Phase::Normal)
        return Theme::timerIdle();
    // Halfway to the idle colour: still the warning, but plainly not ticking.
    const QColor idle = Theme::timerIdle();
    const auto mid = [](float a, float b) { return (a + b) / 2; };
    return QColor::fromRgbF(mid(color.redF(), idle.redF()), mid(color.greenF(), idle.greenF()),
        mid(color.blueF(), idle.blueF()), mid(color.alphaF(), idle.alphaF()));
}

QString formatTimeOfDay(const QDateTime& time)
{
    // Hours and minutes only, even where the locale's short form has seconds
    // (the C locale's has).
    static const QRegularExpression seconds(QStringLiteral("[:.,]?(ss?|z+)"));
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time.time(), format);
}

int msecsToNextMinute(const QDateTime& now)
{
    const int intoMinute = now.time().msecsSinceStartOfDay() % 60000;
    return std::max(1, 60000 - intoMinute);
}
