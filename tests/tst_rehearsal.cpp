// A talk as its speaker prepares and rehearses it: the end of the main
// part, pages the keys pass over, the pace guide and the timing report.

#include "ConsoleView.h"
#include "Label.h"
#include "NoticeView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "Pace.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Rehearsal.h"
#include "Strings.h"
#include "Theme.h"
#include "ThumbStrip.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

const QString sampleDeck = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

// The slides of slides.pdf: pages 1 | 2 3 4 | 5 | 6 7 | 8.
const std::vector<QString> slideLabels { "1", "2", "2", "2", "3", "4", "4", "5" };

Slides slidesOf(const std::vector<QString>& labels)
{
    return Slides::fromLabels(labels, qint64(labels.size()));
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class RehearsalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void cleanup()
    {
        presenter.reset();
        now = 1000;
    }

    // Where the clock says the talk should be, against where it is.
    void pace_data()
    {
        QTest::addColumn<std::vector<QString>>("labels"); // empty: ten pages, one slide each
        QTest::addColumn<qint64>("endPage");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<double>("planned");

        const std::vector<QString> none;
        QTest::newRow("at the start") << none << qint64(9) << 600.0 << qint64(0) << 0.0 << qint64(0) << 60.0;
        QTest::newRow("still on the first page") << none << qint64(9) << 600.0 << qint64(0) << 130.0 << qint64(-2)
                                                  << 60.0;
        QTest::newRow("ahead") << none << qint64(9) << 600.0 << qint64(5) << 130.0 << qint64(3) << 60.0;
        QTest::newRow("the whole slide's time is its own")
            << none << qint64(9) << 600.0 << qint64(2) << 179.9 << qint64(0) << 60.0;
        QTest::newRow("time up on the last page") << none << qint64(9) << 600.0 << qint64(9) << 5000.0 << qint64(0)
                                                  << 60.0;
        QTest::newRow("the time goes to the main part") << none << qint64(4) << 600.0 << qint64(3) << 250.0
                                                        << qint64(1) << 120.0;
        QTest::newRow("a backup page has no time and counts as the end")
            << none << qint64(4) << 600.0 << qint64(8) << 5000.0 << qint64(0) << 0.0;
        QTest::newRow("by slide: a build is one step")
            << slideLabels << qint64(7) << 500.0 << qint64(3) << 150.0 << qint64(0) << 100.0;
        QTest::newRow("by slide: behind") << slideLabels << qint64(7) << 500.0 << qint64(1) << 350.0 << qint64(-2)
                                          << 100.0;
        QTest::newRow("by slide: the end inside a build ends with it")
            << slideLabels << qint64(2) << 200.0 << qint64(3) << 150.0 << qint64(0) << 100.0;
        QTest::newRow("no time: no pace") << none << qint64(9) << 0.0 << qint64(0) << 100.0 << qint64(0) << 0.0;
        QTest::newRow("time already past: no pace")
            << none << qint64(9) << -60.0 << qint64(0) << 100.0 << qint64(0) << 0.0;
    }

    void pace()
    {
        QFETCH(std::vector<QString>, labels);
        QFETCH(qint64, endPage);
        QFETCH(double, seconds);
        QFETCH(qint64, page);
        QFETCH(double, elapsed);
        QFETCH(qint64, lead);
        QFETCH(double, planned);
        const Slides slides = labels.empty() ? Slides::onePerPage(10) : slidesOf(labels);
        const Pace pace(slides, endPage, seconds);
        QCOMPARE(pace.lead(page, elapsed), lead);
        QCOMPARE(pace.plannedSeconds(page), planned);
    }

    // Time counts while the timer runs, for the slide on screen; a return
    // counts as one more showing.
    void rehearsalCountsTimeAndShowings()
    {
        Rehearsal rehearsal;
        rehearsal.show(0, 0);
        rehearsal.show(1, 30);
        rehearsal.settle(30); // paused at 30 ...
        rehearsal.settle(30); // ... for as long as it likes
        rehearsal.show(0, 45);
        rehearsal.show(0, 50); // the same slide: not a new showing
        rehearsal.settle(60);
        QCOMPARE(rehearsal.shown().at(0).times, 2);
        QCOMPARE(rehearsal.shown().at(0).seconds, 45.0);
        QCOMPARE(rehearsal.shown().at(1).times, 1);
        QCOMPARE(rehearsal.shown().at(1).seconds, 15.0);
        QCOMPARE(rehearsal.totalSeconds(), 60.0);
        rehearsal.clear();
        QVERIFY(rehearsal.isEmpty());
    }

    void reportRows_data()
    {
        QTest::addColumn<std::vector<QString>>("labels");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("csv");
        QTest::newRow("pages, with a plan") << std::vector<QString> {} << true
                                            << "page,label,shown,seconds,planned seconds\n"
                                               "1,\"1\",2,20.0,100.0\n2,\"2\",2,70.0,100.0\n3,\"3\",0,0.0,100.0\n";
        QTest::newRow("pages, no plan")
            << std::vector<QString> {} << false
            << "page,label,shown,seconds,planned seconds\n1,\"1\",2,20.0,\n2,\"2\",2,70.0,\n3,\"3\",0,0.0,\n";
        QTest::newRow("labels that a spreadsheet would misread")
            << std::vector<QString> { "=SUM(A1)", "a, \"b\";\n=cmd|' /C calc'!A0", " \t@x" } << false
            << "page,label,shown,seconds,planned seconds\n"
               "1,\"'=SUM(A1)\",2,20.0,\n2,\"a, \"\"b\"\"; =cmd|' /C calc'!A0\",2,70.0,\n3,\"'  @x\",0,0.0,\n";
        QTest::newRow("slides") << std::vector<QString> { "i", "ii", "ii" } << true
                                << "slide,pages,label,shown,seconds,planned seconds\n"
                                   "1,1,\"i\",2,20.0,150.0\n2,2-3,\"ii\",2,70.0,150.0\n";
    }

    void reportRows()
    {
        QFETCH(std::vector<QString>, labels);
        QFETCH(bool, planned);
        QFETCH(QString, csv);
        const Slides slides = labels.empty() ? Slides::onePerPage(3) : slidesOf(labels);
        Rehearsal rehearsal;
        rehearsal.show(0, 0);
        rehearsal.show(1, 20);
        rehearsal.show(0, 50);
        rehearsal.show(1, 50);
        rehearsal.settle(90);
        // Slide 1 above is pages 2-3 when grouped; the rows are by slide.
        const Pace pace(slides, 2, planned ? 300 : 0);
        QCOMPARE(QString::fromUtf8(RehearsalReport::csv(rehearsal, slides, labels, pace)), csv);
    }

    void summarySaysWhatToWorkOn()
    {
        const Slides pages = Slides::onePerPage(4);
        Rehearsal rehearsal;
        rehearsal.show(0, 0);
        rehearsal.show(1, 50);
        rehearsal.show(2, 250);
        rehearsal.settle(260);
        const QString planned = RehearsalReport::summary(rehearsal, pages, Pace(pages, 3, 400));
        QVERIFY2(planned.contains("3 of 4") && planned.contains("04:20"), qPrintable(planned));
        QVERIFY2(planned.contains("page 2") && planned.contains("03:20") && planned.contains("01:40"),
            qPrintable(planned));
        const QString unplanned = RehearsalReport::summary(rehearsal, pages, Pace());
        QVERIFY2(unplanned.contains("page 2") && unplanned.contains("03:20"), qPrintable(unplanned));
        QVERIFY(!unplanned.contains("01:40"));
        QVERIFY(!RehearsalReport::summary(Rehearsal(), pages, Pace()).contains('['));
    }

    // The end of the talk is the end of the slide that holds the page named;
    // there the console shows the end label, and what follows is backup.
    void endSlide_data()
    {
        QTest::addColumn<qint64>("endOption"); // 1-based; 0: none
        QTest::addColumn<qint64>("endPage");
        QTest::addColumn<qint64>("backupFrom"); // the first backup item
        QTest::newRow("none") << qint64(0) << qint64(7) << qint64(5);
        QTest::newRow("the last page of a build") << qint64(4) << qint64(3) << qint64(2);
        QTest::newRow("inside a build") << qint64(2) << qint64(3) << qint64(2);
        QTest::newRow("a slide of one page") << qint64(5) << qint64(4) << qint64(3);
        QTest::newRow("past the end") << qint64(99) << qint64(7) << qint64(5);
    }

    void endSlide()
    {
        QFETCH(qint64, endOption);
        QFETCH(qint64, endPage);
        QFETCH(qint64, backupFrom);
        Options options;
        if (endOption > 0)
            options.endPage = endOption;
        open(PdfSource::open(fixture("slides.pdf")), options);
        QCOMPARE(presenter->endPage(), endPage);
        ConsoleView* ui = presenter->ui();
        for (qint64 page = 0; page < presenter->pdf()->pageCount(); ++page) {
            presenter->goTo(page);
            QCOMPARE(ui->endLabel->isVisible(), page == endPage || page == 7);
        }
        const auto& items = ui->overview->grid()->items();
        for (const ThumbItemView* item : items)
            QCOMPARE(item->isBackup(), item->index >= backupFrom);
        const QList<StripItemView*> strip = ui->strip->findChildren<StripItemView*>();
        QCOMPARE(strip.size(), 5);
        for (const StripItemView* item : strip)
            QCOMPARE(item->isBackup(), item->index >= backupFrom);
    }

    // Hidden pages: the page keys pass over them, the go-to panel reaches
    // them, and at the ends nothing moves onto one.
    void hiddenPagesArePassedOver()
    {
        open(PdfSource::open(sampleDeck));
        const qint64 last = presenter->pdf()->pageCount() - 1;
        QVERIFY(last >= 5);
        presenter->setHiddenPages({ 1, 2, last });
        presenter->next();
        QCOMPARE(presenter->current(), 3);
        presenter->previous();
        QCOMPARE(presenter->current(), 0);
        presenter->goTo(last - 1);
        presenter->next();
        QCOMPARE(presenter->current(), last - 1);
        presenter->goTo(1);
        QCOMPARE(presenter->current(), 1);
        presenter->previous();
        QCOMPARE(presenter->current(), 0);
        presenter->previous();
        QCOMPARE(presenter->current(), 0);

        // Skips by slide pass over them too (slides.pdf: 1 | 2 3 4 | 5 | 6 7 | 8).
        presenter.reset();
        open(PdfSource::open(fixture("slides.pdf")));
        presenter->setHiddenPages({ 1, 4 });
        presenter->nextSlide();
        QCOMPARE(presenter->current(), 2);
        presenter->nextSlide();
        QCOMPARE(presenter->current(), 5);
        presenter->previousSlide();
        QCOMPARE(presenter->current(), 3);
        presenter->setHiddenPages({ 7 });
        presenter->goTo(6);
        presenter->nextSlide();
        QCOMPARE(presenter->current(), 6);
    }

    // With a length, the pace stands under the countdown: calm while the
    // talk keeps up, the warning colour once it falls behind.
    void paceUnderTheCountdown()
    {
        Options options;
        options.durationMinutes = 10;
        open(PdfSource::open(sampleDeck), options);
        Label* pace = presenter->ui()->paceText;
        QVERIFY(pace->isVisible());
        presenter->next(); // the timer starts
        const double perPage = 600.0 / double(presenter->pdf()->pageCount());
        presenter->updateTimer();
        QCOMPARE(pace->text(), Strings::format("timer.paceAhead", { { "n", 1 } }));
        advance(perPage * 4.5);
        QCOMPARE(pace->text(), Strings::format("timer.paceBehind", { { "n", 3 } }));
        QCOMPARE(pace->color(), Theme::active());
        presenter->goTo(3);
        presenter->updateTimer();
        QCOMPARE(pace->text(), Strings::format("timer.paceBehind", { { "n", 1 } }));
        QCOMPARE(pace->color(), Theme::muted());
        presenter->goTo(4);
        presenter->updateTimer();
        QCOMPARE(pace->text(), Strings::get("timer.paceOn"));

        // No length, no pace: the console is as it always was.
        presenter.reset();
        open(PdfSource::open(sampleDeck), Options());
        QVERIFY(!presenter->ui()->paceText->isVisible());
    }

    // Ctrl+E writes the report beside the document, never over a file
    // there; the console says what it holds and where it went.
    void reportWrittenBesideTheDocument()
    {
        QTemporaryDir dir;
        const QString deck = dir.filePath("talk.pdf");
        QVERIFY(QFile::copy(sampleDeck, deck));
        QFile taken(dir.filePath("talk-timing.csv"));
        QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("the speaker's own") > 0);
        taken.close();

        open(PdfSource::open(deck));
        presenter->next();
        advance(30);
        presenter->next();
        advance(12);
        presenter->previous();
        advance(3);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(presenter->handleKey(&key));
        QCOMPARE(readAll(dir.filePath("talk-timing.csv")), QString("the speaker's own"));
        const QString report = readAll(dir.filePath("talk-timing-2.csv"));
        const QStringList rows = report.split('\n');
        QCOMPARE(rows[0], QString("page,label,shown,seconds,planned seconds"));
        QCOMPARE(rows[1], QString("1,\"1\",0,0.0,"));
        QCOMPARE(rows[2], QString("2,\"2\",2,33.0,"));
        QCOMPARE(rows[3], QString("3,\"3\",1,12.0,"));
        const QString notice = presenter->ui()->notice->text();
        QVERIFY2(notice.contains("talk-timing-2.csv") && notice.contains("00:45"), qPrintable(notice));

        // Reset starts the rehearsal again.
        presenter->resetTimer();
        QVERIFY(presenter->rehearsal().isEmpty());
    }

    // --report: the file named, replaced whole when the presentation ends;
    // a folder or a place that cannot be written is said, and loses nothing.
    void reportOption()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("times.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") > 0);
        old.close();
        Options options;
        options.report = path;
        open(PdfSource::open(fixture("slides.pdf")), options);
        presenter->next();
        advance(8);
        presenter->shutdown();
        QVERIFY(readAll(path).startsWith("slide,pages,label,shown,seconds,planned seconds\n1,1,\"1\",0,0.0,\n2,2-4,\"2\",1,8.0,"));

        // A link at the name is replaced, never written through.
        presenter.reset();
        const QString target = dir.filePath("someone-else's");
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("keep") > 0);
        other.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
        open(PdfSource::open(fixture("slides.pdf")), options);
        QVERIFY(presenter->writeReport());
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(readAll(path).startsWith("slide,"));
        QCOMPARE(readAll(target), QString("keep"));

        presenter.reset();
        options.report = dir.path();
        open(PdfSource::open(fixture("slides.pdf")), options);
        QVERIFY(!presenter->writeReport());
        QVERIFY2(presenter->ui()->notice->text().contains(Strings::get("report.isFolder")),
            qPrintable(presenter->ui()->notice->text()));

        presenter.reset();
        options.report = dir.filePath("no-such-folder/times.csv");
        open(PdfSource::open(fixture("slides.pdf")), options);
        QVERIFY(!presenter->writeReport());
        QVERIFY(presenter->ui()->notice->text().contains("no-such-folder"));
        QVERIFY(!QFile::exists(options.report.value()));
    }

private:
    void open(std::shared_ptr<PdfSource> pdf, const Options& options = Options())
    {
        presenter = std::make_unique<PresenterWindow>(
            std::move(pdf), options, [this] { return now; }, [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); });
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    void advance(double seconds)
    {
        now += seconds;
        presenter->updateTimer();
    }

    double now = 1000;
    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(RehearsalTest)
#include "tst_rehearsal.moc"
