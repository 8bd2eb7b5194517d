#include "AppSettings.h"
#include "ConsoleView.h"
#include "EmptyConsoleWindow.h"
#include "EmptyStateView.h"
#include "IconButton.h"
#include "Label.h"
#include "Package.h"
#include "Strings.h"

#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

class StartWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        config = std::make_unique<QTemporaryDir>();
        files = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
        settings = std::make_unique<AppSettings>();
    }

    void cleanup()
    {
        window.reset();
        settings.reset();
    }

    void windowShape()
    {
        open();
        QCOMPARE(window->size(), QSize(1280, 800));
        QCOMPARE(window->minimumSize(), QSize(1000, 640));
        QCOMPARE(window->windowTitle(), Strings::get("start.windowTitle"));
        QVERIFY(window->ui()->isEmpty());
        QCOMPARE(window->ui()->geometry(), window->rect());
    }

    void minimumKeepsTheConsoleBelowTheMenuBar()
    {
        open();
        auto* menuBar = new QMenuBar;
        menuBar->addMenu(QStringLiteral("File"));
        window->setMenuBar(menuBar);
        window->layout()->activate();
        window->resize(400, 300); // as small as the window goes
        window->layout()->activate();
        QVERIFY(menuBar->height() > 0);
        QCOMPARE(window->ui()->size(), QSize(1000, 640));
        QCOMPARE(window->ui()->y(), menuBar->geometry().bottom() + 1);
        QCOMPARE(window->size(), QSize(1000, 640 + menuBar->height()));
    }

    void recentShowsFiveExistingFiles()
    {
        // Eight entries, the first two missing: entries three to seven show.
        for (int i = 1; i <= 8; ++i)
            settings->recent.append(path(QStringLiteral("talk%1.pdf").arg(i), i > 2));
        const QStringList stored = settings->recent;
        open();
        window->loadRecent();
        const auto& rows = window->ui()->emptyState->rows();
        QCOMPARE(rows.size(), size_t(5));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rows[size_t(i)]->openArea()->name()->text(), QStringLiteral("talk%1.pdf").arg(i + 3));
        QCOMPARE(settings->recent, stored); // the stored list is untouched
    }

    void removingRewritesAndMovesTheNextUp()
    {
        for (int i = 1; i <= 7; ++i)
            settings->recent.append(path(QStringLiteral("talk%1.pdf").arg(i), true));
        open();
        window->loadRecent();
        QTest::mouseClick(window->ui()->emptyState->rows()[1]->removeButton(), Qt::LeftButton);
        QCOMPARE(AppSettings::load().recent.size(), 6);
        QVERIFY(!AppSettings::load().recent.contains(path("talk2.pdf", true)));
        const auto& rows = window->ui()->emptyState->rows();
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[1]->openArea()->name()->text(), QString("talk3.pdf"));
        QCOMPARE(rows[4]->openArea()->name()->text(), QString("talk6.pdf"));
    }

    void noRecentFilesHidesTheList()
    {
        settings->recent = { path("gone.pdf", false) };
        open();
        window->loadRecent();
        QVERIFY(!window->ui()->emptyState->recentBox()->isVisibleTo(window.get()));
        // The dialog keeps its own starting folder.
        const QString defaultFolder = QFileDialog().directory().absolutePath();
        window->browse();
        QVERIFY(window->openDialog());
        QCOMPARE(window->openDialog()->directory().absolutePath(), defaultFolder);
    }

    void dialogStartsAtTheNewestExistingFile()
    {
        QVERIFY(QDir(files->path()).mkdir("talks"));
        settings->recent = { path("missing.pdf", false), path("talks/deck.pdf", true), path("other.pdf", true) };
        open();
        window->browse();
        QFileDialog* dialog = window->openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), files->filePath("talks"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->mimeTypeFilters(), QStringList { "application/pdf" });
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);

        std::vector<QUrl> chosen;
        window->onChoose = [&](const QUrl& url) { chosen.push_back(url); };
        dialog->selectFile(files->filePath("talks/deck.pdf"));
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        QCOMPARE(chosen, std::vector<QUrl> { QUrl::fromLocalFile(files->filePath("talks/deck.pdf")) });

        window->browse();
        window->openDialog()->reject();
        QCOMPARE(chosen.size(), size_t(1)); // cancel does nothing
    }

    void keysThatOpenTheDialog_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift-Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl-Return (Command)") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Meta-Space (Control)") << int(Qt::Key_Space) << int(Qt::MetaModifier) << false;
        QTest::newRow("Alt-Return (Option)") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
        QTest::newRow("a letter") << int(Qt::Key_O) << 0 << false;
    }

    void keysThatOpenTheDialog()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        open();
        QTest::keyClick(window->ui(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(window->openDialog() != nullptr, opens);
    }

    void neverTwoDialogs()
    {
        open();
        QTest::keyClick(window->ui(), Qt::Key_Return);
        QFileDialog* first = window->openDialog();
        QVERIFY(first);
        window->browse();
        QTest::keyClick(window->ui(), Qt::Key_Space);
        QCOMPARE(window->openDialog(), first);
        QCOMPARE(window->findChildren<QFileDialog*>().size(), 1);
    }

    void clicksDropsAndClosing()
    {
        settings->recent = { path("one.pdf", true) };
        open();
        window->loadRecent();
        std::vector<QUrl> chosen;
        int quits = 0;
        window->onChoose = [&](const QUrl& url) { chosen.push_back(url); };
        window->onQuit = [&] { ++quits; };

        QTest::mouseClick(window->ui()->emptyState->rows()[0]->openArea(), Qt::LeftButton);
        QCOMPARE(chosen, std::vector<QUrl> { QUrl::fromLocalFile(path("one.pdf", true)) });

        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(files->filePath("Dropped.PDF")) });
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->ui(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->ui(), &drop);
        QTRY_COMPARE(chosen.size(), size_t(2));
        QCOMPARE(chosen[1], QUrl::fromLocalFile(files->filePath("Dropped.PDF")));

        QTest::mouseClick(window->ui()->emptyState, Qt::LeftButton, {}, { 20, 20 });
        QVERIFY(window->openDialog());
        window->openDialog()->reject();

        window->close();
        QCOMPARE(quits, 1);
    }

private:
    QString path(const QString& name, bool exists)
    {
        const QString file = files->filePath(name);
        if (exists) {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
        }
        return file;
    }

    void open()
    {
        window = std::make_unique<EmptyConsoleWindow>(*settings);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->ui()->setFocus();
    }

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<EmptyConsoleWindow> window;
};

QTEST_MAIN(StartWindowTest)
#include "tst_startwindow.moc"
