#include "ScreenHelper.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ScreenHelper {

QList<QScreen*> screens()
{
    QList<QScreen*> ordered;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        ordered.append(primary);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            ordered.append(screen);
    }
    return ordered;
}

bool isPrimary(const QScreen* screen)
{
    return screen && screen == QGuiApplication::primaryScreen();
}

void bringToActiveSpace(QWidget* window)
{
    if (window && window->isVisible())
        window->raise();
}

} // namespace ScreenHelper
