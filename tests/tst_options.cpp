#include "Options.h"
#include "Package.h"
#include "Strings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        // File candidates that are not named *.pdf count only when they exist,
        // relative to the working directory.
        QVERIFY(workDir.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        QVERIFY(QDir().mkdir(QStringLiteral("talkfolder")));
        QFile file(QStringLiteral("slides"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file"); // empty: no file
        QTest::addColumn<bool>("swap");
        QTest::addColumn<qint64>("startPage");

        const auto row = [](const char* name, QStringList args, QString file, bool swap, qint64 page) {
            QTest::newRow(name) << args << file << swap << page;
        };
        row("no arguments", {}, {}, false, 1);
        row("file, swap and page", { "talk.pdf", "-s", "-p", "3" }, "talk.pdf", true, 3);
        row("option words ignore case, file keeps it", { "-P", "3", "TALK.PDF" }, "TALK.PDF", false, 3);
        row("long words", { "--SWAP", "--Page", "7" }, {}, true, 7);
        row("page value consumes a path", { "-p", "talk.pdf" }, {}, false, 1);
        row("page zero", { "-p", "0" }, {}, false, 1);
        row("negative page", { "-p", "-2" }, {}, false, 1);
        row("page not a number", { "-p", "abc", "x.pdf" }, "x.pdf", false, 1);
        row("page with plus sign", { "-p", "+4" }, {}, false, 4);
        row("page with spaces", { "-p", " 4" }, {}, false, 1);
        row("page empty", { "-p", "" }, {}, false, 1);
        row("page beyond 64 bits", { "-p", "9223372036854775808" }, {}, false, 1);
        row("largest page", { "-p", "9223372036854775807" }, {}, false, 9223372036854775807LL);
        row("page as last argument", { "a.pdf", "-p" }, "a.pdf", false, 1);
        row("later page wins", { "-p", "2", "--page", "5" }, {}, false, 5);
        row("last file wins", { "a.pdf", "b.pdf" }, "b.pdf", false, 1);
        row("existing name without extension", { "slides" }, "slides", false, 1);
        row("existing folder", { "talkfolder" }, "talkfolder", false, 1);
        row("missing name without extension", { "nothing-here" }, {}, false, 1);
        row("joined value is just another option", { "--page=3" }, {}, false, 1);
        row("system arguments", { "-psn_0_12345", "-NSDocumentRevisionsDebugMode", "YES.pdf" }, "YES.pdf", false, 1);
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(bool, swap);
        QFETCH(qint64, startPage);

        const Options options = Options::parse(arguments);
        QCOMPARE(options.file.value_or(QString()), file);
        QCOMPARE(options.file.has_value(), !file.isEmpty());
        QCOMPARE(options.swap, swap);
        QCOMPARE(options.startPage, startPage);
    }

    // The talk's length, its end, the warning, the notes' side and the clock.
    // A value that cannot be used leaves its option as if not given and is
    // reported in a sentence that names the option and the value; the value
    // is used up either way, so it is never taken for the file.
    void talkOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("duration"); // -1: none
        QTest::addColumn<int>("endMinute"); // -1: none
        QTest::addColumn<int>("lastMinutes");
        QTest::addColumn<int>("notes"); // -1: found from the pages
        QTest::addColumn<bool>("clock");
        QTest::addColumn<QString>("problem"); // what the one report must contain; empty: no report
        QTest::addColumn<QString>("file");

        const int none = -1;
        const int right = int(NotesSide::Right);
        const auto row = [](const char* name, QStringList args, int duration, int end, int last, int notes, bool clock,
                             QString problem, QString file = {}) {
            QTest::newRow(name) << args << duration << end << last << notes << clock << problem << file;
        };
        row("nothing asked", {}, none, none, 5, none, false, {});
        row("duration", { "--duration", "20", "talk.pdf" }, 20, none, 5, none, false, {}, "talk.pdf");
        row("short duration word, any case", { "-D", "+45" }, 45, none, 5, none, false, {});
        row("a whole day", { "-d", "1440" }, 1440, none, 5, none, false, {});
        row("duration zero", { "--duration", "0", "talk.pdf" }, none, none, 5, none, false, "--duration 0", "talk.pdf");
        row("negative duration", { "--duration", "-5" }, none, none, 5, none, false, "--duration -5");
        row("duration not a number", { "--duration", "abc" }, none, none, 5, none, false, "--duration abc");
        row("duration in fractions", { "--duration", "7.5" }, none, none, 5, none, false, "--duration 7.5");
        row("duration past a day", { "--duration", "1441" }, none, none, 5, none, false, "--duration 1441");
        row("duration value is a file name", { "--duration", "talk.pdf" }, none, none, 5, none, false,
            "--duration talk.pdf");
        row("duration as the last argument", { "talk.pdf", "-d" }, none, none, 5, none, false, "-d", "talk.pdf");
        row("end time", { "--end-time", "15:30" }, none, 15 * 60 + 30, 5, none, false, {});
        row("end time with one hour digit", { "--END-TIME", "9:05" }, none, 9 * 60 + 5, 5, none, false, {});
        row("end time at midnight", { "--end-time", "00:00" }, none, 0, 5, none, false, {});
        row("end time last minute", { "--end-time", "23:59" }, none, 23 * 60 + 59, 5, none, false, {});
        row("end time 25:61", { "--end-time", "25:61" }, none, none, 5, none, false, "--end-time 25:61");
        row("end time 24:00", { "--end-time", "24:00" }, none, none, 5, none, false, "--end-time 24:00");
        row("end time without minutes", { "--end-time", "15" }, none, none, 5, none, false, "--end-time 15");
        row("end time with seconds", { "--end-time", "15:30:00" }, none, none, 5, none, false, "--end-time 15:30:00");
        row("end time with spaces", { "--end-time", " 15:30" }, none, none, 5, none, false, "--end-time  15:30");
        row("later end replaces a duration", { "-d", "20", "--end-time", "10:00" }, none, 600, 5, none, false, {});
        row("later duration replaces an end", { "--end-time", "10:00", "-d", "20" }, 20, none, 5, none, false, {});
        row("a bad end leaves the length", { "-d", "20", "--end-time", "25:61" }, 20, none, 5, none, false,
            "--end-time 25:61");
        row("a bad length leaves the end", { "--end-time", "10:00", "-d", "0" }, none, 600, 5, none, false, "-d 0");
        row("a bad warning leaves the last good one", { "--last-minutes", "2", "--last-minutes", "x" }, none, none, 2,
            none, false, "--last-minutes x");
        row("bad notes leave the last good side", { "--notes", "left", "--notes", "middle" }, none, none, 5,
            int(NotesSide::Left), false, "--notes middle");
        row("last minutes", { "--last-minutes", "2", "-d", "30" }, 30, none, 2, none, false, {});
        row("no warning", { "--last-minutes", "0" }, none, none, 0, none, false, {});
        row("bad last minutes", { "--last-minutes", "-1" }, none, none, 5, none, false, "--last-minutes -1");
        row("notes right", { "--notes", "right" }, none, none, 5, right, false, {});
        row("notes words ignore case", { "--notes", "Bottom" }, none, none, 5, int(NotesSide::Bottom), false, {});
        row("notes left", { "--notes", "left" }, none, none, 5, int(NotesSide::Left), false, {});
        row("notes top", { "--notes", "top" }, none, none, 5, int(NotesSide::Top), false, {});
        row("notes off", { "--notes", "none" }, none, none, 5, int(NotesSide::None), false, {});
        row("notes somewhere else", { "--notes", "up" }, none, none, 5, none, false, "--notes up");
        row("clock", { "--clock" }, none, none, 5, none, true, {});
        row("joined value is just another option", { "--duration=20" }, none, none, 5, none, false, {});
    }

    void talkOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, duration);
        QFETCH(int, endMinute);
        QFETCH(int, lastMinutes);
        QFETCH(int, notes);
        QFETCH(bool, clock);
        QFETCH(QString, problem);
        QFETCH(QString, file);

        const Options options = Options::parse(arguments);
        QCOMPARE(options.durationMinutes.value_or(-1), duration);
        QCOMPARE(options.endMinute.value_or(-1), endMinute);
        QCOMPARE(options.lastMinutes, lastMinutes);
        QCOMPARE(options.notes ? int(*options.notes) : -1, notes);
        QCOMPARE(options.clock, clock);
        QCOMPARE(options.showsClock(), clock || duration >= 0 || endMinute >= 0);
        QCOMPARE(options.file.value_or(QString()), file);
        if (problem.isEmpty()) {
            QCOMPARE(options.problems, QStringList());
        } else {
            QCOMPARE(options.problems.size(), 1);
            // A sentence from the string table that names what was wrong.
            QVERIFY2(options.problems[0].startsWith(problem), qPrintable(options.problems[0]));
            QVERIFY2(!options.problems[0].contains(u'['), qPrintable(options.problems[0]));
            QVERIFY(options.problems[0].size() > problem.size() + 10);
        }
    }

    void overlaysOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("pages");
        QTest::addColumn<QString>("problem");
        QTest::newRow("slides by default") << QStringList {} << false << QString();
        QTest::newRow("pages") << QStringList { "--overlays", "pages" } << true << QString();
        QTest::newRow("words ignore case")
            << QStringList { "--OVERLAYS", "Pages", "--overlays", "SLIDES" } << false << QString();
        QTest::newRow("a bad value leaves the last good one")
            << QStringList { "--overlays", "pages", "--overlays", "frames" } << true << "--overlays frames";
        QTest::newRow("no value") << QStringList { "talk.pdf", "--overlays" } << false << "--overlays";
    }

    void overlaysOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, pages);
        QFETCH(QString, problem);
        const Options options = Options::parse(arguments);
        QCOMPARE(options.overlays == Overlays::Pages, pages);
        QCOMPARE(options.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(options.problems[0].startsWith(problem) && !options.problems[0].contains(u'['),
                qPrintable(options.problems[0]));
    }

    void talkPreparationOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<qint64>("endPage"); // 0: none
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("lastMinutesGiven");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QStringList { "talk.pdf" } << qint64(0) << QString() << false << QString();
        QTest::newRow("end slide and report")
            << QStringList { "--END-SLIDE", "12", "--report", "times.csv" } << qint64(12) << "times.csv" << false
            << QString();
        QTest::newRow("end slide past any deck is kept for the deck to clamp")
            << QStringList { "--end-slide", "99999" } << qint64(99999) << QString() << false << QString();
        QTest::newRow("end slide 0") << QStringList { "--end-slide", "0" } << qint64(0) << QString() << false
                                     << "--end-slide 0";
        QTest::newRow("end slide not a number")
            << QStringList { "--end-slide", "12", "--end-slide", "last" } << qint64(12) << QString() << false
            << "--end-slide last";
        QTest::newRow("report without a name")
            << QStringList { "talk.pdf", "--report" } << qint64(0) << QString() << false << "--report";
        QTest::newRow("empty report name") << QStringList { "--report", "" } << qint64(0) << QString() << false
                                           << "--report";
        QTest::newRow("last minutes given, even the default")
            << QStringList { "--last-minutes", "5" } << qint64(0) << QString() << true << QString();
        QTest::newRow("a bad last minutes is not given")
            << QStringList { "--last-minutes", "x" } << qint64(0) << QString() << false << "--last-minutes x";
    }

    void talkPreparationOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(qint64, endPage);
        QFETCH(QString, report);
        QFETCH(bool, lastMinutesGiven);
        QFETCH(QString, problem);
        const Options options = Options::parse(arguments);
        QCOMPARE(options.endPage.value_or(0), endPage);
        QCOMPARE(options.report.value_or(QString()), report);
        QCOMPARE(options.lastMinutesGiven, lastMinutesGiven);
        QCOMPARE(options.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(options.problems[0].startsWith(problem) && !options.problems[0].contains(u'['),
                qPrintable(options.problems[0]));
    }

    // The document's transitions and display times are played unless
    // turned off; the switch takes no value, so what follows it is still
    // the file.
    void transitionsOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("transitions");
        QTest::addColumn<QString>("file");
        QTest::newRow("on by default") << QStringList { "talk.pdf" } << true << "talk.pdf";
        QTest::newRow("turned off") << QStringList { "--no-transitions", "talk.pdf" } << false << "talk.pdf";
        QTest::newRow("words ignore case") << QStringList { "talk.pdf", "--No-Transitions" } << false << "talk.pdf";
        QTest::newRow("no word turns them on") << QStringList { "--transitions", "talk.pdf" } << true << "talk.pdf";
    }

    void transitionsOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, transitions);
        QFETCH(QString, file);
        const Options options = Options::parse(arguments);
        QCOMPARE(options.transitions, transitions);
        QCOMPARE(options.file.value_or(QString()), file);
        QVERIFY(options.problems.isEmpty());
    }

    void everyBadOptionIsReported()
    {
        const Options options = Options::parse(
            { "-d", "0", "--end-time", "25:61", "--notes", "x", "--last-minutes", "abc", "talk.pdf", "--duration" });
        QCOMPARE(options.problems.size(), 5);
        QVERIFY(!options.hasLength());
        QCOMPARE(options.file, QString("talk.pdf"));
    }

private:
    QTemporaryDir workDir;
};

QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"
