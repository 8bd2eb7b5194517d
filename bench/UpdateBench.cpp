// pellora-bench update: a signed release of random, incompressible content,
// served over local HTTPS and installed into a temporary copy of the package
// up to the swap, while a 5 ms timer on the GUI thread measures how late it
// gets to run. A second installation writes to a disk slower than the
// network, and both report how much of the download waited in memory.

#include "UpdateBench.h"

#include "AppSettings.h"
#include "Archive.h"
#include "CodeSignature.h"
#include "Package.h"
#include "ReleaseKit.h"
#include "TestServer.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// A USB stick's pace, well below what the local server sends.
constexpr qint64 slowDiskBytesPerSecond = 20 * 1000 * 1000;

struct Pass {
    std::optional<Failure> failure;
    qint64 downloaded = -1; // ms from the start
    qint64 swapped = -1;
    qint64 stallAtSwap = -1;
    qint64 mostQueued = 0;
    qint64 peakGrowthKiB = -1; // most resident memory above the start, while downloading
};

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs starts the peak resident size afresh.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

Pass installOnce(AppSettings& settings, const TestServer& server, qint64 diskBytesPerSecond)
{
    Pass pass;
    QElapsedTimer clock;
    Updater::Config config;
    config.manifestUrl = server.url(QStringLiteral("/download/downloads.json"));
    config.extraCaCertificates = { server.certificate() };
    qint64 worstStall = 0;
    QElapsedTimer tick;
    config.exchange = [&](int, const QByteArray&, int, const QByteArray&) {
        pass.swapped = clock.elapsed();
        // Measured up to here: what follows is the program quitting.
        pass.stallAtSwap = std::max(worstStall, tick.elapsed() - 5);
        return 0; // the swap itself is not measured
    };
    config.relaunch = [](const QString&) {};
    config.terminate = [] { QCoreApplication::exit(0); };
    // Once the download is over: the verification maps the whole archive,
    // which counts as resident too.
    qint64 residentBefore = -1;
    config.betweenStages = [&](Updater::Stage stage, const QString&) {
        const qint64 peak = statusKiB("VmHWM:");
        if (stage == Updater::Stage::Downloaded && peak >= 0 && residentBefore >= 0)
            pass.peakGrowthKiB = std::max<qint64>(peak - residentBefore, 0);
    };
    std::atomic<qint64> mostQueued = 0;
    config.beforeWrite = [&mostQueued, diskBytesPerSecond](qint64 size, qint64 most) {
        mostQueued = most;
        if (diskBytesPerSecond > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(size * 1000000 / diskBytesPerSecond));
    };
    Updater updater(settings, config);

    // The longest lateness of a 5 ms tick is the longest the GUI thread was
    // kept from its events.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstStall = std::max(worstStall, tick.elapsed() - 5);
        tick.start();
    });

    residentBefore = statusKiB("VmRSS:");
    resetPeak();
    clock.start();
    tick.start();
    ticker.start(5);
    updater.install(
        [&](double fraction) {
            if (fraction >= 1 && pass.downloaded < 0)
                pass.downloaded = clock.elapsed();
        },
        [&](const Failure& f) {
            pass.failure = f;
            QCoreApplication::exit(1);
        });
    QCoreApplication::exec();
    ticker.stop();
    pass.mostQueued = mostQueued;
    return pass;
}

bool failed(const Pass& pass)
{
    if (!pass.failure && pass.swapped >= 0 && pass.downloaded >= 0)
        return false;
    std::fprintf(stderr, "update: the installation failed: %s\n",
        pass.failure ? qPrintable(failureName(*pass.failure)) : "no swap");
    return true;
}

} // namespace

int updateBench(int megabytes)
{
    QTemporaryDir root;
    const QString resources = Package::root() + QStringLiteral("/Resources");
    const Crypto::PrivateKey key = Crypto::PrivateKey::generate();
    const QString installed = root.filePath(QStringLiteral("apps/Pellora.app"));
    const QString release = root.filePath(QStringLiteral("release/Pellora.app"));
    const QString zip = root.filePath(QStringLiteral("release/Pellora.zip"));
    const QString identifier = QStringLiteral("org.pellora.Pellora");

    std::printf("making a signed release of %d MB...\n", megabytes);
    std::fflush(stdout);
    QByteArray payload(qsizetype(megabytes) << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
    if (!ReleaseKit::makePackage(installed, QStringLiteral("1.0"), identifier, key.publicKey().text(), resources)
        || !ReleaseKit::makePackage(release, QStringLiteral("2.0"), identifier, key.publicKey().text(), resources)
        || !ReleaseKit::writeFile(release + QStringLiteral("/Resources/payload.bin"), payload)
        || !CodeSignature::sign(release, key) || !Archive::pack(release, zip)) {
        std::fprintf(stderr, "update: could not make the release\n");
        return 1;
    }
    payload.clear();

    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "update: the local server did not start\n");
        return 1;
    }
    const qint64 archiveBytes = QFileInfo(zip).size();
    TestServer::Response manifest;
    manifest.body = ReleaseKit::manifest(Updater::defaultMember(),
        ReleaseKit::entry(key, Updater::defaultTag(), QStringLiteral("2.0"), ReleaseKit::readFile(zip),
            QStringLiteral("Pellora.zip")));
    server.setRoute(QStringLiteral("/download/downloads.json"), manifest);
    TestServer::Response download;
    download.bodyFile = zip;
    server.setRoute(QStringLiteral("/download/Pellora.zip"), download);

    Package::setRoot(installed);
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    AppSettings settings;

    const Pass fast = installOnce(settings, server, 0);
    if (failed(fast))
        return 1;
    const Pass slow = installOnce(settings, server, slowDiskBytesPerSecond);
    if (failed(slow))
        return 1;

    const qint64 verify = fast.swapped - fast.downloaded;
    std::printf("archive %.1f MB, verification %.0f MB/s\n", archiveBytes / 1048576.0,
        verify > 0 ? megabytes * 1000.0 / double(verify) : 0.0);
    for (const auto& [name, pass] : { std::pair { "disk as is", &fast }, std::pair { "disk at 20 MB/s", &slow } }) {
        std::printf("%s: download %lld ms, most queued %.1f MiB (bound %.0f), resident while downloading +%.1f MiB\n",
            name, qint64(pass->downloaded), pass->mostQueued / 1048576.0, Updater::maxQueuedDownload / 1048576.0,
            pass->peakGrowthKiB / 1024.0);
    }
    std::printf("update: %d MB, download %lld ms, verify %lld ms, longest GUI stall %lld ms\n", megabytes,
        qint64(fast.downloaded), qint64(verify), qint64(std::max<qint64>(fast.stallAtSwap, 0)));
    return 0;
}
