// Decks as their authors built them: page labels, the slides they group
// pages into, and the links of a page.

#include "MuContext.h"
#include "MuDocument.h"
#include "Package.h"
#include "PageLabels.h"
#include "PageLinks.h"
#include "PdfSource.h"
#include "Slides.h"

#include <QTest>
#include <QThread>

#include <memory>

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

QString beamer(const QString& name)
{
    return QStringLiteral(PELLORA_BEAMER_FIXTURES_DIR "/") + name;
}

QString sampleDeck()
{
    return QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf");
}

// The links of a page of an opened document, read as the drawing threads
// do.
std::vector<PageLink> linksOf(const QString& path, int page)
{
    const auto document = MuDocument::open(path, {});
    fz_context* ctx = document->context()->get();
    return PageLinks::read(ctx, pdf_document_from_fz_document(ctx, document->document()), page,
        document->bounds()[size_t(page)], qint64(document->bounds().size()));
}

// Where a link of the slides fixture sits: its slot's centre, as a fraction
// of the 960 x 540 page (slots go left to right from the top).
QPointF slotCentre(int slot)
{
    const double x = 20 + (slot % 9) * 104 + 45;
    const double y = 540 - (480 - (slot / 9) * 60 + 20);
    return { x / 960, y / 540 };
}

QString describe(const PageLink* link)
{
    if (!link)
        return QStringLiteral("none");
    switch (link->kind) {
    case PageLink::Kind::Page:
        return QStringLiteral("page %1").arg(link->page);
    case PageLink::Kind::Back:
        return QStringLiteral("back");
    case PageLink::Kind::Forward:
        return QStringLiteral("forward");
    case PageLink::Kind::Web:
        return link->url.toString();
    case PageLink::Kind::Refused:
        return QStringLiteral("refused ") + link->refused;
    }
    return {};
}

} // namespace

class SlidesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void labelsAreRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << sampleDeck() << QStringList();
        // Two kids, the second with its keys out of order.
        QTest::newRow("overlays") << fixture("slides.pdf") << QStringList { "1", "2", "2", "2", "3", "4", "4", "5" };
        QTest::newRow("roman front matter") << fixture("labels-roman.pdf") << QStringList { "i", "ii", "1", "2", "3" };
        QTest::newRow("styles and starts")
            << fixture("labels-styles.pdf")
            << QStringList { "Title", "IV", "V", "AA", "BB", "x-a", "1", "2147483647", "2000000000" };
        // Read once, whatever the loop.
        QTest::newRow("a kid its own grandparent") << fixture("labels-loop.pdf") << QStringList { "1", "2", "3" };
        QTest::newRow("ten thousand deep") << fixture("labels-deep.pdf") << QStringList();
        QTest::newRow("a million entries") << fixture("labels-million.pdf") << QStringList();
    }

    void labelsAreRead()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, labels);
        const auto source = PdfSource::open(file);
        const std::vector<QString>& read = source->labels();
        QCOMPARE(QStringList(read.begin(), read.end()), labels);
    }

    void labelsThatAreNoTextStillPresent()
    {
        const auto source = PdfSource::open(fixture("labels-badtext.pdf"));
        QCOMPARE(source->pageCount(), 4);
        QCOMPARE(qint64(source->labels().size()), 4);
        // Entries of the wrong kinds are left out: the range of page 2 goes on.
        QVERIFY(source->labels()[2].endsWith(u'2'));
        QVERIFY(source->labels()[3].endsWith(u'3'));
        QVERIFY(!source->slides().grouped());
    }

    // Real LaTeX beamer output: frame numbers as labels, overlays sharing
    // one; and with notes on a second screen, a label for the slide and one
    // for its notes page, of every page.
    void beamerLabels_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("overlays") << beamer("overlays.pdf")
                                  << QStringList { "1", "2", "2", "2", "3", "3", "3", "4", "5", "6", "6" };
        QTest::newRow("roman front matter") << beamer("roman.pdf") << QStringList { "i", "ii", "1", "2", "3" };
        QTest::newRow("notes beside") << beamer("notes-right-43.pdf") << QStringList { "1", "2", "3" };
        QTest::newRow("overlays with notes")
            << beamer("overlays-notes.pdf") << QStringList { "1", "2", "2", "2", "3", "3", "4" };
    }

    void beamerLabels()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, labels);
        const auto source = PdfSource::open(file);
        const std::vector<QString>& read = source->labels();
        QCOMPARE(QStringList(read.begin(), read.end()), labels);
    }

    void theNotesHalfIsFoundOnAnySide_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("notesFirst"); // -1: not a deck with notes beside its slides
        for (const char* ratio : { "43", "169" }) {
            for (const auto& [side, first] : { std::pair("right", 0), { "left", 1 }, { "bottom", 0 }, { "top", 1 } }) {
                const QString name = QStringLiteral("notes-%1-%2.pdf").arg(side, ratio);
                QTest::newRow(qPrintable(name)) << beamer(name) << first;
            }
        }
        QTest::newRow("no navigation symbols") << beamer("notes-right-nonav.pdf") << 0;
        QTest::newRow("overlays with notes") << beamer("overlays-notes.pdf") << 0;
        QTest::newRow("slides alone") << beamer("overlays.pdf") << -1;
        QTest::newRow("the project's notes pages") << fixture("notes-right.pdf") << -1;
    }

    void theNotesHalfIsFoundOnAnySide()
    {
        QFETCH(QString, file);
        QFETCH(int, notesFirst);
        const auto source = PdfSource::open(file);
        QCOMPARE(source->notesFirst() ? int(*source->notesFirst()) : -1, notesFirst);
    }

    void numbersInEveryStyle_data()
    {
        QTest::addColumn<char>("style");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimal") << 'D' << qint64(42) << "42";
        QTest::newRow("roman") << 'r' << qint64(1994) << "mcmxciv";
        QTest::newRow("Roman") << 'R' << qint64(4999) << "MMMMCMXCIX";
        QTest::newRow("Roman past its range") << 'R' << qint64(5000) << "5000";
        QTest::newRow("letters") << 'a' << qint64(26) << "z";
        QTest::newRow("letters again") << 'A' << qint64(53) << "AAA";
        QTest::newRow("letters past their range") << 'A' << qint64(26 * 20 + 1) << "521";
        QTest::newRow("no style") << char(0) << qint64(3) << "";
        QTest::newRow("an unknown style") << 'Q' << qint64(3) << "";
    }

    void numbersInEveryStyle()
    {
        QFETCH(char, style);
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(PageLabels::number(style, number), text);
    }

    void slidesGroupPagesThatShareALabel_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<qint64>>("slideOfPage");
        QTest::newRow("builds") << QStringList { "1", "2", "2", "2", "3", "4", "4", "5" }
                                << QList<qint64> { 0, 1, 1, 1, 2, 3, 3, 4 };
        QTest::newRow("no repeats") << QStringList { "i", "ii", "1", "2" } << QList<qint64> { 0, 1, 2, 3 };
        QTest::newRow("repeated, but not in a row") << QStringList { "1", "2", "1" } << QList<qint64> { 0, 1, 2 };
        QTest::newRow("no labels") << QStringList() << QList<qint64> { 0, 1, 2 };
        // A page without a label is a slide of its own.
        QTest::newRow("empty labels") << QStringList { "1", "", "", "2", "2" } << QList<qint64> { 0, 1, 2, 3, 3 };
        QTest::newRow("fewer labels than pages") << QStringList { "1", "1" } << QList<qint64> { 0, 0, 1, 2 };
    }

    void slidesGroupPagesThatShareALabel()
    {
        QFETCH(QStringList, labels);
        QFETCH(QList<qint64>, slideOfPage);
        const qint64 pages = slideOfPage.size();
        const Slides slides = Slides::fromLabels(std::vector<QString>(labels.begin(), labels.end()), pages);
        QCOMPARE(slides.grouped(), slideOfPage.last() + 1 < pages);
        QCOMPARE(slides.count(), slideOfPage.last() + 1);
        for (qint64 page = 0; page < pages; ++page) {
            const qint64 slide = slideOfPage[page];
            QCOMPARE(slides.slideOf(page), slide);
            QCOMPARE(slides.first(slide), qint64(slideOfPage.indexOf(slide)));
            QCOMPARE(slides.last(slide), qint64(slideOfPage.lastIndexOf(slide)));
        }
    }

    void skipsGoToTheEdgesOfSlides_data()
    {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("forward");
        QTest::addColumn<qint64>("back");
        // Slides 1 | 2 3 4 | 5 | 6 7 | 8, the last of two pages here.
        QTest::newRow("first page") << qint64(0) << qint64(1) << qint64(0);
        QTest::newRow("start of a build") << qint64(1) << qint64(4) << qint64(0);
        QTest::newRow("middle of a build") << qint64(2) << qint64(4) << qint64(0);
        QTest::newRow("end of a build") << qint64(3) << qint64(4) << qint64(0);
        QTest::newRow("after a build") << qint64(4) << qint64(5) << qint64(3);
        // No slide beyond: one page on, as the one-page keys go.
        QTest::newRow("start of the last slide") << qint64(7) << qint64(8) << qint64(6);
        QTest::newRow("last page") << qint64(8) << qint64(8) << qint64(6);
    }

    void skipsGoToTheEdgesOfSlides()
    {
        QFETCH(qint64, page);
        QFETCH(qint64, forward);
        QFETCH(qint64, back);
        const std::vector<QString> labels { "1", "2", "2", "2", "3", "4", "4", "5", "5" };
        const Slides slides = Slides::fromLabels(labels, qint64(labels.size()));
        QCOMPARE(slides.nextSlide(page), forward);
        QCOMPARE(slides.previousSlide(page), back);
        const Slides single = Slides::onePerPage(3);
        QCOMPARE(single.nextSlide(2), qint64(2));
        QCOMPARE(single.previousSlide(0), qint64(0));
        QCOMPARE(single.nextSlide(1), qint64(2));
    }

    void linksLeadWhereTheFileSays_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("leadsTo");
        const QString everywhere = "https://example.org/everywhere";
        QTest::newRow("explicit destination") << 0 << 0 << "page 7";
        QTest::newRow("named destination") << 0 << 1 << "page 7";
        QTest::newRow("NextPage") << 0 << 2 << "page 1";
        QTest::newRow("LastPage") << 0 << 3 << "page 7";
        QTest::newRow("https") << 0 << 4 << "https://example.org/pellora";
        QTest::newRow("mailto") << 0 << 5 << "mailto:talk@example.org";
        QTest::newRow("file address") << 0 << 6 << "refused file:///etc/passwd";
        QTest::newRow("javascript address") << 0 << 7 << "refused javascript:alert(1)";
        QTest::newRow("JavaScript action") << 0 << 8 << "refused JavaScript";
        QTest::newRow("Launch action") << 0 << 9 << "refused Launch";
        QTest::newRow("named action of a viewer") << 0 << 10 << "refused Print";
        // Leading nowhere, these are no links: what lies under them counts.
        QTest::newRow("undefined name") << 0 << 11 << everywhere;
        QTest::newRow("page before the first") << 0 << 12 << everywhere;
        QTest::newRow("page past the last") << 0 << 13 << everywhere;
        QTest::newRow("GoBack") << 3 << 0 << "back";
        QTest::newRow("GoForward") << 3 << 1 << "forward";
        QTest::newRow("back from the backup slide") << 7 << 0 << "page 1";
        QTest::newRow("a page without links") << 1 << 0 << "none";
    }

    void linksLeadWhereTheFileSays()
    {
        QFETCH(int, page);
        QFETCH(int, slot);
        QFETCH(QString, leadsTo);
        const std::vector<PageLink> links = linksOf(fixture("slides.pdf"), page);
        QCOMPARE(describe(PageLinks::at(links, slotCentre(slot))), leadsTo);
        for (const PageLink& link : links)
            QVERIFY(QRectF(0, 0, 1, 1).contains(link.area) && !link.area.isEmpty());
    }

    void degenerateLinksAreLeftOut()
    {
        const std::vector<PageLink> links = linksOf(fixture("slides.pdf"), 0);
        // Eleven in their slots and the one over the whole page; the empty
        // one and those leading nowhere are no links.
        QCOMPARE(links.size(), size_t(12));
        QCOMPARE(describe(PageLinks::at(links, QPointF(0.01, 0.99))), QString("https://example.org/everywhere"));
        QCOMPARE(links.back().area, QRectF(0, 0, 1, 1));
    }

    void linksOfARotatedPageTurnWithIt()
    {
        const std::vector<PageLink> links = linksOf(fixture("links-rotated.pdf"), 0);
        QCOMPARE(links.size(), size_t(1));
        const QRectF area = links[0].area;
        QVERIFY2(qAbs(area.left()) < 1e-3 && qAbs(area.top()) < 1e-3 && qAbs(area.width() - 0.1) < 1e-3
                && qAbs(area.height() - 0.1) < 1e-3,
            qPrintable(QString("%1 %2 %3 %4").arg(area.left()).arg(area.top()).arg(area.width()).arg(area.height())));
    }

    void aPageOfTenThousandLinks()
    {
        const std::vector<PageLink> links = linksOf(fixture("links-many.pdf"), 0);
        QCOMPARE(links.size(), size_t(10000));
        QCOMPARE(describe(PageLinks::at(links, QPointF(0.5, 0.5))), QString("page 1"));
    }

    // A mail link goes to its addresses with a subject and body at most:
    // what else it carries (attachments, copies to others) a mail program
    // may act on. Addresses past 8 KiB are refused unread.
    void linksThatCarryTooMuch_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("leadsTo");
        QTest::newRow("an address") << 0 << "mailto:a@example.org";
        QTest::newRow("an attachment and a copy") << 1 << "mailto:a@example.org?subject=Hi";
        QTest::newRow("an attachment in capitals") << 2 << "mailto:a@example.org";
        QTest::newRow("no address but in the query") << 3 << "refused mailto:?to=a@example.org";
        QTest::newRow("a hidden copy") << 4 << "mailto:a@example.org?body=see you";
        QTest::newRow("8193 bytes") << 5 << "refused https://example.org/" + QString(99, 'a') + QChar(0x2026);
        QTest::newRow("8192 bytes") << 6 << "https://example.org/" + QString(8192 - 20, 'a');
    }

    void linksThatCarryTooMuch()
    {
        QFETCH(int, slot);
        QFETCH(QString, leadsTo);
        const std::vector<PageLink> links = linksOf(fixture("links-mail.pdf"), 0);
        QCOMPARE(describe(PageLinks::at(links, slotCentre(slot))), leadsTo);
    }

    void anAnnotationListedAgainIsOneLink()
    {
        const std::vector<PageLink> links = linksOf(fixture("links-mail.pdf"), 1);
        QCOMPARE(links.size(), size_t(1));
        QCOMPARE(links[0].kind, PageLink::Kind::Refused);
        QVERIFY(links[0].refused.size() <= PageLinks::maxRefusedChars);
    }

    void linksArriveOnTheGuiThreadAndAreKept()
    {
        const auto source = PdfSource::open(fixture("slides.pdf"));
        std::vector<PageLink> arrived;
        bool called = false;
        source->links(3, [&](const std::vector<PageLink>& links) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            arrived = links;
            called = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 60000);
        QCOMPARE(arrived.size(), size_t(2));
        // Known now: at once.
        bool again = false;
        source->links(3, [&](const std::vector<PageLink>& links) { again = links == arrived; });
        QVERIFY(again);
        // Outside the document: none, at once.
        bool outside = false;
        source->links(8, [&](const std::vector<PageLink>& links) { outside = links.empty(); });
        QVERIFY(outside);
    }
};

QTEST_GUILESS_MAIN(SlidesTest)
#include "tst_slides.moc"
