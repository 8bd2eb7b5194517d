// Reads the input as a string table and looks up every text in it. A table
// is written by translators and copied around by hand: whatever it holds,
// a lookup gives the text or the key in brackets, a placeholder is filled in
// one pass, and the help text is built from the lines that are there.

#include "FuzzSupport.h"
#include "Strings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Enough to reach every text of a real table; a fuzzed one may hold millions.
constexpr int maxLookups = 512;
constexpr int maxDepth = 8;

// Names between braces, as the table's texts write their placeholders.
QStringList placeholders(const QString& text)
{
    QStringList names;
    for (qsizetype open = text.indexOf(u'{'); open != -1 && names.size() < 8; open = text.indexOf(u'{', open + 1)) {
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close == -1)
            break;
        names.append(text.mid(open + 1, close - open - 1));
    }
    return names;
}

void checkText(const StringTable& table, const QString& key, const QJsonValue& value)
{
    const QString text = table.get(key);
    if (value.isString())
        FUZZ_CHECK(text == value.toString(), key + QStringLiteral(" does not give its text"));
    else
        FUZZ_CHECK(text == u'[' + key + u']', key + QStringLiteral(" is no text, yet does not give its key"));

    FUZZ_CHECK(table.format(key, {}) == text, key + QStringLiteral(" changes when formatted with nothing"));
    // A value that reads like its own placeholder stays as it is: one pass.
    FormatValues selves;
    for (const QString& name : placeholders(text))
        selves.emplace_back(name, u'{' + name + u'}');
    FUZZ_CHECK(table.format(key, selves) == text, key + QStringLiteral(" was filled in more than once"));
    // A placeholder is at least its two braces: one letter in its place never makes the text longer.
    FormatValues letters;
    for (const QString& name : placeholders(text))
        letters.emplace_back(name, QStringLiteral("x"));
    FUZZ_CHECK(table.format(key, letters).size() <= text.size(), key + QStringLiteral(" grew when formatted"));
}

// Every text reachable by a dotted key: no key part empty or holding a dot.
void walk(const StringTable& table, const QString& prefix, const QJsonValue& value, int depth, int& lookups)
{
    if (lookups++ >= maxLookups)
        return;
    if (!prefix.isEmpty())
        checkText(table, prefix, value);
    if (!value.isObject() || depth >= maxDepth)
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end() && lookups < maxLookups; ++it) {
        if (it.key().isEmpty() || it.key().contains(u'.'))
            continue;
        walk(table, prefix.isEmpty() ? it.key() : prefix + u'.' + it.key(), it.value(), depth + 1, lookups);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const QString path = Fuzz::scratch() + QStringLiteral("/strings.json");
    Fuzz::writeFile(path, input);
    const StringTable table = StringTable::fromFile(path);

    const QJsonDocument document = QJsonDocument::fromJson(input);
    const QJsonObject root = document.isObject() ? document.object() : QJsonObject();
    FUZZ_CHECK(table.node(QString()) == QJsonValue(root), QStringLiteral("the table is not the file's object"));

    int lookups = 0;
    walk(table, QString(), root, 0, lookups);
    // Keys that are not there, and keys that are not keys.
    for (const QString& key : { QStringLiteral("no.such.key"), QStringLiteral("."), QStringLiteral("..a..") }) {
        if (!table.node(key).isString())
            FUZZ_CHECK(table.get(key) == u'[' + key + u']', key + QStringLiteral(" gives a text it does not have"));
    }

    // Help comes only from a list of lines that are all objects.
    const QJsonValue lines = table.node(QStringLiteral("help.lines"));
    const QJsonArray array = lines.toArray();
    const bool wellFormed = lines.isArray()
        && std::all_of(array.begin(), array.end(), [](const QJsonValue& line) { return line.isObject(); });
    FUZZ_CHECK(wellFormed || table.helpText().isEmpty(), QStringLiteral("help text from a table without help lines"));
    return 0;
}
