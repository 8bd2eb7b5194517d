// A presentation of a deck as its author built it: builds skipped with
// Shift, one thumbnail per slide, and links followed with a history.

#include "ConsoleView.h"
#include "ImageLayerView.h"
#include "Label.h"
#include "NoticeView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Strings.h"
#include "ThumbStrip.h"

#include <QTest>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

// Its links are known and its page is on screen: before the page is drawn
// a click there is on nothing.
bool clickable(const SlideView* view)
{
    return !view->links().empty() && view->hostVisible();
}

const QString sampleDeck = QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");

// The centre of a link slot of the slides fixture (as pdfgen places them),
// as a fraction of the page.
QPointF slot(int index)
{
    const double x = 20 + (index % 9) * 104 + 45;
    const double y = 540 - (480 - (index / 9) * 60 + 20);
    return { x / 960, y / 540 };
}

} // namespace

class DecksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void cleanup()
    {
        presenter.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Slides 1 | 2 3 4 | 5 | 6 7 | 8 (pages 0 to 7).
    void shiftSkipsTheRestOfABuild()
    {
        open(fixture("slides.pdf"));
        const QList<std::pair<QKeyCombination, qint64>> steps = {
            { Qt::ShiftModifier | Qt::Key_Right, 1 },
            { Qt::ShiftModifier | Qt::Key_Down, 4 },
            { Qt::Key_Right, 5 },
            { Qt::ShiftModifier | Qt::Key_PageDown, 7 },
            // No slide beyond: as the one-page keys.
            { Qt::ShiftModifier | Qt::Key_Right, 7 },
            { Qt::ShiftModifier | Qt::Key_Left, 6 },
            { Qt::ShiftModifier | Qt::Key_Up, 4 },
            { Qt::ShiftModifier | Qt::Key_PageUp, 3 },
            { Qt::Key_Left, 2 },
            { Qt::ShiftModifier | Qt::Key_Left, 0 },
            { Qt::ShiftModifier | Qt::Key_Left, 0 },
        };
        for (const auto& [keys, page] : steps) {
            press(keys);
            QCOMPARE(presenter->current(), page);
        }
    }

    void theConsoleCountsSlides_data()
    {
        QTest::addColumn<QString>("deck");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("slideLine"); // on page 3
        const QString second = Strings::format("console.slideLine", { { "n", 2 }, { "total", 5 } });
        QTest::newRow("slides") << fixture("slides.pdf") << QStringList() << 5 << second;
        QTest::newRow("pages asked for") << fixture("slides.pdf") << QStringList { "--overlays", "pages" } << 8
                                         << second;
        QTest::newRow("no labels") << sampleDeck << QStringList() << 12 << QString();
        QTest::newRow("labels that never repeat") << fixture("labels-roman.pdf") << QStringList() << 5 << QString();
    }

    void theConsoleCountsSlides()
    {
        QFETCH(QString, deck);
        QFETCH(QStringList, options);
        QFETCH(int, items);
        QFETCH(QString, slideLine);
        Options parsed = Options::parse(options);
        parsed.startPage = 3;
        open(deck, parsed);
        ConsoleView* ui = presenter->ui();
        QCOMPARE(ui->strip->items().size(), size_t(items));
        ui->overview->select(items - 1);
        QCOMPARE(ui->overview->selected(), items - 1); // as many there
        // The page counter counts pages, whatever the slides.
        QCOMPARE(ui->counter->text(),
            Strings::format("console.counter", { { "n", 3 }, { "total", presenter->pdf()->pageCount() } }));
        QCOMPARE(ui->slideLine->text(), slideLine);
        QCOMPARE(ui->slideLine->isHidden(), slideLine.isEmpty());
        // The item of the page on screen is lit, whichever page of its slide.
        const qint64 lit = presenter->itemOf(2);
        QCOMPARE(ui->strip->currentIndex(), lit);
        QCOMPARE(ui->strip->items()[size_t(lit)]->state(), StripItemView::State::Current);
    }

    void aSlideIsChosenAtItsEnd()
    {
        open(fixture("slides.pdf"));
        ConsoleView* ui = presenter->ui();
        // The thumbnail of the second slide is its last page, built.
        QTRY_VERIFY_WITH_TIMEOUT(!ui->strip->items()[1]->page()->image.isNull(), 60000);
        StripItemView* second = ui->strip->items()[1];
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QCOMPARE(presenter->current(), 3);
        // With Shift, from its start.
        QTest::mouseClick(second, Qt::LeftButton, Qt::ShiftModifier, second->rect().center());
        QCOMPARE(presenter->current(), 1);
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QTest::keyPress(presenter.get(), Qt::Key_O);
        QVERIFY(ui->overview->isVisible());
        QCOMPARE(ui->overview->selected(), 1);
        // Shift+Return: the slide from its start.
        QTest::keyPress(presenter.get(), Qt::Key_Right);
        QTest::keyPress(presenter.get(), Qt::Key_Right);
        QTest::keyPress(presenter.get(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(presenter->current(), 5);
        QTest::keyPress(presenter.get(), Qt::Key_O);
        QTest::keyPress(presenter.get(), Qt::Key_End);
        QTest::keyPress(presenter.get(), Qt::Key_Return);
        QCOMPARE(presenter->current(), 7);
    }

    void theNextSlideIsDrawnAhead()
    {
        open(fixture("slides.pdf"), 2);
        // From the first page of a build of three, the next slide lies past
        // the pages drawn ahead; it is drawn too, so that the skip is a
        // cache hit.
        const std::shared_ptr<PdfSource> pdf = presenter->pdf();
        SlideView* audience = presenter->presentation()->view();
        const std::optional<QRectF> rect = audience->fit(4);
        QVERIFY(rect);
        QTRY_VERIFY_WITH_TIMEOUT(cached(*pdf, 4, audience->pixelWidth(*rect)), 60000);
    }

    void linksAreFollowedWithAHistory()
    {
        open(fixture("slides.pdf"));
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY_WITH_TIMEOUT(clickable(console), 60000);
        click(console, slot(0)); // to the backup slide
        QCOMPARE(presenter->current(), 7);
        QTest::keyPress(presenter.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(presenter->current(), 0);
        QTest::keyPress(presenter.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(presenter->current(), 7);
        // The backup slide's own way back: a link to page 2 is a new jump,
        // which drops what lay forward; GoBack then returns.
        QTRY_VERIFY_WITH_TIMEOUT(clickable(console), 60000);
        click(console, slot(0));
        QCOMPARE(presenter->current(), 1);
        QVERIFY(!presenter->jumps().canGoForward());
        presenter->goTo(3);
        QTRY_VERIFY_WITH_TIMEOUT(clickable(console), 60000);
        click(console, slot(0)); // GoBack: where the last jump was made
        QCOMPARE(presenter->current(), 7);
        click(console, slot(1)); // GoBack again, from the backup slide
        QCOMPARE(presenter->current(), 0);
        // Nothing further back: nothing happens.
        QTest::keyPress(presenter.get(), Qt::Key_Left, Qt::AltModifier);
        QTest::keyPress(presenter.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(presenter->current(), 0);
    }

    void theAudienceFollowsLinksInsteadOfTurning()
    {
        open(fixture("slides.pdf"));
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY_WITH_TIMEOUT(clickable(audience), 60000);
        // Off every link but the one over the whole page: that one.
        QStringList opened;
        presenter->openUrl = [&](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        click(audience, slot(2)); // NextPage
        QCOMPARE(presenter->current(), 1);
        presenter->goTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(clickable(audience), 60000);
        click(audience, slot(4));
        click(audience, slot(5));
        QCOMPARE(opened, (QStringList { "https://example.org/pellora", "mailto:talk@example.org" }));
        QCOMPARE(presenter->current(), 0);

        // Frozen, the audience's page turns on a click, as always.
        presenter->toggleFreeze();
        QVERIFY(audience->links().empty());
        click(audience, slot(2));
        QCOMPARE(presenter->current(), 1);
    }

    void linksThatAreNotFollowedAreSaidOnce()
    {
        open(fixture("slides.pdf"));
        SlideView* console = presenter->ui()->current;
        NoticeView* notice = presenter->ui()->notice;
        QTRY_VERIFY_WITH_TIMEOUT(clickable(console), 60000);
        bool opened = false;
        presenter->openUrl = [&](const QUrl&) { return opened = true; };
        const auto said = [](const QString& what) {
            return Strings::format("console.linkRefused", { { "what", what } });
        };
        // A file, a script and a program: none is followed, each is said.
        const QList<std::pair<int, QString>> refused = { { 6, "file:///etc/passwd" }, { 7, "javascript:alert(1)" },
            { 8, "JavaScript" }, { 9, "Launch" }, { 10, "Print" } };
        for (const auto& [index, what] : refused) {
            click(console, slot(index));
            QCOMPARE(presenter->current(), 0);
            QCOMPARE(notice->text(), said(what));
        }
        QVERIFY(!opened);
        // Briefly: it goes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(notice->text().isEmpty(), 60000);
        QVERIFY(presenter->ui()->strip->isVisible());
        // Once: the same again says nothing.
        click(console, slot(8));
        QVERIFY(notice->text().isEmpty());
    }

    void thePointerIsAHandOverLinks()
    {
        open(fixture("slides.pdf"));
        SlideView* console = presenter->ui()->current;
        QTRY_VERIFY_WITH_TIMEOUT(clickable(console), 60000);
        QTest::mouseMove(console, viewPoint(console, slot(4)).toPoint());
        QTRY_VERIFY(console->overLink());
        QCOMPARE(console->cursor().shape(), Qt::PointingHandCursor);
        presenter->goTo(1); // a page without links
        QTRY_VERIFY(!console->overLink());
        QCOMPARE(console->cursor().shape(), Qt::ArrowCursor);
    }

private:
    void open(const QString& deck, qint64 startPage = 1)
    {
        Options options;
        options.startPage = startPage;
        open(deck, options);
    }

    void open(const QString& deck, const Options& options)
    {
        presenter = std::make_unique<PresenterWindow>(PdfSource::open(deck), options);
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
    }

    void press(QKeyCombination keys) { QTest::keyPress(presenter.get(), keys.key(), keys.keyboardModifiers()); }

    static QPointF viewPoint(SlideView* view, QPointF fraction)
    {
        const QRectF host = view->hostFrame();
        return host.topLeft() + QPointF(fraction.x() * host.width(), fraction.y() * host.height());
    }

    static void click(SlideView* view, QPointF fraction)
    {
        const QPoint point = viewPoint(view, fraction).toPoint();
        QTest::mouseClick(view, Qt::LeftButton, {}, point);
    }

    static bool cached(PdfSource& pdf, qint64 page, qint64 width)
    {
        bool synchronous = false;
        const PdfSource::Request request = pdf.render(page, PagePart::Whole, width, true, PdfSource::Priority::Behind,
            [&synchronous](const QImage&) { synchronous = true; });
        pdf.forget(request);
        return synchronous;
    }

    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(DecksTest)
#include "tst_decks.moc"
