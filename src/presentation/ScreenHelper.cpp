#include "ScreenHelper.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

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

QRect insideFrame(const QWidget* window, const QRect& area)
{
    const QWindow* handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return area;
    return area.marginsRemoved(handle->frameMargins());
}

bool frameUnknown(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && handle && handle->frameMargins().isNull();
}

void bringBackStranded(const std::function<bool(const QWidget*)>& arrangesItself)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QList<QScreen*> all = QGuiApplication::screens();
    const QRect free = primary->availableGeometry();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || (arrangesItself && arrangesItself(window)))
            continue;
        const QRect frame = window->frameGeometry();
        const bool seen = std::any_of(
            all.begin(), all.end(), [&](const QScreen* screen) { return screen->geometry().contains(frame.center()); });
        if (seen)
            continue;
        // Same size where it fits, centred; a dialog stays in front of its window.
        const QSize size = frame.size().boundedTo(free.size());
        QRect target(QPoint(), size);
        target.moveCenter(free.center());
        if (QWindow* handle = window->windowHandle(); handle && handle->screen() != primary)
            handle->setScreen(primary);
        window->move(target.topLeft());
        if (size != frame.size())
            window->resize(insideFrame(window, target).size());
    }
}

void placeAgainWhenFramed(QWidget* window, std::function<void()> place)
{
    // Window managers frame a new window within a few frames; without one
    // there is never a frame, and one look later is all it costs.
    static constexpr int frameDelayMs = 400;
    static constexpr const char* pending = "pelloraFramePending";
    if (!frameUnknown(window) || window->property(pending).toBool())
        return;
    window->setProperty(pending, true);
    QPointer<QWidget> guard(window);
    QTimer::singleShot(frameDelayMs, window, [guard, place = std::move(place)] {
        if (!guard)
            return;
        const bool framed = !frameUnknown(guard);
        if (framed)
            place();
        guard->setProperty(pending, false);
    });
}

} // namespace ScreenHelper
