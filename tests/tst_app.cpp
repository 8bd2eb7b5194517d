#include "AppDelegate.h"
#include "MainMenu.h"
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
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        resetDelegate();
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
        QTest::newRow("folder") << QString(PELLORA_FIXTURES_DIR) << "macos.invalidPdf";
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

    void handOverActsAsALaunch_data()
    {
        // "%sample" and friends are filled in by the test; a hand-over's
        // paths are absolute, as the second start sends them.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("presenting"); // a presentation runs when it arrives
        for (const bool presenting : { false, true }) {
            const char* when = presenting ? "while presenting" : "idle";
            QTest::addRow("file and options, %s", when) << QStringList { "%sample", "-s", "-p", "3" } << presenting;
            QTest::addRow("options first, %s", when) << QStringList { "-P", "2", "--SWAP", "%sample" } << presenting;
            QTest::addRow("existing file not named .pdf, %s", when) << QStringList { "%notes", "-s" } << presenting;
            QTest::addRow("the last file wins, %s", when) << QStringList { "%sample", "%missing" } << presenting;
            QTest::addRow("folder, %s", when) << QStringList { "%folder" } << presenting;
        }
        QStringList many;
        for (int i = 0; i < 999; ++i)
            many.append("%missing");
        many.append("%sample");
        QTest::addRow("1000 paths") << many << false;
    }

    void handOverActsAsALaunch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, presenting);
        const QString notes = home->filePath("notes.txt");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not slides\n") > 0);
        file.close();
        const QString first = home->filePath("first.pdf");
        QVERIFY(QFile::copy(sample, first));
        for (QString& argument : arguments) {
            argument.replace("%sample", sample)
                .replace("%notes", notes)
                .replace("%missing", home->filePath("missing.pdf"))
                .replace("%folder", home->filePath("config"));
        }
        QDir(home->path()).mkpath("config");

        delegate->didFinishLaunching(arguments);
        const QStringList launched = outcome();

        resetDelegate();
        delegate->didFinishLaunching(presenting ? QStringList { first } : QStringList {});
        QVERIFY(delegate->presenter() || delegate->emptyWindow());
        if (!presenting)
            delegate->emptyWindow()->hide(); // so that showing it again counts
        delegate->handOver(arguments);
        QTRY_COMPARE(outcome(), launched);
        QCOMPARE(presentations(), delegate->presenter() ? 1 : 0);
    }

    void handOverNeverMakesASecondPresentation_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("during the open-failure alert") << "alert";
        QTest::newRow("during the open dialog") << "dialog";
        QTest::newRow("during shutdown") << "shutdown";
        QTest::newRow("start window choice while presenting") << "choice";
        QTest::newRow("during the About box") << "about";
        QTest::newRow("before the launch has finished") << "launching";
    }

    void handOverNeverMakesASecondPresentation()
    {
        QFETCH(QString, when);
        const QString other = home->filePath("other.pdf");
        QVERIFY(QFile::copy(sample, other));
        if (when == "alert") {
            bool presentedUnderTheAlert = false;
            delegate->alert = [&](const QString&, const QString&) {
                QVERIFY(delegate->alertShowing());
                delegate->handOver({ other, "-p", "2" });
                delegate->handOver({ sample, "-s" }); // the last one wins
                presentedUnderTheAlert = delegate->presenter() != nullptr;
            };
            delegate->didFinishLaunching({ home->filePath("missing.pdf") });
            QVERIFY(!presentedUnderTheAlert);
            QVERIFY(!delegate->alertShowing());
            QTRY_VERIFY(delegate->presenter() && delegate->presenter()->pdf()->path() == sample);
            QVERIFY(delegate->presenter()->isSwapped());
            QTRY_VERIFY(!delegate->emptyWindow()->isVisible()); // not over the presentation
        } else if (when == "dialog") {
            delegate->didFinishLaunching({});
            delegate->emptyWindow()->browse();
            QVERIFY(delegate->emptyWindow()->openDialog());
            delegate->handOver({ sample });
            QVERIFY(delegate->presenter());
            QVERIFY(!delegate->emptyWindow()->openDialog());
        } else if (when == "shutdown") {
            delegate->didFinishLaunching({ sample });
            delegate->willTerminate();
            delegate->handOver({ other });
            delegate->handOver({ "-s" });
            QTRY_VERIFY(!delegate->presenter());
            QTest::qWait(50);
            QVERIFY(!delegate->presenter());
            QVERIFY(!delegate->emptyWindow() || !delegate->emptyWindow()->isVisible());
        } else if (when == "about") {
            delegate->didFinishLaunching({});
            bool aboutWasUp = false;
            QTimer::singleShot(50, this, [&] {
                aboutWasUp = MainMenu::aboutBox() && MainMenu::aboutBox()->isVisible();
                delegate->handOver({ sample, "-p", "3" });
            });
            QTimer::singleShot(3000, this, [] { // so that a box left open fails instead of hanging
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
            findItem(delegate->menuBar(), Strings::get("macos.menu.about"))->trigger(); // returns once closed
            QVERIFY(aboutWasUp);
            QVERIFY(!MainMenu::aboutBox());
            QVERIFY(!QApplication::activeModalWidget()); // the console takes keys
            QTRY_VERIFY(delegate->presenter());
            QCOMPARE(delegate->presenter()->current(), 2);
        } else if (when == "launching") {
            // Options travel with their file, and the launch's own file
            // comes first, replaced by the later command.
            delegate->handOver({ "-s", other, "-p", "2" });
            QVERIFY(!delegate->presenter());
            delegate->didFinishLaunching({ sample });
            QTRY_VERIFY(delegate->presenter() && delegate->presenter()->pdf()->path() == other);
            QVERIFY(delegate->presenter()->isSwapped());
            QCOMPARE(delegate->presenter()->current(), 1);
        } else if (when == "choice") {
            delegate->didFinishLaunching({});
            delegate->present(QUrl::fromLocalFile(sample));
            delegate->emptyWindow()->onChoose(QUrl::fromLocalFile(other));
            QVERIFY(presentations() <= 1); // the running one is closing
            QTRY_VERIFY(delegate->presenter() && delegate->presenter()->pdf()->path() == other);
        }
        QVERIFY(presentations() <= 1);
    }

    void floodOfMissingFilesGivesOneMoreAlert()
    {
        int shown = 0;
        delegate->alert = [&](const QString&, const QString&) {
            if (++shown == 1) {
                for (int i = 0; i < 1000; ++i)
                    delegate->handOver({ home->filePath(QStringLiteral("missing%1.pdf").arg(i)) });
            }
        };
        delegate->didFinishLaunching({ home->filePath("missing.pdf") });
        QTRY_COMPARE(shown, 2);
        QTest::qWait(50);
        QCOMPARE(shown, 2);
        QVERIFY(!delegate->presenter());
    }

    void dialogsFollowTheDarkAppearance_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("alert") << "alert";
        QTest::newRow("open dialog") << "open";
        QTest::newRow("about box") << "about";
    }

    void dialogsFollowTheDarkAppearance()
    {
        QFETCH(QString, dialog);
        QPalette seen;
        if (dialog == "open") {
            delegate->didFinishLaunching({});
            delegate->emptyWindow()->browse();
            QVERIFY(delegate->emptyWindow()->openDialog());
            seen = delegate->emptyWindow()->openDialog()->palette();
        } else {
            // Modal boxes: looked at and closed from within their own loop.
            bool looked = false;
            QTimer look;
            connect(&look, &QTimer::timeout, this, [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                        seen = box->palette();
                        looked = true;
                        box->done(0);
                    }
                }
            });
            look.start(10);
            AppDelegate plain; // its own alert, the real one
            if (dialog == "alert")
                plain.alert("Headline", "Details");
            else
                findItem(delegate->menuBar(), Strings::get("macos.menu.about"))->trigger();
            QVERIFY(looked);
        }
        QVERIFY(seen.color(QPalette::Window).lightness() < 100);
        QVERIFY(seen.color(QPalette::Base).lightness() < 100);
        QVERIFY(seen.color(QPalette::WindowText).lightness() > 150);
        QVERIFY(seen.color(QPalette::Text).lightness() > 150);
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
    void resetDelegate()
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        alerts.clear();
        delegate = std::make_unique<AppDelegate>();
        delegate->alert = [this](const QString& headline, const QString& details) {
            alerts.append({ headline, details });
        };
        delegate->willFinishLaunching();
    }

    // What a person sees: the presentation and its options, the start
    // window, the alerts.
    QStringList outcome() const
    {
        QStringList seen;
        if (PresenterWindow* presenter = delegate->presenter()) {
            seen << presenter->pdf()->path() << QString::number(presenter->current())
                 << (presenter->isSwapped() ? "swapped" : "not swapped");
        }
        seen << (delegate->emptyWindow() && delegate->emptyWindow()->isVisible() ? "start window" : "no start window");
        for (const auto& [headline, details] : alerts)
            seen << headline << details;
        return seen;
    }

    static int presentations()
    {
        int running = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* presenter = qobject_cast<PresenterWindow*>(window); presenter && !presenter->isQuitting())
                ++running;
        }
        return running;
    }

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
