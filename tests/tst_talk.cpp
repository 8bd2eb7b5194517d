// A talk with its own settings file beside it, presented by the real
// program on two X displays: the file fills in what the command line left
// open, its notes and hidden pages reach the console, and a save keeps what
// the file held.

#include "AppDelegate.h"
#include "ConsoleView.h"
#include "Label.h"
#include "NotesView.h"
#include "NoticeView.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Strings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

namespace {

// Eight pages in five slides: 1 | 2 3 4 | 5 | 6 7 | 8.
const QString slidesDeck = QStringLiteral(PELLORA_FIXTURES_DIR "/slides.pdf");

const QByteArray talkFile = R"json({
    "pdfpcFormat": 2,
    "duration": 20,
    "lastMinutes": 3,
    "endSlide": 4,
    "noteFontSize": 26,
    "somethingElse": { "kept": [1, 2, 3] },
    "pages": [
        { "idx": 0, "label": "1", "note": "# Welcome\nAsk **who** has *tried* it." },
        { "idx": 1, "label": "2", "note": "- first build\n- second build" },
        { "idx": 4, "label": "3", "hidden": true },
        { "idx": 7, "label": "5", "note": "<b>raw</b> stays text" }
    ]
})json";

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TalkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", folder->filePath("config").toUtf8());
        deck = folder->filePath("talk.pdf");
        QVERIFY(QFile::copy(slidesDeck, deck));
        delegate = std::make_unique<AppDelegate>();
    }

    void cleanup()
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theFileFillsInTheTalk()
    {
        QVERIFY(write(folder->filePath("talk.pdfpc"), talkFile));
        PresenterWindow* presenter = present({ deck });
        ConsoleView* ui = presenter->ui();

        // The countdown, its warning and the end slide.
        QVERIFY(ui->countdownText->isVisible());
        QCOMPARE(ui->countdownText->text(), QString("20:00"));
        QCOMPARE(presenter->plan().lastMinutes, 3);
        QCOMPARE(presenter->endPage(), 4);
        presenter->goTo(4);
        QVERIFY(ui->endLabel->isVisible());
        presenter->goTo(3);
        QVERIFY(!ui->endLabel->isVisible());

        // Notes from the file, in Markdown; a slide's note holds for its build.
        QVERIFY(ui->notesShown());
        QCOMPARE(ui->notes->fontSize(), 26);
        presenter->goTo(0);
        const QTextDocument& notes = ui->notes->document();
        QCOMPARE(notes.toPlainText(), QString("Welcome\nAsk who has tried it."));
        QVERIFY(notes.firstBlock().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
        presenter->goTo(2);
        QCOMPARE(notes.toPlainText(), QString("first build\nsecond build"));
        presenter->goTo(7);
        QCOMPARE(notes.toPlainText(), QString("<b>raw</b> stays text"));
        presenter->goTo(5);
        QCOMPARE(ui->notes->shownText(), QString());

        // The hidden page is passed over by the page keys.
        presenter->goTo(3);
        presenter->next();
        QCOMPARE(presenter->current(), 5);
        presenter->previous();
        QCOMPARE(presenter->current(), 3);
        QVERIFY(ui->notice->text().isEmpty());
    }

    void theCommandLineWins()
    {
        QVERIFY(write(folder->filePath("talk.pdfpc"), talkFile));
        PresenterWindow* presenter
            = present({ deck, "--end-time", "23:30", "--last-minutes", "7", "--end-slide", "2", "--notes", "none" });
        QCOMPARE(presenter->plan().endMinute, 23 * 60 + 30);
        QVERIFY(!presenter->plan().minutes);
        QCOMPARE(presenter->plan().lastMinutes, 7);
        QCOMPARE(presenter->endPage(), 3); // the end of the slide that holds page 2
    }

    // A file that cannot be used is said once, and the talk is presented as
    // without it; one with members of the wrong kind gives what it can.
    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("countdown");
        QTest::newRow("not JSON") << QByteArray("{ \"duration\": 20,") << false;
        QTest::newRow("not an object") << QByteArray("[20]") << false;
        QTest::newRow("wrong kinds") << QByteArray(R"({"duration": "twenty", "endSlide": 99, "lastMinutes": 2})")
                                     << false;
        QTest::newRow("a wrong member among good ones")
            << QByteArray(R"({"duration": 15, "endSlide": "last", "pages": [{"idx": 0, "note": 3}]})") << true;
    }

    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, countdown);
        QVERIFY(write(folder->filePath("talk.pdfpc"), bytes));
        PresenterWindow* presenter = present({ deck });
        const QString notice = presenter->ui()->notice->text();
        QVERIFY2(notice.contains("talk.pdfpc") && !notice.contains("[talk."), qPrintable(notice));
        QCOMPARE(presenter->ui()->countdownText->isVisible(), countdown);
        QCOMPARE(presenter->endPage(), 7);
        QVERIFY(!presenter->ui()->notesShown());
        presenter->next();
        QVERIFY(presenter->ui()->notice->text().isEmpty()); // said until the talk starts
    }

    // Ctrl+S writes the length, end slide and notes size, and keeps every
    // other member; without a file it makes one.
    void saveKeepsWhatTheFileHeld()
    {
        const QString path = folder->filePath("talk.pdfpc");
        QVERIFY(write(path, talkFile));
        PresenterWindow* presenter = present({ deck, "--duration", "45", "--end-slide", "8" });
        presenter->changeNotesFontSize(1);
        QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(presenter->handleKey(&save));
        QVERIFY2(presenter->ui()->notice->text().contains(path), qPrintable(presenter->ui()->notice->text()));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject expected = QJsonDocument::fromJson(talkFile).object();
        expected["duration"] = 45;
        expected["endSlide"] = 7;
        expected["noteFontSize"] = 26 + NotesView::fontStep;
        QCOMPARE(saved, expected);

        cleanup();
        QVERIFY(QFile::remove(path));
        delegate = std::make_unique<AppDelegate>();
        presenter = present({ deck });
        QVERIFY(presenter->saveTalk());
        QFile made(path);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QJsonObject fresh = QJsonDocument::fromJson(made.readAll()).object();
        QCOMPARE(fresh.value("pdfpcFormat").toInt(), 2);
        QCOMPARE(fresh.value("endSlide").toInt(), 7);
        QVERIFY(!fresh.contains("duration"));
    }

private:
    PresenterWindow* present(const QStringList& arguments)
    {
        delegate->didFinishLaunching(arguments);
        PresenterWindow* presenter = delegate->presenter();
        // Every test goes on to use it: without one there is nothing to test.
        if (!presenter)
            qFatal("%s was not presented", qPrintable(arguments.join(' ')));
        if (!QTest::qWaitForWindowExposed(presenter))
            qWarning("%s: the console never showed", qPrintable(arguments.join(' ')));
        return presenter;
    }

    std::unique_ptr<QTemporaryDir> folder;
    QString deck;
    std::unique_ptr<AppDelegate> delegate;
};

QTEST_MAIN(TalkTest)
#include "tst_talk.moc"
