#pragma once

#include <QString>

#include <optional>

namespace Text {

// User-perceived characters (extended grapheme clusters): an arrow, an
// accented letter written with a combining mark or an emoji counts as one.
qsizetype graphemeCount(const QString& text);

// A base-10 integer of the whole text: an optional sign, then ASCII digits
// only, within the signed 64-bit range. Anything else yields false.
bool parseInteger(const QString& text, qint64& value);

// A time of day written "9:05" or "09:05", from 00:00 to 23:59, as minutes
// since midnight; nothing for any other text.
std::optional<int> parseTimeOfDay(const QString& text);

} // namespace Text
