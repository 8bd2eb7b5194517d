#include "ColorView.h"
#include "ImageLayerView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PageGeometry.h"
#include "Theme.h"
#include "ThumbStrip.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

using State = StripItemView::State;

QImage snapshot(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void wheel(QWidget* target, QPoint pixelDelta, QPoint angleDelta)
{
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), pixelDelta, angleDelta, Qt::NoButton,
        Qt::NoModifier, pixelDelta.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1040, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), { 1039, 599 });
    }

    void cleanup() { window.reset(); }

    // --- strip

    void stripGeometry_data()
    {
        QTest::addColumn<qreal>("aspect");
        QTest::addColumn<qreal>("imageWidth");
        QTest::addColumn<qreal>("step");
        QTest::newRow("16:9") << 16.0 / 9.0 << 160.0 << 173.0;
        QTest::newRow("4:3") << 4.0 / 3.0 << 120.0 << 133.0;
        QTest::newRow("portrait letter") << 612.0 / 792.0 << 70.0 << 83.0; // 69.5 rounds up
    }

    void stripGeometry()
    {
        QFETCH(qreal, aspect);
        QFETCH(qreal, imageWidth);
        QFETCH(qreal, step);
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 1000, 96);
        strip->show();
        strip->setAspect(aspect);
        strip->build(5);
        QCOMPARE(strip->height(), 96);
        for (qint64 i = 0; i < 5; ++i)
            QCOMPARE(QRectF(strip->items()[size_t(i)]->geometry()), QRectF(qreal(i) * step, 0, imageWidth + 6, 96));
        QCOMPARE(strip->content()->width(), int(5 * step - 13 + 6));
        QCOMPARE(strip->items()[0]->page()->geometry(), QRect(3, 3, int(imageWidth), 90));
    }

    void emptyStrip()
    {
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 1000, 96);
        strip->show();
        strip->build(0);
        QCOMPARE(strip->content()->width(), 0);
        strip->select(0);
        QTest::qWait(20);
        QCOMPARE(strip->scroll()->horizontalScrollBar()->value(), 0);
        strip->setImage(QImage(10, 10, QImage::Format_RGB32), 0); // ignored
    }

    void selectMarksPastCurrentFutureAndScrolls()
    {
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 600, 96);
        strip->show();
        strip->select(5);
        strip->build(12);
        for (qint64 i = 0; i < 12; ++i) {
            const State expected = i < 5 ? State::Past : i == 5 ? State::Current : State::Future;
            QCOMPARE(strip->items()[size_t(i)]->state(), expected);
        }
        QCOMPARE(strip->items()[4]->page()->alpha, 0.4);
        QCOMPARE(strip->items()[6]->page()->alpha, 1.0);
        QCOMPARE(strip->items()[5]->number()->color, Theme::active());
        QCOMPARE(strip->items()[6]->number()->color, Theme::thumbNumber());

        // Page 6 and its neighbours come into view: 173 × 4 to 173 × 6 + 166.
        const QScrollBar* bar = strip->scroll()->horizontalScrollBar();
        QTRY_VERIFY(bar->value() > 0);
        const int visible = strip->scroll()->viewport()->width();
        QVERIFY(bar->value() <= 173 * 4);
        QVERIFY(bar->value() + visible >= 173 * 6 + 166);

        // Rebuilding with fewer pages than the selection leaves every page past.
        strip->build(3);
        for (StripItemView* item : strip->items())
            QCOMPARE(item->state(), State::Past);
    }

    void selectRepaintsOnlyWhatChanged()
    {
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 1000, 96);
        strip->show();
        strip->build(30);
        strip->select(1);
        QTest::qWait(20);
        // Count the items that paint after one page step.
        struct Counter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        for (StripItemView* item : strip->items())
            item->installEventFilter(&counter);
        strip->select(2); // no scrolling needed: pages 1 to 4 are in view
        QTest::qWait(50);
        QCOMPARE(strip->scroll()->horizontalScrollBar()->value(), 0);
        QCOMPARE(counter.paints, 2);
    }

    void wheelScrollsSideways()
    {
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 600, 96);
        strip->show();
        strip->build(20);
        QTest::qWait(20);
        QScrollBar* bar = strip->scroll()->horizontalScrollBar();
        bar->setValue(100);
        QWidget* viewport = strip->scroll()->viewport();

        wheel(viewport, {}, { 0, -120 }); // one notch down: 16 points on
        QCOMPARE(bar->value(), 116);
        wheel(viewport, { 0, 25 }, { 0, 200 }); // a trackpad: its own delta
        QCOMPARE(bar->value(), 91);
        wheel(viewport, {}, { 0, 120 * 40 }); // never before the start
        QCOMPARE(bar->value(), 0);
        wheel(viewport, {}, { 0, -120 * 400 }); // nor past the end
        QCOMPARE(bar->value(), strip->content()->width() - viewport->width());
        wheel(viewport, { 40, 5 }, { 320, 40 }); // mostly sideways: Qt's own scrolling
        QVERIFY(bar->value() < strip->content()->width() - viewport->width());
    }

    void itemRingsAndClicks()
    {
        auto* strip = new ThumbStrip(window.get());
        strip->setGeometry(0, 0, 1000, 96);
        strip->show();
        strip->build(5);
        strip->select(1);
        std::vector<qint64> chosen;
        strip->onChoose = [&](qint64 i) { chosen.push_back(i); };

        StripItemView* current = strip->items()[1];
        StripItemView* future = strip->items()[3];
        QCOMPARE(snapshot(current).pixel(1, 48), Theme::active().rgb()); // 3-point ring in the margin
        QCOMPARE(qAlpha(snapshot(future).pixel(1, 48)), 0);

        QTest::mouseMove(future, { 80, 40 });
        QTRY_VERIFY(future->hovering());
        const QImage hovered = snapshot(future);
        QCOMPARE(hovered.pixel(1, 48), Theme::border().rgb()); // 2-point ring
        QTest::mouseMove(current, { 80, 40 });
        QTRY_VERIFY(current->hovering());
        QCOMPARE(snapshot(current).pixel(1, 48), Theme::active().rgb());

        QTest::mousePress(future, Qt::LeftButton, {}, { 80, 40 });
        QVERIFY(chosen.empty()); // chosen on release
        QTest::mouseRelease(future, Qt::LeftButton, {}, { 500, 40 }); // released elsewhere
        QCOMPARE(chosen, std::vector<qint64> { 3 });
        QCOMPARE(future->cursor().shape(), Qt::PointingHandCursor);
    }

    // --- overview

    void gridGeometry()
    {
        QCOMPARE(GridGeometry::itemSize({ 220, 124 }), QSizeF(232, 158));
        QCOMPARE(GridGeometry::columns(1000, 232), 4);
        QCOMPARE(GridGeometry::columns(200, 232), 1);
        QCOMPARE(GridGeometry::columns(232, 232), 1);
        QCOMPARE(GridGeometry::columns(470, 232), 2); // 232 + 6 + 232
        QCOMPARE(GridGeometry::height(10, 4, 158), 486.0);
    }

    void gridLaysOutColumns()
    {
        OverviewPanel panel;
        panel.build(10, { 220, 124 });
        ThumbGrid* grid = panel.grid();
        grid->relayout(1000);
        QCOMPARE(grid->itemSize(), QSizeF(232, 158));
        QCOMPARE(grid->columns(), 4);
        const QList<int> xs = { 0, 238, 476, 714 };
        for (int i = 0; i < 10; ++i)
            QCOMPARE(grid->items()[size_t(i)]->pos(), QPoint(xs[i % 4], 164 * (i / 4)));
        QCOMPARE(grid->size(), QSize(1000, 486));
        grid->relayout(200);
        QCOMPARE(grid->columns(), 1);

        // Item insides: image at (6, 6), number under it.
        ThumbItemView* item = grid->items()[2];
        QCOMPARE(item->page()->geometry(), QRect(6, 6, 220, 124));
        QCOMPARE(item->findChild<QLabel*>()->geometry(), QRect(6, 134, 220, 18));
        QCOMPARE(item->findChild<QLabel*>()->text(), QString("3"));

        ThumbGrid empty;
        empty.relayout(500); // before build: nothing happens
        QCOMPARE(empty.columns(), 1);
    }

    void selectionIsClampedAndScrolledIntoView()
    {
        auto* panel = new OverviewPanel(window.get());
        panel->setGeometry(0, 0, 1000, 400);
        panel->show();
        panel->build(30, { 220, 124 });
        QTest::qWait(20);
        const qint64 columns = panel->grid()->columns();
        QVERIFY(columns >= 3);

        panel->select(-5);
        QCOMPARE(panel->selected(), 0);
        QVERIFY(panel->grid()->items()[0]->isSelected());
        panel->select(1000);
        QCOMPARE(panel->selected(), 29);
        QVERIFY(!panel->grid()->items()[0]->isSelected());
        panel->select(panel->selected() + columns); // down from the last row
        QCOMPARE(panel->selected(), 29);

        // Just far enough to show the item with 6 points to spare below.
        panel->select(0);
        const QScrollBar* bar = panel->scroll()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        const qint64 below = columns * 3; // first item of the fourth row
        panel->select(below);
        const QRect frame = panel->grid()->items()[size_t(below)]->geometry();
        QCOMPARE(bar->value(), frame.bottom() + 1 + 6 - panel->scroll()->viewport()->height());
    }

    void itemFillsAndClicks()
    {
        auto* panel = new OverviewPanel(window.get());
        panel->setGeometry(0, 0, 1000, 560);
        panel->show();
        panel->build(8, { 220, 124 });
        panel->select(1);
        std::vector<qint64> chosen;
        panel->onChoose = [&](qint64 i) { chosen.push_back(i); };
        QTest::qWait(20);

        ThumbItemView* selected = panel->grid()->items()[1];
        ThumbItemView* other = panel->grid()->items()[2];
        QCOMPARE(snapshot(selected).pixel(3, 80), Theme::accent().rgb());
        QCOMPARE(qAlpha(snapshot(other).pixel(3, 80)), 0);
        QTest::mouseMove(other, { 100, 60 });
        QTRY_VERIFY(other->hovering());
        QCOMPARE(snapshot(other).pixel(3, 80), Theme::thumbHover().rgb());
        QTest::mouseMove(selected, { 100, 60 });
        QTRY_VERIFY(selected->hovering());
        QCOMPARE(snapshot(selected).pixel(3, 80), Theme::accent().rgb());

        // The caption and the margins do nothing; an item chooses on release.
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->caption()->geometry().center());
        QTest::mouseClick(panel, Qt::LeftButton, {}, { 3, 300 });
        QVERIFY(chosen.empty());
        QTest::mousePress(other, Qt::LeftButton, {}, { 100, 60 });
        QVERIFY(chosen.empty());
        QTest::mouseRelease(other, Qt::LeftButton, {}, { 100, 60 });
        QCOMPARE(chosen, std::vector<qint64> { 2 });
    }

    void panelLayoutAndImages()
    {
        auto* panel = new OverviewPanel(window.get());
        panel->setGeometry(0, 0, 1000, 560);
        panel->show();
        panel->build(4, { 220, 124 });
        QCOMPARE(panel->caption()->pos(), QPoint(12, 12));
        QCOMPARE(panel->scroll()->geometry().left(), 6);
        QCOMPARE(panel->scroll()->geometry().top(), panel->caption()->geometry().bottom() + 1 + 6);
        QCOMPARE(panel->scroll()->geometry().right(), 1000 - 6 - 1);
        QCOMPARE(panel->scroll()->geometry().bottom(), 560 - 6 - 1);
        QCOMPARE(panel->color, Theme::overviewBg());

        QImage image(220, 124, QImage::Format_RGB32);
        image.fill(Qt::red);
        panel->setImage(image, 3);
        panel->setImage(image, 4); // outside: ignored
        panel->setImage(image, -1);
        QCOMPARE(panel->grid()->items()[3]->page()->image, image);
    }

private:
    std::unique_ptr<QWidget> window;
};

QTEST_MAIN(ThumbnailsTest)
#include "tst_thumbnails.moc"
