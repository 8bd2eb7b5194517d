// Presentations on real X displays: run by run-xvfb.sh with two monitors,
// LEFT (primary) and RIGHT, which the tests unplug and plug back in.

#include "BoxedField.h"
#include "ConsoleView.h"
#include "KeyButton.h"
#include "OverlayView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "ScreenHelper.h"
#include "SlideView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {

const QRect left(0, 0, 1920, 1080);
const QRect right(1920, 0, 1920, 1080);

bool xrandr(const QStringList& arguments)
{
    return QProcess::execute("xrandr", arguments) == 0;
}

bool frameless(const QWidget* window)
{
    return window->windowFlags() & Qt::FramelessWindowHint;
}

} // namespace

class DisplaysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2)
            QSKIP("needs the two displays of run-xvfb.sh");
        sample = PdfSource::open(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf"));
    }

    void cleanup()
    {
        presenter.reset();
        // Whatever a test unplugged comes back for the next one.
        if (QGuiApplication::screens().size() < 2) {
            xrandr({ "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none" });
            QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void windowsLandOnTheirDisplays()
    {
        open();
        QTRY_COMPARE(presenter->geometry(), left);
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
        QVERIFY(frameless(presenter.get()) && frameless(presenter->presentation()));
        QVERIFY(presenter->presentation()->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(presenter->screen()->name(), QString("LEFT"));
        QCOMPARE(presenter->presentation()->screen()->name(), QString("RIGHT"));
        QCOMPARE(presenter->presentationOptions(), PresenterWindow::hideDockAndMenuBar);
        QVERIFY(presenter->ui()->swapButton->isEnabled());
        QCOMPARE(presenter->ui()->swapButton->alphaValue(), 1.0);
        // The audience page fills its display, sharp: the bitmap is as wide as
        // the display.
        QTRY_COMPARE(presenter->presentation()->view()->image().width(), 1920);

        // Looked at by people: both displays during a talk.
        presenter->next();
        presenter->toggleLaser();
        presenter->ui()->current->onPointer(QPointF(0.55, 0.35));
        QTest::qWait(400);
        const QString shot = QStringLiteral(PELLORA_BINARY_DIR "/screens/two-displays.png");
        QDir().mkpath(QFileInfo(shot).path());
        QCOMPARE(QProcess::execute("import", { "-window", "root", shot }), 0);
        // The shot shows the page with the laser dot on both displays: the
        // dot's centre is red on the console's current page and on the
        // audience page, whatever the page has under it.
        const QImage image = QImage(shot).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(3840, 1080));
        for (const SlideView* view : { presenter->ui()->current, presenter->presentation()->view() }) {
            QVERIFY(view->dotFrame().isValid());
            const QPoint dot = view->mapToGlobal(view->hostFrame().topLeft() + view->dotFrame().center()).toPoint();
            const QRgb pixel = image.pixel(dot);
            QVERIFY2(qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80,
                qPrintable(QStringLiteral("%1 at %2,%3").arg(pixel, 8, 16).arg(dot.x()).arg(dot.y())));
        }
    }

    void swapExchangesTheDisplays()
    {
        open();
        presenter->toggleSwap();
        QTRY_COMPARE(presenter->geometry(), right);
        QTRY_COMPARE(presenter->presentation()->geometry(), left);
        // The audience now covers the primary display: the panels stay hidden.
        QCOMPARE(presenter->presentationOptions(), PresenterWindow::hideDockAndMenuBar);
        presenter->toggleSwap();
        QTRY_COMPARE(presenter->geometry(), left);
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
    }

    void startSwappedFromTheOptions()
    {
        Options options;
        options.swap = true;
        open(options);
        QTRY_COMPARE(presenter->geometry(), right);
        QTRY_COMPARE(presenter->presentation()->geometry(), left);
    }

    void unpluggingAndPluggingTheSecondDisplay()
    {
        open();
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
        presenter->openGoto(); // a panel open while the display goes
        QElapsedTimer clock;
        clock.start();
        QVERIFY(xrandr({ "--delmonitor", "RIGHT" }));
        QTRY_COMPARE(QGuiApplication::screens().size(), 1);
        // Rearranged for one display a little later, not at once.
        QVERIFY(frameless(presenter.get()));
        QTRY_VERIFY(!frameless(presenter.get()));
        QVERIFY2(clock.elapsed() >= 350, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(!frameless(presenter->presentation()));
        QVERIFY(!presenter->ui()->swapButton->isEnabled());
        QCOMPARE(presenter->ui()->swapButton->alphaValue(), 0.35);
        QCOMPARE(presenter->presentationOptions(), 0);
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY(visible.contains(presenter->presentation()->geometry()));
        QVERIFY(presenter->ui()->gotoPanel->isVisible());

        QVERIFY(xrandr({ "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none" }));
        QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        QTRY_VERIFY(frameless(presenter.get()) && frameless(presenter->presentation()));
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
        QTRY_COMPARE(presenter->geometry(), left);
    }

    void fullScreenToggleOnTwoDisplays()
    {
        open();
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
        presenter->togglePresentationFullscreen(); // to a titled half-size window
        QVERIFY(!frameless(presenter->presentation()));
        QTRY_VERIFY(right.contains(presenter->presentation()->geometry()));
        QCOMPARE(presenter->presentation()->size(), QSize(960, 540));
        // The console still covers the primary display.
        QCOMPARE(presenter->presentationOptions(), PresenterWindow::hideDockAndMenuBar);
        presenter->togglePresentationFullscreen();
        QTRY_COMPARE(presenter->presentation()->geometry(), right);
        QVERIFY(presenter->presentation()->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void unpluggingADisplayUnderAWindowAndItsDialog()
    {
        // The start window moved to the second display, its open dialog up.
        QWidget window;
        window.setGeometry(right.adjusted(200, 200, -200, -200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFileDialog dialog(&window);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(right.contains(dialog.geometry().center()));

        QVERIFY(xrandr({ "--delmonitor", "RIGHT" }));
        QTRY_COMPARE(QGuiApplication::screens().size(), 1);
        ScreenHelper::bringBackStranded({});
        for (const QWidget* shown : { &window, static_cast<QWidget*>(&dialog) }) {
            QTRY_VERIFY2(left.contains(shown->frameGeometry()), qPrintable(shown->metaObject()->className()));
            QCOMPARE(shown->screen()->name(), QString("LEFT"));
        }
        QVERIFY(dialog.isVisible());
    }

    void shutdownLeavesNothingBehind()
    {
        open();
        int exits = 0;
        presenter->onExit = [&] { ++exits; };
        presenter->toggleLaser();
        presenter->ui()->current->onPointer(QPointF(0.5, 0.5));
        QVERIFY(presenter->cursorHidden());
        // Keys pressed during shutdown, and a second close, change nothing.
        QTest::keyClick(presenter->ui(), Qt::Key_Escape);
        QTest::keyClick(presenter->ui(), Qt::Key_Right);
        presenter->close();
        QTRY_COMPARE(exits, 1);
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(presenter->current(), 0);
    }

private:
    void open(const Options& options = {})
    {
        presenter = std::make_unique<PresenterWindow>(sample, options);
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(DisplaysTest)
#include "tst_displays.moc"
