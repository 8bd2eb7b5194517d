// Real LaTeX beamer decks presented on two real X displays (run by
// run-xvfb.sh): builds skipped, one thumbnail per slide, the buttons of
// \hyperlink followed from either display and back, web links handed to the
// desktop, and the notes half found on any side.

#include "ConsoleView.h"
#include "ImageLayerView.h"
#include "OverviewPanel.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "ThumbStrip.h"

#include <QApplication>

#include <QScreen>
#include <QTest>
#include <algorithm>
#include <optional>

namespace {

QString beamer(const QString& name)
{
    return QStringLiteral(PELLORA_BEAMER_FIXTURES_DIR "/") + name;
}

// Its links are known and its page is on screen: before the page is drawn
// a click there is on nothing.
bool clickable(const SlideView* view)
{
    return !view->links().empty() && view->hostVisible();
}

// In overlays.pdf: the slides of its eleven pages, and the page of links.
// Labels 1 | 2 2 2 | 3 3 3 | 4 | 5 | 6 6.
constexpr qint64 linksPage = 7;
constexpr qint64 backupPage = 9;

} // namespace

class BeamerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2)
            QSKIP("needs the two displays of run-xvfb.sh");
    }

    void cleanup()
    {
        presenter.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void buildsAreSkippedAndShownOnce()
    {
        open(beamer("overlays.pdf"));
        ConsoleView* ui = presenter->ui();
        QCOMPARE(ui->strip->items().size(), size_t(6));
        QTest::keyPress(presenter.get(), Qt::Key_O);
        QTRY_VERIFY(ui->overview->isVisible());
        QCOMPARE(ui->overview->visibleItems().size(), size_t(6));
        QTest::keyPress(presenter.get(), Qt::Key_Escape);
        QVERIFY(!ui->overview->isVisible());
        // Every thumbnail comes, each its slide's last page.
        for (StripItemView* item : ui->strip->items())
            QTRY_VERIFY_WITH_TIMEOUT(!item->page()->image.isNull(), 60000);

        const QList<std::pair<Qt::Key, qint64>> skips = { { Qt::Key_Right, 1 }, { Qt::Key_Right, 4 },
            { Qt::Key_Right, 7 }, { Qt::Key_Left, 6 }, { Qt::Key_Left, 3 }, { Qt::Key_Left, 0 } };
        for (const auto& [key, page] : skips) {
            QTest::keyPress(presenter.get(), key, Qt::ShiftModifier);
            QCOMPARE(presenter->current(), page);
            QCOMPARE(ui->strip->currentIndex(), presenter->itemOf(page));
        }
        // The audience sees the page the keys reached.
        QTest::keyPress(presenter.get(), Qt::Key_Right, Qt::ShiftModifier);
        QTRY_COMPARE(presenter->presentation()->view()->page(), 1);
    }

    void hyperlinkButtonsJumpAndAltLeftComesBack_data()
    {
        QTest::addColumn<bool>("onTheAudience");
        QTest::newRow("console") << false;
        QTest::newRow("audience") << true;
    }

    void hyperlinkButtonsJumpAndAltLeftComesBack()
    {
        QFETCH(bool, onTheAudience);
        open(beamer("overlays.pdf"), linksPage + 1);
        SlideView* view = onTheAudience ? presenter->presentation()->view() : presenter->ui()->current;
        const std::optional<PageLink> button = linkTo(
            view, [](const PageLink& link) { return link.kind == PageLink::Kind::Page && link.page == backupPage; });
        QVERIFY(button);
        click(view, *button);
        QCOMPARE(presenter->current(), backupPage);
        QTRY_COMPARE(presenter->presentation()->view()->page(), backupPage);
        QTest::keyPress(presenter.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(presenter->current(), linksPage);
        QTest::keyPress(presenter.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(presenter->current(), backupPage);
        // The backup frame's own button leads back to the links.
        const std::optional<PageLink> back = linkTo(
            view, [](const PageLink& link) { return link.kind == PageLink::Kind::Page && link.page == linksPage; });
        QVERIFY(back);
        click(view, *back);
        QCOMPARE(presenter->current(), linksPage);
    }

    void webLinksGoToTheDesktop()
    {
        open(beamer("overlays.pdf"), linksPage + 1);
        QList<QUrl> opened;
        presenter->openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        SlideView* audience = presenter->presentation()->view();
        const std::optional<PageLink> web = linkTo(audience,
            [](const PageLink& link) { return link.kind == PageLink::Kind::Web && link.url.scheme() == "https"; });
        QVERIFY(web);
        click(audience, *web);
        QCOMPARE(opened, QList<QUrl> { QUrl("https://example.org/pellora") });
        QCOMPARE(presenter->current(), linksPage);
        // A file named in the deck is not opened, nor is a program run.
        const std::optional<PageLink> file = linkTo(audience,
            [](const PageLink& link) { return link.kind == PageLink::Kind::Refused && link.refused == "Launch"; });
        QVERIFY(file);
        click(audience, *file);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(presenter->current(), linksPage);
    }

    void theNotesHalfIsFoundOnEachSide_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("slidePart");
        for (const char* ratio : { "43", "169" }) {
            QTest::newRow(qPrintable(QString("right %1").arg(ratio)))
                << beamer(QString("notes-right-%1.pdf").arg(ratio)) << int(PagePart::Left);
            QTest::newRow(qPrintable(QString("left %1").arg(ratio)))
                << beamer(QString("notes-left-%1.pdf").arg(ratio)) << int(PagePart::Right);
            QTest::newRow(qPrintable(QString("bottom %1").arg(ratio)))
                << beamer(QString("notes-bottom-%1.pdf").arg(ratio)) << int(PagePart::Top);
            QTest::newRow(qPrintable(QString("top %1").arg(ratio)))
                << beamer(QString("notes-top-%1.pdf").arg(ratio)) << int(PagePart::Bottom);
        }
    }

    void theNotesHalfIsFoundOnEachSide()
    {
        QFETCH(QString, file);
        QFETCH(int, slidePart);
        open(file);
        QCOMPARE(int(presenter->split().slidePart(0)), slidePart);
        SlideView* audience = presenter->presentation()->view();
        QTRY_VERIFY_WITH_TIMEOUT(!audience->image().isNull(), 60000);
        QCOMPARE(int(audience->part()), slidePart);
        // The slide's twenty navigation symbols are links on the slide,
        // whichever half it is: along its bottom, on the right.
        QTRY_VERIFY_WITH_TIMEOUT(clickable(audience), 60000);
        const auto symbols = std::count_if(audience->links().begin(), audience->links().end(),
            [](const PageLink& link) { return link.area.center().y() > 0.9 && link.area.center().x() > 0.5; });
        QCOMPARE(symbols, 20);
    }

    void overlaysWithNotes()
    {
        open(beamer("overlays-notes.pdf"));
        QCOMPARE(int(presenter->split().slidePart(0)), int(PagePart::Left));
        QCOMPARE(presenter->ui()->strip->items().size(), size_t(4));
        QTest::keyPress(presenter.get(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyPress(presenter.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(presenter->current(), 4);
    }

private:
    void open(const QString& file, qint64 startPage = 1)
    {
        Options options;
        options.startPage = startPage;
        presenter = std::make_unique<PresenterWindow>(PdfSource::open(file), options);
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
        QVERIFY(QTest::qWaitForWindowExposed(presenter->presentation()));
    }

    // A copy: the view's links go with its page.
    template <typename Wanted> std::optional<PageLink> linkTo(SlideView* view, Wanted wanted)
    {
        if (!QTest::qWaitFor([&] { return !view->links().empty() && !view->image().isNull(); }, 60000))
            return std::nullopt;
        for (const PageLink& link : view->links()) {
            if (wanted(link))
                return link;
        }
        return std::nullopt;
    }

    static void click(SlideView* view, const PageLink& link)
    {
        const QRectF host = view->hostFrame();
        const QPointF centre = link.area.center();
        const QPoint point
            = (host.topLeft() + QPointF(centre.x() * host.width(), centre.y() * host.height())).toPoint();
        QVERIFY(view->linkAt(point));
        QTest::mouseClick(view, Qt::LeftButton, {}, point);
    }

    std::unique_ptr<PresenterWindow> presenter;
};

QTEST_MAIN(BeamerTest)
#include "tst_beamer.moc"
