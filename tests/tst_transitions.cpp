// Page transitions: what is read from a PDF's pages, every style's frames
// as pure functions of the two pages and the time, and the view that plays
// them.

#include "Package.h"
#include "PdfSource.h"
#include "TransitionFrames.h"
#include "TransitionView.h"

#include <QPainter>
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

// The two pages of the frame tests: the old one red, shading across, the
// new one blue, shading down; never black, so that each pixel of a frame
// tells which page it comes from, or that it is a blend of both.
constexpr int pageWidth = 160;
constexpr int pageHeight = 90;

QImage page(bool incoming)
{
    QImage image(pageWidth, pageHeight, QImage::Format_RGB32);
    for (int y = 0; y < pageHeight; ++y) {
        for (int x = 0; x < pageWidth; ++x)
            image.setPixel(x, y, incoming ? qRgb(0, 0, 60 + y * 2) : qRgb(60 + x, 0, 0));
    }
    return image;
}

enum class From { Old, New, Both, Neither };

From origin(QRgb pixel)
{
    const bool red = qRed(pixel) > 0;
    const bool blue = qBlue(pixel) > 0;
    return red && blue ? From::Both : red ? From::Old : blue ? From::New : From::Neither;
}

QImage frame(const PageTransition& transition, double t)
{
    const QRectF area(0, 0, pageWidth, pageHeight);
    QImage target(pageWidth, pageHeight, QImage::Format_RGB32);
    target.fill(Qt::green);
    QPainter painter(&target);
    TransitionFrames::paint(painter, area, { page(false), area }, { page(true), area }, transition, t,
        TransitionFrames::Grain(area, transition), Qt::black);
    painter.end();
    return target;
}

double shareFrom(const QImage& image, From which)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += origin(image.pixel(x, y)) == which;
    }
    return double(count) / double(image.width() * image.height());
}

QPoint at(QPointF fraction)
{
    return QPoint(int(fraction.x() * pageWidth), int(fraction.y() * pageHeight));
}

// A probe of a frame: a point (fractions of the page) and where its pixel
// must come from.
struct Probe {
    QPointF point;
    From from;
};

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

