#include "AppDelegate.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "EmptyStateView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Strings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

const QString sample = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", home->filePath("config").toUtf8());
        delegate = std::make_unique<AppDelegate>();
        alerts.clear();
        delegate->alert = [this](const QString& headline, const QString& details) {
            alerts.append({ headline, details });
        };
        delegate->willFinishLaunching();
    }

    void cleanup()
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void launchWithoutFileShowsTheStartWindow()
    {
        delegate->didFinishLaunching({});
        QVERIFY(delegate->launched());
        QVERIFY(delegate->emptyWindow());
        QVERIFY(delegate->emptyWindow()->isVisible());
        QVERIFY(!delegate->presenter());
        QCOMPARE(delegate->emptyWindow()->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
        QVERIFY(delegate->emptyWindow()->findChild<QMenuBar*>());
    }

    void launchPresentsWithTheCommandLineOptions()
    {
        // A file handed over before launch finished loses to the command line.
        delegate->openUrls({ QUrl::fromLocalFile(fixture("mixed.pdf")) });
        QVERIFY(!delegate->presenter());
        delegate->didFinishLaunching({ sample, "-s", "-p", "4" });
        PresenterWindow* presenter = delegate->presenter();
        QVERIFY(presenter);
        QCOMPARE(presenter->pdf()->path(), sample);
        QCOMPARE(presenter->current(), 3);
        QVERIFY(presenter->isSwapped());
        QCOMPARE(delegate->settings().recent, QStringList { sample });
    }

    void fileHandedOverBeforeLaunchUsesTheCommandLineOptions()
    {
        delegate->openUrls({ QUrl::fromLocalFile("/notes/readme.txt"), QUrl::fromLocalFile(fixture("MIXED.PDF")),
            QUrl::fromLocalFile(fixture("rotated.pdf")) });
        // The first PDF by extension, in any letter case, is the one taken.
        QDir fixtures(PELLORA_FIXTURES_DIR);
        QFile::copy(fixture("mixed.pdf"), fixture("MIXED.PDF"));
        delegate->didFinishLaunching({ "-p", "2" });
        QVERIFY(delegate->presenter());
        QCOMPARE(delegate->presenter()->pdf()->path(), fixture("MIXED.PDF"));
        QCOMPARE(delegate->presenter()->current(), 1);
        QFile::remove(fixture("MIXED.PDF"));
    }

    void relativePathsAndUnusualNames()
    {
        QDir::setCurrent(home->path());
        const QString name = "Lezione 3 – Termodinamica è.pdf";
        QVERIFY(QFile::copy(sample, home->filePath(name)));
        delegate->didFinishLaunching({ name });
        QVERIFY(delegate->presenter());
        QCOMPARE(delegate->presenter()->pdf()->path(), home->filePath(name));
        QCOMPARE(delegate->settings().recent, QStringList { home->filePath(name) });
        QVERIFY(alerts.isEmpty());
    }

    void badFilesAlertAndShowTheStartWindow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reasonKey"); // empty: the system's words
        QTest::newRow("missing") << QString("/nonexistent/talks/missing.pdf") << QString();
        QTest::newRow("folder") << QString(PELLORA_FIXTURES_DIR) << QString();
        QTest::newRow("not a PDF") << fixture("not-a-pdf.pdf") << "macos.invalidPdf";
        QTest::newRow("needs a password") << fixture("encrypted-password.pdf") << "errors.passwordProtected";
        QTest::newRow("no pages") << fixture("no-pages.pdf") << "errors.noPages";
    }

    void badFilesAlertAndShowTheStartWindow()
    {
        QFETCH(QString, path);
        QFETCH(QString, reasonKey);
        delegate->didFinishLaunching({ path });
        QCOMPARE(alerts.size(), 1);
        // Headline, then the details (reason and file) after the blank line.
        const QString full
            = Strings::format("errors.openFailed", { { "file", QDir::cleanPath(path) }, { "message", "X" } });
        QCOMPARE(alerts[0].first, full.section("\n\n", 0, 0));
        QVERIFY(alerts[0].second.contains(QDir::cleanPath(path)));
        if (!reasonKey.isEmpty())
            QVERIFY(alerts[0].second.contains(Strings::get(reasonKey)));
        QVERIFY(!delegate->presenter());
        QVERIFY(delegate->emptyWindow() && delegate->emptyWindow()->isVisible());
        QVERIFY(delegate->settings().recent.isEmpty());
    }

    void fileDeletedBetweenHandOverAndOpening()
    {
        delegate->didFinishLaunching({});
        const QString path = home->filePath("gone.pdf");
        QVERIFY(QFile::copy(sample, path));
        const QUrl url = QUrl::fromLocalFile(path);
        QFile::remove(path);
        delegate->openUrls({ url });
        QCOMPARE(alerts.size(), 1);
        QVERIFY(!delegate->presenter());
        QVERIFY(delegate->emptyWindow()->isVisible());
    }

    void handOversWhilePresentingChainTheLastOne()
    {
        delegate->didFinishLaunching({ sample, "-s" });
        QPointer<PresenterWindow> first = delegate->presenter();
        QVERIFY(first);
        const QString a = home->filePath("a.pdf");
        const QString b = home->filePath("b.pdf");
        QVERIFY(QFile::copy(sample, a) && QFile::copy(sample, b));
        // Two quick hand-overs: the last one is presented, nothing is lost.
        delegate->openUrls({ QUrl::fromLocalFile(a) });
        delegate->openUrls({ QUrl::fromLocalFile(b) });
        QVERIFY(first->isQuitting());
        QTRY_VERIFY(delegate->presenter() && delegate->presenter()->pdf()->path() == b);
        QVERIFY(!delegate->presenter()->isSwapped()); // default options
        QCOMPARE(delegate->settings().recent, (QStringList { b, sample }));
        QVERIFY(!delegate->emptyWindow() || !delegate->emptyWindow()->isVisible());
        QTRY_VERIFY(!first); // the old one is released
    }

    void dropOnThePresentationOpensTheDroppedFile()
    {
        delegate->didFinishLaunching({ sample });
        const QString dropped = home->filePath("dropped.pdf");
        QVERIFY(QFile::copy(sample, dropped));
        delegate->presenter()->onDropPDF(QUrl::fromLocalFile(dropped));
        QTRY_VERIFY(delegate->presenter() && delegate->presenter()->pdf()->path() == dropped);
        QCOMPARE(delegate->settings().recent.first(), dropped);
    }

    void presentationEndBringsTheStartWindowBack()
    {
        delegate->didFinishLaunching({ sample });
        delegate->reopen(); // while presenting: nothing
        QVERIFY(!delegate->emptyWindow() || !delegate->emptyWindow()->isVisible());
        delegate->presenter()->exit();
        QTRY_VERIFY(!delegate->presenter());
        QTRY_VERIFY(delegate->emptyWindow() && delegate->emptyWindow()->isVisible());
        QCOMPARE(delegate->emptyWindow()->ui()->emptyState->rows().size(), size_t(1));
        delegate->emptyWindow()->hide();
        delegate->reopen();
        QVERIFY(delegate->emptyWindow()->isVisible());
    }

    void terminationEndsThePresentationAndSaves()
    {
        delegate->didFinishLaunching({ sample });
        QPointer<PresenterWindow> presenter = delegate->presenter();
        QFile::remove(AppSettings::filePath());
        delegate->willTerminate();
        QVERIFY(presenter->isQuitting());
        QVERIFY(QFile::exists(AppSettings::filePath()));
    }

    void menuItemsAndTheirRules()
    {
        QMenuBar* bar = delegate->menuBar();
        QStringList titles;
        for (QAction* menu : bar->actions())
            titles.append(menu->text());
        QCOMPARE(titles,
            (QStringList { Strings::get("app.name"), Strings::get("macos.menu.file"), Strings::get("macos.menu.edit"),
                Strings::get("macos.menu.window") }));
        QAction* openItem = findItem(bar, Strings::get("start.open"));
        QVERIFY(openItem);
        QCOMPARE(openItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(findItem(bar, Strings::get("macos.menu.close")));
        QVERIFY(!findItem(bar, Strings::get("macos.menu.hideOthers")));

        delegate->didFinishLaunching({});
        QVERIFY(delegate->canOpenDocument());
        openItem->trigger();
        QVERIFY(delegate->emptyWindow()->openDialog());
        QVERIFY(!delegate->canOpenDocument()); // the dialog is open
        openItem->trigger();
        QCOMPARE(delegate->emptyWindow()->findChildren<QFileDialog*>().size(), 1);
        delegate->emptyWindow()->openDialog()->reject();

        delegate->present(QUrl::fromLocalFile(sample));
        QVERIFY(!delegate->canOpenDocument()); // presenting
        openItem->trigger();
        QVERIFY(!delegate->emptyWindow()->openDialog());
    }

private:
    static QAction* findItem(QMenuBar* bar, const QString& text)
    {
        for (QAction* menu : bar->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == text)
                    return item;
        return nullptr;
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<AppDelegate> delegate;
    QList<std::pair<QString, QString>> alerts;
};

QTEST_MAIN(AppTest)
#include "tst_app.moc"
