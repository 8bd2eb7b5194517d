#include "Package.h"
#include "Strings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject helpLines(const QJsonArray& lines)
{
    return QJsonObject { { "help", QJsonObject { { "lines", lines } } } };
}

QJsonObject line(const QString& keys, const QString& action)
{
    return QJsonObject { { "keys", keys }, { "action", action } };
}

// Every text key the application looks up, with the placeholders its text
// is filled with.
const QList<std::pair<QString, QStringList>> textKeys = [] {
    QList<std::pair<QString, QStringList>> keys = {
        { "app.name", {} },
        { "console.current", {} },
        { "console.next", {} },
        { "console.end", {} },
        { "console.currentFrozen", {} },
        { "console.counter", { "n", "total" } },
        { "console.windowTitle", { "file" } },
        { "console.exit", {} },
        { "console.exitTooltip", {} },
        { "console.prevTooltip", {} },
        { "console.nextTooltip", {} },
        { "console.noNotes", {} },
        { "console.notesCut", {} },
        { "console.notSplit", { "count", "total" } },
        { "console.slideLine", { "n", "total" } },
        { "console.linkRefused", { "what" } },
        { "media.missing", { "what" } },
        { "media.unreadable", { "what" } },
        { "media.notMedia", { "what" } },
        { "media.damaged", { "what" } },
        { "media.refused", { "what" } },
        { "media.tooLarge", { "limit", "what" } },
        { "media.tooMany", { "limit", "what" } },
        { "media.notCopied", { "what" } },
        { "media.notPlayed", { "what" } },
        { "media.failed", { "what", "why" } },
        { "media.unknownError", {} },
        { "media.more", { "text", "n" } },
        { "media.noSound", {} },
        { "media.vanished", {} },
        { "options.missingValue", { "option" } },
        { "options.badDuration", { "option", "value" } },
        { "options.badEndTime", { "option", "value" } },
        { "options.badLastMinutes", { "option", "value" } },
        { "options.badNotes", { "option", "value" } },
        { "options.badOverlays", { "option", "value" } },
        { "options.badEndSlide", { "option", "value" } },
        { "options.badReport", { "option" } },
        { "timer.left", { "end" } },
        { "timer.paceOn", {} },
        { "timer.paceAhead", { "n" } },
        { "timer.paceBehind", { "n" } },
        { "report.summary.slides", { "n", "total", "time" } },
        { "report.summary.pages", { "n", "total", "time" } },
        { "report.item.slides", { "n" } },
        { "report.item.pages", { "n" } },
        { "report.overran", { "item", "time", "planned" } },
        { "report.longest", { "item", "time" } },
        { "report.written", { "path" } },
        { "report.failed", { "path", "reason" } },
        { "report.isFolder", {} },
        { "timer.over", { "end" } },
        { "errors.openFailed", { "file", "message" } },
        { "errors.passwordProtected", {} },
        { "errors.noPages", {} },
        { "macos.invalidPdf", {} },
        { "goto.title", {} },
        { "goto.hint", {} },
        { "help.title", {} },
        { "help.close", {} },
        { "start.open", {} },
        { "overview.caption", {} },
        { "presentation.windowTitle", {} },
        { "start.creditsBy", {} },
        { "start.creditsLink", {} },
        { "start.devVersion", {} },
        { "start.version", { "version" } },
        { "start.creditsUrl", {} },
        { "start.windowTitle", {} },
        { "start.openDialogTitle", {} },
        { "start.emptyHint", {} },
        { "start.recentShort", {} },
        { "start.removeRecent", {} },
        { "timer.elapsed", {} },
        { "timer.notStarted", {} },
        { "update.checkNow", {} },
        { "update.checking", {} },
        { "update.installing", {} },
        { "update.close", {} },
        { "update.openSite", {} },
        { "update.later", {} },
        { "update.install", {} },
        { "update.devBuild", {} },
        { "update.available", { "version" } },
        { "update.upToDate", { "version" } },
        { "update.downloading", { "percent" } },
        { "update.failed", { "reason" } },
        { "update.errorOffline", {} },
        { "update.errorNotAuthentic", {} },
        { "update.errorReadOnly", {} },
        { "update.errorOther", { "message" } },
        { "talk.saved", { "path" } },
        { "talk.notRegular", { "file" } },
        { "talk.tooLarge", { "file", "size" } },
        { "talk.unreadable", { "file", "reason" } },
        { "talk.notUtf8", { "file" } },
        { "talk.notJson", { "file", "offset" } },
        { "talk.tooDeep", { "file" } },
        { "talk.notObject", { "file" } },
        { "talk.otherFormat", { "file", "format" } },
        { "talk.leftOut", { "file", "names" } },
        { "talk.more", { "count" } },
        { "talk.isFolder", { "file" } },
        { "talk.readOnly", { "file" } },
        { "talk.notSaved", { "file", "reason" } },
        { "ink.saved", { "path" } },
        { "ink.savedInDocuments", { "path" } },
        { "ink.asPresented", {} },
        { "ink.nothing", {} },
        { "ink.changed", {} },
        { "ink.unreadable", {} },
        { "ink.locked", {} },
        { "ink.forbidden", {} },
        { "ink.readOnly", { "folder" } },
        { "ink.diskFull", { "folder" } },
        { "ink.noFreeName", { "folder" } },
        { "ink.failed", { "folder", "reason" } },
        { "ink.notMade", { "reason" } },
        { "ink.noMemory", {} },
        { "ink.unexpected", {} },
    };
    for (const char* menu : { "about", "checkUpdates", "hide", "hideOthers", "showAll", "quit", "file", "close", "edit",
             "undo", "redo", "cut", "copy", "paste", "selectAll", "window", "minimize", "zoom", "bringAllToFront" })
        keys.append({ QStringLiteral("macos.menu.") + menu, {} });
    for (const char* button : { "laser", "pause", "reset", "black", "freeze", "swap" })
        for (const char* part : { "key", "label", "tooltip" })
            keys.append({ QStringLiteral("buttons.%1.%2").arg(button, part), {} });
    return keys;
}();

} // namespace

