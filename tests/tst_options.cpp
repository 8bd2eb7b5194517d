#include "Options.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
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

private:
    QTemporaryDir workDir;
};

QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"
