#include "InkTool.h"

namespace InkTools {

QChar key(InkTool tool)
{
    switch (tool) {
    case InkTool::Laser:
        return u'L';
    case InkTool::Pen:
        return u'D';
    case InkTool::Highlighter:
        return u'M';
    case InkTool::Eraser:
        return u'E';
    case InkTool::Spotlight:
        return u'T';
    case InkTool::Magnifier:
        return u'Z';
    case InkTool::None:
        break;
    }
    return {};
}

QString nameKey(InkTool tool)
{
    switch (tool) {
    case InkTool::Laser:
        return QStringLiteral("ink.laser");
    case InkTool::Pen:
        return QStringLiteral("ink.pen");
    case InkTool::Highlighter:
        return QStringLiteral("ink.highlighter");
    case InkTool::Eraser:
        return QStringLiteral("ink.eraser");
    case InkTool::Spotlight:
        return QStringLiteral("ink.spotlight");
    case InkTool::Magnifier:
        return QStringLiteral("ink.magnifier");
    case InkTool::None:
        break;
    }
    return {};
}

const std::array<QColor, 5>& colors()
{
    // Red, blue and green that read on white and on dark slides, a yellow
    // for the highlighter, and black.
    static const std::array<QColor, 5> palette { QColor(0xE5, 0x39, 0x35), QColor(0x1E, 0x6F, 0xE0),
        QColor(0x2E, 0x9D, 0x4A), QColor(0xFF, 0xD5, 0x00), QColor(0x21, 0x21, 0x21) };
    return palette;
}

} // namespace InkTools
