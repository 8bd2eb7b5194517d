#include "AppSettings.h"
#include "BoxedField.h"
#include "ConsoleView.h"
#include "FlatButton.h"
#include "ImageLayerView.h"
#include "KeyButton.h"
#include "Label.h"
#include "NotesView.h"
#include "NoticeView.h"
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
#include <QLocale>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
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
Q_DECLARE_METATYPE(Countdown::Phase)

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
        wall = QDateTime(QDate(2026, 3, 14), QTime(10, 0));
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

    // --- the countdown, with both clocks in the test's hands

    void countdown_data()
    {
        QTest::addColumn<int>("minutes"); // -1: none
        QTest::addColumn<int>("endMinute"); // -1: none
        QTest::addColumn<int>("lastMinutes");
        QTest::addColumn<double>("budget"); // negative: not started
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Countdown::Phase>("phase");
        QTest::addColumn<QDateTime>("ends");

        const QDate day(2026, 3, 14);
        const auto at = [day](int h, int m, int s = 0) { return QDateTime(day, QTime(h, m, s)); };
        const auto normal = Countdown::Phase::Normal;
        const auto warning = Countdown::Phase::Warning;
        const auto over = Countdown::Phase::Over;
        const auto row = [](const char* name, int minutes, int end, int last, double budget, double elapsed,
                             QDateTime now, const char* text, Countdown::Phase phase, QDateTime ends) {
            QTest::newRow(name) << minutes << end << last << budget << elapsed << now << QString(text) << phase << ends;
        };
        row("length, not started", 20, -1, 5, -1, 0, at(10, 0), "20:00", normal, at(10, 20));
        row("length, half way", 20, -1, 5, 1200, 600, at(10, 30), "10:00", normal, at(10, 40));
        row("rounded up, not down", 20, -1, 5, 1200, 0.4, at(10, 0), "20:00", normal, at(10, 20).addMSecs(-400));
        row("one second before the warning", 20, -1, 5, 1200, 899, at(10, 0), "05:01", normal, at(10, 5, 1));
        row("the warning's first second", 20, -1, 5, 1200, 900, at(10, 0), "05:00", warning, at(10, 5));
        row("the last second", 20, -1, 5, 1200, 1199.5, at(10, 0), "00:01", warning, at(10, 0).addMSecs(500));
        row("over at the end", 20, -1, 5, 1200, 1200, at(10, 0), "+00:00", over, at(10, 0));
        row("counting up", 20, -1, 5, 1200, 1335, at(10, 0), "+02:15", over, at(9, 57, 45));
        row("over by hours", 20, -1, 5, 1200, 4805, at(12, 0), "+1:00:05", over, at(10, 59, 55));
        row("no warning asked", 20, -1, 0, 1200, 1190, at(10, 0), "00:10", normal, at(10, 0, 10));
        row("warning longer than the talk", 20, -1, 30, 1200, 0, at(10, 0), "20:00", warning, at(10, 20));
        row("end, not started", -1, 10 * 60 + 40, 5, -1, 0, at(10, 0), "40:00", normal, at(10, 40));
        row("end already past", -1, 9 * 60, 5, -1, 0, at(10, 0), "+1:00:00", over, at(9, 0));
        row("end after midnight", -1, 30, 5, -1, 0, at(23, 50), "40:00", normal,
            QDateTime(day.addDays(1), QTime(0, 30)));
        row("end just before midnight, seen after", -1, 23 * 60 + 50, 5, -1, 0, at(0, 10), "+20:00", over,
            QDateTime(day.addDays(-1), QTime(23, 50)));
        row("end, fixed when the talk started", -1, 10 * 60 + 40, 5, 1800, 60, at(10, 20), "29:00", normal, at(10, 49));
    }

    void countdown()
    {
        QFETCH(int, minutes);
        QFETCH(int, endMinute);
        QFETCH(int, lastMinutes);
        QFETCH(double, budget);
        QFETCH(double, elapsed);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(Countdown::Phase, phase);
        QFETCH(QDateTime, ends);

        TalkPlan plan;
        if (minutes >= 0)
            plan.minutes = minutes;
        if (endMinute >= 0)
            plan.endMinute = endMinute;
        plan.lastMinutes = lastMinutes;
        const Countdown countdown
            = Countdown::of(plan, budget < 0 ? std::nullopt : std::optional<double>(budget), elapsed, now);
        QCOMPARE(countdown.text(), text);
        QCOMPARE(countdown.phase, phase);
        QCOMPARE(countdown.ends, ends);
    }

    // Ticking: the text, the warning or the alarm. Paused or not started:
    // the timer's idle look, which for a warning or an alarm is the colour
    // dimmed halfway toward the idle grey, so it still says how things stand.
    void countdownColours_data()
    {
        QTest::addColumn<Countdown::Phase>("phase");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QColor>("color");

        const auto mid = [](const QColor& a, const QColor& b) {
            return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                (a.blueF() + b.blueF()) / 2, (a.alphaF() + b.alphaF()) / 2);
        };
        QTest::newRow("running") << Countdown::Phase::Normal << true << Theme::text();
        QTest::newRow("idle") << Countdown::Phase::Normal << false << Theme::timerIdle();
        QTest::newRow("warning") << Countdown::Phase::Warning << true << Theme::active();
        QTest::newRow("warning, paused") << Countdown::Phase::Warning << false
                                         << mid(Theme::active(), Theme::timerIdle());
        QTest::newRow("over") << Countdown::Phase::Over << true << Theme::laser();
        QTest::newRow("over, paused") << Countdown::Phase::Over << false << mid(Theme::laser(), Theme::timerIdle());
    }

    void countdownColours()
    {
        QFETCH(Countdown::Phase, phase);
        QFETCH(bool, running);
        QFETCH(QColor, color);
        Countdown countdown;
        countdown.phase = phase;
        QCOMPARE(countdown.color(running), color);
    }

    void countdownRunsWithTheStopwatch()
    {
        Options options;
        options.durationMinutes = 20;
        open(sample, options);
        ConsoleView* ui = presenter->ui();
        QVERIFY(ui->countdownText->isVisible() && ui->countdownSub->isVisible());
        QVERIFY(ui->clock->isVisible());
        QCOMPARE(ui->countdownText->text(), QString("20:00"));
        QCOMPARE(ui->countdownText->color(), Theme::timerIdle());
        QCOMPARE(ui->countdownSub->text(), left(wall.addSecs(20 * 60)));

        presenter->next(); // the talk starts
        advance(600);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("10:00"));
        QCOMPARE(ui->countdownText->color(), Theme::text());

        presenter->toggleTimer(); // a pause stops both
        advance(300);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("10:00"));
        QCOMPARE(ui->countdownText->color(), Theme::timerIdle());
        QCOMPARE(ui->countdownSub->text(), left(wall.addSecs(600))); // the end moves with the pause

        presenter->toggleTimer();
        advance(360);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("04:00"));
        QCOMPARE(ui->countdownText->color(), Theme::active());

        advance(300);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("+01:00"));
        QCOMPARE(ui->countdownText->color(), Theme::laser());
        QCOMPARE(
            ui->countdownSub->text(), Strings::format("timer.over", { { "end", formatTimeOfDay(wall.addSecs(-60)) } }));

        presenter->resetTimer(); // both start again
        QCOMPARE(ui->countdownText->text(), QString("20:00"));
        QCOMPARE(ui->countdownText->color(), Theme::timerIdle());
        QVERIFY(!presenter->budget());
    }

    // An end of day is a length counted from when the talk starts: before
    // that the slot runs out with the clock; once started, a pause stops it.
    void endTimeBecomesALengthAtTheStart()
    {
        wall = QDateTime(QDate(2026, 3, 14), QTime(10, 0));
        Options options;
        options.endMinute = 10 * 60 + 30;
        open(sample, options);
        ConsoleView* ui = presenter->ui();
        QCOMPARE(ui->countdownText->text(), QString("30:00"));
        advance(120);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("28:00"));
        QCOMPARE(ui->countdownSub->text(), left(QDateTime(QDate(2026, 3, 14), QTime(10, 30))));

        presenter->next();
        QCOMPARE(presenter->budget(), std::optional<double>(28 * 60));
        presenter->toggleTimer();
        advance(600);
        presenter->toggleTimer();
        advance(60);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("27:00"));
        QCOMPARE(ui->countdownSub->text(), left(QDateTime(QDate(2026, 3, 14), QTime(10, 40))));
    }

    void endTimeAlreadyPastIsOverTime()
    {
        wall = QDateTime(QDate(2026, 3, 14), QTime(10, 0));
        open(sample, Options::parse({ "--end-time", "9:00" }));
        ConsoleView* ui = presenter->ui();
        QCOMPARE(ui->countdownText->text(), QString("+1:00:00"));
        QCOMPARE(ui->countdownSub->text(),
            Strings::format("timer.over", { { "end", formatTimeOfDay(QDateTime(QDate(2026, 3, 14), QTime(9, 0))) } }));
        presenter->next();
        advance(5);
        presenter->updateTimer();
        QCOMPARE(ui->countdownText->text(), QString("+1:00:05"));
        QCOMPARE(ui->countdownText->color(), Theme::laser());
    }

    // Nothing asked, nothing shown: no countdown, clock, notes or notice,
    // and no timer waiting for the next minute.
    void withoutOptionsTheConsoleIsAsBefore()
    {
        open(sample);
        ConsoleView* ui = presenter->ui();
        for (QWidget* extra :
            std::initializer_list<QWidget*> { ui->countdownText, ui->countdownSub, ui->clock, ui->notes, ui->notice })
            QVERIFY(!extra->isVisible());
        QVERIFY(ui->strip->isVisible());
        QVERIFY(!presenter->isClockScheduled());
        QVERIFY(!ui->notesShown());
        QCOMPARE(ui->helpText->text(), Strings::helpText());
        // + and - are not this console's keys.
        QKeyEvent plus = keyEvent(Qt::Key_Plus, {}, "+");
        QVERIFY(!presenter->handleKey(&plus));
    }

    // The time of day is set once a minute by a single-shot timer aimed just
    // past the next minute, not by the timer's tick.
    void clockChangesOnTheMinute()
    {
        wall = QDateTime(QDate(2026, 3, 14), QTime(14, 5, 42, 300));
        open(sample, Options::parse({ "--clock" }));
        ConsoleView* ui = presenter->ui();
        QVERIFY(ui->clock->isVisible());
        QVERIFY(!ui->countdownText->isVisible());
        QCOMPARE(ui->clock->text(), formatTimeOfDay(wall));
        QVERIFY(presenter->isClockScheduled());
        QCOMPARE(presenter->clockInterval(), 17700 + PresenterWindow::clockSlackMs);

        wall = wall.addSecs(60);
        presenter->updateTimer();
        QCOMPARE(ui->clock->text(), QString(formatTimeOfDay(wall.addSecs(-60)))); // the tick leaves it

        // Close to the minute, the timer really fires and shows the new one.
        wall = QDateTime(QDate(2026, 3, 14), QTime(14, 6, 59, 900));
        presenter->updateClock();
        QCOMPARE(presenter->clockInterval(), 100 + PresenterWindow::clockSlackMs);
        wall = QDateTime(QDate(2026, 3, 14), QTime(14, 7, 0, 20));
        QTRY_COMPARE(ui->clock->text(), formatTimeOfDay(wall));
        QCOMPARE(presenter->clockInterval(), 59980 + PresenterWindow::clockSlackMs);
    }

    void timeOfDayHasNoSeconds()
    {
        const QLocale saved;
        const QDateTime time(QDate(2026, 3, 14), QTime(14, 5, 59));
        for (const char* name : { "C", "it_IT", "en_US", "de_DE" }) {
            QLocale::setDefault(QLocale(name));
            QCOMPARE(formatTimeOfDay(time),
                QLocale().toString(QTime(14, 5), QLocale().timeFormat(QLocale::ShortFormat).remove(":ss")));
            QVERIFY2(!formatTimeOfDay(time).contains("59"), name);
        }
        QLocale::setDefault(saved);
    }

    // --- notes and notices

    // Told that the notes are the bottom half, a deck of portrait pages is
    // presented as its top halves everywhere, and the console shows each
    // page's bottom half as its notes.
    void splitPagesShowTheSlideHalfAndTheNotesHalf()
    {
        Options options = Options::parse({ "--notes", "bottom" });
        open(PdfSource::open(fixture("portrait.pdf")), options);
        ConsoleView* ui = presenter->ui();
        SlideView* audience = presenter->presentation()->view();
        QVERIFY(presenter->split().any());
        QCOMPARE(presenter->split().wholeCount(), 0);
        QVERIFY(ui->notesShown() && ui->notes->showsPage());
        QVERIFY(!ui->notice->isVisible()); // every page is split: nothing to say
        QCOMPARE(ui->slideAspect(), 595.0 / 421.0);
        presenter->next();
        for (const SlideView* view : { ui->current, audience }) {
            QCOMPARE(view->page(), 1);
            QCOMPARE(view->part(), PagePart::Top);
        }
        QCOMPARE(ui->next->page(), 2);
        QCOMPARE(ui->next->part(), PagePart::Top);
        QCOMPARE(ui->notes->page()->page(), 1);
        QCOMPARE(ui->notes->page()->part(), PagePart::Bottom);
        // Each at its own width, at the half's shape.
        for (const SlideView* view : { ui->current, audience, ui->notes->page() }) {
            QTRY_VERIFY(!view->image().isNull());
            QCOMPARE(view->image().width(), view->pixelWidth(view->hostFrame()));
            QVERIFY(std::abs(view->image().width() / qreal(view->image().height()) - 595.0 / 421.0) < 0.01);
        }
        // Thumbnails are of slide halves too.
        QTRY_VERIFY(
            !ui->overview->grid()->items().empty() && !ui->overview->grid()->items().back()->page()->image.isNull());
        const QImage thumb = ui->overview->grid()->items().front()->page()->image;
        QVERIFY(std::abs(thumb.width() / qreal(thumb.height()) - 595.0 / 421.0) < 0.02);
    }

    // The generated decks with their notes on the second screen: which
    // pages are split, on which side, and whether the console says so.
    void notesDecks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<int>>("slideParts"); // by page
        QTest::addColumn<bool>("notice");

        const int whole = int(PagePart::Whole);
        const int left = int(PagePart::Left);
        const int right = int(PagePart::Right);
        QTest::newRow("notes right, found") << "notes-right.pdf" << QStringList() << QList<int>(6, left) << false;
        QTest::newRow("notes right, told")
            << "notes-right.pdf" << QStringList { "--notes", "right" } << QList<int>(6, left) << false;
        QTest::newRow("notes right, turned off")
            << "notes-right.pdf" << QStringList { "--notes", "none" } << QList<int>(6, whole) << false;
        QTest::newRow("notes left, told") << "notes-left-mixed.pdf" << QStringList { "--notes", "left" }
                                          << QList<int> { right, right, whole, right } << true;
        QTest::newRow("not every page double: not found")
            << "notes-left-mixed.pdf" << QStringList() << QList<int>(4, whole) << false;
    }

    void notesDecks()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, arguments);
        QFETCH(QList<int>, slideParts);
        QFETCH(bool, notice);

        open(PdfSource::open(fixture(file)), Options::parse(arguments));
        ConsoleView* ui = presenter->ui();
        QCOMPARE(ui->notice->isVisible(), notice);
        QCOMPARE(
            ui->notesShown(), slideParts.contains(int(PagePart::Left)) || slideParts.contains(int(PagePart::Right)));
        for (qint64 page = 0; page < slideParts.size(); ++page) {
            presenter->goTo(page);
            const auto part = PagePart(slideParts[page]);
            QCOMPARE(ui->current->part(), part);
            QCOMPARE(presenter->presentation()->view()->part(), part);
            if (ui->notesShown())
                QCOMPARE(ui->notes->showsPage(), part != PagePart::Whole);
        }
    }

    void pagesNotSplitAreShownWholeAndSaidOnce()
    {
        open(PdfSource::open(fixture("mixed.pdf")), Options::parse({ "--notes", "bottom" }));
        ConsoleView* ui = presenter->ui();
        // 960 × 540 and 800 × 600 have no slide in their halves; the
        // portrait pages have.
        QCOMPARE(presenter->split().wholeCount(), 2);
        QVERIFY(ui->notice->isVisible());
        QCOMPARE(ui->notice->text(),
            Strings::format("console.notSplit", { { "count", qint64(2) }, { "total", qint64(4) } }));
        QCOMPARE(ui->current->part(), PagePart::Whole);
        QVERIFY(!ui->notes->showsPage());
        QCOMPARE(ui->notes->shownText(), QString()); // "no notes"
        presenter->goTo(2);
        QVERIFY(!ui->notice->isVisible());
        QCOMPARE(ui->current->part(), PagePart::Top);
        QVERIFY(ui->notes->showsPage());
        presenter->goTo(0);
        QVERIFY(!ui->notes->showsPage());
        QVERIFY(!ui->notice->isVisible()); // said once
    }

    void notesNoneShowsWholePages()
    {
        open(PdfSource::open(fixture("portrait.pdf")), Options::parse({ "--notes", "none" }));
        QVERIFY(!presenter->split().any());
        QVERIFY(!presenter->ui()->notesShown());
        QVERIFY(!presenter->ui()->notice->isVisible());
        QCOMPARE(presenter->ui()->current->part(), PagePart::Whole);
    }

    // The document's sticky notes and text boxes, page by page; other
    // annotations are not notes.
    void textNotesFollowThePageAndChangeSize()
    {
        open(PdfSource::open(fixture("notes-annotated.pdf")));
        int saved = 0;
        presenter->onNotesFontSize = [&](int size) { saved = size; };
        ConsoleView* ui = presenter->ui();
        QVERIFY(ui->notesShown() && ui->notes->isVisible());
        QVERIFY(!ui->notes->showsPage());
        QVERIFY(ui->helpText->text().startsWith(Strings::helpText() + "\n"));
        QCOMPARE(ui->notes->shownText(),
            QString("Welcome everyone.\nAsk who has given a talk this year.\n\nThen show the second display."));
        presenter->next();
        QCOMPARE(ui->notes->shownText(), QString());
        presenter->previous();

        const int start = ui->notes->fontSize();
        QCOMPARE(start, NotesView::defaultFontSize);
        const struct {
            int key;
            Qt::KeyboardModifiers modifiers;
            const char* text;
            int size;
        } steps[] = {
            { Qt::Key_Plus, {}, "+", start + 2 },
            { Qt::Key_Equal, {}, "=", start + 4 },
            { Qt::Key_Plus, Qt::KeypadModifier, "+", start + 6 },
            { Qt::Key_Minus, {}, "-", start + 4 },
            { Qt::Key_Minus, Qt::KeypadModifier, "-", start + 2 },
        };
        for (const auto& step : steps) {
            QKeyEvent event = keyEvent(step.key, step.modifiers, step.text);
            QVERIFY(presenter->handleKey(&event));
            QCOMPARE(ui->notes->fontSize(), step.size);
            QCOMPARE(saved, step.size);
        }

        // At either end of the sizes a key changes nothing and saves nothing.
        presenter->setNotesFontSize(1000);
        QCOMPARE(ui->notes->fontSize(), AppSettings::maxNotesFontSize);
        saved = 0;
        QKeyEvent plus = keyEvent(Qt::Key_Plus, {}, "+");
        QVERIFY(presenter->handleKey(&plus));
        QCOMPARE(ui->notes->fontSize(), AppSettings::maxNotesFontSize);
        QCOMPARE(saved, 0);
        presenter->setNotesFontSize(0);
        QCOMPARE(ui->notes->fontSize(), AppSettings::minNotesFontSize);
    }

    // Huge notes cost only what is shown; a page turn still moves at once.
    void hundredNotesAMegabyteAndRightToLeft()
    {
        open(PdfSource::open(fixture("notes-annotated.pdf")));
        ConsoleView* ui = presenter->ui();
        presenter->goTo(2);
        QVERIFY(ui->notes->shownText().startsWith("Note 1\n\nNote 2\n\n"));
        QVERIFY(ui->notes->shownText().endsWith("Note 100"));
        QVERIFY(ui->notes->maxScroll() > 0);
        presenter->next();
        QCOMPARE(presenter->current(), 3);
        QVERIFY(ui->notes->isCut());
        QVERIFY(ui->notes->shownText().size() < NotesView::maxChars + 200);
        QVERIFY(ui->notes->shownText().startsWith("A megabyte of notes, pasted by mistake. "));
        QVERIFY(ui->notes->shownText().endsWith(Strings::get("console.notesCut")));
        presenter->next();
        QCOMPARE(presenter->current(), 4);
        QVERIFY(!ui->notes->isCut());
        QVERIFY(ui->notes->shownText().startsWith(QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd")));
        QVERIFY(ui->notes->shownText().endsWith(QString::fromUtf8("\u062c\u0645\u064a\u0639\u0627.")));
        // Exactly as long as allowed is not cut.
        ui->notes->setText(QString(NotesView::maxChars, u'y'));
        QVERIFY(!ui->notes->isCut());
        QCOMPARE(ui->notes->shownText(), QString(NotesView::maxChars, u'y'));
    }

    void badOptionsAreSaidUntilTheTalkStarts()
    {
        open(sample, Options::parse({ "--duration", "abc", "--notes", "sideways" }));
        ConsoleView* ui = presenter->ui();
        QVERIFY(ui->notice->isVisible());
        QVERIFY(!ui->strip->isVisible());
        QCOMPARE(ui->notice->text().split('\n').size(), 2);
        QVERIFY(ui->notice->text().contains("--duration abc"));
        QVERIFY(ui->notice->text().contains("--notes sideways"));
        QVERIFY(!ui->countdownText->isVisible()); // the bad length is no length
        QCOMPARE(ui->notice->geometry(), ui->strip->geometry().adjusted(3, 0, -3, 0));
        presenter->previous(); // not a page change
        QVERIFY(ui->notice->isVisible());
        presenter->next();
        QVERIFY(!ui->notice->isVisible());
        QVERIFY(ui->strip->isVisible());
    }

    void clickingTheNoticeClosesIt()
    {
        open(sample, Options::parse({ "--end-time", "25:61" }));
        NoticeView* notice = presenter->ui()->notice;
        QVERIFY(notice->isVisible());
        QTest::mouseClick(notice, Qt::RightButton);
        QVERIFY(notice->isVisible());
        QTest::mouseClick(notice, Qt::LeftButton);
        QVERIFY(!notice->isVisible());
        QCOMPARE(presenter->current(), 0);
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
        // Page 4 at the exact width of each view that will show it comes
        // from the cache once its pre-render is done: asked and forgotten,
        // a miss draws nothing of its own.
        const auto cached = [this](SlideView* view) {
            const std::optional<QRectF> rect = view->fit(3);
            if (!rect)
                return false;
            bool synchronous = false;
            const PdfSource::Request request = sample->render(3, PagePart::Whole, view->pixelWidth(*rect), true,
                PdfSource::Priority::Behind, [&synchronous](const QImage&) { synchronous = true; });
            sample->forget(request);
            return synchronous;
        };
        for (SlideView* view : { presenter->ui()->current, presenter->presentation()->view() })
            QTRY_VERIFY_WITH_TIMEOUT(cached(view), 60000);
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
        open(std::move(pdf), options);
    }

    void open(std::shared_ptr<PdfSource> pdf, const Options& options)
    {
        presenter = std::make_unique<PresenterWindow>(
            std::move(pdf), options, [this] { return now; }, [this] { return wall; });
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    // Both clocks move together, as they do outside tests.
    void advance(double seconds)
    {
        now += seconds;
        wall = wall.addMSecs(qint64(seconds * 1000));
    }

    static QString left(const QDateTime& end)
    {
        return Strings::format("timer.left", { { "end", formatTimeOfDay(end) } });
    }

    double now = 1000;
    QDateTime wall = QDateTime(QDate(2026, 3, 14), QTime(10, 0));
    std::shared_ptr<PdfSource> sample;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(PresenterTest)
#include "tst_presenter.moc"
