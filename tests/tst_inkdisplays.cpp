// The drawing and pointing tools on real X displays, driven as a speaker
// drives them: the real pointer moved and pressed with xdotool over the
// console's page, both displays looked at in one screenshot. Run by
// run-xvfb.sh with two monitors, LEFT (the console) and RIGHT (the
// audience).

#include "ConsoleView.h"
#include "InkLayer.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"

#include "support/XScreens.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {

using XScreens::screenshot;
using XScreens::xdotool;

QString describe(QRgb pixel, QPoint at)
{
    return QStringLiteral("%1 at %2,%3").arg(pixel, 8, 16).arg(at.x()).arg(at.y());
}

qreal brightness(QRgb pixel)
{
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3.0;
}

bool close(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class InkDisplaysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2
            || !xdotool({ "version" }))
            QSKIP("needs the two displays of run-xvfb.sh and xdotool");
        sample = PdfSource::open(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf"));
    }

    void init()
    {
        presenter = std::make_unique<PresenterWindow>(sample, Options {});
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
        QTRY_COMPARE(presenter->presentation()->view()->image().width(), 1920);
        QTRY_VERIFY(!presenter->ui()->current->image().isNull());
        // Page 3: a white page with a title and lines of text.
        presenter->goTo(2);
        QTRY_VERIFY(presenter->presentation()->view()->page() == 2
            && !presenter->presentation()->view()->image().isNull());
        QTRY_VERIFY(!presenter->ui()->current->image().isNull() && presenter->ui()->current->page() == 2);
    }

    void cleanup()
    {
        xdotool({ "mouseup", "1" });
        presenter.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The pen and the highlighter: a stroke dragged with the real mouse over
    // the console's page shows, in its colour, on both displays at the same
    // place of the page; the eraser dragged across takes it off both.
    void penHighlighterAndEraser_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("pen") << "d" << false;
        QTest::newRow("highlighter") << "m" << true;
    }

    void penHighlighterAndEraser()
    {
        QFETCH(QString, key);
        QFETCH(bool, translucent);
        QTest::keyClick(presenter->ui(), key.at(0).toLatin1());
        if (!translucent)
            presenter->setPenWidth(1);
        const QSizeF page = sample->sizes()[2];
        const QPointF from(page.width() * 0.25, page.height() * 0.85);
        const QPointF to(page.width() * 0.75, page.height() * 0.85);
        drag({ from, (from * 2 + to) / 3, (from + to * 2) / 3, to });
        QTRY_COMPARE(presenter->ink().strokes(presenter->inkKey(2)).size(), size_t(1));
        const InkStroke& stroke = presenter->ink().strokes(presenter->inkKey(2)).front();
        QCOMPARE(stroke.tool, translucent ? InkStroke::Tool::Highlighter : InkStroke::Tool::Pen);
        const QColor color = stroke.color;
        QTest::qWait(200);

        const QImage shot = screenshot(QStringLiteral("ink-%1.png").arg(key));
        QCOMPARE(shot.size(), QSize(3840, 1080));
        const QPointF middle = (from + to) / 2;
        for (SlideView* view : views()) {
            const QPoint at = globalAt(view, middle);
            const QRgb pixel = shot.pixel(at);
            if (translucent) {
                // The page shows through, tinted with the colour: a blend of
                // the two, neither alone.
                const QRgb under = view->image().pixel(
                    ((view->pageToView().map(middle) - view->hostFrame().topLeft()) * view->devicePixelRatioF()).toPoint());
                const qreal o = InkTools::highlighterOpacity;
                const QRgb blend = qRgb(int(qRed(under) * (1 - o) + color.red() * o),
                    int(qGreen(under) * (1 - o) + color.green() * o), int(qBlue(under) * (1 - o) + color.blue() * o));
                QVERIFY2(close(pixel, blend, 12) && !close(pixel, under, 20), qPrintable(describe(pixel, at)));
            } else {
                QVERIFY2(close(pixel, color.rgb(), 40), qPrintable(describe(pixel, at)));
            }
        }

        QTest::keyClick(presenter->ui(), 'e');
        drag({ QPointF(middle.x(), page.height() * 0.75), QPointF(middle.x(), page.height() * 0.95) });
        QTRY_VERIFY(presenter->ink().strokes(presenter->inkKey(2)).empty());
        QTest::qWait(200);
        const QImage erased = screenshot(QStringLiteral("ink-%1-erased.png").arg(key));
        for (SlideView* view : views()) {
            const QPoint at = globalAt(view, middle);
            QVERIFY2(!close(erased.pixel(at), color.rgb(), 60), qPrintable(describe(erased.pixel(at), at)));
        }
    }

    // The spotlight follows the real pointer: light around it, the rest of
    // the page dimmed, on both displays alike.
    void spotlightFollowsThePointer()
    {
        QTest::keyClick(presenter->ui(), 't');
        const QSizeF page = sample->sizes()[2];
        const QPointF lit(page.width() * 0.5, page.height() * 0.5);
        const QPointF dark(page.width() * 0.05, page.height() * 0.95);
        moveTo(lit);
        QTRY_VERIFY(presenter->audienceInk()->pointing().at.has_value());
        QTest::qWait(200);
        const QImage shot = screenshot("ink-spotlight.png");
        for (SlideView* view : views()) {
            const QRgb litPixel = shot.pixel(globalAt(view, lit + QPointF(page.width() * 0.05, 0)));
            const QRgb darkPixel = shot.pixel(globalAt(view, dark));
            const QRgb page = view->image().pixel(QPoint(view->image().width() / 20, view->image().height() * 95 / 100));
            QVERIFY2(brightness(darkPixel) < brightness(page) * 0.5, qPrintable(describe(darkPixel, globalAt(view, dark))));
            QVERIFY2(brightness(litPixel) > 200, qPrintable(describe(litPixel, globalAt(view, lit))));
        }
    }

    // The magnifier's lens on both displays: its middle shows the page under
    // the pointer, its ring is drawn, and what is further out in the lens is
    // the page nearer the pointer, enlarged.
    void magnifierOnBothDisplays()
    {
        QTest::keyClick(presenter->ui(), 'z');
        const QSizeF page = sample->sizes()[2];
        const QPointF at(page.width() * 0.3, page.height() * 0.2);
        moveTo(at);
        QTRY_VERIFY(!presenter->audienceInk()->lens().image.isNull() && !presenter->consoleInk()->lens().image.isNull());
        QTest::qWait(200);
        const QImage shot = screenshot("ink-magnifier.png");
        const qreal radius = InkTools::lensRadius * page.width();
        for (SlideView* view : views()) {
            // Enlarged twice, a point a quarter of the lens's radius from
            // the pointer shows the page an eighth of it away.
            int same = 0;
            for (QPointF offset : { QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1), QPointF(0.7, 0.7) }) {
                const QPointF inLens = at + offset * radius / 4;
                const QPointF onPage = at + offset * radius / 4 / presenter->zoom();
                const QPoint pixelOnScreen = globalAt(view, inLens);
                const QPointF inImage = (view->pageToView().map(onPage) - view->hostFrame().topLeft()) * view->devicePixelRatioF();
                if (close(shot.pixel(pixelOnScreen), view->image().pixel(inImage.toPoint()), 48))
                    ++same;
            }
            QVERIFY2(same >= 4, qPrintable(QString::number(same)));
            // The ring: darker than the white page just outside the lens.
            const QPoint ring = globalAt(view, at + QPointF(radius, 0));
            QVERIFY2(brightness(shot.pixel(ring)) < 200, qPrintable(describe(shot.pixel(ring), ring)));
        }
    }

    // Unplugging the audience's display while a stroke is being drawn loses
    // nothing: the stroke ends where the pen lifts, on its page, and shows
    // again on the audience window wherever it goes.
    void unpluggingWhileDrawing()
    {
        QTest::keyClick(presenter->ui(), 'd');
        const QSizeF page = sample->sizes()[2];
        const QPointF from(page.width() * 0.2, page.height() * 0.9);
        const QPointF to(page.width() * 0.6, page.height() * 0.9);
        moveTo(from);
        QVERIFY(xdotool({ "mousedown", "1" }));
        moveTo((from + to) / 2);
        QVERIFY(QProcess::execute("xrandr", { "--delmonitor", "RIGHT" }) == 0);
        QTRY_COMPARE(QGuiApplication::screens().size(), 1);
        moveTo(to);
        QVERIFY(xdotool({ "mouseup", "1" }));
        QTRY_COMPARE(presenter->ink().strokes(presenter->inkKey(2)).size(), size_t(1));
        QVERIFY(presenter->ink().strokes(presenter->inkKey(2)).front().points.size() >= 2);
        QVERIFY(QProcess::execute("xrandr", { "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none" }) == 0);
        QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        QTRY_COMPARE(presenter->presentation()->geometry(), QRect(1920, 0, 1920, 1080));
        QCOMPARE(presenter->ink().strokes(presenter->inkKey(2)).size(), size_t(1));
        QCOMPARE(presenter->audienceInk()->key(), presenter->inkKey(2));
    }

private:
    std::vector<SlideView*> views() const { return { presenter->ui()->current, presenter->presentation()->view() }; }

    static QPoint globalAt(SlideView* view, QPointF pagePoint)
    {
        return view->mapToGlobal(view->pageToView().map(pagePoint)).toPoint();
    }

    void moveTo(QPointF pagePoint)
    {
        const QPoint at = globalAt(presenter->ui()->current, pagePoint);
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) }));
        QCoreApplication::processEvents();
    }

    // Pressed, moved through the points and released, with the real mouse.
    void drag(const std::vector<QPointF>& points)
    {
        moveTo(points.front());
        QVERIFY(xdotool({ "mousedown", "1" }));
        QCoreApplication::processEvents();
        for (size_t i = 1; i < points.size(); ++i)
            moveTo(points[i]);
        QVERIFY(xdotool({ "mouseup", "1" }));
        QTest::qWait(50);
    }

    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(InkDisplaysTest)
#include "tst_inkdisplays.moc"
