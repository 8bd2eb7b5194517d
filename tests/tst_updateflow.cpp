// The update flow on the start window: the automatic check, the updates
// link, the menu item and the banner's buttons, against a local server.

#include "AppDelegate.h"
#include "AppSettings.h"
#include "CodeSignature.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "FlatButton.h"
#include "LinkButton.h"
#include "Package.h"
#include "PresenterWindow.h"
#include "ReleaseKit.h"
#include "Strings.h"
#include "TestServer.h"
#include "UpdateBanner.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

using namespace ReleaseKit;

namespace {

const QString manifestPath = QStringLiteral("/download/downloads.json");
const QString sample = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

QStringList titles(const UpdateBanner* banner)
{
    QStringList titles;
    for (const FlatButton* button : banner->buttons())
        titles.append(button->title());
    return titles;
}

} // namespace

// Each test gets a fresh temporary root from init, builds a running package there, may serve a
// release, and then launches a new delegate. Cleanup destroys the delegate and flushes deferred
// deletes. The server is started once for the whole case, so several tests read request counts
// before acting and compare against those counts.
class UpdateFlowTest : public QObject {
    Q_OBJECT

    TestServer server;
    // Generated once per test object: it signs every served release, and its public key is
    // embedded in both the running package and each release.
    Crypto::PrivateKey publisher = Crypto::PrivateKey::generate();
    // Replaced in init, which deletes the previous directory, so the package, release and config
    // files of one test never meet the next.
    std::unique_ptr<QTemporaryDir> root;
    // Reset in cleanup, and in the middle of readOnlyInstallSaysSo, so its windows are torn down
    // before the next launch.
    std::unique_ptr<AppDelegate> delegate;
    QString package;

    // Valid only after launch, because it reaches the banner through the delegate's empty console
    // window.
    UpdateBanner* banner() const { return delegate->emptyWindow()->ui()->updateBanner; }

    // Builds a version 1.0 package at the package path and makes it the running install through
    // Package::setRoot; devBuild marks it as a development build, which
    // developmentBuildNeedsTheOverride depends on.
    void makeRunningPackage(bool devBuild)
    {
        QVERIFY(makePackage(package, "1.0", QString("org.pellora.Pellora"), publisher.publicKey().text(),
            QStringLiteral(PELLORA_PACKAGE_DIR "/Resources"), devBuild));
        Package::setRoot(package);
    }

    // Builds, signs and zips a release of the given version, then serves a manifest with one entry
    // for it along with the archive; calling it again overwrites both routes.
    void serve(const QString& version)
    {
        const QString release = root->filePath("release/Pellora.app");
        makePackage(release, version, QString("org.pellora.Pellora"), publisher.publicKey().text(),
            QStringLiteral(PELLORA_PACKAGE_DIR "/Resources"));
        CodeSignature::sign(release, publisher);
        // The name p.zip has to match both the archive route below and the file name in the
        // manifest entry.
        const QString zip = root->filePath("release/p.zip");
        Archive::pack(release, zip);
        TestServer::Response manifest;
        manifest.body = ReleaseKit::manifest(
            Updater::defaultMember(), entry(publisher, Updater::defaultTag(), version, readFile(zip), "p.zip"));
        server.setRoute(manifestPath, manifest);
        // Tests that observe a busy updater or the downloading text depend on this stall, which
        // keeps the download running.
        TestServer::Response archive;
        archive.body = readFile(zip);
        archive.stallAfterBytes = 200; // downloads stay running until cancelled
        server.setRoute("/download/p.zip", archive);
    }

    // Any alert fails the test, and relaunch and terminate do nothing, so finishing an install
    // never restarts or ends the test process. willFinishLaunching runs before didFinishLaunching,
    // and the automatic check can start during launch.
    void launch()
    {
        delegate = std::make_unique<AppDelegate>();
        delegate->alert = [](const QString& headline, const QString&) { QFAIL(qPrintable("alert: " + headline)); };
        delegate->updaterConfig.manifestUrl = server.url(manifestPath);
        delegate->updaterConfig.extraCaCertificates = { server.certificate() };
        delegate->updaterConfig.relaunch = [](const QString&) {};
        delegate->updaterConfig.terminate = [] {};
        delegate->willFinishLaunching();
        delegate->didFinishLaunching({});
    }

    // Looks through each top-level menu for the item whose text is the localized check-updates
    // string and returns null if none is found; every top-level action of the bar must carry a
    // menu.
    static QAction* checkItem(QMenuBar* bar)
    {
        for (QAction* menu : bar->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == Strings::get("macos.menu.checkUpdates"))
                    return item;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        package = root->filePath("apps/Pellora.app");
        // Points the config location into the fresh root, so no saved settings such as a
        // last-check time carry over from earlier tests.
        qputenv("XDG_CONFIG_HOME", root->filePath("config").toUtf8());
        // Only developmentBuildNeedsTheOverride sets this override, so every other test starts
        // without it.
        qunsetenv("PELLORA_UPDATE_URL");
        // With no route the manifest answers 404, which automaticCheckShowsNoFailure and the
        // offline row rely on.
        server.removeRoute(manifestPath);
    }

