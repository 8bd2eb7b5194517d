// Drawing and pointing: the strokes a talk keeps, and the tools as the
// presenter uses them on the console and the audience sees them.

#include "ConsoleView.h"
#include "InkBook.h"
#include "InkLayer.h"
#include "KeyButton.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "ToolPalette.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

const QString sampleDeck = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

InkStroke penStroke(std::vector<QPointF> points, qreal width = 2)
{
    InkStroke stroke;
    stroke.width = width;
    stroke.points = std::move(points);
    return stroke;
}

// A book step in a script: what is done, and the strokes page 0 then has.
struct Step {
    enum Kind { Draw, Erase, EndErase, Clear, Undo } kind = Draw;
    std::vector<QPointF> points; // Draw: the stroke; Erase: where
    qsizetype strokes = 0;
};
using Script = QList<Step>;

bool reddish(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

qreal brightness(QRgb pixel)
{
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3.0;
}

} // namespace

Q_DECLARE_METATYPE(Script)

class InkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        sample = PdfSource::open(sampleDeck);
    }

    void cleanup()
    {
        presenter.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The undo history takes back strokes, erasures (a whole gesture at
    // once) and clears, in reverse order.
    void bookKeepsStrokesAndTakesThemBack_data()
    {
        QTest::addColumn<Script>("script");
        const std::vector<QPointF> across { { 10, 50 }, { 90, 50 } };
        const std::vector<QPointF> down { { 50, 10 }, { 50, 90 } };
        const std::vector<QPointF> aside { { 10, 10 }, { 20, 10 } };
        QTest::newRow("strokes, then undo one by one")
            << Script { { Step::Draw, across, 1 }, { Step::Draw, down, 2 }, { Step::Undo, {}, 1 },
                   { Step::Undo, {}, 0 }, { Step::Undo, {}, 0 } };
        QTest::newRow("the eraser takes what it touches, and undo brings it back in place")
            << Script { { Step::Draw, across, 1 }, { Step::Draw, aside, 2 }, { Step::Draw, down, 3 },
                   { Step::Erase, { { 50, 50 } }, 1 }, { Step::EndErase, {}, 1 }, { Step::Undo, {}, 3 } };
        QTest::newRow("one eraser gesture undoes as one")
            << Script { { Step::Draw, across, 1 }, { Step::Draw, aside, 2 }, { Step::Erase, { { 80, 50 } }, 1 },
                   { Step::Erase, { { 15, 10 } }, 0 }, { Step::EndErase, {}, 0 }, { Step::Undo, {}, 2 } };
        QTest::newRow("the eraser far from everything takes nothing")
            << Script { { Step::Draw, across, 1 }, { Step::Erase, { { 50, 80 } }, 1 }, { Step::Undo, {}, 0 } };
        QTest::newRow("clear is one step")
            << Script { { Step::Draw, across, 1 }, { Step::Draw, down, 2 }, { Step::Clear, {}, 0 },
                   { Step::Undo, {}, 2 }, { Step::Undo, {}, 1 } };
    }

    void bookKeepsStrokesAndTakesThemBack()
    {
        QFETCH(Script, script);
        InkBook book;
        std::vector<InkStroke> drawn;
        QRectF changed;
        qsizetype before = 0;
        book.onChanged = [&](qint64 key, const QRectF& area) {
            QCOMPARE(key, qint64(0));
            changed |= area;
        };
        for (const Step& step : script) {
            switch (step.kind) {
            case Step::Draw:
                QVERIFY(book.begin(0, penStroke({ step.points.front() })));
                for (size_t i = 1; i < step.points.size(); ++i)
                    book.extend(step.points[i]);
                book.end();
                drawn.push_back(book.strokes(0).back());
                break;
            case Step::Erase:
                book.erase(0, step.points.front(), 3);
                break;
            case Step::EndErase:
                book.endErase();
                break;
            case Step::Clear:
                book.clear(0);
                break;
            case Step::Undo:
                book.undo(0);
                break;
            }
            QCOMPARE(qsizetype(book.strokes(0).size()), step.strokes);
            // Views hear of every change, and only of changes.
            QCOMPARE(!changed.isEmpty(), step.kind == Step::Draw || step.strokes != before);
            before = step.strokes;
            changed = {};
        }
        // Whatever came back came back in the order it was drawn.
        const std::vector<InkStroke>& left = book.strokes(0);
        auto from = drawn.begin();
        for (const InkStroke& stroke : left) {
            from = std::find(from, drawn.end(), stroke);
            QVERIFY(from != drawn.end());
        }
        QVERIFY(book.strokes(1).empty());
    }

    // A pen that never lifts: points too close together add nothing, a
    // stroke goes on as another past its length, one undo takes the line
    // back whole, and a page stops taking strokes at its bound.
    void endlessStrokesStayBounded()
    {
        InkBook book;
        QVERIFY(book.begin(3, penStroke({ { 0, 0 } })));
        // A long shaky line: what a hand draws, a million times over.
        for (int i = 0; i < 1'000'000; ++i)
            book.extend(QPointF(i * 0.3, (i % 3) * 0.02 + (i / 50'000) * 4));
        book.end();
        const std::vector<InkStroke>& strokes = book.strokes(3);
        QVERIFY(!strokes.empty());
        qsizetype points = 0;
        for (const InkStroke& stroke : strokes) {
            QVERIFY(qsizetype(stroke.points.size()) <= InkBook::maxPoints);
            points += qsizetype(stroke.points.size());
        }
        QVERIFY2(points < 100'000, qPrintable(QString::number(points)));
        // Continuations start where the stroke before ended: no gap.
        for (size_t i = 1; i < strokes.size(); ++i)
            QCOMPARE(strokes[i].points.front(), strokes[i - 1].points.back());
        QCOMPARE(strokes.back().points.back(), QPointF(999'999 * 0.3, 19 * 4));

        // A scribble that cannot be simplified stops at the page's bound.
        QVERIFY(book.begin(6, penStroke({ { 0, 0 } })));
        for (int i = 0; i < 1'000'000; ++i)
            book.extend(QPointF((i % 1000) * 0.5, (i / 1000) * 0.5 + (i % 2) * 3));
        book.end();
        qsizetype scribbled = 0;
        for (const InkStroke& stroke : book.strokes(6))
            scribbled += qsizetype(stroke.points.size());
        QVERIFY(scribbled <= InkBook::maxPagePoints);
        QVERIFY(scribbled > InkBook::maxPagePoints / 2);
        QVERIFY(book.undo(3));
        QVERIFY(book.strokes(3).empty());

        for (qsizetype i = 0; i < InkBook::maxStrokes; ++i) {
            QVERIFY(book.begin(4, penStroke({ { 1, 1 } })));
            book.end();
        }
        QVERIFY(!book.begin(4, penStroke({ { 1, 1 } })));
        // Points that are no numbers are dropped.
        QVERIFY(book.begin(5, penStroke({ { 1, 1 } })));
        book.extend(QPointF(qQNaN(), 2));
        book.extend(QPointF(2, qInf()));
        book.end();
        QCOMPARE(book.strokes(5).front().points.size(), size_t(1));
    }

    // The keys choose one tool at a time; the same key again, or Escape,
    // puts it away, and only then does Escape end the presentation.
    void keysChooseOneToolAtATime_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("tool");
        QTest::newRow("pen") << "d" << int(InkTool::Pen);
        QTest::newRow("highlighter") << "m" << int(InkTool::Highlighter);
        QTest::newRow("eraser") << "e" << int(InkTool::Eraser);
        QTest::newRow("spotlight") << "t" << int(InkTool::Spotlight);
        QTest::newRow("magnifier") << "z" << int(InkTool::Magnifier);
        QTest::newRow("laser") << "l" << int(InkTool::Laser);
        QTest::newRow("pen again puts it away") << "dd" << int(InkTool::None);
        QTest::newRow("the last chosen wins") << "dmt" << int(InkTool::Spotlight);
        QTest::newRow("laser then pen") << "ld" << int(InkTool::Pen);
    }

    void keysChooseOneToolAtATime()
    {
        QFETCH(QString, keys);
        QFETCH(int, tool);
        open(sample);
        for (QChar key : keys)
            QTest::keyClick(presenter->ui(), key.toLatin1());
        QCOMPARE(int(presenter->tool()), tool);
        QCOMPARE(presenter->isPointer(), tool == int(InkTool::Laser));
        QCOMPARE(presenter->ui()->laserButton->isLit, tool == int(InkTool::Laser));
        QCOMPARE(presenter->toolPalette()->isVisible(), tool != int(InkTool::None));
        if (tool != int(InkTool::None)) {
            QCOMPARE(int(presenter->toolPalette()->tool()), tool);
            bool exited = false;
            presenter->onExit = [&] { exited = true; };
            QTest::keyClick(presenter->ui(), Qt::Key_Escape);
            QCOMPARE(presenter->tool(), InkTool::None);
            QVERIFY(!presenter->toolPalette()->isVisible());
            QVERIFY(!exited);
            QVERIFY(!presenter->isQuitting());
        }
        QTest::keyClick(presenter->ui(), Qt::Key_Escape);
        QVERIFY(presenter->isQuitting());
    }

    // Drawn with the mouse on the console's page: kept in the page's
    // points, shown on both pages at their own sizes, gone with undo and
    // back with the page.
    void drawingShowsOnBothPages()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY(console->hostVisible() && audience->hostVisible());
        QTest::keyClick(presenter->ui(), 'd');
        // Wide enough to cover whole pixels of a small audience window.
        presenter->setPenWidth(1);
        const QSizeF page = sample->sizes()[0];
        const QPointF from(page.width() * 0.2, page.height() * 0.62);
        const QPointF to(page.width() * 0.8, page.height() * 0.62);
        drag(console, { from, (from + to) / 2, to });
        const std::vector<InkStroke>& strokes = presenter->ink().strokes(presenter->inkKey(0));
        QCOMPARE(strokes.size(), size_t(1));
        QVERIFY(std::abs(strokes[0].points.front().x() - from.x()) < 1);
        QVERIFY(std::abs(strokes[0].points.back().x() - to.x()) < 1);
        QCOMPARE(strokes[0].color, InkTools::colors()[0]);

        const QPointF middle = (from + to) / 2;
        QTRY_VERIFY(reddish(pixelAt(console, middle)));
        QTRY_VERIFY(reddish(pixelAt(audience, middle)));

        // Back with the page.
        presenter->next();
        QTRY_VERIFY(!reddish(pixelAt(audience, middle)));
        presenter->previous();
        QTRY_VERIFY(reddish(pixelAt(audience, middle)));

        QTest::keyClick(presenter->ui(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(presenter->ink().isEmpty());
        QTRY_VERIFY(!reddish(pixelAt(audience, middle)));
        QTRY_VERIFY(!reddish(pixelAt(console, middle)));
    }

    // A stylus: its pressure makes the line thinner or wider, its eraser
    // end erases whatever tool is on.
    void aStylusPressesAndErases()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY(console->hostVisible());
        QTest::keyClick(presenter->ui(), 'd');
        const QSizeF page = sample->sizes()[0];
        const std::vector<std::pair<QPointF, qreal>> path { { { page.width() * 0.3, page.height() * 0.3 }, 0.2 },
            { { page.width() * 0.4, page.height() * 0.35 }, 0.6 }, { { page.width() * 0.5, page.height() * 0.4 }, 1.0 } };
        stylus(console, QEvent::TabletPress, path[0].first, path[0].second);
        stylus(console, QEvent::TabletMove, path[1].first, path[1].second);
        stylus(console, QEvent::TabletMove, path[2].first, path[2].second);
        stylus(console, QEvent::TabletRelease, path[2].first, path[2].second);
        const std::vector<InkStroke>& strokes = presenter->ink().strokes(0);
        QCOMPARE(strokes.size(), size_t(1));
        QCOMPARE(strokes[0].pressures.size(), strokes[0].points.size());
        QVERIFY(strokes[0].pressures.front() < strokes[0].pressures.back());

        const QPointF middle = path[1].first;
        stylus(console, QEvent::TabletPress, middle, 1, true);
        stylus(console, QEvent::TabletRelease, middle, 1, true);
        QVERIFY(presenter->ink().strokes(0).empty());
        QCOMPARE(presenter->tool(), InkTool::Pen);
    }

    // With slides grouped from the page labels, a slide's pages share their
    // drawings; the next slide has its own.
    void aSlidesPagesShareTheirDrawings()
    {
        open(PdfSource::open(fixture("slides.pdf")));
        QVERIFY(presenter->pdf()->slides().grouped());
        presenter->goTo(1);
        QTest::keyClick(presenter->ui(), 'd');
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY(console->hostVisible());
        const QSizeF page = presenter->pdf()->sizes()[1];
        drag(console, { QPointF(page.width() * 0.3, page.height() * 0.5), QPointF(page.width() * 0.6, page.height() * 0.5) });
        QCOMPARE(presenter->inkKey(1), presenter->inkKey(3));
        QVERIFY(presenter->inkKey(4) != presenter->inkKey(3));
        presenter->goTo(3);
        QCOMPARE(presenter->consoleInk()->key(), presenter->inkKey(1));
        QCOMPARE(presenter->ink().strokes(presenter->consoleInk()->key()).size(), size_t(1));
        presenter->goTo(4);
        QVERIFY(presenter->ink().strokes(presenter->consoleInk()->key()).empty());
    }

    // Nothing drawn reaches a frozen audience until it thaws, nor shows on
    // a black one; a page turn under the pen ends the stroke on its page.
    void frozenAndBlackAudiencesWait()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY(console->hostVisible() && audience->hostVisible());
        QTest::keyClick(presenter->ui(), 'd');
        presenter->setPenWidth(1);
        const QSizeF page = sample->sizes()[0];
        const QPointF a(page.width() * 0.25, page.height() * 0.7), b(page.width() * 0.75, page.height() * 0.7);
        const QPointF middle = (a + b) / 2;

        QTest::keyClick(presenter->ui(), 'f');
        drag(console, { a, middle, b });
        QTRY_VERIFY(reddish(pixelAt(console, middle)));
        QTest::qWait(50);
        QVERIFY(!reddish(pixelAt(audience, middle)));
        QVERIFY(presenter->audienceInk()->isFrozen());
        QTest::keyClick(presenter->ui(), 'f');
        QTRY_VERIFY(reddish(pixelAt(audience, middle)));

        QTest::keyClick(presenter->ui(), 'b');
        QVERIFY(presenter->presentation()->black()->isVisible());
        QTest::keyClick(presenter->ui(), 'b');

        // Pressed on page 1, the page turns, the pen moves on and lifts.
        QTest::mousePress(console, Qt::LeftButton, {}, console->pageToView().map(a).toPoint());
        presenter->next();
        QTest::mouseMove(console, console->pageToView().map(b).toPoint());
        QTest::mouseRelease(console, Qt::LeftButton, {}, console->pageToView().map(b).toPoint());
        QCOMPARE(presenter->ink().strokes(presenter->inkKey(0)).size(), size_t(2));
        QVERIFY(presenter->ink().strokes(presenter->inkKey(1)).empty());
    }

    // A panel over the console suspends the tool: nothing follows the
    // pointer and nothing is drawn until it closes; the tool is still on.
    void panelsSuspendTheTool()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY(console->hostVisible());
        QTest::keyClick(presenter->ui(), 't');
        console->onPointer(QPointF(0.5, 0.5));
        QVERIFY(presenter->audienceInk()->pointing().at.has_value());
        QTest::keyClick(presenter->ui(), 'o');
        QVERIFY(presenter->ui()->overview->isVisible());
        QVERIFY(!presenter->audienceInk()->pointing().at.has_value());
        QCOMPARE(presenter->tool(), InkTool::Spotlight);
        // The tool keys are the overview's to ignore.
        QTest::keyClick(presenter->ui(), 'd');
        QCOMPARE(presenter->tool(), InkTool::Spotlight);
        QTest::keyClick(presenter->ui(), Qt::Key_Escape);
        QVERIFY(!presenter->ui()->overview->isVisible());
        console->onPointer(QPointF(0.4, 0.5));
        QVERIFY(presenter->audienceInk()->pointing().at.has_value());

        QTest::keyClick(presenter->ui(), 'd');
        QTest::keyClick(presenter->ui(), 'g');
        QVERIFY(presenter->ui()->gotoPanel->isVisible());
        const SlideView::ToolInput press { SlideView::ToolInput::Phase::Press, QPointF(30, 30), 1, false, false };
        QVERIFY(!console->onTool(press));
        QVERIFY(presenter->ink().isEmpty());
    }

    // The spotlight dims the audience page outside a circle around the
    // pointer; the wheel changes its size instead of turning the page.
    void spotlightDimsAroundThePointer()
    {
        open(sample);
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY(audience->hostVisible() && !audience->image().isNull());
        const QSizeF page = sample->sizes()[0];
        const QPointF centre(page.width() * 0.5, page.height() * 0.5);
        const QPointF far(page.width() * 0.05, page.height() * 0.9);
        const qreal litBefore = brightness(pixelAt(audience, far));
        QTest::keyClick(presenter->ui(), 't');
        presenter->ui()->current->onPointer(QPointF(0.5, 0.5));
        QTRY_VERIFY(brightness(pixelAt(audience, far)) < litBefore * 0.6);
        QCOMPARE(brightness(pixelAt(audience, centre)), brightness(pixelAtWithout(audience, centre)));

        const qreal radius = presenter->spotlightRadius();
        QWheelEvent up(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        presenter->ui()->current->onScroll(&up);
        QVERIFY(presenter->spotlightRadius() > radius);
        QCOMPARE(presenter->current(), qint64(0));
        for (int i = 0; i < 40; ++i)
            presenter->ui()->current->onScroll(&up);
        QCOMPARE(presenter->spotlightRadius(), InkTools::spotlightMax);

        QTest::keyClick(presenter->ui(), Qt::Key_Escape);
        QTRY_COMPARE(brightness(pixelAt(audience, far)), litBefore);
    }

    // The palette, by mouse: a tool, a colour, a width and the actions.
    void thePaletteByMouse()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY(console->hostVisible());
        presenter->toggleLaser();
        ToolPalette* palette = presenter->toolPalette();
        QVERIFY(palette->isVisible());
        QVERIFY(!palette->geometry().intersects(console->geometry()));
        const auto click = [&](ToolPalette::Item::Kind kind, InkTool tool, int index, ToolPalette::Action action) {
            for (const ToolPalette::Item& item : ToolPalette::layout()) {
                if (item.kind == kind && item.tool == tool && item.index == index && item.action == action) {
                    QTest::mouseClick(palette, Qt::LeftButton, {}, palette->center(item).toPoint());
                    return;
                }
            }
            QFAIL("no such cell");
        };
        click(ToolPalette::Item::Kind::Tool, InkTool::Pen, 0, ToolPalette::Action::Undo);
        QCOMPARE(presenter->tool(), InkTool::Pen);
        click(ToolPalette::Item::Kind::Color, InkTool::None, 1, ToolPalette::Action::Undo);
        click(ToolPalette::Item::Kind::Width, InkTool::None, 1, ToolPalette::Action::Undo);
        const QSizeF page = sample->sizes()[0];
        drag(console, { QPointF(page.width() * 0.3, page.height() * 0.8), QPointF(page.width() * 0.7, page.height() * 0.8) });
        const std::vector<InkStroke>& strokes = presenter->ink().strokes(0);
        QCOMPARE(strokes.size(), size_t(1));
        QCOMPARE(strokes[0].color, InkTools::colors()[1]);
        QCOMPARE(strokes[0].width, InkTools::penWidths[1] * page.width());
        click(ToolPalette::Item::Kind::Action, InkTool::None, 0, ToolPalette::Action::Clear);
        QVERIFY(presenter->ink().isEmpty());
        click(ToolPalette::Item::Kind::Action, InkTool::None, 0, ToolPalette::Action::Undo);
        QCOMPARE(presenter->ink().strokes(0).size(), size_t(1));
        click(ToolPalette::Item::Kind::Tool, InkTool::Pen, 0, ToolPalette::Action::Undo);
        QCOMPARE(presenter->tool(), InkTool::None);
        QVERIFY(!palette->isVisible());
    }

private:
    void open(std::shared_ptr<PdfSource> pdf)
    {
        presenter = std::make_unique<PresenterWindow>(std::move(pdf), Options {});
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    // A press, moves and a release of the mouse, at points of the page.
    static void drag(SlideView* view, const std::vector<QPointF>& points)
    {
        const QTransform toView = view->pageToView();
        QTest::mousePress(view, Qt::LeftButton, {}, toView.map(points.front()).toPoint());
        for (size_t i = 1; i < points.size(); ++i)
            QTest::mouseMove(view, toView.map(points[i]).toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, {}, toView.map(points.back()).toPoint());
    }

    static void stylus(SlideView* view, QEvent::Type type, QPointF pagePoint, qreal pressure, bool eraser = false)
    {
        static const QPointingDevice pen(QStringLiteral("stylus"), 42, QInputDevice::DeviceType::Stylus,
            QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
            1, 3);
        static const QPointingDevice rubber(QStringLiteral("stylus eraser"), 43, QInputDevice::DeviceType::Stylus,
            QPointingDevice::PointerType::Eraser,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        const QPointF at = view->pageToView().map(pagePoint);
        QTabletEvent event(type, eraser ? &rubber : &pen, at, view->mapToGlobal(at), pressure, 0, 0, 0, 0, 0, {},
            type == QEvent::TabletRelease ? Qt::LeftButton : Qt::LeftButton,
            type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(view, &event);
    }

    static QRgb pixelAt(SlideView* view, QPointF pagePoint)
    {
        const QImage image = view->grab().toImage();
        const QPointF at = view->pageToView().map(pagePoint) * image.devicePixelRatio();
        return image.pixel(at.toPoint());
    }

    // The page's own pixel there, without the layer.
    static QRgb pixelAtWithout(SlideView* view, QPointF pagePoint)
    {
        SlideLayer* layer = view->layer();
        view->setLayer(nullptr);
        const QRgb pixel = pixelAt(view, pagePoint);
        view->setLayer(layer);
        return pixel;
    }

    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(InkTest)
#include "tst_ink.moc"
