// Presentations on one real X display under a window manager: run by
// run-xvfb.sh --one-display --window-manager, with the monitor LEFT, which
// the tests resize to the projectors people meet.

#include "ConsoleView.h"
#include "KeyButton.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace {

bool xrandr(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("xrandr", arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Qt 6.4 misses a monitor changed in one call: remove it, then add it back
// with its new size.
bool setDisplay(QSize size)
{
    if (QGuiApplication::primaryScreen()->geometry().size() == size)
        return true;
    if (!xrandr({ "--delmonitor", "LEFT" }))
        return false;
    QTest::qWait(100);
    const QString geometry = QStringLiteral("%1/508x%2/286+0+0").arg(size.width()).arg(size.height());
    if (!xrandr({ "--setmonitor", "LEFT", geometry, "screen" }))
        return false;
    return QTest::qWaitFor(
        [&] {
            const QList<QScreen*> screens = QGuiApplication::screens();
            return screens.size() == 1 && screens.first()->geometry().size() == size;
        },
        5000);
}

QRect halfSizeCentred(const QRect& area)
{
    const int w = int(std::lround(area.width() * 0.5));
    const int h = int(std::lround(area.height() * 0.5));
    const QPoint centre = QRectF(area).center().toPoint();
    return QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

// Counts the times a window is hidden: each would make both windows blink in
// front of the audience.
class HideCounter : public QObject {
public:
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

} // namespace

class OneDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 1)
            QSKIP("needs the one display of run-xvfb.sh --one-display");
        sample = PdfSource::open(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf"));
    }

    void cleanup() { presenter.reset(); }

    void cleanupTestCase() { setDisplay({ 1920, 1080 }); }

    void windowsFitTheDisplayFrameIncluded_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080);
        QTest::newRow("1024 x 600, smaller than the console's minimum") << QSize(1024, 600);
        QTest::newRow("800 x 600") << QSize(800, 600);
    }

    void windowsFitTheDisplayFrameIncluded()
    {
        QFETCH(QSize, display);
        QVERIFY(setDisplay(display));
        open();
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(QRect(QPoint(0, 0), display).contains(visible));
        // The window manager has framed both windows, and the frames, title
        // bars included, fill what the console and the audience window are
        // given.
        QTRY_VERIFY(presenter->frameGeometry() != presenter->geometry());
        QTRY_COMPARE(presenter->frameGeometry(), visible);
        QTRY_COMPARE(presenter->presentation()->frameGeometry(), halfSizeCentred(visible));
        QVERIFY(presenter->geometry().top() > visible.top());
        QVERIFY(presenter->ui()->geometry() == presenter->rect());
        QCOMPARE(presenter->screen(), QGuiApplication::primaryScreen());
        // For the eye: the whole console on a small projector.
        QTest::qWait(300);
        const QString shot = QStringLiteral(PELLORA_BINARY_DIR "/screens/one-display-%1x%2.png")
                                 .arg(display.width())
                                 .arg(display.height());
        QDir().mkpath(QFileInfo(shot).path());
        QVERIFY(presenter->grab().save(shot));
    }

    void rearrangingChangesOnlyWhatDiffers()
    {
        QVERIFY(setDisplay({ 1920, 1080 }));
        open();
        QTRY_VERIFY(arranged());
        QTest::qWait(2 * PresenterWindow::rearrangeDelayMs);
        const QRect console = presenter->geometry();
        const QRect audience = presenter->presentation()->geometry();
        HideCounter counter;
        presenter->installEventFilter(&counter);
        presenter->presentation()->installEventFilter(&counter);

        // The swap key and every display notification arrange the windows
        // again; on one display that changes nothing, so nothing is unmapped.
        QTest::keyClick(presenter->ui(), Qt::Key_S);
        QVERIFY(!presenter->ui()->swapButton->isEnabled());
        presenter->arrangeWindows();
        QTest::qWait(2 * PresenterWindow::rearrangeDelayMs);
        QCOMPARE(counter.hides, 0);
        QVERIFY(presenter->isVisible() && presenter->presentation()->isVisible());
        QCOMPARE(presenter->geometry(), console);
        QCOMPARE(presenter->presentation()->geometry(), audience);
        QCOMPARE(QApplication::activeWindow(), presenter.get());

        // A real change of the display resizes the windows in place.
        QVERIFY(setDisplay({ 1280, 800 }));
        QTRY_VERIFY(arranged());
        QTest::qWait(PresenterWindow::rearrangeDelayMs);
        QCOMPARE(counter.hides, 0);
    }

    void displayChangeLeavesTheKeyboardWhereItIs()
    {
        QVERIFY(setDisplay({ 1920, 1080 }));
        open();
        QTRY_COMPARE(QApplication::activeWindow(), presenter.get());
        // Another window has the keyboard: the re-arrangement leaves it there.
        QWidget other;
        other.setWindowTitle("another application");
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QVERIFY(setDisplay({ 1280, 800 }));
        QTRY_VERIFY(arranged());
        QTest::qWait(PresenterWindow::rearrangeDelayMs);
        QCOMPARE(QApplication::activeWindow(), &other);

        // The console had it: it keeps it.
        presenter->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), presenter.get());
        QVERIFY(setDisplay({ 1920, 1080 }));
        QTRY_VERIFY(arranged());
        QTest::qWait(PresenterWindow::rearrangeDelayMs);
        QCOMPARE(QApplication::activeWindow(), presenter.get());
    }

private:
    // Both windows are inside the display, whichever way they are framed.
    bool arranged() const
    {
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        return visible.contains(presenter->geometry()) && visible.contains(presenter->presentation()->geometry());
    }

    void open()
    {
        presenter = std::make_unique<PresenterWindow>(sample, Options {});
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(OneDisplayTest)
#include "tst_onedisplay.moc"