class StringsTest : public QObject {
    Q_OBJECT

private slots:
    void lookupFollowsDottedPaths()
    {
        const StringTable table(parse(R"({"console": {"exit": "Esci", "deep": {"er": "giù"}}, "n": 3})"));
        QCOMPARE(table.get("console.exit"), QString("Esci"));
        QCOMPARE(table.get("console.deep.er"), QString("giù"));
        QCOMPARE(table.get("..console..exit."), QString("Esci"));
        QCOMPARE(table.get("console"), QString("[console]")); // an object
        QCOMPARE(table.get("console.exit.more"), QString("[console.exit.more]")); // below a string
        QCOMPARE(table.get("n"), QString("[n]")); // a number
        QCOMPARE(table.get("missing.key"), QString("[missing.key]"));
        QCOMPARE(table.get(""), QString("[]"));
        QVERIFY(table.node("").isObject());
    }

    void emptyTableFallsBack()
    {
        const StringTable table;
        QCOMPARE(table.get("goto.title"), QString("[goto.title]"));
        QCOMPARE(table.format("console.counter", { { "n", 3 }, { "total", 10 } }), QString("[console.counter]"));
        QCOMPARE(table.helpText(), QString());
    }

    void damagedFilesGiveEmptyTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"app\": {\"name\": ");
        QTest::newRow("array at the top") << QByteArray(R"([{"app": {"name": "Pellora"}}])");
        QTest::newRow("string at the top") << QByteArray(R"("Pellora")");
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedFilesGiveEmptyTable()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(dir.filePath("strings.it.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const StringTable table = StringTable::fromFile(file.fileName());
        QCOMPARE(table.get("app.name"), QString("[app.name]"));
        QCOMPARE(StringTable::fromFile(dir.filePath("missing.json")).get("app.name"), QString("[app.name]"));
        QCOMPARE(StringTable::fromFile(dir.path()).get("app.name"), QString("[app.name]"));
    }

    void formatFillsNamedPlaceholders()
    {
        const StringTable table(parse(R"json({"t": {"twice": "{n} and {n}", "counter": "{n} / {total}",
            "open": "{message} ({file})", "braces": "{{n}}"}})json"));
        QCOMPARE(table.format("t.twice", { { "n", 7 } }), QString("7 and 7"));
        QCOMPARE(table.format("t.counter", { { "n", 3 }, { "total", 12 } }), QString("3 / 12"));
        QCOMPARE(table.format("t.counter", { { "n", -3 } }), QString("-3 / {total}"));
        QCOMPARE(table.format("t.counter", { { "n", 3 }, { "total", 12 }, { "unused", "x" } }), QString("3 / 12"));
        QCOMPARE(table.format("t.counter", { { "N", 3 } }), QString("{n} / {total}")); // case-sensitive
        QCOMPARE(table.format("t.braces", { { "n", 5 } }), QString("{5}"));
        QCOMPARE(table.format("t.counter", { { "n", qint64(9007199254740993LL) }, { "total", 1 } }),
            QString("9007199254740993 / 1"));
        // A value is never searched for placeholders: a file name that holds
        // braces stays as it is, whatever order the values come in.
        QCOMPARE(table.format("t.open", { { "file", "/talks/{message}.pdf" }, { "message", "not a PDF" } }),
            QString("not a PDF (/talks/{message}.pdf)"));
        QCOMPARE(table.format("t.open", { { "message", "{file}" }, { "file", "a.pdf" } }), QString("{file} (a.pdf)"));
    }

    void helpTextPadsKeysToThirtyTwoCharacters()
    {
        const QString fiveKeys = "Space";
        const QString longKeys(40, 'k');
        const StringTable table(helpLines({ line(fiveKeys, "next"), line(longKeys, "long"), line("→", "arrow"),
            line("e\u0301", "combining"), line(QString(32, 'x'), "exact") }));
        const QStringList lines = table.helpText().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], fiveKeys + QString(27, ' ') + " next");
        QCOMPARE(lines[1], longKeys + " long");
        QCOMPARE(lines[2], "→" + QString(31, ' ') + " arrow");
        QCOMPARE(lines[3], "e\u0301" + QString(31, ' ') + " combining");
        QCOMPARE(lines[4], QString(32, 'x') + " exact");
        QCOMPARE(lines[0].indexOf("next"), 33); // column 34, counting from 1
        QVERIFY(!table.helpText().endsWith('\n'));
    }

    void helpTextFiltersByPlatform()
    {
        QJsonObject other = line("A", "other platform");
        other["only"] = QJsonArray { "ios" };
        QJsonObject among = line("B", "among others");
        among["only"] = QJsonArray { "ios", "macos" };
        QJsonObject notArray = line("C", "only is a string");
        notArray["only"] = "macos";
        QJsonObject mixed = line("D", "only holds a number");
        mixed["only"] = QJsonArray { 1 };
        QJsonObject noColumns;
        noColumns["only"] = QJsonArray { "macos" };

        const StringTable table(helpLines({ other, among, notArray, mixed, noColumns }));
        const QStringList lines = table.helpText().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("B ") && lines[0].endsWith(" among others"));
        QVERIFY(lines[1].startsWith("C ") && lines[1].endsWith(" only is a string"));
        QVERIFY(lines[2].startsWith("D "));
        QCOMPARE(lines[3], QString(33, ' ')); // both columns empty, still a line
    }

    void helpTextNeedsAnArrayOfObjects()
    {
        QCOMPARE(StringTable(helpLines({ line("A", "a"), "not an object" })).helpText(), QString());
        QCOMPARE(StringTable(parse(R"({"help": {"lines": "A"}})")).helpText(), QString());
        QCOMPARE(StringTable(helpLines({})).helpText(), QString());
    }

    void locatePrefersTheUserLanguage()
    {
        Package::setRoot(PELLORA_PACKAGE_DIR);
        const QList<std::pair<QStringList, QString>> cases = {
            { { "it-IT" }, "it" },
            { { "it_CH", "en" }, "it" },
            { { "en-GB", "it-IT" }, "en" },
            { { "fr-FR", "en_US" }, "en" },
            // The first language with a table, in the user's order.
            { { "fr-FR", "it-IT", "en" }, "it" },
            { { "fr-FR", "de" }, "en" },
            { { "C" }, "en" },
            { { "POSIX" }, "en" },
            { { "" }, "en" },
            { {}, "en" },
        };
        for (const auto& [languages, table] : cases)
            QVERIFY2(Strings::locate(languages).endsWith("/Resources/strings." + table + ".json"),
                qPrintable(languages.join(':') + " -> " + Strings::locate(languages)));

        QTemporaryDir empty;
        Package::setRoot(empty.path());
        QCOMPARE(Strings::locate({ "it" }), QString());
        Package::setRoot({});
    }

    // The shipped tables: a real text for every key, in every language.
    void shippedTablesAreComplete_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Italian") << "it";
        QTest::newRow("English") << "en";
    }

    void shippedTablesAreComplete()
    {
        QFETCH(QString, language);
        const StringTable table
            = StringTable::fromFile(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/strings.%1.json").arg(language));
        QCOMPARE(textKeys.size(), 157);
        for (const auto& [key, placeholders] : textKeys) {
            const QString text = table.get(key);
            QVERIFY2(!text.startsWith('[') && !text.trimmed().isEmpty(), qPrintable(key));
            for (const QString& name : placeholders)
                QVERIFY2(text.contains('{' + name + '}'), qPrintable(key + " lacks {" + name + "}"));
            const QRegularExpression anyPlaceholder(R"(\{(\w+)\})");
            for (const auto& match : anyPlaceholder.globalMatch(text))
                QVERIFY2(placeholders.contains(match.captured(1)), qPrintable(key + " has an unknown placeholder"));
        }
        QVERIFY(table.get("start.creditsUrl").startsWith("https://"));
        // Alerts split error texts into headline and details at a blank line.
        QVERIFY(table.get("errors.openFailed").contains("\n\n"));
        for (const char* key : { "buttons.laser.key", "buttons.pause.key", "buttons.reset.key", "buttons.black.key",
                 "buttons.freeze.key", "buttons.swap.key" })
            QCOMPARE(table.get(key).size(), 1);
    }

    void shippedHelpCoversTheKeyboardMap_data() { shippedTablesAreComplete_data(); }

    void shippedHelpCoversTheKeyboardMap()
    {
        QFETCH(QString, language);
        const StringTable table
            = StringTable::fromFile(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/strings.%1.json").arg(language));
        const QString help = table.helpText();
        QVERIFY(!help.isEmpty());
        QStringList keyColumns;
        for (const QString& helpLine : help.split('\n')) {
            QVERIFY2(helpLine.size() > 33 && !helpLine.mid(33).trimmed().isEmpty(), qPrintable(helpLine));
            keyColumns += helpLine.left(33).split(QRegularExpression("[\\s/]+"), Qt::SkipEmptyParts);
        }
        // Every key and character of the key map, by the names the texts use.
        const QStringList common = { "→", "↓", "←", "↑", "Backspace", "N", "G", "Tab", "O", "B", ".", "F", "L", "P",
            "R", "S", "F11", "F1", "H", "?", "Esc", "Q" };
        const QStringList localised = language == "it"
            ? QStringList { "Spazio", "Invio", "PagGiù", "PagSu", "Inizio", "Fine" }
            : QStringList { "Space", "Return", "PgDn", "PgUp", "Home", "End" };
        for (const QString& key : common + localised)
            QVERIFY2(keyColumns.contains(key), qPrintable("help does not list " + key));
        QVERIFY(help.contains("Ctrl+Super+F"));

        // The notes' keys, in the same columns, listed when there are notes.
        const QString notes = table.helpText(QStringLiteral("help.notesLines"));
        QVERIFY(!notes.isEmpty());
        QStringList notesKeys;
        for (const QString& helpLine : notes.split('\n')) {
            QVERIFY2(helpLine.size() > 33 && !helpLine.mid(33).trimmed().isEmpty(), qPrintable(helpLine));
            notesKeys += helpLine.left(33).split(QRegularExpression("[\\s/]+"), Qt::SkipEmptyParts);
        }
        QVERIFY(notesKeys.contains("+") && notesKeys.contains("-"));
    }

    // The two tables have the same keys, down to every entry of every list,
    // so no text is missing in one language only.
    void shippedTablesHaveTheSameKeys()
    {
        const auto read = [](const char* language) {
            QFile file(QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/strings.%1.json").arg(language));
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
        };
        const std::function<void(const QJsonValue&, const QString&, QStringList&)> paths
            = [&paths](const QJsonValue& value, const QString& path, QStringList& out) {
                  if (value.isObject()) {
                      const QJsonObject object = value.toObject();
                      for (auto it = object.begin(); it != object.end(); ++it)
                          paths(it.value(), path + '.' + it.key(), out);
                  } else if (value.isArray()) {
                      const QJsonArray array = value.toArray();
                      for (qsizetype i = 0; i < array.size(); ++i)
                          paths(array[i], path + '[' + QString::number(i) + ']', out);
                  } else {
                      out.append(path);
                  }
              };
        QStringList italian;
        QStringList english;
        paths(read("it").object(), {}, italian);
        paths(read("en").object(), {}, english);
        QVERIFY(!italian.isEmpty());
        italian.sort();
        english.sort();
        QCOMPARE(english, italian);
    }

    void applicationTableComesFromThePackage()
    {
        // The process-wide table is read once; point it at the built package
        // before the first lookup.
        Package::setRoot(PELLORA_PACKAGE_DIR);
        QCOMPARE(Strings::get("app.name"), QString("Pellora"));
        QCOMPARE(Strings::format("console.counter", { { "n", 3 }, { "total", 10 } }), QString("3 / 10"));
        QVERIFY(Strings::helpText().contains("F11"));
        Package::setRoot({});
    }
};

QTEST_GUILESS_MAIN(StringsTest)
#include "tst_strings.moc"