Q_DECLARE_METATYPE(PageTransition)
Q_DECLARE_METATYPE(PagePresentation)
Q_DECLARE_METATYPE(QList<Probe>)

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

    // --- the frames, each style at its start, half way and its end

    void frames_data()
    {
        QTest::addColumn<PageTransition>("transition");
        // Of the pixels at half way: the share that shows the new page
        // alone (negative: not checked), give or take `spread`.
        QTest::addColumn<double>("newShare");
        QTest::addColumn<double>("spread");
        QTest::addColumn<QList<Probe>>("probes");

        const auto H = Dimension::Horizontal;
        const auto V = Dimension::Vertical;
        const auto I = Motion::Inward;
        const auto O = Motion::Outward;
        const auto Old = From::Old;
        const auto New = From::New;
        const auto Both = From::Both;
        const double exact = 0.03;
        const double slats = 0.06; // each slat's edge rounds to a whole pixel
        const double grainy = 0.12;
        const auto row = [](const char* name, PageTransition transition, double share, double spread,
                             QList<Probe> probes) { QTest::newRow(name) << transition << share << spread << probes; };
        row("split across, out", make(Style::Split, 0, H, O), 0.5, exact,
            { { { 0.5, 0.5 }, New }, { { 0.5, 0.1 }, Old }, { { 0.5, 0.9 }, Old } });
        row("split across, in", make(Style::Split, 0, H, I), 0.5, exact,
            { { { 0.5, 0.5 }, Old }, { { 0.5, 0.1 }, New }, { { 0.5, 0.9 }, New } });
        row("split down, out", make(Style::Split, 0, V, O), 0.5, exact,
            { { { 0.5, 0.5 }, New }, { { 0.1, 0.5 }, Old }, { { 0.9, 0.5 }, Old } });
        row("split down, in", make(Style::Split, 0, V, I), 0.5, exact,
            { { { 0.5, 0.5 }, Old }, { { 0.1, 0.5 }, New }, { { 0.9, 0.5 }, New } });
        row("blinds across", make(Style::Blinds, 0, H), 0.5, slats,
            { { { 0.5, 0.02 }, New }, { { 0.5, 0.14 }, Old }, { { 0.5, 0.85 }, New }, { { 0.5, 0.97 }, Old } });
        row("blinds down", make(Style::Blinds, 0, V), 0.5, slats,
            { { { 0.02, 0.5 }, New }, { { 0.14, 0.5 }, Old }, { { 0.85, 0.5 }, New }, { { 0.97, 0.5 }, Old } });
        row("box out", make(Style::Box, 0, H, O), 0.25, exact, { { { 0.5, 0.5 }, New }, { { 0.05, 0.05 }, Old } });
        row("box in", make(Style::Box, 0, H, I), 0.75, exact, { { { 0.5, 0.5 }, Old }, { { 0.05, 0.05 }, New } });
        row("wipe right", make(Style::Wipe, 0), 0.5, exact, { { { 0.1, 0.5 }, New }, { { 0.9, 0.5 }, Old } });
        row("wipe up", make(Style::Wipe, 90), 0.5, exact, { { { 0.5, 0.9 }, New }, { { 0.5, 0.1 }, Old } });
        row("wipe left", make(Style::Wipe, 180), 0.5, exact, { { { 0.9, 0.5 }, New }, { { 0.1, 0.5 }, Old } });
        row("wipe down", make(Style::Wipe, 270), 0.5, exact, { { { 0.5, 0.1 }, New }, { { 0.5, 0.9 }, Old } });
        row("wipe diagonally", make(Style::Wipe, 315), 0.5, exact, { { { 0.1, 0.1 }, New }, { { 0.9, 0.9 }, Old } });
        row("dissolve", make(Style::Dissolve), 0.5, grainy, {});
        row("glitter right", make(Style::Glitter, 0), 0.5, grainy, { { { 0.02, 0.5 }, New }, { { 0.98, 0.5 }, Old } });
        row("glitter down", make(Style::Glitter, 270), 0.5, grainy, { { { 0.5, 0.02 }, New }, { { 0.5, 0.98 }, Old } });
        row("glitter diagonally", make(Style::Glitter, 315), 0.5, grainy,
            { { { 0.02, 0.02 }, New }, { { 0.98, 0.98 }, Old } });
        row("fly in from the left", make(Style::Fly, 0, H, I), 0, exact,
            { { { 0.25, 0.5 }, Both }, { { 0.75, 0.5 }, Old } });
        row("fly out, shrinking in place", make(Style::Fly, std::nullopt, H, O, 1, 0.5), 1 - 0.75 * 0.75, exact,
            { { { 0.5, 0.5 }, Both }, { { 0.05, 0.05 }, New } });
        row("fly in from below, opaque and growing", make(Style::Fly, 90, H, I, 1, 0.25, true), -1, 0,
            { { { 0.5, 0.85 }, New }, { { 0.5, 0.1 }, Old } });
        row("push right", make(Style::Push, 0), 0.5, exact, { { { 0.25, 0.5 }, New }, { { 0.75, 0.5 }, Old } });
        row("push left", make(Style::Push, 180), 0.5, exact, { { { 0.75, 0.5 }, New }, { { 0.25, 0.5 }, Old } });
        row("cover down", make(Style::Cover, 270), 0.5, exact, { { { 0.5, 0.25 }, New }, { { 0.5, 0.75 }, Old } });
        row("uncover up", make(Style::Uncover, 90), 0.5, exact, { { { 0.5, 0.25 }, Old }, { { 0.5, 0.75 }, New } });
        row("fade", make(Style::Fade), 0, exact, { { { 0.5, 0.5 }, Both }, { { 0.05, 0.95 }, Both } });
    }

    void frames()
    {
        QFETCH(PageTransition, transition);
        QFETCH(double, newShare);
        QFETCH(double, spread);
        QFETCH(QList<Probe>, probes);
        const QImage from = page(false);
        const QImage to = page(true);

        // The ends are the pages themselves, pixel for pixel.
        QCOMPARE(frame(transition, 0), from);
        QCOMPARE(frame(transition, 1), to);
        // Time past either end is that end.
        QCOMPARE(frame(transition, -3), from);
        QCOMPARE(frame(transition, 7), to);

        // Half way is neither page, and shows them as the style says.
        const QImage half = frame(transition, 0.5);
        QVERIFY(half != from);
        QVERIFY(half != to);
        QCOMPARE(shareFrom(half, From::Neither), 0.0); // no gap shows what lies behind
        if (newShare >= 0) {
            const double share = shareFrom(half, From::New);
            QVERIFY2(qAbs(share - newShare) <= spread, qPrintable(QString::number(share)));
        }
        for (const Probe& probe : probes) {
            const QRgb pixel = half.pixel(at(probe.point));
            QVERIFY2(origin(pixel) == probe.from,
                qPrintable(QStringLiteral("%1 at %2,%3").arg(pixel, 8, 16).arg(probe.point.x()).arg(probe.point.y())));
        }
        // Frames a quarter and three quarters of the way differ from each
        // other and from half way: the transition moves.
        const QImage quarter = frame(transition, 0.25);
        const QImage threeQuarters = frame(transition, 0.75);
        QVERIFY(quarter != half && threeQuarters != half && quarter != threeQuarters);
        // The same time gives the same frame: Dissolve and Glitter too.
        QCOMPARE(frame(transition, 0.5), half);
    }

    // A page of another shape than the area: what it leaves is background,
    // through the transition.
    void pagesOfAnotherShape()
    {
        const QRectF area(0, 0, pageWidth, pageHeight);
        const QRectF narrow(40, 0, 80, pageHeight);
        const PageTransition transition = make(Style::Push, 0);
        for (const double t : { 0.0, 0.5, 1.0 }) {
            QImage target(pageWidth, pageHeight, QImage::Format_RGB32);
            target.fill(Qt::green);
            QPainter painter(&target);
            TransitionFrames::paint(painter, area, { page(false).copy(0, 0, 80, pageHeight), narrow },
                { page(true).copy(0, 0, 80, pageHeight), narrow }, transition, t, {}, Qt::black);
            painter.end();
            QCOMPARE(shareFrom(target, From::Neither), 0.5);
            // Half way, the new page's right half is at the left, the old
            // page's left half at the right, and black between them.
            QCOMPARE(target.pixel(5, 5), t == 0.5 ? qRgb(0, 0, 70) : qRgb(0, 0, 0));
            QCOMPARE(target.pixel(80, 45), t == 0.5 ? qRgb(0, 0, 0) : t == 0 ? qRgb(100, 0, 0) : qRgb(0, 0, 150));
        }
    }

    // --- the view that plays them

    void viewPlaysAndEnds_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("forward") << false;
        QTest::newRow("backward") << true;
    }

    void viewPlaysAndEnds()
    {
        QFETCH(bool, reversed);
        double now = 100;
        int finished = 0;
        QWidget window;
        window.resize(pageWidth, pageHeight);
        TransitionView view(&window);
        view.setGeometry(0, 0, pageWidth, pageHeight);
        view.clock = [&now] { return now; };
        view.onFinished = [&finished] { ++finished; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!view.isVisible());

        const QRectF area(0, 0, pageWidth, pageHeight);
        const PageTransition wipe = make(Style::Wipe, 0, Dimension::Horizontal, Motion::Inward, 2);
        view.begin({ page(false), area }, wipe, reversed);
        QVERIFY(view.isRunning() && view.isVisible());
        // Until the incoming page is known, the page being left stays.
        QVERIFY(!view.isPlaying());
        QCOMPARE(view.progress(), 0.0);
        QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_RGB32), page(false));

        view.setIncoming({ page(true), area });
        QVERIFY(view.isPlaying());
        now += 1;
        QCOMPARE(view.progress(), 0.5);
        const QImage half = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(view.paintedProgress(), 0.5);
        // Forward, the new page comes in from the left; backward, the old
        // page withdraws to the left as it once came.
        QCOMPARE(origin(half.pixel(10, 45)), reversed ? From::Old : From::New);
        QCOMPARE(origin(half.pixel(150, 45)), reversed ? From::New : From::Old);
        QCOMPARE(finished, 0);

        // Played out on the next frame after its time: gone, once.
        now += 1.01;
        QTRY_VERIFY(!view.isRunning());
        QVERIFY(!view.isVisible());
        QCOMPARE(finished, 1);
        view.finish();
        QCOMPARE(finished, 1);
    }

    void viewEndsEarly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("finished") << "finish";
        QTest::newRow("resized") << "resize";
        QTest::newRow("begun again") << "begin";
    }

    void viewEndsEarly()
    {
        QFETCH(QString, how);
        double now = 0;
        int finished = 0;
        QWidget window;
        window.resize(pageWidth * 2, pageHeight * 2);
        TransitionView view(&window);
        view.setGeometry(0, 0, pageWidth, pageHeight);
        view.clock = [&now] { return now; };
        view.onFinished = [&finished] { ++finished; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRectF area(0, 0, pageWidth, pageHeight);
        view.begin({ page(false), area }, make(Style::Fade), false);
        view.setIncoming({ page(true), area });
        now = 0.3;
        if (how == "finish")
            view.finish();
        else if (how == "resize")
            view.resize(pageWidth + 10, pageHeight);
        else
            view.begin({ page(true), area }, make(Style::Fade), false);
        QCOMPARE(finished, 1);
        QCOMPARE(view.isRunning(), how == "begin");
        QCOMPARE(view.isPlaying(), false);
    }
};

QTEST_MAIN(TransitionsTest)
#include "tst_transitions.moc"
