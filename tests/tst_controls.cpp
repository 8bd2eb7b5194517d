/*
 * Tests the app's custom controls. Each test runs against a fresh top-level Host that records the
 * keys and clicks that reach it, which shows whether a control kept or passed on an event.
 * Painting is checked by rendering a control onto a transparent image and reading single pixels
 * against Theme colours. Sizes are checked against figures worked out from the fonts and padding.
 * The press-loop tests share one helper that builds a PressableView whose click count outlives the
 * lambda it is given to.
 */
#include "BoxedField.h"
#include "ColorView.h"
#include "FlatButton.h"
#include "Fonts.h"
#include "IconButton.h"
#include "InertView.h"
#include "KeyButton.h"
#include "LinkButton.h"
#include "Package.h"
#include "Pin.h"
#include "PressableView.h"
#include "Strings.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

// What the widget itself paints, on transparency (grab() would add the
// palette's window colour behind it).
QImage snapshot(QWidget* widget)
{
    // Premultiplied ARGB with a transparent fill, so any pixel the widget leaves unpainted reads
    // back with alpha 0.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, not DrawWindowBackground, so no palette background is drawn
    // beneath the widget's own painting.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Renders the whole widget for every call, so each read sees the state at that moment.
QRgb pixelAt(QWidget* widget, QPoint point)
{
    return snapshot(widget).pixel(point);
}

// A top-level that records the keys and clicks that reach it.
class Host final : public QWidget {
public:
    Host()
    {
        resize(400, 300);
        // Lets the host take keyboard focus. Keys that a child ignores travel up to it and land in
        // keys.
        setFocusPolicy(Qt::StrongFocus);
    }
    // Key codes in arrival order, so tests can compare the whole list and prove that nothing extra
    // arrived.
    QList<int> keys;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Set once, before the first test, and kept for all the tests that follow.
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        // A new host for each test, so keys and presses never carry over. Controls parented to it
        // die with it in cleanup.
        host = std::make_unique<Host>();
        host->show();
        // Events and render() are only trusted once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTest::mouseMove(host.get(), { 399, 299 }); // away from where controls go
    }

    // Destroying the host also deletes every heap control the test parented to it.
    void cleanup() { host.reset(); }

    // --- base views

    void colorViewOutline()
    {
        ColorView outlined(Theme::panel(), 0, Theme::dropHover(), host.get());
        ColorView plain(Theme::panel(), 0, std::nullopt, host.get());
        // Even a non-zero width draws nothing without a colour, so the edge pixel stays the fill
        // colour.
        plain.borderWidth = 5; // no colour, no outline, whatever the width
        for (ColorView* view : { &outlined, &plain })
            view->resize(40, 30);
        QCOMPARE(pixelAt(&outlined, { 0, 15 }), Theme::dropHover().rgb());
        QCOMPARE(pixelAt(&outlined, { 20, 15 }), Theme::panel().rgb());
        QCOMPARE(pixelAt(&plain, { 0, 15 }), Theme::panel().rgb());
        QCOMPARE(pixelAt(&plain, { 2, 2 }), Theme::panel().rgb());
    }

    void colorViewSwallowsKeysOnlyWhenAsked()
    {
        auto* view = new ColorView(Theme::panel(), 0, std::nullopt, host.get());
        view->setFocusPolicy(Qt::StrongFocus);
        view->show();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A);
        // A focused view that does not swallow keys ignores them, so Qt hands the key on to its
        // parent, the host.
        QCOMPARE(host->keys, QList<int> { Qt::Key_A });
        view->swallowsKeys = true;
        QTest::keyClick(view, Qt::Key_B);
        // Still only A: B was kept by the view and never reached the host.
        QCOMPARE(host->keys, QList<int> { Qt::Key_A });
    }

    void pinKeepsInsetsOnEverySide()
    {
        auto* child = new QWidget(host.get());
        pin(child, host.get(), QMarginsF(6, 6, 6, 6));
        // 400 minus 6 and 6 gives 388; 300 minus 6 and 6 gives 288.
        QCOMPARE(child->geometry(), QRect(6, 6, 388, 288));
        host->resize(300, 200);
        // The insets hold after the parent resizes, so pin keeps tracking the parent's size rather
        // than setting the geometry once.
        QCOMPARE(child->geometry(), QRect(6, 6, 288, 188));
        auto* uneven = new QWidget(host.get());
        pin(uneven, host.get(), QMarginsF(1, 2, 3, 4)); // left, top, right, bottom
        // Against the resized 300 by 200 host: 300 minus 1 and 3 gives 296, and 200 minus 2 and 4
        // gives 194.
        QCOMPARE(uneven->geometry(), QRect(1, 2, 296, 194));
    }

    void inertViewSwallowsClicksAndShowsTheArrow()
    {
        auto* inert = new InertView(host.get());
        inert->setGeometry(0, 0, 100, 100);
        inert->show();
        QTest::mouseClick(inert, Qt::LeftButton, {}, { 50, 50 });
        // The press was taken by the inert view and never propagated to the host.
        QCOMPARE(host->presses, 0);
        QCOMPARE(inert->cursor().shape(), Qt::ArrowCursor);
        // A click outside the inert view still reaches the host, which shows the counter itself
        // works.
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, { 200, 200 });
        QCOMPARE(host->presses, 1);
    }

    // --- the press loop

    void clickFiresOnceOnReleaseInside()
    {
        auto [button, clicks] = pressable();
        QTest::mousePress(button, Qt::LeftButton, {}, { 20, 10 });
        // Pressed as soon as the button goes down, but the click waits for release.
        QVERIFY(button->pressed());
        QCOMPARE(*clicks, 0);
        QTest::mouseRelease(button, Qt::LeftButton, {}, { 20, 10 });
        QVERIFY(!button->pressed());
        QCOMPARE(*clicks, 1);
    }

    void releaseOutsideCancels()
    {
        auto [button, clicks] = pressable();
        QTest::mousePress(button, Qt::LeftButton, {}, { 20, 10 });
        // x 200 is outside the 100-wide button that pressable() places at x 10.
        QTest::mouseMove(button, { 200, 10 });
        QVERIFY(!button->pressed()); // the pressed look follows the pointer
        QTest::mouseRelease(button, Qt::LeftButton, {}, { 200, 10 });
        QCOMPARE(*clicks, 0);
    }

    void draggingBackInsideRestoresTheClick()
    {
        auto [button, clicks] = pressable();
        QTest::mousePress(button, Qt::LeftButton, {}, { 20, 10 });
        QTest::mouseMove(button, { 200, 10 });
        QTest::mouseMove(button, { 30, 12 });
        // The press is not dropped when the pointer leaves; coming back in restores the pressed
        // look, and the release then counts as a click.
        QVERIFY(button->pressed());
        QTest::mouseRelease(button, Qt::LeftButton, {}, { 30, 12 });
        QCOMPARE(*clicks, 1);
    }

    void disabledControlDoesNothingButHover()
    {
        auto [button, clicks] = pressable();
        button->setEnabled(false);
        QTest::mouseMove(button, { 20, 10 });
        // QTRY polls the event loop until hover state arrives, because enter and leave are
        // delivered as events.
        QTRY_VERIFY(button->hovering());
        QTest::mousePress(button, Qt::LeftButton, {}, { 20, 10 });
        QVERIFY(!button->pressed());
        QTest::mouseRelease(button, Qt::LeftButton, {}, { 20, 10 });
        QCOMPARE(*clicks, 0);
        // A disabled control sets no cursor of its own, so it shows whatever its parent shows.
        QVERIFY(!button->testAttribute(Qt::WA_SetCursor)); // no hand
        button->setEnabled(true);
        // Enabling it again brings back the hand cursor without any further pointer movement.
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(host.get(), { 300, 250 });
        QTRY_VERIFY(!button->hovering());
    }

    // --- buttons

    void flatButtonSize_data()
    {
        QTest::addColumn<QSizeF>("text");
        QTest::addColumn<QSizeF>("minSize");
        QTest::addColumn<QSize>("expected");
        // The rows match the text size rounded up, plus twice the padding, plus two: 40.2 becomes
        // 41, and 41 + 28 + 2 = 71; 16.7 becomes 17, and 17 + 10 + 2 = 29.
        QTest::newRow("title only") << QSizeF(40.2, 16.7) << QSizeF() << QSize(71, 29);
        QTest::newRow("minimum wins") << QSizeF(40.2, 16.7) << QSizeF(81, 61) << QSize(81, 61);
        // The minimum applies to each axis on its own: width 100 beats 71, while 29 beats the
        // minimum height of 10.
        QTest::newRow("minimum one way") << QSizeF(40.2, 16.7) << QSizeF(100, 10) << QSize(100, 29);
        // Whole numbers are not rounded up: 40 + 28 + 2 = 70.
        QTest::newRow("whole sizes") << QSizeF(40, 17) << QSizeF() << QSize(70, 29);
    }

    void flatButtonSize()
    {
        QFETCH(QSizeF, text);
        QFETCH(QSizeF, minSize);
        QFETCH(QSize, expected);
        QCOMPARE(FlatButton::intrinsicSize(text, QSizeF(14, 5), minSize), expected);
    }

    void flatButtonTakesFocusOnlyWhenFocusable()
    {
        auto* button = new FlatButton("OK", FlatButton::Style::standard(), host.get());
        int clicks = 0;
        button->onClick = [&] { ++clicks; };
        button->show();
        // A new FlatButton refuses focus, so the setFocus below has no effect.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        button->setFocus();
        QVERIFY(!button->isFocused());

        button->setFocusable(true);
        host->activateWindow();
        // Focus only sticks in the active window, so the test waits for activation before calling
        // setFocus again.
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        button->setFocus();
        QVERIFY(button->isFocused());
        for (const auto key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space })
            QTest::keyClick(button, key);
        // Return, Enter and Space each fire exactly one click, three keys in all.
        QCOMPARE(clicks, 3);
        QTest::keyClick(button, Qt::Key_X);
        QCOMPARE(host->keys, QList<int> { Qt::Key_X }); // letters travel on
        // The focus ring is drawn along the top edge in the dropHover colour.
        QCOMPARE(pixelAt(button, { button->width() / 2, 0 }), Theme::dropHover().rgb()); // the focus ring

        button->setEnabled(false);
        // Disabling the button takes away its focus policy even though setFocusable was called.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }

    void keyButtonWidthDoesNotChangeWhenLit()
    {
        KeyButton button("laser", host.get());
        const QSize unlit = button.sizeHint();
        QCOMPARE(unlit.height(), 48);
        const qreal bold = std::ceil(Fonts::textSize(Fonts::system(15, QFont::Bold), button.label()).width());
        // The width is measured in the bold font even while unlit, so lighting up cannot widen the
        // button. The extra 61 is fixed and sits on top of the rounded-up text width.
        QCOMPARE(unlit.width(), int(bold) + 61);
        button.isLit = true;
        QCOMPARE(button.sizeHint(), unlit);

        button.setCanLight(false);
        const qreal regular = std::ceil(Fonts::textSize(Fonts::system(15), button.label()).width());
        // When it cannot light, the button never needs the bold font, so the width is measured in
        // the regular font.
        QCOMPARE(button.sizeHint().width(), int(regular) + 61);
        QCOMPARE(button.toolTip(), Strings::get("buttons.laser.tooltip"));
        QCOMPARE(button.key(), Strings::get("buttons.laser.key"));
    }

    void keyButtonFills()
    {
        auto* button = new KeyButton("freeze", host.get());
        button->resize(button->sizeHint());
        button->show();
        // Six pixels in from the right edge, so the sample hits the fill and not the label text or
        // the border.
        const QPoint body(button->width() - 6, button->height() / 2); // right of the label
        const QPoint edge(button->width() / 2, 0);

        QCOMPARE(pixelAt(button, body), Theme::button().rgb());
        QCOMPARE(pixelAt(button, edge), Theme::border().rgb());

        button->isLit = true;
        QTest::mousePress(button, Qt::LeftButton, {}, body);
        const QColor active = Theme::active();
        const QRgb darkened
            = qRgb(qRound(active.red() * 0.85), qRound(active.green() * 0.85), qRound(active.blue() * 0.85));
        // Lit and pressed: each channel of the active colour is scaled by 0.85 and rounded, for
        // example a red of 200 becomes 170.
        QCOMPARE(pixelAt(button, body), darkened);
        QVERIFY(pixelAt(button, edge) != Theme::border().rgb()); // no outline when lit
        QTest::mouseRelease(button, Qt::LeftButton, {}, body);
        // After release the lit fill returns to the plain active colour.
        QCOMPARE(pixelAt(button, body), active.rgb());

        // Disabled and unlit: the plain fill even under the pointer.
        button->isLit = false;
        button->setEnabled(false);
        QTest::mouseMove(button, body);
        QTRY_VERIFY(button->hovering());
        // Disabled and unlit, the button shows the plain button fill even while hovered.
        QCOMPARE(pixelAt(button, body), Theme::button().rgb());
    }

    void iconButtonTintsItsSymbol()
    {
        auto* icon = new IconButton("xmark", 13, host.get());
        auto* missing = new IconButton("no.such.symbol", 13, host.get());
        QVERIFY(icon->hasImage());
        // A symbol name that finds no image still creates a button. It just has no image to paint.
        QVERIFY(!missing->hasImage());
        for (IconButton* button : { icon, missing }) {
            button->setGeometry(button == icon ? 0 : 100, 0, 30, 30);
            button->show();
        }
        QImage idle = snapshot(icon);
        QCOMPARE(idle.pixel(15, 15), Theme::muted().rgb()); // the cross's centre
        // When idle, the corner is transparent: no background is drawn until hover.
        QCOMPARE(qAlpha(idle.pixel(2, 2)), 0);
        // The missing symbol paints nothing at all when idle.
        QCOMPARE(qAlpha(snapshot(missing).pixel(15, 15)), 0);

        QTest::mouseMove(icon, { 15, 15 });
        QTRY_VERIFY(icon->hovering());
        const QImage hovered = snapshot(icon);
        QCOMPARE(hovered.pixel(15, 15), Theme::text().rgb());
        // On hover the background fills in, and the symbol switches from muted to the text colour.
        QCOMPARE(hovered.pixel(4, 15), Theme::buttonHover().rgb());

        QTest::mouseMove(missing, { 15, 15 });
        QTRY_VERIFY(missing->hovering());
        QCOMPARE(pixelAt(missing, { 15, 15 }), Theme::buttonHover().rgb()); // only the background
    }

    void linkUnderlinesOnHoverAtTheSameSize()
    {
        auto* link = new LinkButton("Pellora", Fonts::system(13), host.get());
        link->resize(link->sizeHint());
        link->show();
        const QSize size = link->sizeHint();
        const QImage plain = snapshot(link);
        // (3, 3) lies inside the link, so hover starts without a press.
        QTest::mouseMove(link, { 3, 3 });
        QTRY_VERIFY(link->hovering());
        // The underline does not change sizeHint, so hovering never moves the layout.
        QCOMPARE(link->sizeHint(), size);
        const QImage underlined = snapshot(link);
        QVERIFY(plain != underlined);
        // Below the baseline, one row is now covered from end to end.
        const auto fullRow = [&](const QImage& image) {
            // The search starts at the ascent, which is the baseline, so glyph bodies above it
            // cannot count as a full row.
            for (int y = QFontMetrics(Fonts::system(13)).ascent(); y < image.height(); ++y) {
                bool full = true;
                // The first and last columns are skipped, so antialiased ends of the underline do
                // not cause a failure.
                for (int x = 1; x < image.width() - 1 && full; ++x)
                    full = qAlpha(image.pixel(x, y)) > 0;
                if (full)
                    return true;
            }
            return false;
        };
        QVERIFY(!fullRow(plain));
        QVERIFY(fullRow(underlined));
    }

    void boxedFieldHoldsTheTextField()
    {
        auto* box = new BoxedField(host.get());
        box->setGeometry(10, 10, 160, 52);
        box->show();
        // The field is inset 6 on every side: 160 − 12 = 148 and 52 − 12 = 40.
        QCOMPARE(box->field()->geometry(), QRect(6, 6, 148, 40));
        QCOMPARE(box->field()->font().pixelSize(), 28);
        QVERIFY(!box->field()->hasFrame());
        QCOMPARE(box->borderColor.value(), Theme::border());
        QCOMPARE(box->cornerRadius, 3.0);
    }

private:
    // The counter is shared, so the click lambda and the test both see the same count after the
    // structured binding copies the pair.
    std::pair<PressableView*, std::shared_ptr<int>> pressable()
    {
        auto* button = new PressableView(host.get());
        // A 100 by 30 button at (10, 10): the points (20, 10) and (30, 12) fall inside it and
        // (200, 10) falls outside it.
        button->setGeometry(10, 10, 100, 30);
        button->show();
        auto clicks = std::make_shared<int>(0);
        button->onClick = [clicks] { ++*clicks; };
        return { button, clicks };
    }

    std::unique_ptr<Host> host;
};

// Creates the application object and runs every private slot in order, calling init and cleanup
// around each test.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
