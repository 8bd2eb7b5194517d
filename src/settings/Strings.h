#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// Values for named placeholders, filled in the order given.
using FormatValues = std::vector<std::pair<QString, QVariant>>;

// One parsed string table. Every user-facing text is looked up by a dotted
// key; a missing text shows as its key in square brackets, so a gap in the
// table is visible on screen and nothing else breaks.
class StringTable {
public:
    StringTable() = default;
    explicit StringTable(QJsonObject root)
        : root_(std::move(root))
    {
    }

    // Any failure (no file, unreadable, not JSON, not an object at the top)
    // gives the empty table.
    static StringTable fromFile(const QString& path);

    QString get(const QString& key) const;
    QString format(const QString& key, const FormatValues& values) const;
    // The help panel's lines from the array at `path`, keys in a column.
    QString helpText(const QString& path = QStringLiteral("help.lines")) const;

    // The raw value at a dotted path: undefined when there is none, the root
    // itself for a path without parts.
    QJsonValue node(const QString& path) const;

private:
    QJsonObject root_;
};

// The application's table, read once from the running package on first use.
namespace Strings {

QString get(const QString& key);
QString format(const QString& key, const FormatValues& values);
QString helpText(const QString& path = QStringLiteral("help.lines"));

// The table file for the first of the user's UI languages that the package
// has, else the Italian table; empty when the package has neither.
QString locate(const QStringList& uiLanguages = QLocale::system().uiLanguages());

} // namespace Strings
