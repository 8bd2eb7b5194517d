// Page transitions: what is read from a PDF's pages.

#include "Package.h"
#include "PdfSource.h"
#include <QTest>

#include <optional>

namespace {

using Style = PageTransition::Style;
using Dimension = PageTransition::Dimension;
using Motion = PageTransition::Motion;

QString fixture(const QString& name)
{
    return QStringLiteral(PELLORA_FIXTURES_DIR "/") + name;
}

PageTransition make(Style style, std::optional<int> direction = 0, Dimension dimension = Dimension::Horizontal,
    Motion motion = Motion::Inward, double seconds = 1, double scale = 1, bool opaque = false)
{
    PageTransition transition;
    transition.style = style;
    transition.direction = direction;
    transition.dimension = dimension;
    transition.motion = motion;
    transition.seconds = seconds;
    transition.scale = scale;
    transition.opaque = opaque;
    return transition;
}

// An expected presentation, as the table writes it: -1 for no direction
// and for no display time.
PagePresentation expected(PageTransition transition, double advance = -1)
{
    PagePresentation presentation;
    presentation.transition = transition;
    if (advance >= 0)
        presentation.advanceAfter = advance;
    return presentation;
}

} // namespace

Q_DECLARE_METATYPE(PagePresentation)

class TransitionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    // --- what the pages say, and what a careless file says instead

    void reading_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<PagePresentation>("wanted");

        const auto row = [](const char* file, qint64 page, const char* name, PagePresentation wanted) {
            QTest::addRow("%s %lld %s", file, page, name) << QString(file) << page << wanted;
        };
        const auto none = std::optional<int>();
        const auto H = Dimension::Horizontal;
        const auto V = Dimension::Vertical;
        const auto I = Motion::Inward;
        const auto O = Motion::Outward;
        row("transitions.pdf", 0, "none", expected({}));
        row("transitions.pdf", 1, "wipe with a duration", expected(make(Style::Wipe, 0, H, I, 0.8)));
        row("transitions.pdf", 2, "split out", expected(make(Style::Split, 0, H, O)));
        row("transitions.pdf", 3, "split in", expected(make(Style::Split, 0, V, I)));
        row("transitions.pdf", 4, "blinds across", expected(make(Style::Blinds, 0, H)));
        row("transitions.pdf", 5, "blinds down", expected(make(Style::Blinds, 0, V)));
        row("transitions.pdf", 6, "box out", expected(make(Style::Box, 0, H, O)));
        row("transitions.pdf", 7, "box in", expected(make(Style::Box, 0, H, I)));
        row("transitions.pdf", 8, "wipe up", expected(make(Style::Wipe, 90)));
        row("transitions.pdf", 9, "wipe left", expected(make(Style::Wipe, 180)));
        row("transitions.pdf", 10, "wipe down", expected(make(Style::Wipe, 270)));
        row("transitions.pdf", 11, "dissolve", expected(make(Style::Dissolve, 0, H, I, 1.5)));
        row("transitions.pdf", 12, "glitter right", expected(make(Style::Glitter, 0)));
        row("transitions.pdf", 13, "glitter down", expected(make(Style::Glitter, 270)));
        row("transitions.pdf", 14, "glitter diagonal", expected(make(Style::Glitter, 315)));
        row("transitions.pdf", 15, "fly in", expected(make(Style::Fly, 0, H, I)));
        row("transitions.pdf", 16, "fly out in place", expected(make(Style::Fly, none, H, O, 1, 0.5)));
        row("transitions.pdf", 17, "fly in, opaque", expected(make(Style::Fly, 90, H, I, 1, 0.25, true)));
        row("transitions.pdf", 18, "push", expected(make(Style::Push, 180)));
        row("transitions.pdf", 19, "cover", expected(make(Style::Cover, 270)));
        row("transitions.pdf", 20, "uncover", expected(make(Style::Uncover, 90)));
        row("transitions.pdf", 21, "fade", expected(make(Style::Fade, 0, H, I, 2)));
        row("transitions.pdf", 22, "replace", expected(make(Style::Replace)));
        row("transitions.pdf", 23, "past the end", expected({}));
        row("transitions.pdf", -1, "before the start", expected({}));

        row("transitions-bad.pdf", 0, "nothing wrong", expected({}));
        row("transitions-bad.pdf", 1, "negative duration: the default", expected(make(Style::Fade)));
        row("transitions-bad.pdf", 2, "ten hours: cut",
            expected(make(Style::Fade, 0, H, I, PageTransition::maxSeconds)));
        row("transitions-bad.pdf", 3, "duration a name: the default", expected(make(Style::Fade)));
        row("transitions-bad.pdf", 4, "unknown style: replace", expected(make(Style::Replace)));
        row("transitions-bad.pdf", 5, "no style: replace", expected(make(Style::Replace)));
        row("transitions-bad.pdf", 6, "options out of range: the defaults", expected(make(Style::Fly)));
        row("transitions-bad.pdf", 7, "transition a number: none", expected({}));
        row("transitions-bad.pdf", 8, "display time negative: none", expected({}));
        row("transitions-bad.pdf", 9, "display time ten hours: none", expected({}));
        row("transitions-bad.pdf", 10, "display time a tenth: raised",
            expected({}, PagePresentation::minAdvanceSeconds));
        row("transitions-bad.pdf", 11, "display time a string: none", expected({}));
        row("transitions-bad.pdf", 12, "past a whole turn, no time", expected(make(Style::Push, 90, H, I, 0)));

        row("advance.pdf", 0, "five seconds", expected({}, 5));
        row("advance.pdf", 1, "two seconds, fading in", expected(make(Style::Fade), 2));
        row("advance.pdf", 2, "stays", expected({}));
        row("advance.pdf", 3, "the last, one second", expected({}, 1));
    }

    void reading()
    {
        QFETCH(QString, file);
        QFETCH(qint64, page);
        QFETCH(PagePresentation, wanted);
        const std::shared_ptr<PdfSource> pdf = PdfSource::open(fixture(file));
        const PagePresentation read = pdf->presentation(page);
        const PageTransition& got = read.transition;
        const PageTransition& want = wanted.transition;
        QCOMPARE(int(got.style), int(want.style));
        // Numbers pass through a PDF's reals, which are floats.
        QVERIFY2(qAbs(got.seconds - want.seconds) < 1e-6, qPrintable(QString::number(got.seconds)));
        QCOMPARE(int(got.dimension), int(want.dimension));
        QCOMPARE(int(got.motion), int(want.motion));
        QCOMPARE(got.direction, want.direction);
        QVERIFY2(qAbs(got.scale - want.scale) < 1e-6, qPrintable(QString::number(got.scale)));
        QCOMPARE(got.opaque, want.opaque);
        QCOMPARE(read.advanceAfter.has_value(), wanted.advanceAfter.has_value());
        if (wanted.advanceAfter)
            QVERIFY(qAbs(*read.advanceAfter - *wanted.advanceAfter) < 1e-6);
        QCOMPARE(got.animates(), want.style != Style::Replace && want.seconds > 0);
    }
};

QTEST_MAIN(TransitionsTest)
#include "tst_transitions.moc"
