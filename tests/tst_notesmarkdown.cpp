#include "NotesMarkdown.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <map>

namespace {

QString styleName(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListDisc:
        return QStringLiteral("disc");
    case QTextListFormat::ListCircle:
        return QStringLiteral("circle");
    case QTextListFormat::ListSquare:
        return QStringLiteral("square");
    case QTextListFormat::ListDecimal:
        return QStringLiteral("decimal");
    case QTextListFormat::ListStyleUndefined:
        return QStringLiteral("no marker");
    default:
        return QStringLiteral("other");
    }
}

bool isFixedPitch(const QTextCharFormat& format)
{
    return format.fontFixedPitch()
        && format.fontFamilies().toStringList().contains(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

// Each block as a line: its text, line breaks as "/", and what kind of
// block it is, with each list numbered in order of appearance.
QStringList describe(const QTextDocument& document)
{
    QStringList blocks;
    std::map<const QTextList*, int> lists;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = block.text().replace(QChar(QChar::LineSeparator), u'/');
        if (block.blockFormat().headingLevel() > 0)
            line += QStringLiteral(" [h%1]").arg(block.blockFormat().headingLevel());
        if (const QTextList* list = block.textList()) {
            const int number = lists.emplace(list, int(lists.size()) + 1).first->second;
            const QTextListFormat format = list->format();
            line += QStringLiteral(" [list %1: %2%3, indent %4]")
                        .arg(number)
                        .arg(styleName(format.style()), format.numberSuffix())
                        .arg(format.indent());
        }
        bool code = !block.text().isEmpty();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            code = code && isFixedPitch(it.fragment().charFormat());
        if (code)
            line += QStringLiteral(" [code]");
        blocks.append(line);
    }
    return blocks;
}

// "b" bold, "i" italic, "c" code, or "" for none of them.
QString kindAt(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.contains(position))
            continue;
        const QTextCharFormat format = fragment.charFormat();
        QString kind;
        if (format.fontWeight() >= QFont::Bold)
            kind += u'b';
        if (format.fontItalic())
            kind += u'i';
        if (isFixedPitch(format))
            kind += u'c';
        return kind;
    }
    return QStringLiteral("(none)");
}

} // namespace

class NotesMarkdownTest : public QObject {
    Q_OBJECT

private slots:
    // What shows, block by block.
    void blocks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");

