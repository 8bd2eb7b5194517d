#pragma once

#include <QColor>
#include <QString>

#include <array>

// The presenter's pointing and drawing tools; one is on at a time.
enum class InkTool : unsigned char { None, Laser, Pen, Highlighter, Eraser, Spotlight, Magnifier };

namespace InkTools {

// Tools that take a press on the console's page for themselves.
inline bool draws(InkTool tool)
{
    return tool == InkTool::Pen || tool == InkTool::Highlighter || tool == InkTool::Eraser;
}
// Tools whose effect follows the pointer over the page on both displays.
inline bool follows(InkTool tool)
{
    return tool != InkTool::None && tool != InkTool::Laser;
}

// The tools as the palette lists them, and the key of each.
constexpr std::array<InkTool, 6> all { InkTool::Laser, InkTool::Pen, InkTool::Highlighter, InkTool::Eraser,
    InkTool::Spotlight, InkTool::Magnifier };
QChar key(InkTool tool);
// The string table's key of the tool's name ("ink.pen").
QString nameKey(InkTool tool);

// The pens' colours, as the palette offers them.
const std::array<QColor, 5>& colors();
// Widths as fractions of the page's width, so a line looks the same on a
// beamer page of 364 points as on one of 960: thin, thick; the highlighter
// is wider still.
constexpr std::array<qreal, 2> penWidths { 0.003, 0.008 };
constexpr qreal highlighterWidth = 0.025;
constexpr qreal highlighterOpacity = 0.35;
// The eraser removes what comes this close to it, as a fraction of the
// page's width.
constexpr qreal eraserRadius = 0.015;

// The spotlight's radius and the magnifier's lens, as fractions of the
// page's width; the wheel steps them by a factor within the bounds.
constexpr qreal spotlightRadius = 0.12;
constexpr qreal spotlightMin = 0.04;
constexpr qreal spotlightMax = 0.5;
constexpr qreal spotlightStep = 1.15;
constexpr qreal spotlightDim = 0.65; // the opacity of the black outside
constexpr qreal lensRadius = 0.16;
constexpr qreal zoom = 2;
constexpr qreal zoomMin = 1.5;
constexpr qreal zoomMax = 6;
constexpr qreal zoomStep = 0.5;

} // namespace InkTools
