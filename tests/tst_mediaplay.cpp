// Media that cannot be played, or barely: each is said in a line on the
// console and the talk goes on, with real players on the offscreen
// platform. And a page of fifty videos keeps no more players open than
// its cap, however many are clicked.

#include "ConsoleView.h"
#include "MediaStage.h"
#include "NoticeView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"

#include <QApplication>
#include <QTest>

class MediaPlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void cleanup()
    {
        presenter.reset();
        pdf.reset();
    }

    // What the console says for each, and what becomes of the clip; in
    // every case the page turns on afterwards.
    void badMediaAreSaidAndTheTalkGoesOn_data()
    {
        QTest::addColumn<QString>("deck");
        QTest::addColumn<int>("page");
        // Empty: no line expected; else a part of the line.
        QTest::addColumn<QString>("said");
        // Plays: a clip started; Fails: one started and the player gave up,
        // or plays: either, as the installed decoders decide.
        QTest::addColumn<QString>("clip");
        const QString play = QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-play.pdf");
        const QString bad = QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-bad.pdf");
        QTest::newRow("8K clip") << play << 0 << "" << "plays or fails";
        QTest::newRow("clip cut short") << play << 1 << "empty or damaged" << "none";
        QTest::newRow("clip of no bytes") << play << 2 << "empty or damaged" << "none";
        QTest::newRow("text named as a clip") << play << 3 << "Not a video" << "none";
        QTest::newRow("a program by an absolute path") << play << 4 << "Not a video" << "none";
        QTest::newRow("missing, text, empty, programs by .. and by path") << bad << 0 << "not found" << "none";
        QTest::newRow("2 GB embedded") << bad << 2 << "larger than" << "none";
        QTest::newRow("Flash") << QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-richmedia.pdf") << 0
                               << "Rich media" << "none";
    }

    void badMediaAreSaidAndTheTalkGoesOn()
    {
        QFETCH(QString, deck);
        QFETCH(int, page);
        QFETCH(QString, said);
        QFETCH(QString, clip);
        start(deck, page);
        MediaStage* stage = presenter->media();
        QTRY_VERIFY_WITH_TIMEOUT(stage->isReady(), 15000);
        if (!said.isEmpty())
            QTRY_VERIFY2(presenter->ui()->notice->text().contains(said), qPrintable(presenter->ui()->notice->text()));
        if (clip == "none") {
            for (const auto& c : stage->clips())
                QVERIFY(!c->isPlaying());
        } else {
            QVERIFY(!stage->clips().empty());
            MediaClip* first = stage->clips().front().get();
            if (clip == "plays") {
                // A clip cut short plays what it has, and ends.
                QTRY_VERIFY_WITH_TIMEOUT(first->frameNumber() > 0, 15000);
                QTRY_VERIFY_WITH_TIMEOUT(first->hasEnded() || !first->failure().isEmpty(), 15000);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(first->frameNumber() > 0 || !first->failure().isEmpty(), 30000);
                if (!first->failure().isEmpty())
                    QTRY_VERIFY(presenter->ui()->notice->text().contains(first->failure()));
            }
        }
        // The talk goes on: the page turns at once, and the audience has it.
        if (pdf->pageCount() < 2)
            return;
        const qint64 to = page + 1 < pdf->pageCount() ? page + 1 : page - 1;
        presenter->goTo(to);
        QTRY_VERIFY(presenter->presentation()->view()->page() == to
            && !presenter->presentation()->view()->image().isNull());
        QTRY_VERIFY(stage->page() == to && stage->isReady());
    }

    // Rich media are said once in a talk, not at every visit.
    void richMediaAreSaidOnce()
    {
        start(QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-screen.pdf"), 1);
        MediaStage* stage = presenter->media();
        int said = 0;
        stage->onSay = [&said, say = stage->onSay](const QString& text) {
            said += text.contains(QStringLiteral("Rich media"));
            say(text);
        };
        QTRY_VERIFY(stage->isReady());
        QTRY_COMPARE(said, 1);
        QVERIFY(presenter->ui()->notice->text().contains("Rich media"));
        for (int page : { 0, 1, 0, 1 }) {
            presenter->goTo(page);
            QTRY_VERIFY(stage->isReady() && stage->page() == page);
        }
        QCOMPARE(said, 1);
    }

    // A clip the page starts by itself waits while the audience cannot
    // see the page (frozen on another, or black), and starts when they can.
    void autoplayWaitsForTheAudience_data()
    {
        QTest::addColumn<bool>("freeze");
        QTest::newRow("frozen") << true;
        QTest::newRow("black") << false;
    }

    void autoplayWaitsForTheAudience()
    {
        QFETCH(bool, freeze);
        start(QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-screen.pdf"), 1);
        freeze ? presenter->toggleFreeze() : presenter->toggleBlack();
        presenter->goTo(0);
        MediaStage* stage = presenter->media();
        QTRY_VERIFY(stage->isReady() && stage->page() == 0);
        QTest::qWait(300);
        MediaClip* autoplay = nullptr;
        for (const auto& clip : stage->clips()) {
            QVERIFY(!clip->isPlaying());
            if (clip->media().autoplay)
                autoplay = clip.get();
        }
        QVERIFY(autoplay);
        freeze ? presenter->toggleFreeze() : presenter->toggleBlack();
        QTRY_VERIFY(autoplay->isPlaying());
        QTRY_VERIFY(autoplay->frameNumber() > 0);
    }

    // Fifty videos: no more than the cap are open at once, the first ones
    // (they show their first frames) and then those clicked; each click
    // plays the one clicked.
    void fiftyVideosKeepToTheCap()
    {
        start(QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR "/media-many.pdf"), 0);
        MediaStage* stage = presenter->media();
        QTRY_VERIFY(stage->isReady());
        QCOMPARE(stage->clips().size(), size_t(50));
        const auto open = [stage] {
            return std::count_if(stage->clips().begin(), stage->clips().end(), [](const auto& c) { return c->isLoaded(); });
        };
        QCOMPARE(open(), MediaStage::maxOpen);
        MediaLayer* layer = stage->layer(MediaStage::Audience);
        for (int i = 49; i >= 30; --i) {
            MediaClip* clip = layer->clips()[size_t(i)];
            SlideView::ToolInput press;
            press.phase = SlideView::ToolInput::Phase::Press;
            press.page = layer->pageRect(*clip).center();
            QVERIFY(stage->press(MediaStage::Audience, press));
            QVERIFY(layer->clips()[size_t(i)]->isPlaying());
            QVERIFY(open() <= MediaStage::maxOpen);
        }
        QTRY_VERIFY(layer->clips()[30]->frameNumber() > 0);
        presenter->next();
        QTRY_VERIFY(stage->page() == 1 && stage->isReady());
    }

private:
    void start(const QString& deck, int page)
    {
        pdf = PdfSource::open(deck);
        presenter = std::make_unique<PresenterWindow>(pdf, Options {});
        presenter->start();
        QVERIFY(QTest::qWaitForWindowExposed(presenter.get()));
        presenter->goTo(page);
        QTRY_VERIFY(presenter->presentation()->view()->page() == page);
    }

    std::shared_ptr<PdfSource> pdf;
    std::unique_ptr<PresenterWindow> presenter;
};

// As the program starts (see its main()).
int main(int argc, char** argv)
{
    MediaStage::chooseBackend();
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    MediaPlayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediaplay.moc"
