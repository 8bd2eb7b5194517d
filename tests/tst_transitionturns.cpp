// A presentation plays the document's page transitions for the audience
// and moves on from pages with a display time: which turns play one, how a
// key or a click ends it, and the talk's clock, held by the test.

#include "ConsoleView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "TransitionView.h"

#include <QTest>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

using Style = PageTransition::Style;

} // namespace

class TransitionTurnsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void cleanup()
    {
        presenter.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // transitions.pdf: page 1 has none, 2 wipes, 3 splits, ..., 23 replaces.
    void whichTurnsPlay_data()
    {
        QTest::addColumn<qint64>("startPage"); // 1-based, as the option
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("transitions"); // the option
        QTest::addColumn<qint64>("landsOn"); // 0-based
        QTest::addColumn<int>("style"); // -1: none plays
        QTest::addColumn<bool>("reversed");

        const auto row
            = [](const char* name, qint64 start, QStringList commands, bool on, qint64 lands, int style,
                  bool reversed) { QTest::newRow(name) << start << commands << on << lands << style << reversed; };
        const int wipe = int(Style::Wipe);
        const int split = int(Style::Split);
        row("forward, the incoming page's", 1, { "next" }, true, 1, wipe, false);
        row("back, the left page's backwards", 3, { "previous" }, true, 1, split, true);
        row("back from a page that replaces", 23, { "previous" }, true, 21, -1, false);
        row("onto a page that replaces", 22, { "next" }, true, 22, -1, false);
        row("a click on the audience display", 1, { "click" }, true, 1, wipe, false);
        row("a jump", 1, { "goto 5" }, true, 4, -1, false);
        row("a jump to the page next to it", 1, { "goto 2" }, true, 1, wipe, false);
        row("home", 3, { "home" }, true, 0, -1, false);
        row("over a hidden page", 1, { "hide 1", "next" }, true, 2, split, false);
        row("on a black display", 1, { "black", "next" }, true, 1, -1, false);
        row("on a frozen display", 1, { "freeze", "next" }, true, 1, -1, false);
        row("unfreezing", 1, { "freeze", "next", "freeze" }, true, 1, -1, false);
        row("turned off", 1, { "next" }, false, 1, -1, false);
    }

    void whichTurnsPlay()
    {
        QFETCH(qint64, startPage);
        QFETCH(QStringList, commands);
        QFETCH(bool, transitions);
        QFETCH(qint64, landsOn);
        QFETCH(int, style);
        QFETCH(bool, reversed);
        Options options;
        options.startPage = startPage;
        options.transitions = transitions;
        open("transitions.pdf", options);
        if (QTest::currentTestFailed())
            return;
        for (const QString& command : commands) {
            const QStringList words = command.split(u' ');
            if (words[0] == "next")
                presenter->next();
            else if (words[0] == "previous")
                presenter->previous();
            else if (words[0] == "home")
                presenter->first();
            else if (words[0] == "goto")
                presenter->goTo(words[1].toLongLong() - 1);
            else if (words[0] == "hide")
                presenter->setHiddenPages({ words[1].toLongLong() });
            else if (words[0] == "black")
                presenter->toggleBlack();
            else if (words[0] == "freeze")
                presenter->toggleFreeze();
            else if (words[0] == "click")
                QTest::mouseClick(presenter->presentation()->root(), Qt::LeftButton);
        }
        QCOMPARE(presenter->current(), landsOn);
        // The console has the new page at once, whatever the audience sees.
        QCOMPARE(presenter->ui()->current->page(), landsOn);
        TransitionView* view = transition();
        QCOMPARE(view->isRunning(), style >= 0);
        if (style < 0)
            return;
        QCOMPARE(int(view->transition().style), style);
        QCOMPARE(view->isReversed(), reversed);
        // The clock stands still: it waits half way for as long as it takes.
        QTRY_VERIFY(view->isPlaying());
        now += view->transition().seconds / 2;
        QTRY_VERIFY(qAbs(view->paintedProgress() - 0.5) < 1e-6);
        QVERIFY(view->isVisible());
        // Past its time, it goes, and the audience's own view shows the page.
        now += view->transition().seconds;
        QTRY_VERIFY(!view->isRunning());
        QVERIFY(!view->isVisible());
        QCOMPARE(audience()->page(), landsOn);
    }

    // A key or a click during a transition ends it at once, then does what
    // it always does: a page key turns again, and that turn plays its own.
    void aKeyOrClickEndsIt_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("landsOn");
        QTest::addColumn<bool>("playsAgain");
        QTest::addColumn<bool>("black");
        QTest::newRow("shift, which does nothing else") << "shift" << qint64(1) << false << false;
        QTest::newRow("the next page's key") << "right" << qint64(2) << true << false;
        QTest::newRow("black") << "b" << qint64(1) << false << true;
        QTest::newRow("a press on the console") << "press console" << qint64(1) << false << false;
        QTest::newRow("a click on the audience display") << "click audience" << qint64(2) << true << false;
    }

    void aKeyOrClickEndsIt()
    {
        QFETCH(QString, input);
        QFETCH(qint64, landsOn);
        QFETCH(bool, playsAgain);
        QFETCH(bool, black);
        open("transitions.pdf", {});
        if (QTest::currentTestFailed())
            return;
        presenter->next();
        TransitionView* view = transition();
        QTRY_VERIFY(view->isPlaying());
        now += 0.3;
        QTRY_VERIFY(view->paintedProgress() > 0);
        const int ended = countEnds();
        QWidget* console = presenter->ui();
        if (input == "shift")
            QTest::keyClick(console, Qt::Key_Shift);
        else if (input == "right")
            QTest::keyClick(console, Qt::Key_Right);
        else if (input == "b")
            QTest::keyClick(console, Qt::Key_B, Qt::NoModifier);
        else if (input == "press console")
            QTest::mouseClick(presenter->ui()->current, Qt::LeftButton);
        else
            QTest::mouseClick(presenter->presentation()->root(), Qt::LeftButton);
        QCOMPARE(ends() - ended, 1);
        QCOMPARE(presenter->current(), landsOn);
        QCOMPARE(presenter->isBlack(), black);
        QCOMPARE(view->isRunning(), playsAgain);
        if (playsAgain)
            QCOMPARE(int(view->transition().style), int(Style::Split));
        else
            QCOMPARE(audience()->page(), landsOn);
    }

    // Keys as fast as a held key repeats: each turn ends the one before,
    // and none waits for its turn to play afterwards.
    void keyRepeatNeverQueues()
    {
        open("transitions.pdf", {});
        if (QTest::currentTestFailed())
            return;
        TransitionView* view = transition();
        int begun = 0;
        const int ended = countEnds();
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(presenter->ui(), Qt::Key_Right);
            begun += view->isRunning();
        }
        QCOMPARE(presenter->current(), 8);
        QCOMPARE(begun, 8);
        QCOMPARE(ends() - ended, 7);
        QTRY_VERIFY(view->isPlaying());
        now += PageTransition::maxSeconds + 1;
        QTRY_VERIFY(!view->isRunning());
        QCOMPARE(ends() - ended, 8);
        QCoreApplication::processEvents();
        QVERIFY(!view->isRunning());
        QCOMPARE(presenter->current(), 8);
    }

    // Faulty durations in a file: every transition still ends in time, and
    // the talk goes on to the last page.
    void faultyDurationsEndInTime()
    {
        open("transitions-bad.pdf", {});
        if (QTest::currentTestFailed())
            return;
        TransitionView* view = transition();
        const qint64 last = presenter->pdf()->pageCount() - 1;
        while (presenter->current() < last) {
            const qint64 before = presenter->current();
            presenter->next();
            QCOMPARE(presenter->current(), before + 1);
            if (!view->isRunning())
                continue;
            QVERIFY(view->transition().seconds >= 0 && view->transition().seconds <= PageTransition::maxSeconds);
            QTRY_VERIFY(view->isPlaying());
            now += PageTransition::maxSeconds + 0.01;
            QTRY_VERIFY(!view->isRunning());
            QTRY_COMPARE(audience()->page(), presenter->current());
        }
    }

    // --- display times: the talk moves on by itself while its timer runs

    void displayTimesMoveTheTalkOn_data()
    {
        QTest::addColumn<bool>("transitions");
        QTest::newRow("played") << true;
        QTest::newRow("turned off") << false;
    }

    void displayTimesMoveTheTalkOn()
    {
        QFETCH(bool, transitions);
        Options options;
        options.transitions = transitions;
        open("advance.pdf", options); // 5 s, 2 s, none, and 1 s on the last page
        if (QTest::currentTestFailed())
            return;
        // Not before the talk timer starts.
        advance(60);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 0);

        presenter->toggleTimer();
        advance(4.9);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 0);
        advance(0.2);
        // The timer's own tick looks.
        if (!transitions) {
            presenter->updateTimer();
            QCOMPARE(presenter->current(), 0);
            return;
        }
        QTRY_COMPARE(presenter->current(), 1);
        // The page's time starts again with the page: while the timer is
        // paused, it stands still.
        advance(1.5);
        presenter->toggleTimer();
        advance(100);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 1);
        presenter->toggleTimer();
        advance(0.4);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 1);
        advance(0.2);
        QTRY_COMPARE(presenter->current(), 2);
        // A page without a time stays.
        advance(100);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 2);
        // The last page has nowhere to go.
        presenter->next();
        advance(100);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 3);

        // Reset: nothing moves until the timer starts again, and then the
        // page has its whole time.
        presenter->goTo(0);
        advance(3);
        presenter->resetTimer();
        advance(60);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 0);
        presenter->toggleTimer();
        advance(4.9);
        presenter->updateTimer();
        QCOMPARE(presenter->current(), 0);
        advance(0.2);
        QTRY_COMPARE(presenter->current(), 1);
    }

private:
    SlideView* audience() const { return presenter->presentation()->view(); }
    TransitionView* transition() const { return presenter->presentation()->transition(); }

    void open(const QString& file, const Options& options)
    {
        presenter = std::make_unique<PresenterWindow>(
            PdfSource::open(fixture(file)), options, [this] { return now; },
            [this] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)).addMSecs(qint64(now * 1000)); });
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
        // A transition starts from what the audience sees.
        QTRY_VERIFY(!audience()->image().isNull() && audience()->page() == presenter->current());
    }

    void advance(double seconds) { now += seconds; }

    // Counts the transitions that end from now on, alongside what the
    // presenter does when one ends; the count lives as long as the view.
    int countEnds()
    {
        TransitionView* view = transition();
        view->onFinished = [count = endCount, previous = view->onFinished] {
            ++*count;
            previous();
        };
        return *endCount;
    }
    int ends() const { return *endCount; }

    double now = 1000;
    std::shared_ptr<int> endCount = std::make_shared<int>(0);
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(TransitionTurnsTest)
#include "tst_transitionturns.moc"