    void cleanup()
    {
        delegate.reset();
        // Deletions scheduled during the test run here, so the delegate's widgets are gone before
        // the next launch.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Package::setRoot({});
        qunsetenv("PELLORA_UPDATE_URL");
    }

    void automaticCheckAnnouncesANewerRelease()
    {
        makeRunningPackage(false);
        serve("2.0");
        launch();
        QTRY_VERIFY(banner()->isVisible());
        QCOMPARE(banner()->text(), Strings::format("update.available", { { "version", "2.0" } }));
        QCOMPARE(titles(banner()), (QStringList { Strings::get("update.install"), Strings::get("update.later") }));
        QCOMPARE(server.requestCount(manifestPath), 1);

        // Later hides it and changes no settings: shown again within the
        // day, from the settings alone.
        const QByteArray settings = readFile(AppSettings::filePath());
        // Index 1 is Later, by the order compared just above.
        banner()->buttons()[1]->onClick();
        QVERIFY(!banner()->isVisible());
        QCOMPARE(readFile(AppSettings::filePath()), settings);
        delegate->emptyWindow()->hide();
        // The request count stays at 1 after the reopen, which shows the banner came back without
        // a second manifest fetch.
        delegate->reopen();
        QVERIFY(banner()->isVisible());
        QCOMPARE(server.requestCount(manifestPath), 1);
    }

    void automaticCheckShowsNoFailure()
    {
        makeRunningPackage(false);
        launch(); // the manifest is missing: 404
        QTRY_COMPARE(server.requestCount(manifestPath), 1);
        // Gives a failed check time to show the banner, if it were going to.
        QTest::qWait(200);
        QVERIFY(!banner()->isVisible());
    }

    void updatesLinkShowsEachOutcome_data()
    {
        QTest::addColumn<QString>("served"); // empty: 404
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        const QStringList failed { Strings::get("update.openSite"), Strings::get("update.close") };
        QTest::newRow("newer") << "2.0" << Strings::format("update.available", { { "version", "2.0" } })
                               << QStringList { Strings::get("update.install"), Strings::get("update.later") };
        QTest::newRow("same") << "1.0" << Strings::format("update.upToDate", { { "version", "1.0" } })
                              << QStringList { Strings::get("update.close") };
        QTest::newRow("offline")
            << "" << Strings::format("update.failed", { { "reason", Strings::get("update.errorOffline") } }) << failed;
        // The version contains HTML tags; the test's textFormat check makes sure they are shown
        // literally and not rendered.
        QTest::newRow("markup stays text") << "9.<i>x</i>"
                                           << Strings::format("update.available", { { "version", "9.<i>x</i>" } })
                                           << QStringList { Strings::get("update.install"), Strings::get("update.later") };
    }

    void updatesLinkShowsEachOutcome()
    {
        QFETCH(QString, served);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        makeRunningPackage(false);
        AppSettings recent;
        // A last-check time of now, in UTC, keeps the automatic check quiet, so only the link
        // click fetches the manifest.
        recent.lastUpdateCheck = QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ");
        recent.save(); // the automatic check stays quiet
        if (!served.isEmpty())
            serve(served);
        launch();
        delegate->emptyWindow()->ui()->updatesLink->onClick();
        QVERIFY(banner()->isVisible());
        // The checking text appears at once with no buttons, before any reply arrives.
        QCOMPARE(banner()->text(), Strings::get("update.checking"));
        QVERIFY(banner()->buttons().empty());
        QTRY_COMPARE(banner()->text(), text);
        QCOMPARE(titles(banner()), buttons);
        QCOMPARE(banner()->label()->textFormat(), Qt::PlainText);
    }

    void developmentBuildNeedsTheOverride()
    {
        makeRunningPackage(true);
        serve("2.0");
        const int requests = server.requestCount(manifestPath);
        launch();
        delegate->emptyWindow()->ui()->updatesLink->onClick();
        QCOMPARE(banner()->text(), Strings::get("update.devBuild"));
        QCOMPARE(titles(banner()), QStringList { Strings::get("update.close") });
        // Gives any stray request time to arrive; the unchanged count shows a development build
        // never fetches without the override.
        QTest::qWait(100);
        QCOMPARE(server.requestCount(manifestPath), requests);

        qputenv("PELLORA_UPDATE_URL", server.url(manifestPath).toEncoded());
        delegate->checkForUpdates();
        QTRY_COMPARE(banner()->text(), Strings::format("update.available", { { "version", "2.0" } }));
    }

