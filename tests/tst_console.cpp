#include "BoxedField.h"
#include "ConsoleLayout.h"
#include "ConsoleView.h"
#include "EmptyStateView.h"
#include "FlatButton.h"
#include "Fonts.h"
#include "IconButton.h"
#include "KeyButton.h"
#include "Label.h"
#include "NotesView.h"
#include "NoticeView.h"
#include "OverlayView.h"
#include "Package.h"
#include "PageSplit.h"
#include "PdfSource.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"
#include "ThumbStrip.h"
#include "UpdateBanner.h"
#include "Updater.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

namespace {

// QTest hands a click to the widget it is given; a person's click goes to
// whatever lies under the pointer.
void clickAt(QWidget* top, QPoint point)
{
    QWidget* target = top->childAt(point);
    if (!target)
        target = top;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, point));
}

QMimeData* mimeWith(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

Q_DECLARE_METATYPE(PagePart)

class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    // --- the layout's arithmetic

    void columnsShareTheWidth()
    {
        QCOMPARE(qRound(ConsoleLayout::nextWidth(1280) * 10), 3565); // ≈ 356.5
        QCOMPARE(qRound(2.4 * ConsoleLayout::nextWidth(1280) * 10), 8555); // ≈ 855.5

        ConsoleLayout::MainInput in;
        in.area = QSizeF(1280, 2000); // tall: the current page takes its whole column
        in.exitButton = QSizeF(50, 29);
        in.timerText = QSizeF(220, 98);
        in.timerSub = QSizeF(100, 17);
        const auto f = ConsoleLayout::layoutMain(in);
        QCOMPARE(f.current.left(), 24.0);
        QCOMPARE(f.current.width(), f.leftColumn.width());
        QCOMPARE(f.next.left(), f.leftColumn.right() + 20);
        QCOMPARE(f.next.right(), 1280.0 - 24);
        QCOMPARE(f.current.top(), 42.0);
        QCOMPARE(f.next.height(), f.next.width() * 9 / 16);
        QCOMPARE(f.strip.top(), f.current.bottom() + 33);
        QCOMPARE(f.strip.left(), 21.0);
        QCOMPARE(f.strip.right(), 1280.0 - 21);
        QCOMPARE(f.emptyState, f.current);
        QCOMPARE(f.overview, QRectF(24, 12, 1232, 2000 - 24));
        QCOMPARE(f.exitButton, QRectF(1280 - 24 - 50, 10, 50, 29));
        QCOMPARE(f.timerText.right(), f.next.right());
        QCOMPARE(f.timerText.top(), f.next.bottom() + 6);
        QCOMPARE(f.timerSub.top(), f.timerText.bottom() - 4);
    }

    void shortWindowShrinksTheCurrentPage()
    {
        ConsoleLayout::MainInput in;
        in.area = QSizeF(1280, 660); // a 1280 × 800 console less its bar
        in.timerText = QSizeF(220, 98);
        in.timerSub = QSizeF(100, 17);
        const auto f = ConsoleLayout::layoutMain(in);
        // The strip keeps 33 points to the bar; the page shrinks, left-aligned.
        QCOMPARE(f.strip.bottom(), 660.0 - 33);
        QCOMPARE(f.current.height(), 660.0 - 204);
        QCOMPARE(f.current.left(), 24.0);
        QVERIFY(f.current.width() < f.leftColumn.width());
        QCOMPARE(f.next.width(), ConsoleLayout::nextWidth(1280)); // the next page keeps its width
        // Never into the timer: even shorter, the strip stays 12 below it.
        in.area = QSizeF(1280, 300);
        const auto squeezed = ConsoleLayout::layoutMain(in);
        QVERIFY(squeezed.strip.top() >= squeezed.timerSub.bottom() + 12 - 1e-9);
    }

    // Every constraint of the console at once, with the real widgets' sizes:
    // the strip stays 33 points clear of the bar and 12 below the timer, and
    // the pages keep their aspect inside their columns. Where that cannot
    // all hold with the next page at its column's width (tall pages), the
    // next page gives up height, and only as much as it must.
    void pagesOfEveryShapeFit_data()
    {
        QTest::addColumn<QSize>("console");
        QTest::addColumn<qreal>("aspect");
        QTest::addColumn<bool>("fullNext"); // the next page takes its column's width

        const qreal a4 = 210.0 / 297.0;
        QTest::newRow("16:9, smallest") << QSize(1000, 640) << 16.0 / 9.0 << true;
        QTest::newRow("16:9, laptop") << QSize(1280, 800) << 16.0 / 9.0 << true;
        QTest::newRow("16:9, projector") << QSize(1920, 1080) << 16.0 / 9.0 << true;
        QTest::newRow("4:3, laptop") << QSize(1280, 800) << 4.0 / 3.0 << true;
        QTest::newRow("square, smallest") << QSize(1000, 640) << 1.0 << false;
        QTest::newRow("square, projector") << QSize(1920, 1080) << 1.0 << true;
        QTest::newRow("A4 portrait, smallest") << QSize(1000, 640) << a4 << false;
        QTest::newRow("A4 portrait, laptop") << QSize(1280, 800) << a4 << false;
        QTest::newRow("A4 portrait, projector") << QSize(1920, 1080) << a4 << false;
        QTest::newRow("Letter portrait, projector") << QSize(1920, 1080) << 8.5 / 11 << false;
    }

    void pagesOfEveryShapeFit()
    {
        QFETCH(QSize, console);
        QFETCH(qreal, aspect);
        QFETCH(bool, fullNext);

        ConsoleView ui;
        ui.resize(console);
        ui.show();
        ui.setSlideAspect(aspect);
        ui.timerText->setText("12:34");
        ui.timerSub->setText(Strings::get("timer.elapsed"));
        ui.relayout();

        ConsoleLayout::MainInput in;
        in.area = QSizeF(ui.mainArea()->size());
        in.aspect = aspect;
        in.exitButton = QSizeF(ui.exitButton->sizeHint());
        in.timerText = QSizeF(ui.timerText->sizeHint());
        in.timerSub = QSizeF(ui.timerSub->sizeHint());
        const auto f = ConsoleLayout::layoutMain(in);
        const qreal M = in.area.width();
        const qreal A = in.area.height();
        const qreal eps = 1e-9;
        const qreal column = ConsoleLayout::nextWidth(M);

        QVERIFY(f.strip.bottom() <= A - 33 + eps);
        QVERIFY(f.strip.top() >= f.timerSub.bottom() + 12 - eps);
        QCOMPARE(f.strip.top(), f.current.bottom() + 33);
        QCOMPARE(f.current.left(), 24.0);
        QVERIFY(f.current.right() <= f.leftColumn.right() + eps);
        QVERIFY(f.next.left() >= f.leftColumn.right() + 20 - eps);
        QCOMPARE(f.next.right(), M - 24);
        QVERIFY(f.next.height() > 0);
        QCOMPARE(f.next.width() / f.next.height(), aspect);
        QCOMPARE(f.current.width() / f.current.height(), aspect);
        QCOMPARE(f.timerText.right(), f.next.right());
        QVERIFY(f.timerText.left() >= f.leftColumn.right() + 20 - eps);
        QCOMPARE(f.timerText.width(), in.timerText.width()); // the digits are not cut
        if (fullNext) {
            QCOMPARE(f.next.width(), column);
        } else {
            QVERIFY(f.next.width() < column);
            // Only as much as needed: the strip sits on its lowest line.
            QCOMPARE(f.strip.bottom(), A - 33);
            QCOMPARE(f.strip.top(), f.timerSub.bottom() + 12);
        }

        // And on screen, within a point of rounding (QRect's bottom is the
        // last row inside).
        const QRect strip = ui.strip->geometry();
        QVERIFY(strip.bottom() <= ui.mainArea()->height() - 33);
        QVERIFY(strip.top() >= ui.timerSub->geometry().bottom() + 12);
        QCOMPARE(ui.next->geometry().right() + 1, console.width() - 24);
    }

    void timerFontFollowsTheNextPage()
    {
        QCOMPARE(ConsoleLayout::timerFontSize(200), 46);
        QCOMPARE(ConsoleLayout::timerFontSize(400), 84);
        QCOMPARE(ConsoleLayout::timerFontSize(47), 10);

        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        QCOMPARE(ui.timerFontSize(), qreal(ConsoleLayout::timerFontSize(ConsoleLayout::nextWidth(1280))));
        QCOMPARE(ui.timerText->labelFont().pixelSize(), 81);
        // A next page under about 47.8 points (a size of 10 or less) leaves it.
        ui.resize(200, 800);
        QCOMPARE(ui.timerText->labelFont().pixelSize(), 81);
    }

    // What is shown only when asked for, on every console from the smallest
    // a window allows to a 4K display, for every shape of page: the
    // countdown stands under the timer and keeps the strip clear as the
    // timer does; with notes, the next page, the timer and the notes share
    // the right column and the strip runs under the current page alone.
    void extrasFitEverySize_data()
    {
        QTest::addColumn<QSize>("console");
        QTest::addColumn<qreal>("aspect");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<bool>("countdown");

        const qreal a4 = 210.0 / 297.0;
        const QSize sizes[]
            = { QSize(1000, 640), QSize(1280, 800), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160) };
        const std::pair<const char*, qreal> aspects[]
            = { { "16:9", 16.0 / 9.0 }, { "4:3", 4.0 / 3.0 }, { "A4 portrait", a4 } };
        for (const QSize size : sizes) {
            for (const auto& [aspectName, aspect] : aspects) {
                for (const auto& [extrasName, notes, countdown] : { std::tuple("countdown", false, true),
                         std::tuple("notes", true, false), std::tuple("notes and countdown", true, true) }) {
                    QTest::addRow("%dx%d, %s, %s", size.width(), size.height(), aspectName, extrasName)
                        << size << aspect << notes << countdown;
                }
            }
        }
    }

    void extrasFitEverySize()
    {
        QFETCH(QSize, console);
        QFETCH(qreal, aspect);
        QFETCH(bool, notes);
        QFETCH(bool, countdown);

        ConsoleView ui;
        ui.resize(console);
        ui.show();
        ui.setSlideAspect(aspect);
        ui.timerText->setText("1:02:03"); // the widest the timer gets in a talk
        ui.timerSub->setText(Strings::get("timer.elapsed"));
        ui.setNotesShown(notes);
        ui.setCountdownShown(countdown);
        ui.countdownText->setText("+1:02:03");
        ui.countdownSub->setText(Strings::format("timer.left", { { "end", "15:30" } }));
        ui.relayout();

        ConsoleLayout::MainInput in;
        in.area = QSizeF(ui.mainArea()->size());
        in.aspect = aspect;
        in.exitButton = QSizeF(ui.exitButton->sizeHint());
        in.currentCaption = QSizeF(ui.currentCaption->sizeHint());
        in.nextCaption = QSizeF(ui.nextCaption->sizeHint());
        in.timerText = QSizeF(ui.timerText->sizeHint());
        in.timerSub = QSizeF(ui.timerSub->sizeHint());
        in.notes = notes;
        if (countdown) {
            in.countdownText = QSizeF(ui.countdownText->sizeHint());
            in.countdownSub = QSizeF(ui.countdownSub->sizeHint());
        }
        const auto f = ConsoleLayout::layoutMain(in);
        const qreal M = in.area.width();
        const qreal A = in.area.height();
        const qreal eps = 1e-9;
        const QRectF area(0, 0, M, A);

        // The timer's digits follow the room they have and are never cut;
        // the countdown's are half their size.
        QCOMPARE(
            ui.timerText->labelFont().pixelSize(), ConsoleLayout::timerFontSize(ConsoleLayout::timerWidth(M, notes)));
        QCOMPARE(f.timerText.width(), in.timerText.width());
        QCOMPARE(f.timerText.right(), notes ? M - 24 : f.next.right());
        QVERIFY(f.timerText.top() >= f.exitButton.bottom() - eps);
        const QRectF lowestTimer = countdown ? f.countdownSub : f.timerSub;
        if (countdown) {
            QCOMPARE(ui.countdownText->labelFont().pixelSize(),
                ConsoleLayout::countdownFontSize(ui.timerText->labelFont().pixelSize()));
            QCOMPARE(f.countdownText.width(), in.countdownText.width());
            QCOMPARE(f.countdownText.top(), f.timerSub.bottom() + 8);
            QCOMPARE(f.countdownText.right(), f.timerText.right());
            QCOMPARE(f.countdownSub.right(), f.timerText.right());
            QVERIFY(f.countdownSub.top() > f.countdownText.top());
        }

        QCOMPARE(f.current.width() / f.current.height(), aspect);
        QCOMPARE(f.next.width() / f.next.height(), aspect);
        QCOMPARE(f.strip.top(), f.current.bottom() + 33);
        QVERIFY(f.strip.bottom() <= A - 33 + eps);
        QCOMPARE(f.strip.left(), 21.0);
        QVERIFY(f.current.right() <= f.leftColumn.right() + eps);
        QVERIFY(f.next.left() >= f.leftColumn.right() + 20 - eps);
        if (notes) {
            QCOMPARE(f.strip.right(), f.leftColumn.right() + 3);
            QCOMPARE(f.notes.left(), f.next.left());
            QCOMPARE(f.notes.right(), M - 24);
            QCOMPARE(f.notes.bottom(), A - 33);
            QVERIFY(f.notes.top() >= f.next.bottom() + 20 - eps);
            QVERIFY(f.notes.top() >= lowestTimer.bottom() + 20 - eps);
            // Room for a few lines even on the smallest console, and most of
            // the column on larger ones.
            QVERIFY2(f.notes.height() >= 150, qPrintable(QString::number(f.notes.height())));
            QVERIFY(f.notes.width() > f.leftColumn.width() * 0.8);
            QVERIFY(f.timerText.left() >= f.next.right() + 20 - eps);
            if (countdown)
                QVERIFY(f.countdownSub.left() >= f.next.right() + 20 - eps);
        } else {
            QCOMPARE(f.strip.right(), M - 21);
            QVERIFY(f.strip.top() >= lowestTimer.bottom() + 12 - eps);
            QVERIFY(f.notes.isNull());
        }

        // Nothing spills out or lies on anything else.
        const std::vector<std::pair<const char*, QRectF>> parts
            = { { "current", f.current }, { "next", f.next }, { "timer", f.timerText }, { "timer caption", f.timerSub },
                  { "countdown", f.countdownText }, { "countdown caption", f.countdownSub }, { "strip", f.strip },
                  { "notes", f.notes }, { "exit", f.exitButton } };
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto& [name, frame] = parts[i];
            if (frame.isNull())
                continue;
            QVERIFY2(area.adjusted(-eps, -eps, eps, eps).contains(frame), name);
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const auto& [other, otherFrame] = parts[j];
                // A caption is tucked into the digits above it on purpose.
                const bool tucked = (i == 2 && j == 3) || (i == 4 && j == 5);
                if (otherFrame.isNull() || tucked)
                    continue;
                QVERIFY2(!frame.intersected(otherFrame).isValid() || frame.intersected(otherFrame).isEmpty(),
                    qPrintable(QString("%1 and %2").arg(name, other)));
            }
        }

        // And on screen, whole points from the same arithmetic.
        if (notes) {
            QVERIFY(ui.notes->isVisible());
            QVERIFY(std::abs(ui.notes->geometry().left() - f.notes.left()) <= 1);
            QVERIFY(std::abs(ui.notes->geometry().height() - f.notes.height()) <= 1);
        }
        QCOMPARE(ui.countdownText->isVisible(), countdown);
    }

    void clockSitsUnderTheCounter()
    {
        ConsoleLayout::BarInput in;
        in.width = 1280;
        in.keyWidths = { 106, 111, 118, 101, 116, 127 };
        in.prev = in.next = QSizeF(81, 61);
        in.counter = QSizeF(120, 47);
        const auto without = ConsoleLayout::layoutBar(in);
        QVERIFY(without.clock.isNull());
        in.clock = QSizeF(46, 21);
        const auto f = ConsoleLayout::layoutBar(in);
        // The bar itself does not move for it.
        QCOMPARE(f.keys, without.keys);
        QCOMPARE(f.counter, without.counter);
        QCOMPARE(f.prev, without.prev);
        QCOMPARE(f.clock.center().x(), f.counter.center().x());
        QCOMPARE(f.clock.top(), f.counter.bottom() + ConsoleLayout::clockGap);
        QVERIFY(f.clock.bottom() <= ConsoleLayout::barHeight - 12);
        QCOMPARE(f.clock.size(), in.clock);

        ConsoleView ui;
        ui.resize(1000, 640);
        ui.show();
        ui.setClockShown(true);
        ui.clock->setText("14:22");
        QTRY_VERIFY(ui.clock->width() >= ui.clock->sizeHint().width());
        QVERIFY(ui.bar()->rect().contains(ui.clock->geometry()));
        QVERIFY(ui.clock->geometry().top() > ui.counter->geometry().bottom());
        ui.setEmpty(true);
        QVERIFY(!ui.clock->isVisibleTo(&ui));
    }

    void helpListsTheNotesKeysOnlyWithNotes()
    {
        ConsoleView ui;
        const QString plain = ui.helpText->text();
        QCOMPARE(plain, Strings::helpText());
        ui.setNotesShown(true);
        const QStringList lines = ui.helpText->text().split('\n');
        QCOMPARE(lines.size(), plain.split('\n').size() + 2);
        QVERIFY(lines[lines.size() - 2].startsWith("+  /  -"));
        // In the keys column with the others.
        QCOMPARE(lines.last().indexOf(Strings::get("help.title")), -1);
        QCOMPARE(QStringView(lines[lines.size() - 2]).mid(33).trimmed().isEmpty(), false);
        QCOMPARE(lines[lines.size() - 2].at(32), QChar(' '));
        ui.setNotesShown(false);
        QCOMPARE(ui.helpText->text(), plain);
    }

    // --- pages that hold a slide beside its notes

    void splitPagesAreFoundFromTheirSizes_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<int>("asked"); // -1: found without being told
        QTest::addColumn<int>("notes");
        QTest::addColumn<QList<bool>>("split");

        const int found = -1;
        const int none = int(PageSplit::Notes::None);
        const int right = int(PageSplit::Notes::Right);
        const int bottom = int(PageSplit::Notes::Bottom);
        const int left = int(PageSplit::Notes::Left);
        // Beamer's sizes in points: 128 × 96 mm slides, 160 × 90 mm, 160 × 100 mm.
        const QSizeF beamer43(362.83, 272.13);
        const QSizeF beamer169(453.54, 255.12);
        const QSizeF beamer1610(453.54, 283.46);
        const auto wide = [](QSizeF slide) { return QSizeF(2 * slide.width(), slide.height()); };
        const auto tall = [](QSizeF slide) { return QSizeF(slide.width(), 2 * slide.height()); };
        const auto row = [](const char* name, QList<QSizeF> sizes, int asked, int notes, QList<bool> split) {
            QTest::newRow(name) << sizes << asked << notes << split;
        };
        row("4:3 notes right", { wide(beamer43), wide(beamer43) }, found, right, { true, true });
        row("16:9 notes right", { wide(beamer169) }, found, right, { true });
        row("16:10 notes right", { wide(beamer1610) }, found, right, { true });
        row("aspects may differ page to page", { wide(beamer43), wide(beamer169) }, found, right, { true, true });
        row("16:9 notes below", { tall(beamer169), tall(beamer169) }, found, bottom, { true, true });
        row("ordinary slides", { beamer169, beamer169 }, found, none, { false, false });
        row("one page not double", { wide(beamer169), beamer169 }, found, none, { false, false });
        row("A4 portrait is not two slides", { QSizeF(595, 842) }, found, none, { false });
        row("near but not a usual aspect", { QSizeF(2 * 400, 225 * 1.03) }, found, none, { false });
        row("no pages", {}, found, none, {});
        row("told: right, on a mixed deck", { wide(beamer169), beamer169, QSizeF(595, 842), QSizeF(2 * 300, 300) },
            right, right, { true, false, false, true });
        row("told: left", { wide(beamer43) }, left, left, { true });
        row("told: bottom, portrait pages split", { QSizeF(595, 842), beamer169, tall(beamer43) }, bottom, bottom,
            { true, false, true });
        row("told: right, very wide pages are not two slides", { QSizeF(5000, 500) }, right, right, { false });
        row("told: none", { wide(beamer169) }, none, none, { false });
    }

    void splitPagesAreFoundFromTheirSizes()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(int, asked);
        QFETCH(int, notes);
        QFETCH(QList<bool>, split);

        const std::vector<QSizeF> pages(sizes.begin(), sizes.end());
        const PageSplit found = asked < 0 ? PageSplit::detect(pages) : PageSplit::along(pages, PageSplit::Notes(asked));
        QCOMPARE(int(found.notes), notes);
        for (qsizetype i = 0; i < split.size(); ++i) {
            QCOMPARE(found.isSplit(i), split[i]);
            QCOMPARE(found.slidePart(i) != PagePart::Whole, split[i]);
            QCOMPARE(found.notesPart(i).has_value(), split[i]);
        }
        QVERIFY(!found.isSplit(-1) && !found.isSplit(split.size()));
        QCOMPARE(found.wholeCount(), qint64(std::count(split.begin(), split.end(), false)));
    }

    void halvesAreTheSlideAndItsNotes_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<PagePart>("slide");
        QTest::addColumn<PagePart>("notesHalf");
        QTest::addColumn<QRectF>("slideFraction");
        QTest::newRow("right") << int(PageSplit::Notes::Right) << PagePart::Left << PagePart::Right
                               << QRectF(0, 0, 0.5, 1);
        QTest::newRow("left") << int(PageSplit::Notes::Left) << PagePart::Right << PagePart::Left
                              << QRectF(0.5, 0, 0.5, 1);
        QTest::newRow("bottom") << int(PageSplit::Notes::Bottom) << PagePart::Top << PagePart::Bottom
                                << QRectF(0, 0, 1, 0.5);
        QTest::newRow("top") << int(PageSplit::Notes::Top) << PagePart::Bottom << PagePart::Top
                             << QRectF(0, 0.5, 1, 0.5);
    }

    void halvesAreTheSlideAndItsNotes()
    {
        QFETCH(int, notes);
        QFETCH(PagePart, slide);
        QFETCH(PagePart, notesHalf);
        QFETCH(QRectF, slideFraction);
        const PageSplit split { PageSplit::Notes(notes), { true } };
        QCOMPARE(split.slidePart(0), slide);
        QCOMPARE(split.notesPart(0), std::optional<PagePart>(notesHalf));
        QCOMPARE(PageParts::fraction(slide), slideFraction);
        // The two halves make the page.
        QCOMPARE(PageParts::fraction(slide).united(PageParts::fraction(notesHalf)), QRectF(0, 0, 1, 1));
        QCOMPARE(PageParts::size(QSizeF(800, 600), PagePart::Whole), QSizeF(800, 600));
    }

    // A half is drawn at the width asked, and shows that half of the page.
    void halfOfAPageAtItsOwnWidth()
    {
        const auto pdf = PdfSource::open(QStringLiteral(PELLORA_FIXTURES_DIR "/portrait.pdf"));
        QImage whole;
        QImage top;
        QImage bottom;
        pdf->render(0, PagePart::Whole, 600, false, [&](const QImage& image) { whole = image; });
        pdf->render(0, PagePart::Top, 300, true, [&](const QImage& image) { top = image; });
        pdf->render(0, PagePart::Bottom, 300, true, [&](const QImage& image) { bottom = image; });
        QTRY_VERIFY(!whole.isNull() && !top.isNull() && !bottom.isNull());
        // Kept like a page: asked again, it is there before render returns.
        bool hit = false;
        pdf->render(0, PagePart::Top, 300, true, [&](const QImage& image) { hit = image.width() == 300; });
        QVERIFY(hit);
        QCOMPARE(top.width(), 300);
        QCOMPARE(bottom.width(), 300);
        QCOMPARE(top.height(), qRound(300 * 421.0 / 595));
        // The same content as that half of the whole page, scaled down: the
        // coloured band at the top of the page is in the top half only.
        const QImage wholeTop = whole.copy(0, 0, 600, whole.height() / 2).scaled(top.size());
        const QRgb band = wholeTop.pixel(top.width() / 2, 10);
        QCOMPARE(qGray(band) < 200, true);
        QVERIFY(std::abs(qRed(top.pixel(150, 10)) - qRed(band)) < 40);
        QVERIFY(qGray(bottom.pixel(150, 10)) > 200);
    }

    // --- notes

    // Each paragraph in its own direction: right-to-left ones start at the
    // right edge, the others at the left.
    void notesParagraphsKeepTheirDirection()
    {
        NotesView notes;
        notes.resize(420, 300);
        notes.setText("Left to right first.\n\n\u05e4\u05ea\u05d7\u05d5 \u05d1\u05e9\u05d0\u05dc\u05d4\n\n"
                      "\u0627\u0628\u062f\u0623 \u0628\u0627\u0644\u0633\u0624\u0627\u0644");
        const qreal width = notes.document().textWidth();
        QCOMPARE(width, 420.0 - 2 * NotesView::padding);
        std::vector<std::pair<Qt::LayoutDirection, qreal>> seen;
        for (QTextBlock block = notes.document().begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty())
                continue;
            const QRectF line = block.layout()->lineAt(0).naturalTextRect();
            seen.emplace_back(block.textDirection(), line.left());
            if (block.textDirection() == Qt::RightToLeft)
                QVERIFY2(std::abs(line.right() - width) < 1, qPrintable(block.text()));
        }
        QCOMPARE(seen.size(), size_t(3));
        QCOMPARE(seen[0], std::make_pair(Qt::LeftToRight, 0.0));
        QCOMPARE(seen[1].first, Qt::RightToLeft);
        QCOMPARE(seen[2].first, Qt::RightToLeft);
    }

    void longNotesScrollAndStartAtTheTop()
    {
        NotesView notes;
        notes.resize(300, 200);
        notes.show();
        notes.setText(QString("A line of notes.\n").repeated(80));
        QVERIFY(notes.maxScroll() > 0);
        const auto notch = [&] {
            return QWheelEvent(QPointF(100, 100), notes.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        };
        QWheelEvent down = notch();
        QApplication::sendEvent(&notes, &down);
        QVERIFY(down.isAccepted());
        const qreal one = notes.scrollOffset();
        QVERIFY(one > 0);
        for (int i = 0; i < 200; ++i) {
            QWheelEvent again = notch();
            QApplication::sendEvent(&notes, &again);
        }
        QCOMPARE(notes.scrollOffset(), notes.maxScroll());
        // Larger text reaches further; smaller, less far: the offset stays
        // inside whatever the text now is.
        notes.setFontSize(NotesView::defaultFontSize - 8);
        QVERIFY(notes.scrollOffset() <= notes.maxScroll());
        notes.setText("Short.");
        QCOMPARE(notes.scrollOffset(), 0.0);
        QCOMPARE(notes.maxScroll(), 0.0);
        // Nothing to scroll: the wheel goes on to whoever is behind.
        QWheelEvent idle = notch();
        QApplication::sendEvent(&notes, &idle);
        QVERIFY(!idle.isAccepted());
    }

    void longNotesAreCutWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const qsizetype max = NotesView::maxChars;
        QTest::newRow("exactly as long as allowed") << QString(max, u'a') << QString(max, u'a');
        QTest::newRow("one more") << QString(max + 1, u'a') << QString(max, u'a');
        // A character outside the basic plane is never split in two.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("a pair across the limit") << QString(max - 1, u'a') + face + "b" << QString(max - 1, u'a');
        QTest::newRow("a pair just inside") << QString(max - 2, u'a') + face + "b" << QString(max - 2, u'a') + face;
    }

    void longNotesAreCutWhole()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        NotesView notes;
        notes.setText(text);
        QCOMPARE(notes.isCut(), text.size() > NotesView::maxChars);
        if (!notes.isCut()) {
            QCOMPARE(notes.shownText(), kept);
            return;
        }
        QCOMPARE(notes.shownText(), kept + "…\n\n" + Strings::get("console.notesCut"));
    }

    void noticeLinesEndInAnEllipsis()
    {
        NoticeView notice;
        notice.resize(400, 96);
        notice.setText("Short line.\nSecond problem.");
        QCOMPARE(notice.shownLines(), (QStringList { "Short line.", "Second problem." }));
        const QString words = QString("word ").repeated(200).trimmed();
        notice.setText(words);
        const QStringList lines = notice.shownLines();
        const qreal lineSpacing = QFontMetricsF(Fonts::system(NoticeView::fontSize)).lineSpacing();
        QCOMPARE(lines.size(), int((96 - 20) / lineSpacing));
        QVERIFY(lines.last().endsWith(u'…'));
        for (const QString& line : lines)
            QVERIFY(QFontMetricsF(Fonts::system(NoticeView::fontSize)).horizontalAdvance(line) <= 400 - 28);
    }

    void barSharesOneKeyWidth()
    {
        ConsoleLayout::BarInput in;
        in.width = 1920;
        in.keyWidths = { 106, 111, 118, 101, 116, 127 };
        in.prev = in.next = QSizeF(81, 61);
        in.counter = QSizeF(120, 47);
        auto f = ConsoleLayout::layoutBar(in);
        QCOMPARE(f.keyWidth, 159.0);
        for (const QRectF& key : f.keys) {
            QCOMPARE(key.width(), 159.0);
            QCOMPARE(key.height(), 48.0);
            QCOMPARE(key.center().y(), 70.0);
        }
        QCOMPARE(f.keys[0].left(), 24.0);
        QCOMPARE(f.keys[5].right(), 1920.0 - 24);
        QCOMPARE(f.keys[1].left(), f.keys[0].right() + 10);
        QCOMPARE((f.prev.left() + f.next.right()) / 2, 960.0); // centred
        QCOMPARE(f.counter.left(), f.prev.right() + 14);

        // Narrower: the shared width gives way, never below a button's own.
        in.width = 1280;
        f = ConsoleLayout::layoutBar(in);
        QVERIFY(f.keys[0].width() < 159);
        for (size_t i = 0; i < 6; ++i)
            QVERIFY(f.keys[i].width() >= in.keyWidths[i]);
        QVERIFY(f.prev.left() >= f.keys[2].right() + 24 - 1e-6);
        QVERIFY(f.keys[3].left() >= f.next.right() + 24 - 1e-6);

        // Narrower than the buttons' own widths allow (the window's minimum
        // with long labels): they share what is left, never overlapping the
        // page controls.
        in.width = 1000;
        f = ConsoleLayout::layoutBar(in);
        for (const QRectF& key : f.keys)
            QCOMPARE(key.width(), f.keys[0].width());
        QVERIFY(f.keys[0].width() < in.keyWidths[0]);
        QVERIFY(f.prev.left() >= f.keys[2].right() + 24 - 1e-6);
        QVERIFY(f.keys[3].left() >= f.next.right() + 24 - 1e-6);
        QCOMPARE(f.keys[5].right(), 1000.0 - 24);

        // A wide key sets the shared width.
        in.width = 1920;
        in.keyWidths[2] = 200;
        QCOMPARE(ConsoleLayout::layoutBar(in).keys[0].width(), 200.0);
    }

    void consoleViewPlacesItsParts()
    {
        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        QCOMPARE(ui.bar()->geometry(), QRect(0, 660, 1280, 140));
        QCOMPARE(ui.mainArea()->geometry(), QRect(0, 0, 1280, 660));
        QCOMPARE(ui.next->geometry().left(), 900); // 24 + 855.5 + 20, rounded
        QCOMPARE(ui.strip->geometry().top(), ui.current->geometry().bottom() + 1 + 33);
        const auto keys = ui.keyButtons();
        for (KeyButton* key : keys)
            QCOMPARE(key->width(), keys[0]->width());
        QVERIFY(!ui.swapButton->canLight());
        QCOMPARE(ui.prevButton->width(), 81);
        QCOMPARE(ui.prevButton->height(), 61);
        QVERIFY(ui.counter->width() >= 110);

        ui.setTopInset(30);
        QCOMPARE(ui.mainArea()->geometry(), QRect(0, 30, 1280, 630));

        // A longer counter text moves the page controls at once.
        const int before = ui.counter->width();
        ui.counter->setText("120 / 240");
        QTRY_VERIFY(ui.counter->width() > before);
    }

    void setSlideAspectShapesPagesAndStrip()
    {
        ConsoleView ui;
        ui.resize(1280, 1600);
        ui.show();
        ui.setSlideAspect(4.0 / 3.0);
        QCOMPARE(ui.strip->aspect(), 4.0 / 3.0);
        QCOMPARE(qRound(ui.next->width() / qreal(ui.next->height()) * 100), 133);
    }

    // --- looks

    void emptyLookDimsAndHides()
    {
        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        QVERIFY(!ui.emptyState->isVisibleTo(&ui));
        ui.setEmpty(true);
        QVERIFY(ui.emptyState->isVisibleTo(&ui));
        QVERIFY(ui.about->isVisibleTo(&ui));
        QVERIFY(!ui.exitButton->isVisibleTo(&ui));
        for (QWidget* hidden : { static_cast<QWidget*>(ui.currentCaption), static_cast<QWidget*>(ui.nextCaption),
                 static_cast<QWidget*>(ui.timerText), static_cast<QWidget*>(ui.timerSub) })
            QVERIFY(!hidden->isVisibleTo(&ui));
        for (PressableView* button :
            std::initializer_list<PressableView*> { ui.laserButton, ui.swapButton, ui.prevButton, ui.nextButton }) {
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->alphaValue(), 0.35);
            QVERIFY(!button->testAttribute(Qt::WA_SetCursor));
        }
        QCOMPARE(ui.counter->text(), QString());
        int clicks = 0;
        ui.nextButton->onClick = [&] { ++clicks; };
        QTest::mouseClick(ui.nextButton, Qt::LeftButton);
        QCOMPARE(clicks, 0);

        ui.updateBanner->show();
        ui.setEmpty(false);
        QVERIFY(!ui.updateBanner->isVisibleTo(&ui)); // leaving the start look hides it
        QVERIFY(ui.nextButton->isEnabled());
        QCOMPARE(ui.nextButton->alphaValue(), 1.0);
    }

    void keysGoToOnKeyOrAreDropped()
    {
        QWidget window;
        struct Parent : QWidget {
            int keys = 0;
            void keyPressEvent(QKeyEvent*) override { ++keys; }
        };
        auto* parent = new Parent;
        parent->setParent(&window);
        auto* ui = new ConsoleView(parent);
        window.show();
        ui->setFocus();
        QTest::keyClick(ui, Qt::Key_X);
        QCOMPARE(parent->keys, 0);
        std::vector<int> seen;
        ui->onKey = [&](QKeyEvent* event) {
            seen.push_back(event->key());
            return event->key() == Qt::Key_A;
        };
        QTest::keyClick(ui, Qt::Key_A);
        QTest::keyClick(ui, Qt::Key_B); // not handled: still dropped quietly
        QCOMPARE(seen, (std::vector<int> { Qt::Key_A, Qt::Key_B }));
        QCOMPARE(parent->keys, 0);
    }

    // --- panels

    void overlayClosesOnlyOutsideItsBox()
    {
        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        ui.gotoPanel->show();
        QCOMPARE(ui.gotoPanel->geometry(), ui.rect());
        QWidget* box = ui.gotoPanel->box;
        QVERIFY(box);
        QVERIFY(box->width() >= 320);
        QCOMPARE(box->geometry().center(), ui.rect().center());
        int outside = 0;
        ui.gotoPanel->onClickOutside = [&] { ++outside; };
        clickAt(ui.gotoPanel, box->geometry().topLeft() + QPoint(5, 5)); // its padding
        clickAt(ui.gotoPanel, box->geometry().topLeft() + QPoint(30, 30)); // its title
        QCOMPARE(outside, 0);
        clickAt(ui.gotoPanel, { 10, 10 });
        QCOMPARE(outside, 1);
        QWheelEvent wheel(QPointF(10, 10), ui.gotoPanel->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(ui.gotoPanel, &wheel);
        QVERIFY(wheel.isAccepted());

        // The field spans the box's content width.
        QCOMPARE(ui.gotoField->width(), box->width() - 48);
    }

    void helpPanelShowsTheHelpText()
    {
        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        ui.helpPanel->show();
        QWidget* box = ui.helpPanel->box;
        QVERIFY(box);
        QVERIFY(box->findChild<HelpTextView*>());
        const int lines = int(Strings::helpText().count('\n')) + 1;
        QCOMPARE(box->findChild<HelpTextView*>()->sizeHint().height(), lines * 24);
    }

    // On a small console the help's lines close up to stay on screen; where
    // they fit, they keep their size.
    void helpFitsTheConsole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<bool>("full");
        QTest::newRow("smallest") << QSize(1000, 640) << false << false;
        QTest::newRow("smallest, with notes") << QSize(1000, 640) << true << false;
        QTest::newRow("1280 × 800") << QSize(1280, 800) << false << true;
        QTest::newRow("1280 × 800, with notes") << QSize(1280, 800) << true << true;
        QTest::newRow("full HD, with notes") << QSize(1920, 1080) << true << true;
    }

    void helpFitsTheConsole()
    {
        QFETCH(QSize, size);
        QFETCH(bool, notes);
        QFETCH(bool, full);
        ConsoleView ui;
        ui.setNotesShown(notes);
        ui.resize(size);
        ui.show();
        ui.helpPanel->show();
        QTRY_VERIFY(QRect(QPoint(0, 0), size).contains(ui.helpPanel->box->geometry()));
        QCOMPARE(ui.helpText->lineHeightShown() == HelpTextView::lineHeight, full);
        QVERIFY(ui.helpText->lineHeightShown() >= HelpTextView::minLineHeight);
    }

    // --- drops

    void droppedPDF_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("expected"); // empty: refused
        const auto file = [](const char* path) { return QUrl::fromLocalFile(path); };
        QTest::newRow("text then upper-case PDF")
            << QList<QUrl> { file("/a/notes.txt"), file("/a/TALK.PDF") } << "/a/TALK.PDF";
        QTest::newRow("first PDF wins") << QList<QUrl> { file("/a/one.pdf"), file("/a/two.pdf") } << "/a/one.pdf";
        QTest::newRow("no PDF") << QList<QUrl> { file("/a/notes.txt"), file("/a/pdf") } << "";
        QTest::newRow("remote PDF") << QList<QUrl> { QUrl("https://example.org/talk.pdf") } << "";
        QTest::newRow("nothing") << QList<QUrl> {} << "";
    }

    void droppedPDF()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, expected);
        std::unique_ptr<QMimeData> data(mimeWith(urls));
        const auto url = ConsoleView::droppedPDF(data.get());
        QCOMPARE(url ? url->toLocalFile() : QString(), expected);
    }

    void dropsNeedACallbackAndArriveAfterTheDrop()
    {
        ConsoleView ui;
        ui.resize(1280, 800);
        ui.show();
        std::unique_ptr<QMimeData> pdf(mimeWith({ QUrl::fromLocalFile("/talks/deck.pdf") }));
        const QPoint at(300, 300);

        QDragEnterEvent refused(at, Qt::CopyAction, pdf.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ui, &refused);
        QVERIFY(!refused.isAccepted()); // no onDropPDF: no drag at all
        QVERIFY(!ui.emptyState->isDropTarget());

        std::vector<QUrl> dropped;
        ui.onDropPDF = [&](const QUrl& url) { dropped.push_back(url); };
        QDragEnterEvent enter(at, Qt::CopyAction, pdf.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ui, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QVERIFY(ui.emptyState->isDropTarget());

        QDropEvent drop(at, Qt::CopyAction, pdf.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ui, &drop); // in the presentation look, too
        QVERIFY(drop.isAccepted());
        QVERIFY(!ui.emptyState->isDropTarget());
        QVERIFY(dropped.empty()); // later, not inside the drop
        QTRY_COMPARE(dropped.size(), size_t(1));
        QCOMPARE(dropped[0].toLocalFile(), QString("/talks/deck.pdf"));

        std::unique_ptr<QMimeData> text(mimeWith({ QUrl::fromLocalFile("/talks/notes.txt") }));
        QDragEnterEvent other(at, Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ui, &other);
        QVERIFY(!other.isAccepted());
        QVERIFY(!ui.emptyState->isDropTarget());
    }

    // --- drop zone and recent list

    void folderIsAbbreviated_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("below home") << "/Users/ann/Talks/Deck.pdf"
                                    << "~/Talks";
        QTest::newRow("in home") << "/Users/ann/Deck.pdf"
                                 << "~";
        QTest::newRow("elsewhere") << "/srv/talks/Deck.pdf"
                                   << "/srv/talks";
        QTest::newRow("a neighbour of home") << "/Users/anna/Deck.pdf"
                                             << "/Users/anna";
    }

    void folderIsAbbreviated()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(RecentOpenArea::abbreviatedFolder(path, "/Users/ann"), folder);
    }

    void recentListClicksAndRemoval()
    {
        QWidget window;
        window.resize(900, 600);
        auto* zone = new EmptyStateView(&window);
        zone->setGeometry(0, 0, 900, 600);
        window.show();
        QVERIFY(!zone->recentBox()->isVisibleTo(zone));

        int opens = 0;
        std::vector<QUrl> recents;
        std::vector<QString> removed;
        zone->onOpen = [&] { ++opens; };
        zone->onRecent = [&](const QUrl& url) { recents.push_back(url); };
        zone->onRemoveRecent = [&](const QString& path) { removed.push_back(path); };
        zone->setRecent({ "/talks/One.pdf", "/talks/./Two.pdf" });
        QVERIFY(zone->recentBox()->isVisibleTo(zone));
        QCOMPARE(zone->rows().size(), size_t(2));
        QCOMPARE(zone->recentBox()->width(), 420);

        // The zone outside the list asks for the dialog...
        clickAt(zone, { 20, 20 });
        QCOMPARE(opens, 1);
        // ...the gap between rows and a row's empty part do nothing.
        RecentRow* first = zone->rows()[0];
        RecentRow* second = zone->rows()[1];
        const QPoint gap = zone->recentBox()->mapTo(zone, QPoint(200, first->geometry().bottom() + 1));
        clickAt(zone, gap);
        clickAt(zone, first->mapTo(zone, QPoint(first->width() - 35, 5)));
        QCOMPARE(opens, 1);
        QVERIFY(recents.empty());

        // A press on an entry released elsewhere still opens it.
        QTest::mousePress(first->openArea(), Qt::LeftButton, {}, { 20, 10 });
        QTest::mouseRelease(first->openArea(), Qt::LeftButton, {}, { 600, 300 });
        QCOMPARE(recents, std::vector<QUrl> { QUrl::fromLocalFile("/talks/One.pdf") });
        QCOMPARE(opens, 1);

        // Removal hands back the stored text, not a tidied one.
        QTest::mouseClick(second->removeButton(), Qt::LeftButton);
        QCOMPARE(removed, std::vector<QString> { "/talks/./Two.pdf" });
        QCOMPARE(second->removeButton()->toolTip(), Strings::get("start.removeRecent"));

        zone->setRecent({});
        QVERIFY(!zone->recentBox()->isVisibleTo(zone));
    }

    void longNamesAreShortenedInTheMiddle()
    {
        RecentOpenArea area("/talks/A rather long title for a talk about very many things indeed, part two.pdf");
        area.resize(240, area.sizeHint().height());
        area.show();
        const QString shown = area.name()->shownText();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith("A rather"));
        QVERIFY(shown.endsWith(".pdf"));
        QCOMPARE(area.toolTip(),
            QString("/talks/A rather long title for a talk about very many things indeed, "
                    "part two.pdf"));
    }

    void dropZoneOutline()
    {
        EmptyStateView zone;
        zone.resize(600, 400);
        QImage plain(zone.size(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        zone.render(&plain, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(plain.pixel(300, 30), Theme::panel().rgb());
        zone.setDropTarget(true);
        QImage lit(zone.size(), QImage::Format_ARGB32_Premultiplied);
        lit.fill(Qt::transparent);
        zone.render(&lit, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(lit.pixel(300, 30), Theme::panel2().rgb());
        // Solid while lit: every point along the top edge is outline.
        int outline = 0;
        int dashes = 0;
        for (int x = 20; x < 580; ++x) {
            outline += lit.pixel(x, 1) == Theme::dropHover().rgb();
            dashes += plain.pixel(x, 1) == Theme::border().rgb();
        }
        QCOMPARE(outline, 560);
        QVERIFY(dashes > 200 && dashes < 400); // 8 on, 6 off
    }

    // --- update banner

    void bannerStates_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        const QString close = Strings::get("update.close");
        QTest::newRow("available") << 0 << Strings::format("update.available", { { "version", "2.1" } })
                                   << QStringList { Strings::get("update.install"), Strings::get("update.later") };
        QTest::newRow("downloading 0.999")
            << 1 << Strings::format("update.downloading", { { "percent", 99 } }) << QStringList {};
        QTest::newRow("downloading 0.005")
            << 2 << Strings::format("update.downloading", { { "percent", 0 } }) << QStringList {};
        QTest::newRow("downloading 1.0") << 3 << Strings::get("update.installing") << QStringList {};
        QTest::newRow("failed") << 4 << Strings::format("update.failed", { { "reason", "offline" } })
                                << QStringList { Strings::get("update.openSite"), close };
        QTest::newRow("note") << 5 << QString("Exactly {this} text.") << QStringList { close };
        QTest::newRow("checking") << 6 << Strings::get("update.checking") << QStringList {};
        QTest::newRow("up to date") << 7
                                    << Strings::format("update.upToDate", { { "version", Updater::currentVersion() } })
                                    << QStringList { close };
    }

    void bannerStates()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        const std::vector<UpdateBanner::State> states = {
            UpdateBanner::Available { "2.1" },
            UpdateBanner::Downloading { 0.999 },
            UpdateBanner::Downloading { 0.005 },
            UpdateBanner::Downloading { 1.0 },
            UpdateBanner::Failed { "offline" },
            UpdateBanner::Note { "Exactly {this} text." },
            UpdateBanner::Checking {},
            UpdateBanner::UpToDate {},
        };
        UpdateBanner banner;
        banner.setState(states[size_t(which)]);
        QCOMPARE(banner.text(), text);
        QStringList titles;
        for (FlatButton* button : banner.buttons())
            titles.append(button->title());
        QCOMPARE(titles, buttons);
    }

    void bannerButtonsRunTheCurrentCallbacks()
    {
        QWidget window;
        auto* banner = new UpdateBanner(&window);
        banner->setState(UpdateBanner::Available { "2.1" });
        banner->setGeometry(0, 0, 340, banner->heightForWidth(340));
        window.show();
        int installs = 0;
        int hides = 0;
        banner->onInstall = [&] { ++installs; };
        banner->onHide = [&] { ++hides; };
        FlatButton* install = banner->buttons()[0];
        // Primary colours on the install button.
        QImage image(install->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        install->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixel(3, install->height() / 2), Theme::accent().rgb());
        QTest::mouseClick(install, Qt::LeftButton);
        QTest::mouseClick(banner->buttons()[1], Qt::LeftButton);
        QCOMPARE(installs, 1);
        QCOMPARE(hides, 1);
        int later = 0;
        banner->onInstall = [&] { ++later; };
        QTest::mouseClick(install, Qt::LeftButton);
        QCOMPARE(later, 1);
    }

    void bannerLabelWidth()
    {
        QCOMPARE(UpdateBanner::labelWidth(100), 100);
        QCOMPARE(UpdateBanner::labelWidth(340), 308);
        QCOMPARE(UpdateBanner::labelWidth(300.7), 268);
        UpdateBanner banner;
        banner.setState(UpdateBanner::Note { "A rather long note that has to wrap over more than one line." });
        QVERIFY(banner.heightForWidth(150) > banner.heightForWidth(500));
    }
};

QTEST_MAIN(ConsoleTest)
#include "tst_console.moc"
