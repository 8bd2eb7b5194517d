#include "Package.h"
#include "Strings.h"
#include "TalkFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using TalkFile::Loaded;
using TalkFile::NotePosition;
using TalkFile::Page;
using TalkFile::Talk;

namespace {

constexpr qint64 pageCount = 20;

template <typename T> QString optional(const std::optional<T>& value)
{
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, QString>)
        return u'"' + *value + u'"';
    else if constexpr (std::is_same_v<T, bool>)
        return *value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, NotePosition>)
        return QString::number(int(*value));
    else
        return QString::number(*value);
}

// Every member, so that a failed comparison shows what differs.
QString describe(const Talk& talk)
{
    QString text = QStringLiteral("duration %1, start %2, end %3, endSlide %4, savedSlide %5, lastMinutes %6, "
                                  "noteFontSize %7, disableMarkdown %8, notePosition %9")
                       .arg(optional(talk.durationMinutes), optional(talk.startMinute), optional(talk.endMinute),
                           optional(talk.endSlide), optional(talk.savedSlide), optional(talk.lastMinutes),
                           optional(talk.noteFontSize), optional(talk.disableMarkdown), optional(talk.notePosition));
    for (const auto& [index, page] : talk.pages)
        text += QStringLiteral("\npage %1: label %2, overlay %3, forced %4, hidden %5, note %6")
                    .arg(index)
                    .arg(optional(page.label), optional(page.overlay), optional(page.forcedOverlay),
                        optional(page.hidden), optional(page.note));
    return text;
}

// A text of the table as a pattern: its placeholders match anything.
QRegularExpression textOf(const QString& key)
{
    QString pattern = QRegularExpression::escape(Strings::get(key));
    pattern.replace(QRegularExpression(QStringLiteral(R"(\\\{\w+\\\})")), QStringLiteral(".*"));
    return QRegularExpression(u'^' + pattern + u'$', QRegularExpression::DotMatchesEverythingOption);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll();
}

QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

Q_DECLARE_METATYPE(TalkFile::Talk)
Q_DECLARE_METATYPE(TalkFile::Changes)

class TalkFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Package::setRoot(PELLORA_PACKAGE_DIR); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        pdf = dir->filePath("talk.pdf");
        settings = dir->filePath("talk.pdfpc");
    }

    void cleanup()
    {
        // A folder made read-only by a test must be removable again.
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void pathIsBesideThePdf_data()
    {
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case") << "/talks/talk.pdf"
                                    << "/talks/talk.pdfpc";
        QTest::newRow("upper case") << "/talks/TALK.PDF"
                                    << "/talks/TALK.pdfpc";
        QTest::newRow("mixed case") << "talk.Pdf"
                                    << "talk.pdfpc";
        QTest::newRow("no extension") << "/talks/talk"
                                      << "/talks/talk.pdfpc";
        QTest::newRow("another extension") << "/talks/talk.pdf.bak"
                                           << "/talks/talk.pdf.bak.pdfpc";
        QTest::newRow("pdf without its dot") << "/talks/talkpdf"
                                             << "/talks/talkpdf.pdfpc";
        QTest::newRow("a folder named .pdf") << "/talks.pdf/talk"
                                             << "/talks.pdf/talk.pdfpc";
        QTest::newRow("spaces and accents") << "/Talks/Über alles.pdf"
                                            << "/Talks/Über alles.pdfpc";
    }

    void pathIsBesideThePdf()
    {
        QFETCH(QString, pdf);
        QFETCH(QString, expected);
        QCOMPARE(TalkFile::pathFor(pdf), expected);
    }

    void noFileIsMissing()
    {
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Missing);
        QCOMPARE(describe(loaded.talk), describe({}));
        QVERIFY(loaded.problem.isEmpty());
        // Also when a file stands where a folder of the path should be.
        write(dir->filePath("file"), "");
        QCOMPARE(TalkFile::read(dir->filePath("file/talk.pdf"), pageCount).kind, Loaded::Kind::Missing);
        QVERIFY(!QFile::exists(settings)); // reading makes nothing
    }

    // Each member read, or left out and named while the rest is used.
    void membersAreReadOneByOne_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Talk>("expected");
        QTest::addColumn<QStringList>("leftOut"); // named in the problem; none: no problem

        Talk all;
        all.durationMinutes = 45;
        all.startMinute = 9 * 60 + 5;
        all.endMinute = 23 * 60 + 59;
        all.endSlide = 17;
        all.savedSlide = 3;
        all.lastMinutes = 0;
        all.noteFontSize = 22.5;
        all.disableMarkdown = true;
        all.notePosition = NotePosition::Right;
        all.pages[0] = Page { "i", 0, false, false, "First *note*" };
        all.pages[19] = Page { "Fin", 20, true, true, "שלום\nline two" };
        QTest::newRow("every member") << QByteArray(R"({"pdfpcFormat": 2, "duration": 45, "startTime": "9:05",
            "endTime": "23:59", "endSlide": 17, "savedSlide": 3, "lastMinutes": 0, "noteFontSize": 22.5,
            "disableMarkdown": true, "beamerNotePosition": "right", "pages": [
            {"idx": 0, "label": "i", "overlay": 0, "forcedOverlay": false, "hidden": false, "note": "First *note*"},
            {"idx": 19, "label": "Fin", "overlay": 20, "forcedOverlay": true, "hidden": true,
             "note": "\u05e9\u05dc\u05d5\u05dd\nline two"}]})")
                                      << all << QStringList();

        const auto with = [](const std::function<void(Talk&)>& change) {
            Talk talk;
            change(talk);
            return talk;
        };
        QTest::newRow("whole numbers with a point")
            << QByteArray(R"({"duration": 30.0, "endSlide": 2.0, "pages": [{"idx": 1.0}]})") << with([](Talk& t) {
                   t.durationMinutes = 30;
                   t.endSlide = 2;
                   t.pages[1] = {};
               })
            << QStringList();
        QTest::newRow("the limits") << QByteArray(
            R"({"duration": 1440, "startTime": "00:00", "endTime": "23:59", "endSlide": 19,
                "savedSlide": 0, "lastMinutes": 1440, "noteFontSize": 1000})")
                                    << with([](Talk& t) {
                                           t.durationMinutes = 1440;
                                           t.startMinute = 0;
                                           t.endMinute = 23 * 60 + 59;
                                           t.endSlide = 19;
                                           t.savedSlide = 0;
                                           t.lastMinutes = 1440;
                                           t.noteFontSize = 1000;
                                       })
                                    << QStringList();
        QTest::newRow("every note position, the last in capitals")
            << QByteArray(R"({"beamerNotePosition": "LEFT"})")
            << with([](Talk& t) { t.notePosition = NotePosition::Left; }) << QStringList();
        QTest::newRow("none, top and bottom")
            << QByteArray(R"({"beamerNotePosition": "none", "pages": [{"idx": 2, "label": "top", "note": "bottom"}]})")
            << with([](Talk& t) {
                   t.notePosition = NotePosition::None;
                   t.pages[2].label = "top";
                   t.pages[2].note = "bottom";
               })
            << QStringList();
        QTest::newRow("unknown members and null are nothing")
            << QByteArray(R"({"duration": null, "pages": null, "future": {"a": [1, {"b": 2}]}, "idx": 4,
                "noteFontSize": 12, "pages2": [{"idx": "x"}]})")
            << with([](Talk& t) { t.noteFontSize = 12; }) << QStringList();
        QTest::newRow("a byte order mark") << QByteArray("\xef\xbb\xbf{\"duration\": 5}")
                                           << with([](Talk& t) { t.durationMinutes = 5; }) << QStringList();

        QTest::newRow("duration of other types and out of range")
            << QByteArray(R"({"duration": "30", "lastMinutes": 5})") << with([](Talk& t) { t.lastMinutes = 5; })
            << QStringList { "duration" };
        QTest::newRow("duration zero") << QByteArray(R"({"duration": 0})") << Talk() << QStringList { "duration" };
        QTest::newRow("duration over a day")
            << QByteArray(R"({"duration": 1441})") << Talk() << QStringList { "duration" };
        QTest::newRow("duration with a fraction")
            << QByteArray(R"({"duration": 30.5})") << Talk() << QStringList { "duration" };
        QTest::newRow("duration far out of range") << QByteArray(R"({"duration": 1e300, "endSlide": -1e300})") << Talk()
                                                   << QStringList { "duration", "endSlide" };
        QTest::newRow("times that are no time of day")
            << QByteArray(R"({"startTime": "24:00", "endTime": 905, "lastMinutes": 10})")
            << with([](Talk& t) { t.lastMinutes = 10; }) << QStringList { "startTime", "endTime" };
        QTest::newRow("times written otherwise") << QByteArray(R"({"startTime": "9:5", "endTime": "12:60 "})") << Talk()
                                                 << QStringList { "startTime", "endTime" };
        QTest::newRow("slides past the end")
            << QByteArray(R"({"endSlide": 20, "savedSlide": 1000, "duration": 10})")
            << with([](Talk& t) { t.durationMinutes = 10; }) << QStringList { "endSlide", "savedSlide" };
        QTest::newRow("slides before the start or not numbers") << QByteArray(R"({"endSlide": -1, "savedSlide": "3"})")
                                                                << Talk() << QStringList { "endSlide", "savedSlide" };
        QTest::newRow("last minutes negative")
            << QByteArray(R"({"lastMinutes": -1})") << Talk() << QStringList { "lastMinutes" };
        QTest::newRow("last minutes over a day")
            << QByteArray(R"({"lastMinutes": 1441})") << Talk() << QStringList { "lastMinutes" };
        QTest::newRow("last minutes as text")
            << QByteArray(R"({"lastMinutes": "5"})") << Talk() << QStringList { "lastMinutes" };
        QTest::newRow("font size zero") << QByteArray(R"({"noteFontSize": 0})") << Talk()
                                        << QStringList { "noteFontSize" };
        QTest::newRow("font size negative")
            << QByteArray(R"({"noteFontSize": -3})") << Talk() << QStringList { "noteFontSize" };
        QTest::newRow("font size as text")
            << QByteArray(R"({"noteFontSize": "20"})") << Talk() << QStringList { "noteFontSize" };
        QTest::newRow("font size too large")
            << QByteArray(R"({"noteFontSize": 1000.5})") << Talk() << QStringList { "noteFontSize" };
        QTest::newRow("flags of other types")
            << QByteArray(R"({"disableMarkdown": "true"})") << Talk() << QStringList { "disableMarkdown" };
        QTest::newRow("a note position that is none of them")
            << QByteArray(R"({"beamerNotePosition": "middle"})") << Talk() << QStringList { "beamerNotePosition" };
        QTest::newRow("a note position that is no string")
            << QByteArray(R"({"beamerNotePosition": 1})") << Talk() << QStringList { "beamerNotePosition" };
        QTest::newRow("pages as an object")
            << QByteArray(R"({"pages": {"idx": 0, "note": "x"}})") << Talk() << QStringList { "pages" };
        QTest::newRow("an entry of pages that is no object")
            << QByteArray(R"({"pages": ["note", {"idx": 1, "note": "one"}]})")
            << with([](Talk& t) { t.pages[1].note = "one"; }) << QStringList { "pages[0]" };
        QTest::newRow("idx missing, text, negative, a fraction, past the end")
            << QByteArray(R"({"pages": [{"note": "a"}, {"idx": "1", "note": "b"}, {"idx": -1, "note": "c"},
                {"idx": 1.5, "note": "d"}, {"idx": 20, "note": "e"}, {"idx": 19, "note": "f"}]})")
            << with([](Talk& t) { t.pages[19].note = "f"; })
            << QStringList { "pages[0].idx", "pages[1].idx", "pages[2].idx", "pages[3].idx", "pages[4].idx" };
        QTest::newRow("idx repeated: the first wins")
            << QByteArray(R"({"pages": [{"idx": 3, "note": "first"}, {"idx": 3, "note": "second", "label": "x"},
                {"idx": 3.0, "hidden": true}]})")
            << with([](Talk& t) { t.pages[3].note = "first"; }) << QStringList { "pages[1].idx", "pages[2].idx" };
        QTest::newRow("fields of a page of the wrong type")
            << QByteArray(R"({"pages": [{"idx": 5, "label": 3, "overlay": -1, "forcedOverlay": "yes",
                "hidden": 0, "note": ["a"]}, {"idx": 6, "overlay": 21, "label": "ok"}]})")
            << with([](Talk& t) {
                   t.pages[5] = {};
                   t.pages[6].label = "ok";
               })
            << QStringList { "pages[0].label", "pages[0].overlay", "pages[0].forcedOverlay", "pages[0].hidden",
                   "pages[0].note", "pages[1].overlay" };
        QTest::newRow("a format that is no number")
            << QByteArray(R"({"pdfpcFormat": "2", "duration": 3})") << with([](Talk& t) { t.durationMinutes = 3; })
            << QStringList { "pdfpcFormat" };
    }

    void membersAreReadOneByOne()
    {
        QFETCH(QByteArray, content);
        QFETCH(Talk, expected);
        QFETCH(QStringList, leftOut);
        write(settings, content);
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QCOMPARE(describe(loaded.talk), describe(expected));
        QVERIFY(loaded.talk == expected);
        if (leftOut.isEmpty()) {
            QCOMPARE(loaded.problem, QString());
        } else {
            QVERIFY2(textOf("talk.leftOut").match(loaded.problem).hasMatch(), qPrintable(loaded.problem));
            QVERIFY(loaded.problem.contains("talk.pdfpc"));
            for (const QString& name : leftOut)
                QVERIFY2(loaded.problem.contains(name), qPrintable(loaded.problem + " lacks " + name));
        }
        QCOMPARE(contents(settings), content); // reading never writes
    }

    void manyLeftOutAreCountedNotListed()
    {
        QJsonArray pages;
        for (int i = 0; i < 1000; ++i)
            pages.append(QJsonObject { { "idx", 1000 + i } });
        write(settings, QJsonDocument(QJsonObject { { "pages", pages } }).toJson());
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QVERIFY(loaded.talk.pages.empty());
        QVERIFY2(loaded.problem.contains("pages[5].idx") && !loaded.problem.contains("pages[6].idx"),
            qPrintable(loaded.problem));
        QVERIFY2(loaded.problem.endsWith(Strings::format("talk.more", { { "count", 994 } }) + "."),
            qPrintable(loaded.problem));
    }

    void anotherFormatIsSaidAndReadForWhatMatches()
    {
        write(settings, R"({"pdfpcFormat": 1, "duration": 20, "endSlide": "x"})");
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QCOMPARE(loaded.talk.durationMinutes, std::optional<int>(20));
        QVERIFY2(textOf("talk.otherFormat").match(loaded.problem).hasMatch(), qPrintable(loaded.problem));
        QVERIFY(loaded.problem.contains(" 1"));
    }

    void longTextsAreCutWhole_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qsizetype>("length"); // of the text in the file
        QTest::addColumn<bool>("pairAtTheLimit"); // a character of two halves across the limit
        QTest::addColumn<qsizetype>("kept");

        const qsizetype note = TalkFile::maxNoteChars;
        const qsizetype label = TalkFile::maxLabelChars;
        QTest::newRow("a note of a megabyte") << "note" << qsizetype(1 << 20) << false << note;
        QTest::newRow("a note just at the limit") << "note" << note << false << note;
        QTest::newRow("a note one past the limit, a pair across it") << "note" << note + 1 << true << note - 1;
        QTest::newRow("a long label") << "label" << qsizetype(5000) << false << label;
        QTest::newRow("a label with a pair across the limit") << "label" << label + 1 << true << label - 1;
    }

    void longTextsAreCutWhole()
    {
        QFETCH(QString, field);
        QFETCH(qsizetype, length);
        QFETCH(bool, pairAtTheLimit);
        QFETCH(qsizetype, kept);
        const qsizetype limit = field == "note" ? TalkFile::maxNoteChars : TalkFile::maxLabelChars;
        QString text(length, u'x');
        if (pairAtTheLimit) {
            const QString face = QString::fromUcs4(U"\U0001F600");
            text.replace(limit - 1, 2, face);
        }
        write(settings,
            QJsonDocument(QJsonObject { { "pages", QJsonArray { QJsonObject { { "idx", 0 }, { field, text } } } } })
                .toJson());
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QVERIFY(loaded.problem.isEmpty());
        const std::optional<QString> read
            = field == "note" ? loaded.talk.pages.at(0).note : loaded.talk.pages.at(0).label;
        QVERIFY(read);
        QCOMPARE(read->size(), kept);
        QCOMPARE(*read, text.left(kept));
        QVERIFY(!read->back().isHighSurrogate());
    }

    // Nothing of the file is used, and the problem says why; none of these
    // is read whole, waited on, or crashes the reader.
    void unusableFilesAreInvalid_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // its key

        QTest::newRow("not JSON") << "file" << QByteArray(R"({"duration": 30)") << "talk.notJson";
        QTest::newRow("a stray byte after the object")
            << "file" << QByteArray("{\"duration\": 30}\n\x01") << "talk.notJson";
        QTest::newRow("only spaces") << "file" << QByteArray(" \n\t") << "talk.notJson";
        QTest::newRow("an array at the top") << "file" << QByteArray(R"([{"duration": 30}])") << "talk.notObject";
        QTest::newRow("not UTF-8 in a string")
            << "file" << QByteArray("{\"pages\": [{\"idx\": 0, \"note\": \"\xff\"}]}") << "talk.notUtf8";
        QTest::newRow("not UTF-8 outside strings") << "file" << QByteArray("\xfe{}") << "talk.notUtf8";
        QTest::newRow("a surrogate half in UTF-8")
            << "file" << QByteArray("{\"note\": \"\xed\xa0\x80\"}") << "talk.notUtf8";
        QTest::newRow("UTF-16") << "file" << QByteArray("\xff\xfe{\0}\0", 6) << "talk.notUtf8";
        QTest::newRow("arrays 10 000 deep") << "file"
                                            << "{\"pages\": " + QByteArray(10000, '[') + QByteArray(10000, ']') + "}"
                                            << "talk.tooDeep";
        QByteArray objects;
        for (int i = 0; i < 10000; ++i)
            objects += "{\"a\":";
        QTest::newRow("objects 10 000 deep, never closed") << "file" << objects << "talk.tooDeep";
        QTest::newRow("100 MB") << "100 MB" << QByteArray() << "talk.tooLarge";
        QTest::newRow("one byte over the limit") << "over the limit" << QByteArray() << "talk.tooLarge";
        QTest::newRow("a folder") << "folder" << QByteArray() << "talk.notRegular";
        QTest::newRow("a FIFO") << "fifo" << QByteArray() << "talk.notRegular";
        QTest::newRow("a link to /dev/zero") << "/dev/zero" << QByteArray() << "talk.notRegular";
        QTest::newRow("a link to a FIFO") << "link to fifo" << QByteArray() << "talk.notRegular";
        QTest::newRow("a link to itself") << "loop" << QByteArray() << "talk.unreadable";
    }

    void unusableFilesAreInvalid()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const QByteArray name = QFile::encodeName(settings);
        if (what == "file") {
            write(settings, content);
        } else if (what == "100 MB" || what == "over the limit") {
            QFile file(settings);
            // Sparse: it costs no disk, and reading it would cost memory.
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(what == "100 MB" ? qint64(100) << 20 : TalkFile::maxFileBytes + 1));
        } else if (what == "folder") {
            QVERIFY(QDir().mkpath(settings));
        } else if (what == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (what == "link to fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath("fifo")).constData(), 0600), 0);
            QCOMPARE(::symlink("fifo", name.constData()), 0);
        } else if (what == "loop") {
            QCOMPARE(::symlink("talk.pdfpc", name.constData()), 0);
        } else {
            QCOMPARE(::symlink(QFile::encodeName(what).constData(), name.constData()), 0);
        }
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Invalid);
        QCOMPARE(describe(loaded.talk), describe({}));
        QVERIFY2(textOf(problem).match(loaded.problem).hasMatch(), qPrintable(loaded.problem));
        QVERIFY(loaded.problem.contains("talk.pdfpc"));
    }

    void emptyFileSaysNothing()
    {
        write(settings, "");
        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QCOMPARE(describe(loaded.talk), describe({}));
        QVERIFY(loaded.problem.isEmpty());
    }

    // A save changes its three members and keeps every byte of the rest.
    void saveKeepsEverythingElse_data()
    {
        QTest::addColumn<QByteArray>("before"); // "missing": no file
        QTest::addColumn<QByteArrayList>("keptAsWritten");

        // Not a raw string: moc misreads one whose text ends in an escaped quote.
        const QByteArray unknown
            = "\"future\": {\"nested\": [1, 2.50, {\"deep\": null}], \"text\": \"a\\/b \\u00e9 \\\"q\\\"\"}";
        const QByteArray big = R"("big": 12345678901234567890)";
        const QByteArray note = R"("pages": [ {"idx": 0, "note": "# Title\n\n*hello*", "label": "i"} ])";
        QTest::newRow("members to replace, indented by four")
            << "{\n    \"pdfpcFormat\": 2,\n    \"duration\": 10,\n    " + unknown + ",\n    \"endSlide\": 3,\n    "
                + big + ",\n    \"noteFontSize\": 12,\n    " + note + "\n}\n"
            << QByteArrayList { unknown, big, note, "{\n    \"pdfpcFormat\": 2,\n    \"duration\": " };
        QTest::newRow("members to add, on one line") << "{" + unknown + ", " + big + ", " + note
                + "}" << QByteArrayList { "{" + unknown + ", " + big + ", " + note + ", \"duration\": " };
        QTest::newRow("tabs and CR LF") << "{\r\n\t\"lastMinutes\": 4,\r\n\t" + big + "\r\n}\r\n"
                                        << QByteArrayList { "{\r\n\t\"lastMinutes\": 4,\r\n\t" + big + ",\r\n\t\"" };
        QTest::newRow("a byte order mark")
            << QByteArray("\xef\xbb\xbf{\"x\": 1}") << QByteArrayList { "\xef\xbb\xbf{\"x\": 1," };
        QTest::newRow("a key written with an escape") << QByteArray(R"({"dur\u0061tion": 10, "y": [1]})")
                                                      << QByteArrayList { R"("dur\u0061tion": 45, "y": [1])" };
        QTest::newRow("a key written twice")
            << QByteArray(R"({"duration": 1, "duration": 2, "z": true})") << QByteArrayList { R"("z": true)" };
        QTest::newRow("an empty object") << QByteArray("{ }") << QByteArrayList {};
        QTest::newRow("an empty file") << QByteArray("") << QByteArrayList {};
        QTest::newRow("no file") << QByteArray("missing") << QByteArrayList {};
    }

    void saveKeepsEverythingElse()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArrayList, keptAsWritten);
        const bool created = before == "missing" || before.isEmpty();
        if (before != "missing")
            write(settings, before);

        const TalkFile::Saved saved = TalkFile::save(pdf, { 45, 7, 22.5 });
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(saved.path, settings);
        const QByteArray after = contents(settings);
        QJsonObject expected = created ? QJsonObject { { "pdfpcFormat", 2 } } : object(before);
        expected["duration"] = 45;
        expected["endSlide"] = 7;
        expected["noteFontSize"] = 22.5;
        QCOMPARE(object(after), expected);
        for (const QByteArray& kept : keptAsWritten)
            QVERIFY2(after.contains(kept), after.constData());

        const Loaded loaded = TalkFile::read(pdf, pageCount);
        QCOMPARE(loaded.kind, Loaded::Kind::Read);
        QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
        QCOMPARE(loaded.talk.durationMinutes, std::optional<int>(45));
        QCOMPARE(loaded.talk.endSlide, std::optional<qint64>(7));
        QCOMPARE(loaded.talk.noteFontSize, std::optional<double>(22.5));
        // No copy kept of a file that was fine, nor a temporary one left.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { "talk.pdfpc" });
    }

    // A link to settings kept elsewhere is written through, and says where;
    // a link to anything else, or one that someone else may have put there,
    // is replaced, and what it led to stays.
    void saveThroughALink_data()
    {
        QTest::addColumn<QByteArray>("target"); // the content it leads to
        QTest::addColumn<QString>("name"); // of what it leads to
        QTest::addColumn<int>("folderMode"); // of the folder that holds the link
        QTest::addColumn<bool>("writtenThrough");
        QTest::newRow("to settings") << QByteArray(R"({"x": 1})") << "real.pdfpc" << 0700 << true;
        QTest::newRow("to a file that is no object") << QByteArray("[1]") << "real.pdfpc" << 0700 << false;
        QTest::newRow("to other JSON") << QByteArray(R"({"x": 1})") << "settings.json" << 0700 << false;
        QTest::newRow("in a folder anyone may change") << QByteArray(R"({"x": 1})") << "real.pdfpc" << 0777 << false;
        QTest::newRow("in a folder its group may change")
            << QByteArray(R"({"x": 1})") << "real.pdfpc" << 0770 << false;
        QTest::newRow("in a shared folder with the sticky bit")
            << QByteArray(R"({"x": 1})") << "real.pdfpc" << 01777 << true;
    }

    void saveThroughALink()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, name);
        QFETCH(int, folderMode);
        QFETCH(bool, writtenThrough);
        QVERIFY(QDir().mkpath(dir->filePath("shared")));
        const QString real = dir->filePath("shared/" + name);
        write(real, target);
        QCOMPARE(::symlink(QFile::encodeName("shared/" + name).constData(), QFile::encodeName(settings).constData()), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), mode_t(folderMode)), 0);
        const TalkFile::Saved saved = TalkFile::save(pdf, { 30, {}, {} });
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(saved.path, writtenThrough ? real : settings);
        QCOMPARE(QFileInfo(settings).isSymLink(), writtenThrough);
        QCOMPARE(TalkFile::read(pdf, pageCount).talk.durationMinutes, std::optional<int>(30));
        if (writtenThrough)
            QCOMPARE(object(contents(real)), (QJsonObject { { "x", 1 }, { "duration", 30 } }));
        else
            QCOMPARE(contents(real), target);
    }

    void saveWritesOnlyWhatReadWouldUse_data()
    {
        QTest::addColumn<TalkFile::Changes>("changes");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("nothing") << TalkFile::Changes {} << QStringList {};
        QTest::newRow("duration only") << TalkFile::Changes { 90, {}, {} } << QStringList { "duration" };
        QTest::newRow("a whole font size") << TalkFile::Changes { {}, {}, 20.0 } << QStringList { "noteFontSize" };
        QTest::newRow("out of range") << TalkFile::Changes { 0, -1, 0.0 } << QStringList {};
        QTest::newRow("over a day, too large a font") << TalkFile::Changes { 1441, {}, 1e9 } << QStringList {};
    }

    void saveWritesOnlyWhatReadWouldUse()
    {
        QFETCH(TalkFile::Changes, changes);
        QFETCH(QStringList, written);
        const QByteArray before = R"({"duration": 5, "endSlide": 1, "noteFontSize": 30})";
        write(settings, before);
        QVERIFY(TalkFile::save(pdf, changes).ok);
        QJsonObject expected = object(before);
        if (changes.durationMinutes && written.contains("duration"))
            expected["duration"] = *changes.durationMinutes;
        if (changes.noteFontSize && written.contains("noteFontSize"))
            expected["noteFontSize"] = *changes.noteFontSize;
        QCOMPARE(object(contents(settings)), expected);
        if (written.contains("noteFontSize"))
            QVERIFY(contents(settings).contains("\"noteFontSize\": 20}"));
    }

    // A file that is no object is the user's writing all the same: each one
    // is kept, and no copy ever replaces an earlier one.
    void saveKeepsEveryDamagedFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << "file" << QByteArray(R"({"duration": 30, "pages": [)");
        QTest::newRow("an array") << "file" << QByteArray("[1, 2]");
        QTest::newRow("not UTF-8") << "file" << QByteArray("{\"note\": \"\xff\"}");
        QTest::newRow("10 000 deep") << "file" << QByteArray(10000, '[');
        QTest::newRow("100 MB") << "100 MB" << QByteArray();
    }

    void saveKeepsEveryDamagedFile()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, content);
        if (what == "100 MB") {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(100) << 20));
        } else {
            write(settings, content);
        }
        const auto saveOnce = [&](int duration) {
            const TalkFile::Saved saved = TalkFile::save(pdf, { duration, {}, {} });
            QVERIFY2(saved.ok, qPrintable(saved.error));
            QCOMPARE(object(contents(settings)), (QJsonObject { { "pdfpcFormat", 2 }, { "duration", duration } }));
        };
        saveOnce(10);
        if (what == "100 MB")
            QCOMPARE(QFileInfo(settings + ".bad").size(), qint64(100) << 20);
        else
            QCOMPARE(contents(settings + ".bad"), content);

        // Damaged again: the first copy stays, the second goes beside it.
        write(settings, "{ second");
        saveOnce(20);
        write(settings, "third }");
        saveOnce(30);
        // A file that reads is no damage: nothing more is kept.
        saveOnce(40);
        if (what != "100 MB")
            QCOMPARE(contents(settings + ".bad"), content);
        QCOMPARE(contents(settings + ".bad.2"), QByteArray("{ second"));
        QCOMPARE(contents(settings + ".bad.3"), QByteArray("third }"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList { "talk.pdfpc", "talk.pdfpc.bad", "talk.pdfpc.bad.2", "talk.pdfpc.bad.3" }));
    }

    void everyCopyNameTakenSavesNothing()
    {
        write(settings, "{ damaged");
        write(settings + ".bad", "copy 1");
        for (int copy = 2; copy <= 100; ++copy)
            write(settings + ".bad." + QByteArray::number(copy), "copy");
        const QMap<QString, QByteArray> before = tree();
        const TalkFile::Saved saved = TalkFile::save(pdf, { 10, {}, {} });
        QVERIFY(!saved.ok);
        QVERIFY2(textOf("talk.notSaved").match(saved.error).hasMatch(), qPrintable(saved.error));
        QCOMPARE(tree(), before);
    }

    void saveRefusesWhatIsNotToChange_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error"); // its key
        QTest::addColumn<bool>("asRootToo"); // root writes through a folder's permissions
        QTest::newRow("a folder") << "folder"
                                  << "talk.isFolder" << true;
        QTest::newRow("a link to a folder") << "link to folder"
                                            << "talk.isFolder" << true;
        QTest::newRow("a read-only file") << "read-only file"
                                          << "talk.readOnly" << true;
        QTest::newRow("a link to a read-only file") << "link to read-only"
                                                    << "talk.readOnly" << true;
        QTest::newRow("a read-only folder") << "read-only folder"
                                            << "talk.notSaved" << false;
    }

    void saveRefusesWhatIsNotToChange()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        QFETCH(bool, asRootToo);
        if (!asRootToo && ::geteuid() == 0)
            QSKIP("root writes whatever the permissions say");
        const QByteArray talk = R"({"duration": 5})";
        if (what == "folder") {
            QVERIFY(QDir().mkpath(settings));
            write(settings + "/inside.txt", "inside");
        } else if (what == "link to folder") {
            QVERIFY(QDir().mkpath(dir->filePath("elsewhere")));
            QCOMPARE(::symlink("elsewhere", QFile::encodeName(settings).constData()), 0);
        } else if (what == "read-only file") {
            write(settings, talk);
            QVERIFY(QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        } else if (what == "link to read-only") {
            write(dir->filePath("real.pdfpc"), talk);
            QVERIFY(QFile::setPermissions(dir->filePath("real.pdfpc"), QFileDevice::ReadOwner));
            QCOMPARE(::symlink("real.pdfpc", QFile::encodeName(settings).constData()), 0);
        } else if (what == "read-only folder") {
            write(settings, talk);
            QVERIFY(QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QMap<QString, QByteArray> before = tree();
        const TalkFile::Saved saved = TalkFile::save(pdf, { 45, 2, 30 });
        QVERIFY(!saved.ok);
        QVERIFY2(textOf(error).match(saved.error).hasMatch(), qPrintable(saved.error));
        QVERIFY(saved.error.contains("talk.pdfpc"));
        QCOMPARE(tree(), before);
    }

private:
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    // Every entry of the test's folder, with its kind and content.
    QMap<QString, QByteArray> tree() const
    {
        QMap<QString, QByteArray> entries;
        QDirIterator it(dir->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString name = QDir(dir->path()).relativeFilePath(info.filePath());
            if (info.isSymLink())
                entries[name] = "link to " + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                entries[name] = "folder";
            else
                entries[name] = contents(info.filePath()) + " mode " + QByteArray::number(int(info.permissions()));
        }
        return entries;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString pdf;
    QString settings;
};

QTEST_GUILESS_MAIN(TalkFileTest)
#include "tst_talkfile.moc"
