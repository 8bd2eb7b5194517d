#include "Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace Fonts {

QFont system(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers in Qt; every size used here is.
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QSizeF textSize(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return { metrics.horizontalAdvance(text), metrics.height() };
}

} // namespace Fonts
