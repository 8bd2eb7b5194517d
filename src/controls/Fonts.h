#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

namespace Fonts {

// The application font at `size` pixels (one point is one pixel, as on the
// platform the sizes were chosen for).
QFont system(qreal size, QFont::Weight weight = QFont::Normal);

// The size a single line of text takes: its advance and the font's line
// height, unrounded.
QSizeF textSize(const QFont& font, const QString& text);

} // namespace Fonts
