#include "Text.h"

#include <QRegularExpression>

#include <QTextBoundaryFinder>

namespace Text {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool parseInteger(const QString& text, qint64& value)
{
    qsizetype digitsFrom = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        digitsFrom = 1;
    if (text.size() == digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    // QString::toLongLong would also take surrounding spaces; the checks above
    // have ruled those out, so it only adds the range test.
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

std::optional<int> parseTimeOfDay(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int mins = match.captured(2).toInt();
    if (hours > 23 || mins > 59)
        return std::nullopt;
    return hours * 60 + mins;
}

} // namespace Text
