#include "Stopwatch.h"

#include <chrono>
#include <cmath>

UptimeClock systemUptime()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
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
