#pragma once

#include "AppError.h"
#include "PdfSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

// What the benchmarks share: opening a deck, waiting while the event loop
// runs, and the percentiles they report.
namespace BenchSupport {

// The deck, or null after saying why it could not be opened.
inline std::shared_ptr<PdfSource> openOrReport(const QString& path)
{
    try {
        return PdfSource::open(path);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
    }
    return nullptr;
}

// Figures of paints and turns mean what they say only on a real X server.
inline void notePlatform()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        std::fprintf(stderr, "note: measured on the %s platform, not a real X server\n",
            qPrintable(QGuiApplication::platformName()));
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Waits, handling events, until `done` holds or `ms` have passed.
template <typename Done> bool waitFor(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace BenchSupport
