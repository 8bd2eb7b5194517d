#pragma once

#include <QPalette>

// The dark look of the windows that Qt draws from its own widgets: alerts,
// the open dialog and the About box. The console paints itself from the theme
// and keeps its look; only these windows are given the palette, so that
// nothing else that inherits the application's palette changes.
namespace Appearance {

QPalette dark();

} // namespace Appearance
