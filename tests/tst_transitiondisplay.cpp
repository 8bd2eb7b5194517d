// Page transitions as the audience sees them: screenshots of the audience
// window on a real X display (run-xvfb.sh's two monitors) while the test
// holds the presenter's clock, so that each frame stays until it is taken.

#include "ConsoleView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "TransitionView.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

// A whole window as the X server shows it.
QImage shot(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The fixture's pages are one flat colour each, with their name low on
// the left: a row near the top is the colour alone, edge to edge.
constexpr int row = 60;

bool rowIs(const QImage& image, QRgb colour)
{
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, row) != colour)
            return false;
    }
    return true;
}

QString describe(QRgb pixel)
{
    return QString::number(pixel, 16);
}

} // namespace

class TransitionDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2)
            QSKIP("needs the two displays of run-xvfb.sh");
    }

    void cleanup() { presenter.reset(); }

    // transitions.pdf: the turn onto page 2 wipes, onto 12 dissolves, onto
    // 19 pushes and onto 22 fades.
    void framesBetweenThePages_data()
    {
        QTest::addColumn<qint64>("startPage");
        QTest::newRow("wipe") << qint64(1);
        QTest::newRow("dissolve") << qint64(11);
        QTest::newRow("push") << qint64(18);
        QTest::newRow("fade") << qint64(21);
    }

    void framesBetweenThePages()
    {
        QFETCH(qint64, startPage);
        Options options;
        options.startPage = startPage;
        open(options);
        if (QTest::currentTestFailed())
            return;
        QWidget* audienceWindow = presenter->presentation();
        const QImage before = shot(audienceWindow);
        const QRgb oldColour = before.pixel(960, row);
        QVERIFY(rowIs(before, oldColour));

        presenter->next();
        TransitionView* view = presenter->presentation()->transition();
        QVERIFY(view->isRunning());
        // The console has the new page at once.
        SlideView* console = presenter->ui()->current;
        QCOMPARE(console->page(), startPage);
        QTRY_VERIFY(!console->image().isNull() && console->image().pixel(4, 4) != oldColour);
        const QRgb newColour = console->image().pixel(4, 4);

        QTRY_VERIFY(view->isPlaying());
        const double start = now;
        std::vector<QImage> frames;
        for (const double t : { 0.25, 0.5, 0.75 }) {
            now = start + t * view->transition().seconds;
            QTRY_VERIFY(qAbs(view->paintedProgress() - t) < 1e-6);
            frames.push_back(shot(audienceWindow));
            // Meanwhile the console's current page is the new one, whole.
            const QImage consoleShot = shot(presenter.get());
            const QPoint inPage
                = console->mapTo(presenter.get(), console->hostFrame().topLeft().toPoint() + QPoint(6, 6));
            QVERIFY2(consoleShot.pixel(inPage) == newColour, qPrintable(describe(consoleShot.pixel(inPage))));
        }
        audiencePainted = -1;
        now = start + view->transition().seconds + 0.01;
        QTRY_VERIFY(!view->isRunning());
        QTRY_COMPARE(audiencePainted, startPage);
        const QImage after = shot(audienceWindow);
        QVERIFY2(rowIs(after, newColour), qPrintable(describe(after.pixel(0, row))));

        // Every frame between is neither page, and no two are alike.
        for (size_t i = 0; i < frames.size(); ++i) {
            QVERIFY(frames[i] != before);
            QVERIFY(frames[i] != after);
            for (size_t j = i + 1; j < frames.size(); ++j)
                QVERIFY(frames[i] != frames[j]);
        }
    }

    // A key half way ends the transition: the audience sees the new page
    // whole, and the key does nothing else.
    void aKeyEndsItOnScreen()
    {
        open({});
        if (QTest::currentTestFailed())
            return;
        const QRgb oldColour = shot(presenter->presentation()).pixel(960, row);
        presenter->next();
        TransitionView* view = presenter->presentation()->transition();
        QTRY_VERIFY(view->isPlaying());
        now += view->transition().seconds / 2;
        QTRY_VERIFY(view->paintedProgress() > 0.4);
        const QImage half = shot(presenter->presentation());
        QVERIFY(!rowIs(half, oldColour));

        audiencePainted = -1;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : presenter->ui(), Qt::Key_Shift);
        QVERIFY(!view->isRunning());
        QTRY_COMPARE(audiencePainted, 1);
        const QImage after = shot(presenter->presentation());
        const QRgb newColour = presenter->ui()->current->image().pixel(4, 4);
        QVERIFY2(rowIs(after, newColour), qPrintable(describe(after.pixel(0, row))));
        QCOMPARE(presenter->current(), 1);
    }

    // With --no-transitions the audience goes from one page to the next
    // with no frame between them.
    void turnedOffShowsNoFrameBetween()
    {
        Options options;
        options.transitions = false;
        open(options);
        if (QTest::currentTestFailed())
            return;
        TransitionView* view = presenter->presentation()->transition();
        const QRgb oldColour = shot(presenter->presentation()).pixel(960, row);
        presenter->next();
        QVERIFY(!view->isRunning());
        // Until the new page is drawn the audience keeps the old one; then
        // it shows the new one whole.
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY(!console->image().isNull() && console->image().pixel(4, 4) != oldColour);
        const QRgb newColour = console->image().pixel(4, 4);
        QTRY_VERIFY(rowIs(shot(presenter->presentation()), newColour));
        QCOMPARE(view->framesPainted(), 0);
        QVERIFY(!view->isVisible());
        // The clock moving on brings nothing more.
        now += 10;
        QCoreApplication::processEvents();
        QCOMPARE(view->framesPainted(), 0);
    }

private:
    void open(const Options& options)
    {
        presenter = std::make_unique<PresenterWindow>(
            PdfSource::open(fixture("transitions.pdf")), options, [this] { return now; },
            [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); });
        audiencePainted = -1;
        presenter->presentation()->view()->onPainted = [this](qint64 page) { audiencePainted = page; };
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter->presentation()));
        SlideView* audience = presenter->presentation()->view();
        // The page sharp on the display, painted: what a transition starts from.
        QTRY_COMPARE(audience->image().width(), 1920);
        QTRY_COMPARE(audiencePainted, presenter->current());
    }

    double now = 1000;
    qint64 audiencePainted = -1;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(TransitionDisplayTest)
#include "tst_transitiondisplay.moc"
