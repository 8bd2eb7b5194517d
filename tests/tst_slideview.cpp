#include "Package.h"
#include "PageGeometry.h"
#include "PdfSource.h"
#include "SlideView.h"

#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

const QString sampleDeck = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

// A window holding one slide view at a whole-point offset.
struct Stage {
    QWidget window;
    SlideView* view = nullptr;

    explicit Stage(QSize viewSize)
    {
        window.resize(viewSize.width() + 40, viewSize.height() + 40);
        view = new SlideView(&window);
        view->setGeometry(QRect(QPoint(20, 20), viewSize));
        window.show();
    }
};

} // namespace

class SlideViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        sample = PdfSource::open(sampleDeck);
        mixed = PdfSource::open(fixture("mixed.pdf")); // 16:9, 4:3, letter, 9:16
    }

    void fitAndAlign()
    {
        // A 4:3 page in 1000 × 500 points: 666.67 × 500, centred.
        const QRectF fitted = *PageGeometry::fit({ 1000, 500 }, { 800, 600 });
        QCOMPARE(fitted.width(), 2000.0 / 3);
        QCOMPARE(fitted.height(), 500.0);
        QCOMPARE(fitted.left(), 500.0 / 3);
        // At scale 2 the edges move to the nearest half point, and the
        // request is 1334 pixels wide.
        const QRectF aligned = PageGeometry::alignToPixels(fitted, { 0, 0 }, 2);
        QCOMPARE(aligned.left(), 166.5);
        QCOMPARE(aligned.right(), 833.5);
        QCOMPARE(PageGeometry::pixelWidth(aligned.width(), 2), 1334);
        // The window position counts: pixels are the window's.
        const QRectF shifted = PageGeometry::alignToPixels(QRectF(0.3, 0, 10, 10), { 0.5, 0 }, 2);
        QCOMPARE(shifted.left() + 0.5, 1.0);

        QVERIFY(!PageGeometry::fit({ 3, 500 }, { 800, 600 }));
        QVERIFY(!PageGeometry::fit({ 500, 3.9 }, { 800, 600 }));
        QVERIFY(PageGeometry::fit({ 4, 4 }, { 800, 600 }));
        QCOMPARE(PageGeometry::pixelWidth(100.25, 2), 201); // halves away from zero
    }

    void dotGeometry()
    {
        QCOMPARE(PageGeometry::dotDiameter(700), 10.0);
        QCOMPARE(PageGeometry::dotDiameter(1400), 20.0);
        QCOMPARE(PageGeometry::dotDiameter(300), 10.0);
        QCOMPARE(PageGeometry::dotFrame({ 0.5, 0.5 }, { 700, 394 }), QRectF(345, 192, 10, 10));
    }

    void normalizedPointerEdges()
    {
        const QRectF page(100, 50, 400, 300);
        QCOMPARE(*PageGeometry::normalizedPointer({ 100, 50 }, page), QPointF(0, 0));
        QCOMPARE(*PageGeometry::normalizedPointer({ 300, 200 }, page), QPointF(0.5, 0.5));
        QVERIFY(!PageGeometry::normalizedPointer({ 500, 200 }, page)); // right edge
        QVERIFY(!PageGeometry::normalizedPointer({ 300, 350 }, page)); // bottom edge
        QVERIFY(!PageGeometry::normalizedPointer({ 99.9, 200 }, page));
        QVERIFY(!PageGeometry::normalizedPointer({ 0, 0 }, QRectF()));
    }

    void requestsTheExactPixelWidth()
    {
        Stage stage({ 1000, 500 });
        const qreal dpr = stage.view->devicePixelRatioF();
        stage.view->show(mixed, 1);
        QTRY_VERIFY(stage.view->hostVisible());
        const QRectF host = stage.view->hostFrame();
        // Aligned to device pixels in the window: whole pixels on every edge.
        for (qreal edge : { host.left() + 20, host.right() + 20, host.top() + 20, host.bottom() + 20 })
            QCOMPARE(std::fmod(edge * dpr, 1.0), 0.0);
        QCOMPARE(stage.view->image().width(), PageGeometry::pixelWidth(host.width(), dpr));
        if (dpr == 2) {
            QCOMPARE(host.left(), 166.5);
            QCOMPARE(host.right(), 833.5);
            QCOMPARE(stage.view->image().width(), 1334);
        }
    }

    void bitmapIsDrawnOneToOne()
    {
        Stage stage({ 900, 520 });
        stage.view->show(sample, 7); // the fine lines
        QTRY_VERIFY(stage.view->hostVisible());
        const QImage bitmap = stage.view->image().convertToFormat(QImage::Format_RGB32);
        QImage shot = stage.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = stage.view->devicePixelRatioF();
        const QPoint origin = (stage.view->hostFrame().topLeft() * dpr).toPoint();
        shot.setDevicePixelRatio(1);
        QCOMPARE(shot.copy(QRect(origin, QSize(bitmap.width(), bitmap.height() - 1))),
            bitmap.copy(0, 0, bitmap.width(), bitmap.height() - 1));
    }

    void sameSourceAndPageRendersOnce()
    {
        Stage stage({ 640, 360 });
        stage.view->show(sample, 2);
        const qint64 token = stage.view->token();
        stage.view->show(sample, 2);
        QCOMPARE(stage.view->token(), token);
        stage.view->show(sample, 3);
        QCOMPARE(stage.view->token(), token + 1);
    }

    void staleResultsAreDropped()
    {
        Stage stage({ 640, 360 });
        auto source = PdfSource::open(sampleDeck);
        // Page 9 is already cached at this view's width; page 8 is not.
        stage.view->show(source, 9);
        QTRY_VERIFY(stage.view->hostVisible());
        const qint64 cached = stage.view->image().cacheKey();
        stage.view->show(source, 8);
        stage.view->show(source, 9); // answered at once, from the cache
        QCOMPARE(stage.view->image().cacheKey(), cached);
        QTest::qWait(300); // page 8 finishes drawing meanwhile...
        QCOMPARE(stage.view->image().cacheKey(), cached); // ...and is not shown
        QCOMPARE(stage.view->page(), 9);
    }

    void outOfRangeClearsAndTinyKeepsTheBitmap()
    {
        Stage stage({ 640, 360 });
        stage.view->show(sample, 0);
        QTRY_VERIFY(stage.view->hostVisible());
        const qint64 shown = stage.view->image().cacheKey();

        stage.view->resize(3, 360);
        stage.view->show(sample, 1);
        QTest::qWait(200);
        QCOMPARE(stage.view->image().cacheKey(), shown); // too small: nothing new

        stage.view->resize(640, 360);
        stage.view->show(sample, 12);
        QVERIFY(!stage.view->hostVisible());
        QVERIFY(stage.view->image().isNull());
        stage.view->show(nullptr, 0);
        QVERIFY(!stage.view->hostVisible());
    }

    void resizeStretchesThenRendersOnce()
    {
        Stage stage({ 640, 360 });
        stage.view->show(sample, 4);
        QTRY_VERIFY(stage.view->hostVisible());
        const QImage before = stage.view->image();
        const qint64 token = stage.view->token();

        stage.view->resize(700, 394);
        stage.view->resize(800, 450);
        QCOMPARE(stage.view->image().cacheKey(), before.cacheKey()); // stretched for now
        QCOMPARE(stage.view->hostFrame().width(), 800.0);
        QTest::qWait(60);
        stage.view->resize(820, 461);
        QCOMPARE(stage.view->token(), token); // no render yet
        QTRY_VERIFY(stage.view->image().cacheKey() != before.cacheKey());
        QCOMPARE(stage.view->token(), token + 1); // one render for the whole resize
        QCOMPARE(stage.view->image().width(), stage.view->pixelWidth(stage.view->hostFrame()));
    }

    void resizeWithoutBitmapRendersAtOnce()
    {
        Stage stage({ 2, 2 });
        stage.view->show(sample, 4); // too small to render
        const qint64 token = stage.view->token();
        stage.view->resize(640, 360);
        QCOMPARE(stage.view->token(), token + 1);
    }

    void pointerDot()
    {
        Stage stage({ 700, 394 }); // a 16:9 page 700 points wide
        stage.view->setPointer(QPointF(0.5, 0.5));
        QVERIFY(!stage.view->dotVisible()); // no page yet
        stage.view->show(sample, 1);
        QTRY_VERIFY(stage.view->hostVisible());
        QVERIFY(stage.view->dotVisible());
        QCOMPARE(stage.view->dotFrame().size(), QSizeF(10, 10));
        QCOMPARE(stage.view->dotFrame().center(), QPointF(350, stage.view->hostFrame().height() / 2));

        stage.view->resize(1400, 788);
        QCOMPARE(stage.view->dotFrame().size(), QSizeF(20, 20));
        stage.view->setPointer(std::nullopt);
        QVERIFY(!stage.view->dotVisible());
    }

    void pointerCallbacks()
    {
        Stage stage({ 640, 360 });
        std::vector<std::optional<QPointF>> reported;
        stage.view->onPointer = [&](std::optional<QPointF> p) { reported.push_back(p); };
        // A 4:3 page, so its corner is not the view's (QTest reads (0, 0) as
        // "the middle").
        stage.view->show(mixed, 1);
        QTRY_VERIFY(stage.view->hostVisible());
        const QRectF host = stage.view->hostFrame();

        // The pointer may already be over the new window; only what follows counts.
        QTest::qWait(50);
        reported.clear();
        const auto last = [&] { return reported.empty() ? std::optional<QPointF>(QPointF(-1, -1)) : reported.back(); };

        QTest::mouseMove(stage.view, host.topLeft().toPoint());
        // Scaled event positions may land a point inside; the exact edges are
        // checked in normalizedPointerEdges.
        QTRY_VERIFY(last() && last()->x() >= 0 && last()->x() < 0.01 && last()->y() >= 0 && last()->y() < 0.01);
        QTest::mouseMove(stage.view, QPoint(int(host.right()) + 2, int(host.center().y())));
        QTRY_COMPARE(last(), std::optional<QPointF>());
        QTest::mouseMove(stage.view, host.center().toPoint());
        QTRY_VERIFY(last().has_value() && last()->x() > 0.4);
        // Leaving the view reports nothing. (Sent directly: Qt 6.4's offscreen
        // platform drops the leave when scaled.)
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(stage.view, &leave);
        QCOMPARE(last(), std::optional<QPointF>());
    }

    void clicksAndWheel()
    {
        Stage stage({ 640, 360 });
        int clicks = 0;
        int scrolls = 0;
        stage.view->onClick = [&] { ++clicks; };
        stage.view->onScroll = [&](QWheelEvent*) { ++scrolls; };
        QTest::mousePress(stage.view, Qt::LeftButton, {}, { 100, 100 });
        QCOMPARE(clicks, 0); // the press is swallowed; the release reports
        QTest::mouseRelease(stage.view, Qt::LeftButton, {}, { 100, 100 });
        QCOMPARE(clicks, 1);

        QWheelEvent wheel(QPointF(100, 100), stage.view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(stage.view, &wheel);
        QCOMPARE(scrolls, 1);
        QVERIFY(wheel.isAccepted());

        stage.view->onClick = nullptr;
        stage.view->onScroll = nullptr;
        QWheelEvent ignored(QPointF(100, 100), stage.view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(stage.view, &ignored);
        QVERIFY(!ignored.isAccepted()); // travels on to the window
    }

    void shadowOnlyWhenAsked()
    {
        Stage stage({ 640, 400 });
        stage.view->show(sample, 1);
        QTRY_VERIFY(stage.view->hostVisible());
        const QRectF host = stage.view->hostFrame();
        const QPoint below(int(host.center().x()), int(host.bottom() + 3));
        QCOMPARE(qAlpha(stage.view->grab().toImage().pixel(below * stage.view->devicePixelRatioF())), 255);
        QImage plain(stage.view->size() * stage.view->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        const auto render = [&] {
            plain.fill(Qt::transparent);
            plain.setDevicePixelRatio(stage.view->devicePixelRatioF());
            stage.view->render(&plain, QPoint(), QRegion(), QWidget::DrawChildren);
            return qAlpha(plain.pixel(below * stage.view->devicePixelRatioF()));
        };
        QCOMPARE(render(), 0);
        stage.view->setShowShadow(true);
        QVERIFY(render() > 40);
    }

    void movingToAnotherScaleRendersAtOnce()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2 || screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
            QSKIP("needs two displays of different scales (the two-display run)");
        Stage stage({ 640, 360 });
        stage.view->show(sample, 3);
        QTRY_VERIFY(stage.view->hostVisible());
        const qint64 before = stage.view->image().width();
        const qint64 token = stage.view->token();
        const qreal ratio = screens[1]->devicePixelRatio() / screens[0]->devicePixelRatio();

        stage.window.windowHandle()->setScreen(screens[1]);
        stage.window.move(screens[1]->geometry().topLeft() + QPoint(10, 10));
        QTRY_VERIFY(stage.view->token() > token);
        QTRY_COMPARE(stage.view->image().width(), qint64(std::llround(double(before) * ratio)));
        QCOMPARE(stage.view->pixelWidth(stage.view->hostFrame()), stage.view->image().width());
    }

private:
    std::shared_ptr<PdfSource> sample;
    std::shared_ptr<PdfSource> mixed;
};

QTEST_MAIN(SlideViewTest)
#include "tst_slideview.moc"
