#include "Theme.h"

#include "Text.h"

#include <limits>

namespace Theme {
namespace {

bool isTrimmed(QChar c)
{
    // Tabs and Unicode space separators; line breaks stay.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The whole text as an unsigned 64-bit hexadecimal number with an optional
// leading "+"; 0 for an empty text, any other character or an overflow.
quint64 parseHex(const QString& digits)
{
    const qsizetype from = digits.startsWith(u'+') ? 1 : 0;
    if (digits.size() == from)
        return 0;
    quint64 value = 0;
    for (qsizetype i = from; i < digits.size(); ++i) {
        const char16_t c = digits[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return 0;
        value = (value << 4) | quint64(digit);
    }
    return value;
}

} // namespace

QColor fromHex(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    QString digits = text.mid(begin, end - begin);
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);

    const quint64 value = parseHex(digits);
    const double alpha = Text::graphemeCount(digits) == 8 ? double((value >> 24) & 0xFF) / 255.0 : 1.0;
    return QColor::fromRgbF(float(double((value >> 16) & 0xFF) / 255.0), float(double((value >> 8) & 0xFF) / 255.0),
        float(double(value & 0xFF) / 255.0), float(alpha));
}

#define PELLORA_THEME_ENTRY(name, value)                                                                               \
    const QColor& name()                                                                                               \
    {                                                                                                                  \
        static const QColor color = value;                                                                             \
        return color;                                                                                                  \
    }

PELLORA_THEME_ENTRY(bg, fromHex(QStringLiteral("#1B1B1F")))
PELLORA_THEME_ENTRY(panel, fromHex(QStringLiteral("#222228")))
PELLORA_THEME_ENTRY(panel2, fromHex(QStringLiteral("#26262C")))
PELLORA_THEME_ENTRY(bar, fromHex(QStringLiteral("#111114")))
PELLORA_THEME_ENTRY(border, fromHex(QStringLiteral("#44444F")))
PELLORA_THEME_ENTRY(text, QColor(Qt::white))
PELLORA_THEME_ENTRY(muted, fromHex(QStringLiteral("#8C8C96")))
PELLORA_THEME_ENTRY(faint, fromHex(QStringLiteral("#5C5C66")))
PELLORA_THEME_ENTRY(endLabel, fromHex(QStringLiteral("#6C6C76")))
PELLORA_THEME_ENTRY(accent, fromHex(QStringLiteral("#2F6FDB")))
PELLORA_THEME_ENTRY(active, fromHex(QStringLiteral("#FFBE3F")))
PELLORA_THEME_ENTRY(activeText, fromHex(QStringLiteral("#111114")))
PELLORA_THEME_ENTRY(keycap, fromHex(QStringLiteral("#1B1B1F")))
PELLORA_THEME_ENTRY(thumbNumber, fromHex(QStringLiteral("#E6111114")))
PELLORA_THEME_ENTRY(button, fromHex(QStringLiteral("#2E2E36")))
PELLORA_THEME_ENTRY(buttonHover, fromHex(QStringLiteral("#3C3C47")))
PELLORA_THEME_ENTRY(buttonPressed, fromHex(QStringLiteral("#2F6FDB")))
PELLORA_THEME_ENTRY(dropHover, fromHex(QStringLiteral("#6495ED")))
PELLORA_THEME_ENTRY(slideBg, QColor(Qt::white))
PELLORA_THEME_ENTRY(presentationBg, QColor(Qt::black))
PELLORA_THEME_ENTRY(overviewBg, fromHex(QStringLiteral("#F2141417")))
PELLORA_THEME_ENTRY(modalBg, fromHex(QStringLiteral("#B0000000")))
PELLORA_THEME_ENTRY(helpModalBg, fromHex(QStringLiteral("#E0000000")))
PELLORA_THEME_ENTRY(timerIdle, fromHex(QStringLiteral("#9A9AA4")))
PELLORA_THEME_ENTRY(laser, fromHex(QStringLiteral("#E6FF1E1E")))
PELLORA_THEME_ENTRY(thumbHover, fromHex(QStringLiteral("#2A2A32")))
PELLORA_THEME_ENTRY(listSelection, fromHex(QStringLiteral("#2B3E5F")))

#undef PELLORA_THEME_ENTRY

} // namespace Theme