    // Covers when the menu item is enabled: with the banner hidden and the window normal. It is
    // disabled while the window is minimized and during an installation. Presenting a document
    // cancels the download, leaves Package::root unchanged and removes every .pellora-update-*
    // directory.
    void menuItemFollowsItsRules()
    {
        makeRunningPackage(false);
        serve("2.0");
        launch();
        QAction* item = checkItem(delegate->menuBar());
        QVERIFY(item);
        QTRY_VERIFY(banner()->isVisible()); // the automatic check
        banner()->hide();
        QVERIFY(delegate->canCheckForUpdates());

        delegate->emptyWindow()->showMinimized();
        QVERIFY(!delegate->canCheckForUpdates());
        item->trigger();
        QVERIFY(!banner()->isVisible());
        delegate->emptyWindow()->showNormal();

        // While an installation runs.
        const int downloads = server.requestCount("/download/p.zip");
        // Index 0 is Install; clicking it starts the download straight away, so busy and 0 percent
        // hold with no wait.
        banner()->buttons()[0]->onClick();
        QVERIFY(delegate->existingUpdater()->isBusy());
        QCOMPARE(banner()->text(), Strings::format("update.downloading", { { "percent", "0" } }));
        QVERIFY(!delegate->canCheckForUpdates());
        QTRY_COMPARE(server.requestCount("/download/p.zip"), downloads + 1);
        const int requests = server.requestCount(manifestPath);
        item->trigger();
        delegate->emptyWindow()->ui()->updatesLink->onClick();
        // Only the first ten characters of the formatted text are compared, so the check passes
        // for whatever percent is showing, as long as the placeholder lies beyond them.
        QVERIFY(banner()->text().startsWith(Strings::format("update.downloading", { { "percent", "" } }).left(10)));
        // A reopen during the download keeps its progress.
        delegate->reopen();
        QTest::qWait(100);
        QCOMPARE(server.requestCount(manifestPath), requests);
        QVERIFY(banner()->buttons().empty());

        // Opening a document cancels the download, and the banner goes.
        delegate->present(QUrl::fromLocalFile(sample));
        QVERIFY(delegate->presenter());
        QVERIFY(!delegate->existingUpdater()->isBusy());
        QVERIFY(!delegate->canCheckForUpdates());
        QVERIFY(banner()->isHidden());
        QCOMPARE(Package::root(), package);
        QVERIFY(QDir(root->filePath("apps")).entryList({ ".pellora-update-*" }, QDir::Dirs | QDir::Hidden).isEmpty());
    }

    void checkEndingDuringAnInstallationKeepsItsProgress()
    {
        makeRunningPackage(false);
        AppSettings recent;
        recent.lastUpdateCheck = QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ");
        recent.save();
        serve("2.0");
        // A manifest that takes a while, so the check is still running when
        // the installation starts.
        TestServer::Response slow;
        slow.body = ReleaseKit::manifest(Updater::defaultMember(),
            entry(publisher, Updater::defaultTag(), "2.0", readFile(root->filePath("release/p.zip")), "p.zip"));
        // The manifest trickles in 8 bytes every 5 ms, so the link's check is still running when
        // installUpdate starts.
        slow.trickleIntervalMs = 5;
        slow.trickleBytes = 8;
        server.setRoute(manifestPath, slow);
        // No byte of the archive, so no progress report repaints the banner.
        TestServer::Response silent;
        silent.stallBeforeHeaders = true;
        server.setRoute("/download/p.zip", silent);
        const int manifests = server.requestCount(manifestPath);
        const int downloads = server.requestCount("/download/p.zip");
        launch();
        delegate->emptyWindow()->ui()->updatesLink->onClick();
        QCOMPARE(banner()->text(), Strings::get("update.checking"));
        delegate->installUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/download/p.zip"), downloads + 1, 20000);
        // There are two manifest requests: one from the link's check and one more from
        // installUpdate, since the automatic check is kept quiet.
        QCOMPARE(server.requestCount(manifestPath), manifests + 2);
        QTest::qWait(200);
        QVERIFY(delegate->existingUpdater()->isBusy());
        QVERIFY(banner()->buttons().empty());
        // section takes the raw template up to its first brace. For example, a template
        // "Downloading {percent}%" gives "Downloading ", so the prefix matches whatever the
        // percent is.
        QVERIFY(banner()->text().startsWith(Strings::get("update.downloading").section('{', 0, 0)));
    }

    void readOnlyInstallSaysSo()
    {
        makeRunningPackage(false);
        serve("2.0");
        launch();
        QTRY_VERIFY(banner()->isVisible());
        // Counted before the second launch; the unchanged total at the end shows that neither the
        // relaunch nor the Install click reached the server.
        const int requests = server.totalRequests();
        // A package name the updater refuses to replace stands for a
        // system-wide install here.
        delegate.reset();
        // Dropping the .app suffix makes the package a name the updater refuses to replace.
        const QString renamed = root->filePath("apps/Pellora");
        QVERIFY(QDir().rename(package, renamed));
        Package::setRoot(renamed);
        launch();
        QTRY_VERIFY(banner()->isVisible());
        banner()->buttons()[0]->onClick();
        QCOMPARE(banner()->text(),
            Strings::format("update.failed", { { "reason", Strings::get("update.errorReadOnly") } }));
        QCOMPARE(titles(banner()), (QStringList { Strings::get("update.openSite"), Strings::get("update.close") }));
        QCOMPARE(server.totalRequests(), requests);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need; the moc include is needed because
// Q_OBJECT is declared in this source file.
QTEST_MAIN(UpdateFlowTest)
#include "tst_updateflow.moc"
