// Presentations on real X displays: run by run-xvfb.sh with two monitors,
// LEFT (primary) and RIGHT, which the tests unplug and plug back in.

#include "BoxedField.h"
#include "ConsoleView.h"
#include "KeyButton.h"
#include "NotesView.h"
#include "OverlayView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "ScreenHelper.h"
#include "SlideView.h"

#include "support/XScreens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {

using XScreens::screenshot;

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

bool white(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// The fixture's slide colour for the first page: blue.
bool slideBlue(QRgb pixel)
{
    return qBlue(pixel) > 180 && qRed(pixel) < 90 && std::abs(qGreen(pixel) - 112) < 30;
}

QString describe(QRgb pixel, QPoint at)
{
    return QStringLiteral("%1 at %2,%3").arg(pixel, 8, 16).arg(at.x()).arg(at.y());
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

    // A deck with its notes on the second screen: the audience sees the
    // slide half, edge to edge, and none of the notes; the console shows the
    // notes half beside its pages.
    void notesPagesStayOnTheConsole()
    {
        open(PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/notes-right.pdf")), {});
        QVERIFY(presenter->split().any());
        SlideView* audience = presenter->presentation()->view();
        SlideView* notes = presenter->ui()->notes->page();
        QTRY_COMPARE(audience->image().size(), QSize(1920, 1080));
        QVERIFY(presenter->ui()->notes->isVisible());
        QTRY_VERIFY(!notes->image().isNull() && notes->hostVisible());
        QTest::qWait(300);
        const QImage image = screenshot(QStringLiteral("two-displays-notes.png"));
        QCOMPARE(image.size(), QSize(3840, 1080));
        // Across the audience display, left edge to right edge: slide.
        for (const QPoint at : { QPoint(1925, 540), QPoint(2880, 20), QPoint(3834, 540), QPoint(3834, 1074) })
            QVERIFY2(slideBlue(image.pixel(at)), qPrintable(describe(image.pixel(at), at)));
        // The notes half on the console: white paper with black lines, and
        // no slide colour.
        const QRect frame
            = QRect(notes->mapToGlobal(notes->hostFrame().topLeft().toPoint()), notes->hostFrame().size().toSize());
        QVERIFY(frame.width() > 300);
        QVERIFY(left.contains(frame));
        int paper = 0;
        int ink = 0;
        int blue = 0;
        for (int y = frame.top() + 2; y < frame.bottom() - 2; y += 3) {
            for (int x = frame.left() + 2; x < frame.right() - 2; x += 3) {
                const QRgb pixel = image.pixel(x, y);
                paper += white(pixel);
                ink += qGray(pixel) < 60;
                blue += slideBlue(pixel);
            }
        }
        QVERIFY2(paper > 4 * ink && ink > 0 && blue == 0,
            qPrintable(QStringLiteral("paper %1, ink %2, blue %3").arg(paper).arg(ink).arg(blue)));
    }

    // A PDF with sticky notes: the audience sees the page as it is, the
    // console the notes' text in its notes panel.
    void textNotesStayOnTheConsole()
    {
        open(PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/notes-annotated.pdf")), {});
        NotesView* notes = presenter->ui()->notes;
        QVERIFY(notes->isVisible() && !notes->showsPage());
        QVERIFY(notes->shownText().startsWith("Welcome everyone."));
        QTRY_COMPARE(presenter->presentation()->view()->image().width(), 1920);
        QTest::qWait(300);
        const QImage image = screenshot(QStringLiteral("two-displays-text-notes.png"));
        QCOMPARE(image.size(), QSize(3840, 1080));
        // Light text on the dark panel, within the panel's first lines.
        const QRect panel(notes->mapToGlobal(QPoint(0, 0)), notes->size());
        QVERIFY(left.contains(panel));
        int light = 0;
        for (int y = panel.top() + NotesView::padding; y < panel.top() + NotesView::padding + 60; ++y)
            for (int x = panel.left() + NotesView::padding; x < panel.right() - NotesView::padding; ++x)
                light += qGray(image.pixel(x, y)) > 180;
        QVERIFY2(light > 50, qPrintable(QString::number(light)));
        // The audience sees the whole page, nothing cut off for notes.
        QCOMPARE(presenter->presentation()->view()->part(), PagePart::Whole);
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
        // (Q ends it with the laser still on; Escape would put the laser
        // away first.)
        QTest::keyClick(presenter->ui(), Qt::Key_Q);
        QTest::keyClick(presenter->ui(), Qt::Key_Right);
        presenter->close();
        QTRY_COMPARE(exits, 1);
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(presenter->current(), 0);
    }

private:
    void open(const Options& options = {}) { open(sample, options); }

    void open(std::shared_ptr<PdfSource> pdf, const Options& options)
    {
        presenter = std::make_unique<PresenterWindow>(std::move(pdf), options);
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(DisplaysTest)
#include "tst_displays.moc"
