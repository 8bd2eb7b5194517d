#include "Strings.h"

#include "Package.h"
#include "Text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace {

// The platform whose help lines are shown. The table is shared with the
// original platform's builds and marks lines with its name.
const QString helpPlatform = QStringLiteral("macos");
constexpr qsizetype helpKeysColumns = 32;

bool isArrayOfStrings(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
}

} // namespace

StringTable StringTable::fromFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? StringTable(doc.object()) : StringTable();
}

QJsonValue StringTable::node(const QString& path) const
{
    QJsonValue current = root_;
    for (const QString& part : path.split(u'.', Qt::SkipEmptyParts)) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(part);
    }
    return current;
}

QString StringTable::get(const QString& key) const
{
    const QJsonValue value = node(key);
    return value.isString() ? value.toString() : u'[' + key + u']';
}

QString StringTable::format(const QString& key, const FormatValues& values) const
{
    // One pass over the text: a value that itself holds braces (a file name,
    // an error text) is never searched for placeholders again.
    const QString text = get(key);
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close != -1) {
                const QString name = text.mid(i + 1, close - i - 1);
                const auto found = std::find_if(
                    values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
                if (found != values.end()) {
                    result += found->second.toString();
                    i = close + 1;
                    continue;
                }
            }
        }
        result += text[i];
        ++i;
    }
    return result;
}

QString StringTable::helpText(const QString& path) const
{
    const QJsonValue lines = node(path);
    if (!lines.isArray())
        return {};
    const QJsonArray array = lines.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return {};

    QStringList out;
    for (const QJsonValue& element : array) {
        const QJsonObject line = element.toObject();
        const QJsonValue only = line.value(QStringLiteral("only"));
        if (isArrayOfStrings(only) && !only.toArray().contains(helpPlatform))
            continue;
        const QString keys = line.value(QStringLiteral("keys")).toString();
        const QString action = line.value(QStringLiteral("action")).toString();
        const qsizetype fill = std::max<qsizetype>(0, helpKeysColumns - Text::graphemeCount(keys));
        out.append(keys + QString(fill, u' ') + u' ' + action);
    }
    return out.join(u'\n');
}

namespace Strings {
namespace {

const StringTable& table()
{
    // A function-local static: built once, safely, whichever thread asks first.
    static const StringTable root = StringTable::fromFile(locate());
    return root;
}

} // namespace

QString locate(const QStringList& uiLanguages)
{
    for (const QString& language : uiLanguages) {
        const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (code.isEmpty())
            continue;
        const QString path = Package::resource(QStringLiteral("strings.%1.json").arg(code));
        if (!path.isEmpty())
            return path;
    }
    // English is understood by more of those whose language has no table
    // than any other; the C and POSIX locales name no language at all.
    return Package::resource(QStringLiteral("strings.en.json"));
}

QString get(const QString& key)
{
    return table().get(key);
}

QString format(const QString& key, const FormatValues& values)
{
    return table().format(key, values);
}

QString helpText(const QString& path)
{
    return table().helpText(path);
}

} // namespace Strings
