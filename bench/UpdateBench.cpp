// pellora-bench update: a signed release of random, incompressible content,
// served over local HTTPS and installed into a temporary copy of the package
// up to the swap, while a 5 ms timer on the GUI thread measures how late it
// gets to run.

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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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
    const QByteArray archive = ReleaseKit::readFile(zip);
    TestServer::Response manifest;
    manifest.body = ReleaseKit::manifest(Updater::defaultMember(),
        ReleaseKit::entry(key, Updater::defaultTag(), QStringLiteral("2.0"), archive, QStringLiteral("Pellora.zip")));
    server.setRoute(QStringLiteral("/download/downloads.json"), manifest);
    TestServer::Response download;
    download.bodyFile = zip;
    server.setRoute(QStringLiteral("/download/Pellora.zip"), download);

    Package::setRoot(installed);
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    AppSettings settings;
    QElapsedTimer clock;
    qint64 downloaded = -1;
    qint64 swapped = -1;
    Updater::Config config;
    config.manifestUrl = server.url(QStringLiteral("/download/downloads.json"));
    config.extraCaCertificates = { server.certificate() };
    qint64 worstStall = 0;
    QElapsedTimer tick;
    qint64 stallAtSwap = -1;
    config.exchange = [&](int, const QByteArray&, int, const QByteArray&) {
        swapped = clock.elapsed();
        // Measured up to here: what follows is the program quitting.
        stallAtSwap = std::max(worstStall, tick.elapsed() - 5);
        return 0; // the swap itself is not measured
    };
    config.relaunch = [](const QString&) {};
    config.terminate = [] { QCoreApplication::exit(0); };
    Updater updater(settings, config);

    // The longest lateness of a 5 ms tick is the longest the GUI thread was
    // kept from its events.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstStall = std::max(worstStall, tick.elapsed() - 5);
        tick.start();
    });

    std::optional<Failure> failure;
    clock.start();
    tick.start();
    ticker.start(5);
    updater.install(
        [&](double fraction) {
            if (fraction >= 1)
                downloaded = clock.elapsed();
        },
        [&](const Failure& f) {
            failure = f;
            QCoreApplication::exit(1);
        });
    QCoreApplication::exec();
    ticker.stop();
    if (failure || swapped < 0 || downloaded < 0) {
        std::fprintf(
            stderr, "update: the installation failed: %s\n", failure ? qPrintable(failureName(*failure)) : "no swap");
        return 1;
    }
    const qint64 verify = swapped - downloaded;
    std::printf("archive %.1f MB, verification %.0f MB/s\n", archive.size() / 1048576.0,
        verify > 0 ? megabytes * 1000.0 / double(verify) : 0.0);
    std::printf("update: %d MB, download %lld ms, verify %lld ms, longest GUI stall %lld ms\n", megabytes,
        qint64(downloaded), qint64(verify), qint64(std::max<qint64>(stallAtSwap, 0)));
    return 0;
}
