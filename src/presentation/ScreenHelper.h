#pragma once

#include <QList>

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

} // namespace ScreenHelper
