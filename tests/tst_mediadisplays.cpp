// A page's videos and sounds on real X displays: each kind of media a PDF
// carries plays in its rectangle on the audience's page, frame for frame as
// the player decodes it, and stops when the page is turned; clicks with the
// real pointer play, pause and seek. Run by run-xvfb.sh with two monitors,
// LEFT (the console) and RIGHT (the audience).

#include "ConsoleView.h"
#include "MediaStage.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"

#include "support/XScreens.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTest>

namespace {

using XScreens::screenshot;
using XScreens::xdotool;

// How many pixels of `a` differ from `b` by more than `tolerance` in a
// channel: screenshots go through no scaling, so only a few may.
int differing(const QImage& a, const QImage& b, int tolerance = 6)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class MediaDisplaysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        if (QGuiApplication::platformName() != "xcb" || QGuiApplication::screens().size() != 2
            || !xdotool({ "version" }))
            QSKIP("needs the two displays of run-xvfb.sh and xdotool");
    }

    void cleanup()
    {
        presenter.reset();
        pdf.reset();
    }

    // Each kind of media a page carries, started with its page: it plays in
    // its rectangle on the audience's display (the screen there is the
    // player's frame, pixel for pixel, and the page around it is the page),
    // stops when the page is turned, and starts afresh on coming back.
    void playsInItsRectangleAndStopsOnATurn_data()
    {
        QTest::addColumn<QString>("deck");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("video");
        QTest::newRow("Screen annotation") << QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-screen.pdf") << 0 << true;
        QTest::newRow("Movie annotation") << QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-movie.pdf") << 0 << true;
        QTest::newRow("beamer's \\movie") << QStringLiteral(PELLORA_MEDIA_CLIPS_DIR "/beamer-movie.pdf") << 2 << true;
        QTest::newRow("link with options") << QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-links.pdf") << 0 << true;
        QTest::newRow("Sound annotation") << QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-sound.pdf") << 0 << false;
    }

    void playsInItsRectangleAndStopsOnATurn()
    {
        QFETCH(QString, deck);
        QFETCH(int, page);
        QFETCH(bool, video);
        start(deck, page);
        MediaStage* stage = presenter->media();
        QTRY_VERIFY(stage->isReady());
        QPointer<MediaClip> clip;
        QTRY_VERIFY((clip = playing()) != nullptr);
        QCOMPARE(clip->isVideo(), video);
        if (video) {
            QTRY_VERIFY_WITH_TIMEOUT(clip->frameNumber() >= 3, 10000);
            const QRect rect = audienceRect(*clip);
            QVERIFY(rect.width() > 20 && rect.height() > 20);
            // Held still, the screen must show the frame the player holds.
            clip->pause();
            QTRY_COMPARE(clip->frame(MediaStage::Audience).size(), rect.size());
            // The frames on their way when it paused come in first.
            QTRY_VERIFY(settled(*clip));
            const quint64 number = clip->frameNumber();
            const QImage frame = clip->frame(MediaStage::Audience).convertToFormat(QImage::Format_RGB32);
            const QImage shot = screenshot(QStringLiteral("media-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
            QCOMPARE(shot.size(), QSize(3840, 1080));
            QVERIFY2(differing(shot.copy(rect), frame) < rect.width() * rect.height() / 100,
                qPrintable(QString::number(differing(shot.copy(rect), frame))));
            // Just outside it, the page itself.
            const QImage around = shot.copy(rect.adjusted(-6, -6, 6, 6));
            QVERIFY(differing(around.copy(0, 0, around.width(), 4), pageAt(rect.adjusted(-6, -6, 6, -rect.height() - 2)))
                < around.width());
            clip->play();
            QTRY_VERIFY(clip->frameNumber() > number);
        }

        // Turned away (back, from a last page): the clip goes, and the
        // audience's page shows no frame of it.
        const QRect rect = video ? audienceRect(*clip) : QRect();
        const bool last = page + 1 == pdf->pageCount();
        if (last)
            presenter->previous();
        else
            presenter->next();
        const int away = last ? page - 1 : page + 1;
        QTRY_VERIFY(clip.isNull());
        QTRY_VERIFY(stage->isReady() && stage->page() == away);
        QTRY_VERIFY(presenter->presentation()->view()->page() == away
            && !presenter->presentation()->view()->image().isNull());
        if (video && !playing()) {
            QTest::qWait(200);
            const QImage after = screenshot(QStringLiteral("media-%1-turned.png").arg(QTest::currentDataTag()).replace(' ', '-'));
            QVERIFY(differing(after.copy(rect), pageAt(rect)) < rect.width() * rect.height() / 100);
        }
        presenter->goTo(page);
        QTRY_VERIFY(stage->isReady() && stage->page() == page);
        QTRY_VERIFY((clip = playing()) != nullptr);
        QVERIFY(clip->progress() < 0.9);
    }

    // Clicks with the real pointer: on a video on the audience's page it
    // plays and pauses and the page stays; on the console's bar it seeks.
    void clicksPlayPauseAndSeek()
    {
        start(QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-screen.pdf"), 0);
        MediaStage* stage = presenter->media();
        QTRY_VERIFY(stage->isReady());
        // The embedded WebM: played on a click, with a picture of its own.
        MediaClip* clip = stage->layer(MediaStage::Audience)->clips().front();
        QVERIFY(clip->media().embedded);
        QVERIFY(!clip->isPlaying());
        const QRect rect = audienceRect(*clip);
        click(rect.center());
        QTRY_VERIFY(clip->isPlaying());
        QTRY_VERIFY(clip->frameNumber() > 0);
        QCOMPARE(presenter->current(), qint64(0));
        click(rect.center());
        QTRY_VERIFY(!clip->isPlaying());
        QCOMPARE(presenter->current(), qint64(0));

        // The console's bar, three quarters along.
        SlideView* console = presenter->ui()->current;
        const QRectF video = console->pageToView().mapRect(stage->layer(MediaStage::Console)->pageRect(*clip));
        const QRectF bar = MediaLayer::barRect(video);
        QTRY_VERIFY(clip->length() > 0);
        click(console->mapToGlobal(QPointF(bar.left() + bar.width() * 0.75, bar.center().y())).toPoint());
        QTRY_VERIFY2(std::abs(clip->progress() - 0.75) < 0.1, qPrintable(QString::number(clip->progress())));
        QVERIFY(!clip->isPlaying());
        QCOMPARE(presenter->current(), qint64(0));

        // Off the video, a click on the audience's page still turns it.
        click(audienceRect(*clip).bottomLeft() + QPoint(0, 200));
        QTRY_COMPARE(presenter->current(), qint64(1));
    }

private:
    void start(const QString& deck, int page)
    {
        pdf = PdfSource::open(deck);
        presenter = std::make_unique<PresenterWindow>(pdf, Options {});
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
        QTRY_COMPARE(presenter->presentation()->view()->image().width(), 1920);
        presenter->goTo(page);
        QTRY_VERIFY(presenter->presentation()->view()->page() == page
            && !presenter->presentation()->view()->image().isNull());
    }

    // No new frame for a while.
    static bool settled(const MediaClip& clip)
    {
        const quint64 number = clip.frameNumber();
        QTest::qWait(250);
        return number == clip.frameNumber();
    }

    MediaClip* playing() const
    {
        for (const auto& clip : presenter->media()->clips()) {
            if (clip->isPlaying())
                return clip.get();
        }
        return nullptr;
    }

    // Where the clip shows on the screen, in the screenshot's pixels.
    QRect audienceRect(const MediaClip& clip) const
    {
        SlideView* view = presenter->presentation()->view();
        const QRectF local = view->pageToView().mapRect(presenter->media()->layer(MediaStage::Audience)->pageRect(clip));
        const QPointF origin = view->mapToGlobal(QPointF(0, 0));
        return QRectF(local.topLeft() + origin, local.size()).toRect();
    }

    // The audience's page bitmap under a rectangle of the screen.
    QImage pageAt(const QRect& screen) const
    {
        SlideView* view = presenter->presentation()->view();
        const QPointF origin = view->mapToGlobal(view->hostFrame().topLeft());
        return view->image().copy(screen.translated(-origin.toPoint())).convertToFormat(QImage::Format_RGB32);
    }

    void click(QPoint at)
    {
        QVERIFY(xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) }));
        QTest::qWait(50);
        QVERIFY(xdotool({ "click", "1" }));
    }

    std::shared_ptr<PdfSource> pdf;
    std::unique_ptr<PresenterWindow> presenter;
};

// As the program starts (see its main()): video frames converted on the
// converter's thread in software, where Qt would otherwise make an OpenGL
// context for them there.
int main(int argc, char** argv)
{
    MediaStage::chooseBackend();
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    MediaDisplaysTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mediadisplays.moc"
