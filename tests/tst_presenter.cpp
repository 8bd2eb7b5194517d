#include "BoxedField.h"
#include "ConsoleView.h"
#include "FlatButton.h"
#include "ImageLayerView.h"
#include "KeyButton.h"
#include "Label.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"
#include "ThumbStrip.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

const QString sampleDeck = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

QKeyEvent keyEvent(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// One wheel event of a stream: how long after the one before it comes, what
// it carries, and the page it leaves (when checked).
struct WheelStep {
    double after = 0;
    QPoint pixel;
    QPoint angle;
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
    qint64 page = -1;
};
using WheelStream = QList<WheelStep>;

// Phase-less events 10 ms apart, as Qt's X11 backend delivers a swipe.
WheelStream swipe(int count, QPoint angle, QPoint pixel = {})
{
    WheelStream stream;
    for (int i = 0; i < count; ++i)
        stream.append({ 0.01, pixel, angle });
    return stream;
}

// The stream, coming `seconds` after whatever went before it.
WheelStream after(double seconds, WheelStream stream)
{
    stream.first().after = seconds;
    return stream;
}

WheelStream expect(WheelStream stream, qint64 page)
{
    stream.last().page = page;
    return stream;
}

} // namespace

Q_DECLARE_METATYPE(WheelStream)

