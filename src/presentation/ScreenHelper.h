#pragma once

#include <QList>
#include <QRect>

#include <functional>

class QScreen;
class QWidget;

// Display facts that do not depend on a presentation.
namespace ScreenHelper {

// The screens in the order the presentation uses them: the primary screen
// (the one with the desktop's panels) first, then the others as Qt lists them.
QList<QScreen*> screens();

// Whether `screen` is the primary screen. No screen is never primary.
bool isPrimary(const QScreen* screen);

// Desktop spaces have no common meaning on Linux; raising the window is what
// remains of moving it onto the active one.
void bringToActiveSpace(QWidget* window);

// The part of `area` left inside a titled window once its frame (title bar
// and borders, from the window manager) covers exactly `area`. The frame is
// known only once the window manager has framed the shown window; until then
// this is `area` itself.
QRect insideFrame(const QWidget* window, const QRect& area);

// Whether the window is shown and its frame is still unknown.
bool frameUnknown(const QWidget* window);

// Brings the shown windows that a removed display left outside every display
// back onto the primary one's free area, dialogs included. Windows for which
// `arrangesItself` is true are left to do that themselves.
void bringBackStranded(const std::function<bool(const QWidget*)>& arrangesItself);

// Runs `place` again once the window manager has framed the window, if it
// does so soon; at most one such call is pending per window.
void placeAgainWhenFramed(QWidget* window, std::function<void()> place);

} // namespace ScreenHelper