        QTest::newRow("nothing") << "" << QStringList { "" };
        QTest::newRow("only blank lines") << "\n \n\t\n" << QStringList { "" };
        QTest::newRow("the lines of a paragraph")
            << "First line\n  second, indented\nthird" << QStringList { "First line/second, indented/third" };
        QTest::newRow("paragraphs apart by one empty line however many there are") << "\n\none\n\n\n\ntwo\n\n"
                                                                                   << QStringList { "one", "", "two" };
        QTest::newRow("CR LF line ends") << "one\r\ntwo\r\n\r\nthree\r\n" << QStringList { "one/two", "", "three" };
        QTest::newRow("inline markers hidden") << "*a* _b_ **c** __d__ `e`" << QStringList { "a b c d e" };
        QTest::newRow("code span padding") << "`` `tick` ``, ` a `, `  `" << QStringList { "`tick`, a,   " };
        QTest::newRow("code span over two lines") << "`a\nb`" << QStringList { "a b [code]" };
        QTest::newRow("headings of every level")
            << "# One\n## Two ##\n### Three #\n#### Four\n##### Five\n###### Six"
            << QStringList { "One [h1]", "Two [h2]", "Three [h3]", "Four [h4]", "Five [h5]", "Six [h6]" };
        QTest::newRow("a heading between paragraphs")
            << "before\n# Title\nafter" << QStringList { "before", "Title [h1]", "after" };
        QTest::newRow("no headings") << "#hashtag\n####### seven\n    # indented four\n#5"
                                     << QStringList { "#hashtag/####### seven/# indented four/#5" };
        QTest::newRow("an empty heading and one of hashes")
            << "#\n# #\n# a#" << QStringList { " [h1]", " [h1]", "a# [h1]" };
        QTest::newRow("a bullet list") << "- one\n- two"
                                       << QStringList { "one [list 1: disc, indent 1]",
                                              "two [list 1: disc, indent 1]" };
        QTest::newRow("bullets of every kind make one list")
            << "* a\n+ b\n- c"
            << QStringList { "a [list 1: disc, indent 1]", "b [list 1: disc, indent 1]", "c [list 1: disc, indent 1]" };
        QTest::newRow("nested by indentation")
            << "- a\n  - b\n    - c\n      1. d\n      2. e\n  - f\n- g"
            << QStringList { "a [list 1: disc, indent 1]", "b [list 2: circle, indent 2]",
                   "c [list 3: square, indent 3]", "d [list 4: decimal., indent 4]", "e [list 4: decimal., indent 4]",
                   "f [list 2: circle, indent 2]", "g [list 1: disc, indent 1]" };
        QTest::newRow("nested by a tab") << "1. a\n\t- b"
                                         << QStringList { "a [list 1: decimal., indent 1]",
                                                "b [list 2: circle, indent 2]" };
        QTest::newRow("numbered with parentheses")
            << "1) a\n2) b" << QStringList { "a [list 1: decimal), indent 1]", "b [list 1: decimal), indent 1]" };
        QTest::newRow("numbers written as they were typed when not from 1")
            << "3. c\n7. d"
            << QStringList { "3. c [list 1: no marker, indent 1]", "4. d [list 1: no marker, indent 1]" };
        QTest::newRow("another kind of list at the same depth")
            << "1. a\n- b\n1) c"
            << QStringList { "a [list 1: decimal., indent 1]", "b [list 2: disc, indent 1]",
                   "c [list 3: decimal), indent 1]" };
        QTest::newRow("a line after an item goes on with it")
            << "- point\nmore on it\n  and more\n- next"
            << QStringList { "point/more on it/and more [list 1: disc, indent 1]", "next [list 1: disc, indent 1]" };
        QTest::newRow("items apart by a blank line stay one list")
            << "- a\n\n- b" << QStringList { "a [list 1: disc, indent 1]", "", "b [list 1: disc, indent 1]" };
        QTest::newRow("a paragraph after a blank line ends the list")
            << "- a\n\n  after" << QStringList { "a [list 1: disc, indent 1]", "", "after" };
        QTest::newRow("a list right after a paragraph line")
            << "Points:\n- a\n1. b"
            << QStringList { "Points:", "a [list 1: disc, indent 1]", "b [list 2: decimal., indent 1]" };
        QTest::newRow("what could be a sentence goes on with the paragraph")
            << "In\n2019. a year\n-\n1." << QStringList { "In/2019. a year/-/1." };
        QTest::newRow("no list markers") << "-not\n*emphasis* starts\n1.5 litres\n+1"
                                         << QStringList { "-not/emphasis starts/1.5 litres/+1" };
        QTest::newRow("empty items") << "-\n- \n1."
                                     << QStringList { " [list 1: disc, indent 1]", " [list 1: disc, indent 1]",
                                            " [list 2: decimal., indent 1]" };
        QTest::newRow("a fenced code block, verbatim")
            << "```cpp\nint *p = `x`;\n\n  **not bold** <b>\n```\nafter"
            << QStringList { "int *p = `x`;//  **not bold** <b> [code]", "after" };
        QTest::newRow("a fence indented: its indentation is taken off")
            << "  ```\n  a\n    b\nc\n  ```" << QStringList { "a/  b/c [code]" };
        QTest::newRow("closed only by a fence at least as long")
            << "````\n```\nstill code\n`````\nafter" << QStringList { "```/still code [code]", "after" };
        QTest::newRow("an empty code block") << "```\n```" << QStringList { "" };
        QTest::newRow("a fence inside a list ends it")
            << "- a\n```\ncode\n```" << QStringList { "a [list 1: disc, indent 1]", "code [code]" };
        QTest::newRow("an unclosed fence is a line as typed")
            << "text\n```python\n*x*\n\n# Title" << QStringList { "text", "```python", "x", "", "Title [h1]" };
        QTest::newRow("a fence with backticks after it opens nothing")
            << "``` a`b\ncode\n```" << QStringList { "``` a`b/code", "```" };
        QTest::newRow("HTML and links as typed")
            << "<b>html</b> <script>x</script>\n[link](http://example.org) <http://example.org>"
            << QStringList { "<b>html</b> <script>x</script>/[link](http://example.org) <http://example.org>" };
        QTest::newRow("unclosed markers as typed") << "*a **b `c __d _e" << QStringList { "*a **b `c __d _e" };
        QTest::newRow("a backslash keeps a marker and shows") << "\\*a\\* \\`b\\`" << QStringList { "\\*a\\* \\`b\\`" };
        QTest::newRow("underscores inside words are letters")
            << "file_name_here and __init__ but _this_" << QStringList { "file_name_here and init but this" };
        QTest::newRow("stars around spaces are text")
            << "2 * 3 * 4 and a ** b" << QStringList { "2 * 3 * 4 and a ** b" };
    }

    void blocks()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QTextDocument document;
        NotesMarkdown::fill(document, markdown);
        QCOMPARE(describe(document), blocks);
    }

    // Which parts of the visible text are bold, italic or code.
    void inlineFormats_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("kinds"); // for each character of `shown`: b, i, c, or . for none; two: x and y

        QTest::newRow("emphasis and strong") << "*a* and **b**"
                                             << "a and b"
                                             << "i.....b";
        QTest::newRow("with underscores") << "_a_ __b__"
                                          << "a b"
                                          << "i.b";
        QTest::newRow("both") << "***c*** **_d_**"
                              << "c d"
                              << "x.x";
        QTest::newRow("emphasis inside strong") << "**a *b* c**"
                                                << "a b c"
                                                << "bbxbb";
        QTest::newRow("the rule of three") << "*a**b*"
                                           << "a**b"
                                           << "iiii";
        QTest::newRow("code, and markers in it") << "x `*a*` y"
                                                 << "x *a* y"
                                                 << "..ccc..";
        QTest::newRow("code in emphasis") << "*a `b` c*"
                                          << "a b c"
                                          << "iiyii";
        QTest::newRow("emphasis across a code span's markers") << "*a `b* c`"
                                                               << "*a b* c"
                                                               << "...cccc";
        QTest::newRow("inside a word with stars") << "un*frigging*believable"
                                                  << "unfriggingbelievable"
                                                  << "..iiiiiiii..........";
        QTest::newRow("inside a word with underscores") << "snake_case_name"
                                                        << "snake_case_name"
                                                        << "...............";
        QTest::newRow("an unclosed strong around emphasis") << "**a *b*"
                                                            << "**a b"
                                                            << "....i";
        QTest::newRow("over a line break") << "*one\ntwo*"
                                           << "one\ntwo"
                                           << "iiiiiii";
        QTest::newRow("a backslash before a marker") << "\\*a*"
                                                     << "\\*a*"
                                                     << "....";
        QTest::newRow("a heading's own emphasis") << "# A *b*"
                                                  << "A b"
                                                  << "bbx";
    }

    void inlineFormats()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QFETCH(QString, kinds);
        QTextDocument document;
        NotesMarkdown::fill(document, markdown);
        QCOMPARE(document.toPlainText(), shown);
        QCOMPARE(kinds.size(), shown.size());
        // x and y: bold and italic, code and italic.
        const std::map<QChar, QString> names
            = { { u'.', "" }, { u'b', "b" }, { u'i', "i" }, { u'c', "c" }, { u'x', "bi" }, { u'y', "ic" } };
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(kindAt(document, i) == names.at(kinds[i]),
                qPrintable(
                    QStringLiteral("character %1 (%2) is \"%3\"").arg(i).arg(shown[i]).arg(kindAt(document, i))));
    }

    // Past maxListItems a list goes on as another of the same look; a
    // numbered one then writes its numbers, going on from where it was.
    void longListsGoOnAsTheyLook_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("look");
        QTest::newRow("bullets") << "-" << 1 << "disc";
        QTest::newRow("numbered from 1") << "1." << 1 << "decimal.";
        QTest::newRow("numbered from 5") << "5)" << 5 << "no marker";
    }

    void longListsGoOnAsTheyLook()
    {
        QFETCH(QString, marker);
        QFETCH(int, first);
        QFETCH(QString, look);
        const int items = 2 * NotesMarkdown::maxListItems + 10;
        QTextDocument document;
        NotesMarkdown::fill(document, (marker + " x\n").repeated(items));
        const QStringList blocks = describe(document);
        QCOMPARE(blocks.size(), items);
        const QString suffix = marker.back();
        for (int i = 0; i < items; ++i) {
            const int list = i / NotesMarkdown::maxListItems + 1;
            const bool written = marker != "-" && (first != 1 || list > 1);
            const QString text = written ? QString::number(first + i) + suffix + " x" : "x";
            const QString style = list > 1 && marker != "-" ? "no marker" : look;
            QCOMPARE(blocks[i], QStringLiteral("%1 [list %2: %3, indent 1]").arg(text).arg(list).arg(style));
        }
    }

    void headingsAreBoldAndGrowWithTheFont_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 6; ++level)
            QTest::addRow("level %d", level) << level;
    }

    void headingsAreBoldAndGrowWithTheFont()
    {
        QFETCH(int, level);
        QTextDocument document;
        QFont font = document.defaultFont();
        font.setPixelSize(20);
        document.setDefaultFont(font);
        NotesMarkdown::fill(document, QString(level, u'#') + " Heading\n\nText");
        const QTextBlock heading = document.begin();
        const QTextBlock text = heading.next().next();
        QCOMPARE(heading.blockFormat().headingLevel(), level);
        const QTextCharFormat format = heading.begin().fragment().charFormat();
        QCOMPARE(format.fontWeight(), int(QFont::Bold));
        QCOMPARE(format.intProperty(QTextFormat::FontSizeAdjustment), NotesMarkdown::headingSizeSteps[level - 1]);
        // No size of its own: the view's size decides.
        QVERIFY(!format.hasProperty(QTextFormat::FontPointSize) && !format.hasProperty(QTextFormat::FontPixelSize));

        const auto height
            = [&](const QTextBlock& block) { return document.documentLayout()->blockBoundingRect(block).height(); };
        const qreal small = height(heading);
        QVERIFY2(small > height(text) * 1.1, qPrintable(QStringLiteral("%1 and %2").arg(small).arg(height(text))));
        font.setPixelSize(40);
        document.setDefaultFont(font);
        QVERIFY2(
            height(heading) > small * 1.8, qPrintable(QStringLiteral("%1, was %2").arg(height(heading)).arg(small)));
    }

    // No block is told its direction: each finds it from its own text.
    void eachBlockFindsItsDirection_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<int>>("rightToLeft"); // per block, 1 or 0

        QTest::newRow("Hebrew paragraph") << "שלום *עולם*" << QList<int> { 1 };
        QTest::newRow("English, then Arabic") << "Hello\n\nمرحبا بالعالم" << QList<int> { 0, 0, 1 };
        QTest::newRow("an Arabic heading and a Hebrew list") << "# عنوان\n- אחד\n- two" << QList<int> { 1, 1, 0 };
        QTest::newRow("Hebrew code") << "```\nשלום\n```" << QList<int> { 1 };
        QTest::newRow("English that quotes Hebrew") << "He said שלום" << QList<int> { 0 };
    }

    void eachBlockFindsItsDirection()
    {
        QFETCH(QString, markdown);
        QFETCH(QList<int>, rightToLeft);
        QTextDocument document;
        NotesMarkdown::fill(document, markdown);
        QList<int> found;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            QCOMPARE(block.blockFormat().layoutDirection(), Qt::LayoutDirectionAuto);
            found.append(block.textDirection() == Qt::RightToLeft ? 1 : 0);
        }
        // The empty line between two paragraphs counts as left to right.
        QCOMPARE(found, rightToLeft);
    }

    void fillReplacesTheTextAndKeepsTheDocumentsSettings()
    {
        QTextDocument document;
        QFont font = document.defaultFont();
        font.setPixelSize(31);
        document.setDefaultFont(font);
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(option);
        NotesMarkdown::fill(document, "- first\n- note");
        NotesMarkdown::fill(document, "# Second");
        QCOMPARE(describe(document), QStringList { "Second [h1]" });
        QCOMPARE(document.defaultFont().pixelSize(), 31);
        QCOMPARE(document.defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QVERIFY(document.isUndoRedoEnabled());
        QVERIFY(!document.isUndoAvailable());

        document.setUndoRedoEnabled(false);
        NotesMarkdown::fill(document, "x");
        QVERIFY(!document.isUndoRedoEnabled());
    }

    // A megabyte made to cost the most: no rescans, so each completes (the
    // suite's timeout bounds it; speed is the bench's to measure).
    void pathologicalNotesComplete_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("shownAsTyped");
        const qsizetype megabyte = 1 << 20;
        const auto repeated = [&](const QString& unit) { return unit.repeated(megabyte / unit.size()); };

        QTest::newRow("a million stars") << QString(megabyte, u'*') << true;
        QTest::newRow("a million backticks") << QString(megabyte, u'`') << true;
        QTest::newRow("unclosed openers") << repeated("*a ") << true;
        QTest::newRow("unclosed closers") << repeated("a* ") << true;
        QTest::newRow("unclosed strong and emphasis") << repeated("**a _b ") << true;
        QTest::newRow("backtick runs of ever more lengths") << [] {
            QString text;
            for (int length = 1; text.size() < (1 << 20); ++length)
                text += QString(length, u'`') + u'a';
            return text;
        }() << true;
        QTest::newRow("openers of every kind, then one closer") << repeated("*_**__") + "a*" << false;
        QTest::newRow("matched pairs") << repeated("*a* ") << false;
        QTest::newRow("unclosed fences") << repeated("```a\n") << true;
        QTest::newRow("one long list") << repeated("- a\n") << false;
        QTest::newRow("lists ever deeper") << [] {
            QString text;
            for (int depth = 0; text.size() < (1 << 20); ++depth)
                text += QString(depth % 500 * 2, u' ') + "- a\n";
            return text;
        }() << false;
        QTest::newRow("a heading of hashes") << "# " + QString(megabyte, u'#') + " x" << false;
    }

    void pathologicalNotesComplete()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, shownAsTyped);
        QTextDocument document;
        NotesMarkdown::fill(document, markdown);
        const QString shown = document.toPlainText();
        // Compared without QCOMPARE, which would print a megabyte.
        if (shownAsTyped)
            QVERIFY(shown == (markdown.endsWith(u'\n') ? markdown.chopped(1) : markdown));
        else
            QVERIFY(!shown.isEmpty());
    }
};

QTEST_MAIN(NotesMarkdownTest)
#include "tst_notesmarkdown.moc"
