// pellora-bench: measurements that tests must not make (they would fail on a
// slow machine). Each subcommand prints its figures, the summary last.
//
//   pellora-bench render FILE [--width N] [--rounds R]
//       Renders every page of FILE through PdfSource, cold and one after the
//       other, R times with a freshly opened document each time.

#include "AppError.h"
#include "PdfSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: pellora-bench render FILE [--width N] [--rounds R]\n");
    return 2;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int renderBench(const QString& path, qint64 width, int rounds)
{
    std::vector<double> perPage;
    qint64 pages = 0;
    for (int round = 0; round < rounds; ++round) {
        std::shared_ptr<PdfSource> source;
        try {
            source = PdfSource::open(path);
        } catch (const AppError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message));
            return 1;
        } catch (const FileError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message));
            return 1;
        }
        pages = source->pageCount();
        for (qint64 page = 0; page < pages; ++page) {
            QEventLoop loop;
            bool drawn = false;
            QElapsedTimer timer;
            timer.start();
            source->render(page, width, false, [&](const QImage& image) {
                drawn = !image.isNull();
                loop.quit();
            });
            loop.exec();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (!drawn) {
                std::fprintf(stderr, "page %lld could not be drawn\n", page + 1);
                return 1;
            }
            perPage.push_back(ms);
        }
        const std::vector<double> thisRound(perPage.end() - pages, perPage.end());
        double sum = 0;
        for (double ms : thisRound)
            sum += ms;
        std::printf(
            "round %d: median %.2f ms/page, mean %.2f ms/page\n", round + 1, median(thisRound), sum / double(pages));
    }
    std::printf("render: %lld pages, %lld px, %.2f ms/page\n", pages, width, median(perPage));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2 || args[0] != QStringLiteral("render"))
        return usage();

    qint64 width = 1920;
    int rounds = 3;
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        if (args[i] == QStringLiteral("--width") && ok)
            width = args[++i].toLongLong(&ok);
        else if (args[i] == QStringLiteral("--rounds") && ok)
            rounds = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok || width <= 0 || rounds <= 0)
            return usage();
    }
    return renderBench(args[1], width, rounds);
}
