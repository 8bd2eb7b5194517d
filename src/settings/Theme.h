#pragma once

#include <QColor>
#include <QString>

// The fixed dark palette every window and control paints with. Several
// entries share a value but keep their own names: views use the entry that
// names their role.
namespace Theme {

// A colour from "#RRGGBB" or "#AARRGGBB" text. Never fails: unreadable text
// gives black (opaque, or transparent for eight unreadable characters).
QColor fromHex(const QString& text);

const QColor& bg();
const QColor& panel();
const QColor& panel2();
const QColor& bar();
const QColor& border();
const QColor& text();
const QColor& muted();
const QColor& faint();
const QColor& endLabel();
const QColor& accent();
const QColor& active();
const QColor& activeText();
const QColor& keycap();
const QColor& thumbNumber();
const QColor& button();
const QColor& buttonHover();
const QColor& buttonPressed();
const QColor& dropHover();
const QColor& slideBg();
const QColor& presentationBg();
const QColor& overviewBg();
const QColor& modalBg();
const QColor& helpModalBg();
const QColor& timerIdle();
const QColor& laser();
const QColor& thumbHover();
const QColor& listSelection();

} // namespace Theme
