#include "ConsoleView.h"
#include "EmptyStateView.h"
#include "FlatButton.h"
#include "IconButton.h"
#include "KeyButton.h"
#include "LinkButton.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PresentationWindow.h"
#include "SlideView.h"
#include "ThumbStrip.h"

#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Every click callback of the console, each logging the name of what was
// clicked, so a click that reaches the wrong target shows too.
void wireAll(ConsoleView& ui, QStringList& log)
{
    const auto logs = [&log](const char* name) { return [&log, name](auto&&...) { log << name; }; };
    ui.prevButton->onClick = logs("flat button");
    ui.laserButton->onClick = logs("key button");
    ui.creditsLink->onClick = logs("link button");
    ui.emptyState->onRecent = logs("recent entry");
    ui.emptyState->onRemoveRecent = logs("recent remove button");
    ui.emptyState->onOpen = logs("drop zone");
    ui.next->onClick = logs("next preview");
    ui.strip->onChoose = logs("strip item");
    ui.overview->onChoose = logs("overview item");
    ui.gotoPanel->onClickOutside = logs("go-to dim area");
    ui.helpPanel->onClickOutside = logs("help dim area");
}

// Something clickable on the console: which look shows it, how to bring it
// up, and where in it to click (the centre when null).
struct Clickable {
    const char* name;
    bool startLook;
    std::function<QWidget*(ConsoleView&)> show;
    QPoint at;
};

const std::vector<Clickable>& clickables()
{
    static const std::vector<Clickable> list = {
        { "flat button", false,
            [](ConsoleView& ui) {
                ui.prevButton->setEnabled(true);
                return ui.prevButton;
            },
            {} },
        { "key button", false, [](ConsoleView& ui) { return ui.laserButton; }, {} },
        { "link button", true, [](ConsoleView& ui) { return ui.creditsLink; }, {} },
        { "recent entry", true,
            [](ConsoleView& ui) {
                ui.emptyState->setRecent({ "/talks/One.pdf" });
                return ui.emptyState->rows()[0]->openArea();
            },
            {} },
        { "recent remove button", true,
            [](ConsoleView& ui) {
                ui.emptyState->setRecent({ "/talks/One.pdf" });
                return ui.emptyState->rows()[0]->removeButton();
            },
            {} },
        { "drop zone", true, [](ConsoleView& ui) { return ui.emptyState; }, { 20, 20 } },
        { "next preview", false, [](ConsoleView& ui) { return ui.next; }, {} },
        { "strip item", false,
            [](ConsoleView& ui) {
                ui.strip->build(3);
                return ui.strip->items()[1];
            },
            {} },
        { "overview item", false,
            [](ConsoleView& ui) {
                ui.overview->build(3, QSizeF(220, 124));
                ui.overview->show();
                return ui.overview->grid()->items()[1];
            },
            {} },
        { "go-to dim area", false,
            [](ConsoleView& ui) {
                ui.gotoPanel->show();
                return ui.gotoPanel;
            },
            { 10, 10 } },
        { "help dim area", false,
            [](ConsoleView& ui) {
                ui.helpPanel->show();
                return ui.helpPanel;
            },
            { 10, 10 } },
    };
    return list;
}

// Presses (+) and releases (-) in order: Left, Right, Middle, Back (button
// 4) and Forward (button 5). Each gesture ends with every button up.
struct Gesture {
    const char* name;
    const char* steps;
    bool meta;
    bool primaryClick; // the left button went down and up
    QStringList audience; // what the audience window does
};

const std::vector<Gesture>& gestures()
{
    static const std::vector<Gesture> list = {
        { "left", "+L -L", false, true, { "next" } },
        { "right", "+R -R", false, false, { "previous" } },
        { "middle", "+M -M", false, false, {} },
        { "back", "+B -B", false, false, {} },
        { "forward", "+F -F", false, false, {} },
        { "Meta+left", "+L -L", true, true, { "previous" } },
        // Two buttons at once: the left one clicks as if alone, and the
        // other neither clicks nor cancels it. On the audience window each
        // button turns its own page, in the order they come up.
        { "right clicked while left held", "+L +R -R -L", false, true, { "previous", "next" } },
        { "left up while right held", "+L +R -L -R", false, true, { "next", "previous" } },
        { "left clicked while right held", "+R +L -L -R", false, true, { "next", "previous" } },
        { "right down first, up first", "+R +L -R -L", false, true, { "previous", "next" } },
    };
    return list;
}

Qt::MouseButton buttonNamed(QChar letter)
{
    switch (letter.unicode()) {
    case 'L':
        return Qt::LeftButton;
    case 'R':
        return Qt::RightButton;
    case 'M':
        return Qt::MiddleButton;
    case 'B':
        return Qt::BackButton;
    case 'F':
        return Qt::ForwardButton;
    }
    return Qt::NoButton;
}

} // namespace

class ClicksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void cleanup()
    {
        console.reset();
        audience.reset();
        log.clear();
    }

    void onlyThePrimaryButtonClicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("meta");
        QTest::addColumn<QStringList>("expected");
        for (const Gesture& gesture : gestures()) {
            for (const Clickable& clickable : clickables()) {
                QTest::addRow("%s / %s", clickable.name, gesture.name)
                    << clickable.name << gesture.steps << gesture.meta
                    << (gesture.primaryClick ? QStringList { clickable.name } : QStringList {});
            }
            QTest::addRow("audience window / %s", gesture.name)
                << "audience window" << gesture.steps << gesture.meta << gesture.audience;
        }
    }

    // Through the window, as a person's clicks arrive: to whatever lies under
    // the pointer, and while a button is held, to where it went down.
    void onlyThePrimaryButtonClicks()
    {
        QFETCH(QString, target);
        QFETCH(QString, steps);
        QFETCH(bool, meta);
        QFETCH(QStringList, expected);

        QWidget* widget = nullptr;
        QPoint at;
        if (target == "audience window") {
            audience = std::make_unique<PresentationWindow>(nullptr);
            audience->root()->onClick = [this] { log << "next"; };
            audience->root()->onRightClick = [this] { log << "previous"; };
            widget = audience->view(); // the page passes clicks on to the window
        } else {
            const auto& list = clickables();
            const auto found
                = std::find_if(list.begin(), list.end(), [&](const Clickable& c) { return target == c.name; });
            QVERIFY(found != list.end());
            console = std::make_unique<ConsoleView>();
            console->resize(1280, 800);
            console->setEmpty(found->startLook);
            wireAll(*console, log);
            widget = found->show(*console);
            at = found->at;
        }
        QWidget* top = widget->window();
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        if (at.isNull())
            at = widget->rect().center();
        const QPoint point = widget->mapTo(top, at);
        // The click must land on the target, or every row passes untested.
        QTRY_VERIFY(
            widget->isVisible() && (top->childAt(point) == widget || widget->isAncestorOf(top->childAt(point))));

        const Qt::KeyboardModifiers modifiers = meta ? Qt::MetaModifier : Qt::NoModifier;
        for (const QString& step : steps.split(u' ')) {
            const Qt::MouseButton button = buttonNamed(step[1]);
            QVERIFY(button != Qt::NoButton);
            if (step[0] == u'+')
                QTest::mousePress(top->windowHandle(), button, modifiers, point);
            else
                QTest::mouseRelease(top->windowHandle(), button, modifiers, point);
        }
        QCOMPARE(log, expected);
    }

private:
    std::unique_ptr<ConsoleView> console;
    std::unique_ptr<PresentationWindow> audience;
    QStringList log;
};

QTEST_MAIN(ClicksTest)
#include "tst_clicks.moc"