class PresenterTest : public QObject {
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
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // every hide was restored
    }

    void formatting_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("307") << 307.0 << "05:07";
        QTest::newRow("truncated") << 61.9 << "01:01";
        QTest::newRow("last minute of the hour") << 3599.0 << "59:59";
        QTest::newRow("one hour") << 3600.0 << "1:00:00";
        QTest::newRow("3723") << 3723.0 << "1:02:03";
        QTest::newRow("ten hours") << 36300.0 << "10:05:00";
        QTest::newRow("negative") << -5.5 << "-00:05";
    }

    void formatting()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PresenterWindow::format(seconds), text);
    }

    void constructionClampsTheStartPage()
    {
        open(PdfSource::open(fixture("mixed.pdf")), 5); // four pages
        QCOMPARE(presenter->current(), 3);
        QCOMPARE(
            presenter->windowTitle(), Strings::format("console.windowTitle", { { "file", QString("mixed.pdf") } }));
        QCOMPARE(presenter->minimumSize(), QSize(1000, 640));
        QCOMPARE(presenter->ui()->slideAspect(), 960.0 / 540.0);
        QVERIFY(!presenter->timerStarted());
        QCOMPARE(presenter->ui()->timerText->text(), QString("00:00"));
        QCOMPARE(presenter->ui()->timerText->color(), Theme::timerIdle());
        QCOMPARE(presenter->ui()->timerSub->text(), Strings::get("timer.notStarted"));
        QVERIFY(!presenter->ui()->pauseButton->isLit);
    }

    void edgesOfTheDeck()
    {
        open(sample, 12);
        presenter->next();
        QCOMPARE(presenter->current(), 11);
        QCOMPARE(presenter->ui()->counter->text(), QString("12 / 12"));
        QVERIFY(!presenter->ui()->nextButton->isEnabled());
        QCOMPARE(presenter->ui()->nextButton->alphaValue(), 0.35);
        QVERIFY(presenter->ui()->endLabel->isVisibleTo(presenter->ui()));
        QVERIFY(!presenter->ui()->next->pdf());
        QVERIFY(!presenter->timerStarted()); // the page did not change

        presenter->first();
        QCOMPARE(presenter->current(), 0);
        QVERIFY(presenter->timerStarted());
        QVERIFY(!presenter->ui()->prevButton->isEnabled());
        QVERIFY(!presenter->ui()->endLabel->isVisibleTo(presenter->ui()));
        presenter->resetTimer();
        presenter->previous();
        QVERIFY(!presenter->timerStarted());
    }

    void oneAndMixedPageDecks()
    {
        open(PdfSource::open(fixture("encrypted-empty.pdf"))); // one page
        presenter->next();
        presenter->previous();
        QCOMPARE(presenter->current(), 0);
        QVERIFY(presenter->ui()->endLabel->isVisibleTo(presenter->ui()));
        QVERIFY(!presenter->ui()->prevButton->isEnabled() && !presenter->ui()->nextButton->isEnabled());
        presenter.reset();

        open(PdfSource::open(fixture("mixed.pdf")));
        SlideView* view = presenter->ui()->current;
        for (int i = 0; i < 4; ++i) {
            // Each page at its own aspect, inside the console's 16:9 area.
            const QSizeF page = presenter->pdf()->sizes()[size_t(i)];
            QTRY_VERIFY(
                std::abs(view->hostFrame().width() / view->hostFrame().height() - page.width() / page.height()) < 0.01);
            presenter->next();
        }
    }

    void timerRunsPausesAndResets()
    {
        open(sample);
        presenter->next(); // the first real page change starts it
        QVERIFY(presenter->timerStarted());
        QVERIFY(presenter->stopwatch().running());
        now += 130;
        presenter->updateTimer();
        QCOMPARE(presenter->ui()->timerText->text(), QString("02:10"));
        QCOMPARE(presenter->ui()->timerText->color(), Theme::text());
        QCOMPARE(presenter->ui()->timerSub->text(), Strings::get("timer.elapsed"));

        presenter->toggleTimer(); // pause
        QVERIFY(presenter->ui()->pauseButton->isLit);
        QCOMPARE(presenter->ui()->timerText->color(), Theme::timerIdle());
        now += 60;
        presenter->next(); // page changes do not resume
        presenter->updateTimer();
        QCOMPARE(presenter->ui()->timerText->text(), QString("02:10"));
        presenter->toggleTimer(); // resume
        now += 5;
        presenter->updateTimer();
        QCOMPARE(presenter->ui()->timerText->text(), QString("02:15"));

        presenter->resetTimer();
        QCOMPARE(presenter->ui()->timerText->text(), QString("00:00"));
        QCOMPARE(presenter->ui()->timerSub->text(), Strings::get("timer.notStarted"));
        QVERIFY(!presenter->stopwatch().running());
        presenter->next();
        QVERIFY(presenter->stopwatch().running());
        QCOMPARE(presenter->stopwatch().accumulated, 0.0);
    }

    void pauseBeforeAnyPageStartsTheTimer()
    {
        open(sample);
        presenter->toggleTimer();
        QVERIFY(presenter->timerStarted());
        QVERIFY(presenter->stopwatch().running());
        QVERIFY(!presenter->ui()->pauseButton->isLit);
        QVERIFY(presenter->isTicking());
    }

    void freezeAndBlack()
    {
        open(sample, 3);
        SlideView* audience = presenter->presentation()->view();
        presenter->toggleFreeze();
        QVERIFY(presenter->ui()->freezeButton->isLit);
        QCOMPARE(presenter->ui()->currentCaption->text(), Strings::get("console.currentFrozen"));
        presenter->next();
        presenter->next();
        QCOMPARE(audience->page(), 2); // the audience keeps its page
        QCOMPARE(presenter->ui()->current->page(), 4);
        presenter->toggleFreeze();
        QCOMPARE(audience->page(), 4);
        QCOMPARE(presenter->ui()->currentCaption->text(), Strings::get("console.current"));

        presenter->toggleBlack();
        QVERIFY(presenter->presentation()->black()->isVisibleTo(presenter->presentation()));
        QVERIFY(presenter->ui()->blackButton->isLit);
        presenter->next();
        QCOMPARE(audience->page(), 5); // pages change underneath
        presenter->toggleBlack();
        QVERIFY(!presenter->presentation()->black()->isVisibleTo(presenter->presentation()));
    }

    void laserPath()
    {
        open(sample);
        SlideView* console = presenter->ui()->current;
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY(console->hostVisible() && audience->hostVisible());
        presenter->toggleLaser();
        QVERIFY(presenter->ui()->laserButton->isLit);

        console->onPointer(QPointF(0.3, 0.4));
        QCOMPARE(console->pointer(), std::optional<QPointF>(QPointF(0.3, 0.4)));
        QCOMPARE(audience->pointer(), std::optional<QPointF>(QPointF(0.3, 0.4)));
        QVERIFY(presenter->cursorHidden());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

        presenter->toggleFreeze(); // freezing clears the audience's dot
        QCOMPARE(audience->pointer(), std::optional<QPointF>());
        console->onPointer(QPointF(0.5, 0.5));
        QCOMPARE(audience->pointer(), std::optional<QPointF>()); // only the console's while frozen
        QCOMPARE(console->pointer(), std::optional<QPointF>(QPointF(0.5, 0.5)));
        presenter->toggleFreeze();

        console->onPointer(std::nullopt); // off the page
        QCOMPARE(console->pointer(), std::optional<QPointF>());
        QVERIFY(!presenter->cursorHidden());
        console->onPointer(QPointF(0.1, 0.1));
        QVERIFY(presenter->cursorHidden());
        presenter->toggleLaser(); // off: dots gone, cursor back
        QCOMPARE(console->pointer(), std::optional<QPointF>());
        QCOMPARE(audience->pointer(), std::optional<QPointF>());
        QVERIFY(!presenter->cursorHidden());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void keyMap_data()
    {
        // mode: 0 normal, 1 overview, 2 go-to, 3 help
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("effect");

        const int none = 0;
        const int ctrl = Qt::ControlModifier;
        const int meta = Qt::MetaModifier;
        const auto row = [](const char* name, int mode, int key, int modifiers, const char* text, bool consumed,
                             const char* effect) {
            QTest::newRow(name) << mode << key << modifiers << QString::fromUtf8(text) << consumed << QString(effect);
        };
        for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space), int(Qt::Key_PageDown),
                 int(Qt::Key_Right), int(Qt::Key_Down) })
            row(qPrintable(QStringLiteral("next %1").arg(key, 0, 16)), 0, key, none, "", true, "page 5");
        for (const int key : { int(Qt::Key_Backspace), int(Qt::Key_PageUp), int(Qt::Key_Left), int(Qt::Key_Up) })
            row(qPrintable(QStringLiteral("previous %1").arg(key, 0, 16)), 0, key, none, "", true, "page 3");
        row("n", 0, Qt::Key_N, none, "n", true, "page 5");
        row("N with shift", 0, Qt::Key_N, Qt::ShiftModifier, "N", true, "page 5");
        row("Home", 0, Qt::Key_Home, none, "", true, "page 0");
        row("End", 0, Qt::Key_End, none, "", true, "page 11");
        row("Tab", 0, Qt::Key_Tab, none, "\t", true, "overview");
        row("o", 0, Qt::Key_O, none, "o", true, "overview");
        row("Escape", 0, Qt::Key_Escape, none, "", true, "exit");
        row("q", 0, Qt::Key_Q, none, "q", true, "exit");
        row("F1", 0, Qt::Key_F1, none, "", true, "help");
        row("h", 0, Qt::Key_H, none, "h", true, "help");
        row("?", 0, Qt::Key_Question, Qt::ShiftModifier, "?", true, "help");
        row("b", 0, Qt::Key_B, none, "b", true, "black");
        row(".", 0, Qt::Key_Period, none, ".", true, "black");
        row("f", 0, Qt::Key_F, none, "f", true, "frozen");
        row("l", 0, Qt::Key_L, none, "l", true, "laser");
        row("p", 0, Qt::Key_P, none, "p", true, "timer");
        row("g", 0, Qt::Key_G, none, "g", true, "goto");
        row("r", 0, Qt::Key_R, none, "r", true, "reset");
        row("s", 0, Qt::Key_S, none, "s", true, "swapped");
        row("x", 0, Qt::Key_X, none, "x", false, "page 4");
        row("Ctrl-Right", 0, Qt::Key_Right, ctrl, "", false, "page 4");
        row("Meta-n", 0, Qt::Key_N, meta, "", false, "page 4");
        row("Ctrl-Meta-F", 0, Qt::Key_F, ctrl | meta, "", true, "fullscreen");
        row("Ctrl-Meta-F in the overview", 1, Qt::Key_F, ctrl | meta, "", true, "fullscreen");
        row("F11", 0, Qt::Key_F11, none, "", true, "fullscreen");

        // The selection is moved off the current page (to 2) before each
        // overview key, so a jump shows as such.
        row("overview Return", 1, Qt::Key_Return, none, "", true, "page 2 closed");
        row("overview Enter", 1, Qt::Key_Enter, none, "", true, "page 2 closed");
        row("overview Escape", 1, Qt::Key_Escape, none, "", true, "page 4 closed");
        row("overview Tab", 1, Qt::Key_Tab, none, "", true, "page 4 closed");
        row("overview o", 1, Qt::Key_O, none, "o", true, "page 4 closed");
        row("overview Left", 1, Qt::Key_Left, none, "", true, "selected 1");
        row("overview Home", 1, Qt::Key_Home, none, "", true, "selected 0");
        row("overview End", 1, Qt::Key_End, none, "", true, "selected 11");
        row("overview Down", 1, Qt::Key_Down, none, "", true, "selected down");
        row("overview b", 1, Qt::Key_B, none, "b", false, "page 4");

        row("go-to Escape", 2, Qt::Key_Escape, none, "", true, "page 4 closed");
        row("go-to Return", 2, Qt::Key_Return, none, "", true, "page 4 closed");
        row("go-to letter", 2, Qt::Key_B, none, "b", false, "page 4 open");
        row("go-to Right", 2, Qt::Key_Right, none, "", false, "page 4 open");
        row("go-to Tab", 2, Qt::Key_Tab, none, "\t", true, "goto");
        row("go-to Shift-Tab", 2, Qt::Key_Backtab, Qt::ShiftModifier, "", true, "goto");

        row("help Space", 3, Qt::Key_Space, none, " ", true, "page 4 closed");
        row("help b", 3, Qt::Key_B, none, "b", true, "page 4 closed");
        row("help Ctrl-Q", 3, Qt::Key_Q, ctrl, "", false, "page 4 open");
    }

    void keyMap()
    {
        QFETCH(int, mode);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, consumed);
        QFETCH(QString, effect);

        open(sample, 5);
        bool exited = false;
        presenter->onExit = [&] { exited = true; };
        ConsoleView* ui = presenter->ui();
        if (mode == 1) {
            presenter->showOverview();
            ui->overview->select(2);
            QCOMPARE(ui->overview->selected(), 2);
        } else if (mode == 2)
            presenter->openGoto();
        else if (mode == 3)
            presenter->showHelp();
        QWidget* panel = mode == 1 ? static_cast<QWidget*>(ui->overview)
            : mode == 2            ? static_cast<QWidget*>(ui->gotoPanel)
            : mode == 3            ? static_cast<QWidget*>(ui->helpPanel)
                                   : nullptr;
        const bool audienceWasTitled = !(presenter->presentation()->windowFlags() & Qt::FramelessWindowHint);
        if (effect == "reset") {
            presenter->toggleTimer(); // running, with time on it
            now += 42;
            presenter->updateTimer();
            QCOMPARE(ui->timerText->text(), QString("00:42"));
        }

        QKeyEvent event = keyEvent(key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(presenter->handleKey(&event), consumed);

        const qint64 page = presenter->current();
        if (effect.startsWith("page ")) {
            QCOMPARE(page, effect.section(' ', 1, 1).toLongLong());
            if (effect.endsWith("closed"))
                QVERIFY(!panel->isVisible());
            if (effect.endsWith("open"))
                QVERIFY(panel->isVisible());
        } else if (effect == "overview") {
            QVERIFY(ui->overview->isVisible());
            QCOMPARE(ui->overview->selected(), 4);
        } else if (effect == "exit") {
            QVERIFY(presenter->isQuitting());
            QTRY_VERIFY(exited);
        } else if (effect == "help") {
            QVERIFY(ui->helpPanel->isVisible());
        } else if (effect == "black") {
            QVERIFY(presenter->isBlack());
        } else if (effect == "frozen") {
            QVERIFY(presenter->isFrozen());
        } else if (effect == "laser") {
            QVERIFY(presenter->isPointer());
        } else if (effect == "timer") {
            QVERIFY(presenter->timerStarted());
        } else if (effect == "reset") {
            QVERIFY(!presenter->timerStarted());
            QVERIFY(!presenter->stopwatch().running());
            QCOMPARE(ui->timerText->text(), QString("00:00"));
            QCOMPARE(page, 4);
        } else if (effect == "swapped") {
            QVERIFY(presenter->isSwapped());
            QCOMPARE(page, 4);
        } else if (effect == "goto") {
            QVERIFY(ui->gotoPanel->isVisible());
            QVERIFY(ui->gotoField->field()->hasFocus() || !presenter->isActiveWindow());
        } else if (effect == "fullscreen") {
            const bool titled = !(presenter->presentation()->windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(titled, !audienceWasTitled);
        } else if (effect.startsWith("selected ")) {
            const QString which = effect.section(' ', 1, 1);
            const qint64 expected
                = which == "down" ? std::min<qint64>(2 + ui->overview->grid()->columns(), 11) : which.toLongLong();
            QCOMPARE(ui->overview->selected(), expected);
            QVERIFY(ui->overview->isVisible());
        }
    }

    void gotoCommits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("page");
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("-3") << "-3" << qint64(0);
        QTest::newRow("999") << "999" << qint64(11);
        QTest::newRow("7 with spaces and a tab") << " 7\t" << qint64(6);
        QTest::newRow("+4") << "+4" << qint64(3);
        QTest::newRow("letters") << "abc" << qint64(4);
        QTest::newRow("empty") << "" << qint64(4);
        QTest::newRow("a sum") << "3+1" << qint64(4);
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(4);
        QTest::newRow("smallest 64-bit") << "-9223372036854775808" << qint64(0);
    }

    void gotoCommits()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, page);
        open(sample, 5);
        presenter->openGoto();
        QCOMPARE(presenter->ui()->gotoField->field()->text(), QString());
        presenter->goTo(0); // refused while the panel is open
        QCOMPARE(presenter->current(), 4);
        presenter->ui()->gotoField->field()->setText(typed);
        QKeyEvent enter = keyEvent(Qt::Key_Return);
        QVERIFY(presenter->handleKey(&enter));
        QVERIFY(!presenter->ui()->gotoPanel->isVisible());
        QCOMPARE(presenter->current(), page);
    }

    void keysThroughTheRealPath()
    {
        open(sample, 2);
        presenter->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(presenter.get()));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Right);
        QCOMPARE(presenter->current(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the overview, not a focus move
        QVERIFY(presenter->ui()->overview->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!presenter->ui()->overview->isVisible());

        // In the go-to panel typing and editing reach the field.
        presenter->openGoto();
        QLineEdit* field = presenter->ui()->gotoField->field();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "12");
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "9");
        QCOMPARE(field->text(), QString("9"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(presenter->current(), 8);

        // Keys typed into the audience window count the same.
        QTest::keyClick(presenter->presentation()->root(), Qt::Key_Left);
        QCOMPARE(presenter->current(), 7);
    }

    void wheelTurnsPages_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<WheelStream>("stream");
        QTest::addColumn<qint64>("page");
        const auto phased = [](double after, int pixel, Qt::ScrollPhase phase, qint64 page = -1) {
            return WheelStep { after, { 0, pixel }, { 0, pixel * 8 }, phase, page };
        };
        const auto notch = [](double after, int angle, qint64 page = -1) {
            return WheelStep { after, {}, { 0, angle }, Qt::NoScrollPhase, page };
        };
        const QPoint down15(0, -15);

        // Phased gestures: one page each, momentum ignored, pauses do not matter.
        QTest::newRow("phased gesture") << "console"
                                        << WheelStream { phased(0, 0, Qt::ScrollBegin),
                                               phased(0.01, -10, Qt::ScrollUpdate, 4),
                                               phased(0.01, -25, Qt::ScrollUpdate, 5),
                                               phased(0.01, -90, Qt::ScrollUpdate),
                                               phased(0.01, -60, Qt::ScrollMomentum), phased(0.01, 0, Qt::ScrollEnd, 5),
                                               phased(0.5, 0, Qt::ScrollBegin), phased(0.01, 40, Qt::ScrollUpdate, 4),
                                               phased(0.01, 0, Qt::ScrollEnd) }
                                        << qint64(4);
        QTest::newRow("slow phased gesture")
            << "audience"
            << WheelStream { phased(0, 0, Qt::ScrollBegin), phased(0.5, -10, Qt::ScrollUpdate),
                   phased(0.5, -10, Qt::ScrollUpdate), phased(0.5, -10, Qt::ScrollUpdate, 5),
                   phased(0.5, -10, Qt::ScrollUpdate), phased(0.5, -50, Qt::ScrollUpdate),
                   phased(0.5, 0, Qt::ScrollEnd) }
            << qint64(5);

        // Notched wheels (X11 buttons 4 and 5): a page at most every 0.12 s.
        QTest::newRow("notched wheel") << "console"
                                       << WheelStream { notch(0, -120, 5), notch(0.05, -120, 5), notch(0.08, 120, 4),
                                              notch(1, 0, 4) }
                                       << qint64(4);
        WheelStream spinning;
        for (int i = 0; i < 10; ++i)
            spinning.append(notch(0.05, -120)); // a turn every third notch
        QTest::newRow("spinning notched wheel") << "audience" << spinning << qint64(8);

        // Smooth events without phases: one page per stream of them.
        QTest::newRow("libinput swipe down") << "console" << swipe(40, down15) << qint64(5);
        QTest::newRow("libinput swipe up") << "console" << swipe(40, { 0, 15 }) << qint64(3);
        QTest::newRow("libinput swipe on the audience window") << "audience" << swipe(40, { 0, -24 }) << qint64(5);
        QTest::newRow("pixel swipe without phases") << "console" << swipe(40, { 0, -80 }, { 0, -10 }) << qint64(5);
        QTest::newRow("two swipes with a rest")
            << "console" << expect(swipe(40, down15), 5) + after(0.4, swipe(40, down15)) << qint64(6);
        QTest::newRow("a short stop is no rest")
            << "audience" << expect(swipe(40, down15), 5) + after(0.2, swipe(40, down15)) << qint64(5);
        QTest::newRow("reversing inside a swipe")
            << "console" << expect(swipe(40, down15), 5) + swipe(40, { 0, 15 }) << qint64(5);
        QTest::newRow("down, rest, up") << "console" << expect(swipe(40, down15), 5) + after(0.4, swipe(40, { 0, 15 }))
                                        << qint64(4);
        QTest::newRow("a whole notch inside a swipe")
            << "console" << swipe(20, down15) + WheelStream { notch(0.01, -120) } + swipe(20, down15) << qint64(5);
        QTest::newRow("a notch just after a swipe")
            << "console" << expect(swipe(40, down15), 5) + WheelStream { notch(0.1, -120) } << qint64(5);
        QTest::newRow("a notch after a swipe's rest")
            << "audience" << expect(swipe(40, down15), 5) + WheelStream { notch(0.4, -120, 6), notch(0.05, -120) }
            << qint64(6);
    }

    void wheelTurnsPages()
    {
        QFETCH(QString, window);
        QFETCH(WheelStream, stream);
        QFETCH(qint64, page);
        open(sample, 5);
        // The windows that turn pages by the wheel: the console's current
        // page and the audience window.
        QWidget* target = window == "console" ? static_cast<QWidget*>(presenter->ui()->current)
                                              : static_cast<QWidget*>(presenter->presentation()->root());
        for (qsizetype i = 0; i < stream.size(); ++i) {
            const WheelStep& step = stream[i];
            now += step.after;
            QWheelEvent event(QPointF(10, 10), QPointF(10, 10), step.pixel, step.angle, Qt::NoButton, Qt::NoModifier,
                step.phase, false);
            QCoreApplication::sendEvent(target, &event);
            if (step.page >= 0)
                QVERIFY2(presenter->current() == step.page, qPrintable(QStringLiteral("after event %1").arg(i)));
        }
        QCOMPARE(presenter->current(), page);
    }

    void audienceClicksTurnPages()
    {
        open(sample, 5);
        PresentationRoot* root = presenter->presentation()->root();
        QTest::mouseClick(root, Qt::LeftButton);
        QCOMPARE(presenter->current(), 5);
        QTest::mouseClick(root, Qt::RightButton);
        QCOMPARE(presenter->current(), 4);
        QTest::mouseClick(root, Qt::LeftButton, Qt::MetaModifier);
        QCOMPARE(presenter->current(), 3);
        // On the audience page itself, too: the view passes clicks on.
        QTest::mouseClick(presenter->presentation()->view(), Qt::LeftButton);
        QTRY_COMPARE(presenter->current(), 4);
    }

    void consoleControlsDoTheirAction_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        // From page 4 with the timer running at 00:42 (see consoleState()).
        const auto running = [](qint64 page) { return QStringList { QStringLiteral("page %1").arg(page), "00:42" }; };
        QTest::newRow("previous button") << "previous button" << running(3);
        QTest::newRow("next button") << "next button" << running(5);
        QTest::newRow("next-page preview") << "next-page preview" << running(5);
        QTest::newRow("exit button") << "exit button" << running(4) + QStringList { "quitting" };
        QTest::newRow("laser key") << "laser key" << running(4) + QStringList { "laser" };
        QTest::newRow("pause key") << "pause key" << QStringList { "page 4", "00:42", "paused" };
        QTest::newRow("reset key") << "reset key" << QStringList { "page 4", "00:00", "not started" };
        QTest::newRow("black key") << "black key" << running(4) + QStringList { "black" };
        QTest::newRow("freeze key") << "freeze key" << running(4) + QStringList { "frozen" };
        QTest::newRow("swap key") << "swap key" << running(4) + QStringList { "swapped" };
        QTest::newRow("strip item 8") << "strip item 8" << running(8);
        QTest::newRow("overview item 9") << "overview item 9" << running(9);
        QTest::newRow("outside the go-to panel") << "outside the go-to panel" << running(4);
        QTest::newRow("outside the help panel") << "outside the help panel" << running(4);
    }

    // Each control clicked where it shows in the window, through the window,
    // does its own action and nothing else.
    void consoleControlsDoTheirAction()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, expected);

        open(sample, 5);
        int exits = 0;
        presenter->onExit = [&] { ++exits; };
        ConsoleView* ui = presenter->ui();
        presenter->toggleTimer();
        now += 42;

        QWidget* widget = nullptr;
        QPoint at;
        if (target == "previous button")
            widget = ui->prevButton;
        else if (target == "next button")
            widget = ui->nextButton;
        else if (target == "next-page preview")
            widget = ui->next;
        else if (target == "exit button")
            widget = ui->exitButton;
        else if (target == "laser key")
            widget = ui->laserButton;
        else if (target == "pause key")
            widget = ui->pauseButton;
        else if (target == "reset key")
            widget = ui->resetButton;
        else if (target == "black key")
            widget = ui->blackButton;
        else if (target == "freeze key")
            widget = ui->freezeButton;
        else if (target == "swap key") {
            ui->swapButton->setEnabled(true); // one display disables it; the wiring is what counts here
            widget = ui->swapButton;
        } else if (target == "strip item 8") {
            widget = ui->strip->items()[8];
        } else if (target == "overview item 9") {
            presenter->showOverview();
            widget = ui->overview->grid()->items()[9];
        } else if (target == "outside the go-to panel") {
            presenter->openGoto();
            widget = ui->gotoPanel;
            at = QPoint(10, 10);
        } else if (target == "outside the help panel") {
            presenter->showHelp();
            widget = ui->helpPanel;
            at = QPoint(10, 10);
        }
        QVERIFY(widget);
        if (at.isNull())
            at = widget->rect().center();
        const QPoint point = widget->mapTo(presenter.get(), at);
        // The click must land on the target, and change something.
        QTRY_VERIFY(widget->isVisible()
            && (presenter->childAt(point) == widget || widget->isAncestorOf(presenter->childAt(point))));
        const QStringList before = consoleState();
        QVERIFY(before != expected);

        QTest::mouseClick(presenter->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
        QCOMPARE(consoleState(), expected);
        QTRY_COMPARE(exits, expected.contains("quitting") ? 1 : 0);
    }

    void thumbnailsArriveOneAfterAnother()
    {
        open(sample);
        for (StripItemView* item : presenter->ui()->strip->items())
            QTRY_VERIFY_WITH_TIMEOUT(!item->page()->image.isNull(), 20000);
        const auto& grid = presenter->ui()->overview->grid()->items();
        QCOMPARE(grid.size(), size_t(12));
        QCOMPARE(grid[0]->page()->geometry().size(), QSize(220, 124));
        QCOMPARE(grid[11]->page()->image.width(), qRound(std::ceil(220 * presenter->devicePixelRatioF())));
    }

    void pageChangesPreRenderTheNextOne()
    {
        open(sample, 3);
        QTRY_VERIFY(presenter->ui()->current->hostVisible());
        QTest::qWait(300); // the pre-renders of page 4 finish
        for (SlideView* view : { presenter->ui()->current, presenter->presentation()->view() }) {
            const std::optional<QRectF> rect = view->fit(3);
            QVERIFY(rect);
            bool synchronous = false;
            bool returned = false;
            sample->render(3, view->pixelWidth(*rect), true, [&](const QImage&) { synchronous = !returned; });
            returned = true;
            QVERIFY(synchronous);
        }
    }

    void singleDisplayArrangement()
    {
        if (QGuiApplication::screens().size() != 1)
            QSKIP("for one display");
        open(sample);
        QScreen* screen = QGuiApplication::primaryScreen();
        PresentationWindow* audience = presenter->presentation();
        QVERIFY(!(presenter->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!(audience->windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(presenter->geometry(), screen->availableGeometry());
        const QRect visible = screen->availableGeometry();
        QCOMPARE(audience->size(), QSize(qRound(visible.width() * 0.5), qRound(visible.height() * 0.5)));
        QVERIFY(std::abs(audience->geometry().center().x() - visible.center().x()) <= 1);
        QVERIFY(!presenter->ui()->swapButton->isEnabled());
        QCOMPARE(presenter->ui()->swapButton->alphaValue(), 0.35);
        QCOMPARE(presenter->presentationOptions(), 0);

        presenter->toggleSwap(); // nothing to swap
        QCOMPARE(presenter->geometry(), screen->availableGeometry());

        // F11: the audience covers the display; the cursor hides over it.
        presenter->togglePresentationFullscreen();
        QVERIFY(audience->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(audience->geometry(), screen->geometry());
        QCOMPARE(presenter->presentationOptions(), PresenterWindow::hideDockAndMenuBar);
        presenter->setOverPresentation(true);
        QVERIFY(presenter->cursorHidden());
        presenter->togglePresentationFullscreen();
        QVERIFY(!(audience->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!presenter->cursorHidden());
        QCOMPARE(presenter->presentationOptions(), 0);
    }

    void shutdownUndoesEverything()
    {
        open(sample);
        int exits = 0;
        presenter->onExit = [&] { ++exits; };
        presenter->toggleLaser();
        presenter->ui()->current->onPointer(QPointF(0.5, 0.5));
        QVERIFY(presenter->cursorHidden());

        presenter->exit();
        QVERIFY(presenter->isQuitting());
        QVERIFY(!presenter->isTicking());
        QVERIFY(!presenter->isMonitoringKeys());
        QVERIFY(!presenter->cursorHidden());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(presenter->presentationOptions(), 0);
        QVERIFY(!presenter->isVisible());
        QVERIFY(!presenter->presentation()->isVisible());
        QCOMPARE(exits, 0); // posted, not called from inside
        QTRY_COMPARE(exits, 1);

        // Later requests, keys and clicks change nothing.
        presenter->shutdown();
        presenter->close();
        presenter->presentation()->close();
        presenter->next();
        QKeyEvent key = keyEvent(Qt::Key_Right);
        QCoreApplication::sendEvent(presenter->ui(), &key);
        QTest::qWait(20);
        QCOMPARE(presenter->current(), 0);
        QCOMPARE(exits, 1);
    }

    void closingTheAudienceWindowEndsEverything()
    {
        open(sample);
        int exits = 0;
        presenter->onExit = [&] { ++exits; };
        presenter->presentation()->close();
        QVERIFY(presenter->isQuitting());
        QVERIFY(!presenter->isVisible());
        QTRY_COMPARE(exits, 1);
    }

private:
    // What the presenter's controls change: the page, the timer, the modes
    // and which panels are up, the flags only when set.
    QStringList consoleState()
    {
        presenter->updateTimer();
        ConsoleView* ui = presenter->ui();
        QStringList state { QStringLiteral("page %1").arg(presenter->current()), ui->timerText->text() };
        if (!presenter->timerStarted())
            state << "not started";
        else if (!presenter->stopwatch().running())
            state << "paused";
        const std::pair<bool, const char*> flags[] = {
            { presenter->isQuitting(), "quitting" },
            { presenter->isPointer(), "laser" },
            { presenter->isBlack(), "black" },
            { presenter->isFrozen(), "frozen" },
            { presenter->isSwapped(), "swapped" },
            { ui->overview->isVisibleTo(ui), "overview" },
            { ui->gotoPanel->isVisibleTo(ui), "go-to panel" },
            { ui->helpPanel->isVisibleTo(ui), "help panel" },
        };
        for (const auto& [set, name] : flags) {
            if (set)
                state << name;
        }
        return state;
    }

private:
    void open(std::shared_ptr<PdfSource> pdf, qint64 startPage = 1)
    {
        Options options;
        options.startPage = startPage;
        presenter = std::make_unique<PresenterWindow>(std::move(pdf), options, [this] { return now; });
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    double now = 1000;
    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(PresenterTest)
#include "tst_presenter.moc"
