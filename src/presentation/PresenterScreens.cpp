// Where the two windows of a presentation go: two displays, one each, without
// frames; one display, two ordinary windows. Display changes rearrange them,
// and shutdown ends the presentation in order.

#include "ConsoleView.h"
#include "KeyButton.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "ScreenHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

bool isTitled(const QWidget* window)
{
    return !(window->windowFlags() & Qt::FramelessWindowHint);
}

// The console needs this much room; a smaller display (a 1024 x 600 or
// 800 x 600 projector) gets all of itself instead.
constexpr QSize consoleMinimum(1000, 640);

// Only the flags a placement chooses are compared: Qt adds hint flags (title,
// system menu, buttons) to titled windows, and setting the flags hides the
// window, so comparing them all would blink both windows on every change.
constexpr Qt::WindowFlags placementFlags = Qt::WindowType_Mask | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

QRect halfSizeCentred(const QRect& area)
{
    const int w = int(std::lround(area.width() * 0.5));
    const int h = int(std::lround(area.height() * 0.5));
    const QPoint centre = QRectF(area).center().toPoint();
    return QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

// A Wayland compositor places windows itself: it puts a window full screen
// on the output the window names as it maps, and moves none by position.
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

struct Placement {
    QScreen* screen = nullptr;
    QRect area; // the whole window, frame included
    bool frameless = false;
    bool onTop = false;
    QSize minimum; // of the inner area; empty for no minimum
};

// Frameless windows get their screen's geometry explicitly: without a window
// manager full-screen state moves nothing, with one it also hides the
// desktop's panels. Titled windows are placed by their frame, so that the
// title bar stays inside the area too. Whatever already holds is left alone.
// On Wayland a window of a running presentation is shown again wherever it
// is placed.
void place(QWidget* window, const Placement& placement, bool activate, bool running = false)
{
    Qt::WindowFlags flags = Qt::Window;
    if (placement.frameless)
        flags |= Qt::FramelessWindowHint;
    if (placement.onTop)
        flags |= Qt::WindowStaysOnTopHint;
    const bool wayland = onWayland();
    const bool wasVisible = window->isVisible() || (running && wayland);
    // Qt unmaps a window whose output went away with no other to take it,
    // yet still counts it as shown, so that showing it does nothing: it is
    // hidden first, and shown below.
    if (wasVisible && !window->isVisible())
        window->hide();
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if ((window->windowFlags() & placementFlags) != flags)
        window->setWindowFlags(flags); // hides the window
    window->winId();
    if (QWindow* handle = window->windowHandle(); handle && handle->screen() != placement.screen) {
        // A full-screen window goes to another output only by being mapped
        // again there (the swap).
        if (wayland && placement.frameless && window->isVisible())
            window->hide();
        handle->setScreen(placement.screen);
    }

    const QRect inner = placement.frameless ? placement.area : ScreenHelper::insideFrame(window, placement.area);
    if (!placement.minimum.isEmpty())
        window->setMinimumSize(placement.minimum.boundedTo(inner.size()));
    if (placement.frameless) {
        if (window->geometry() != inner)
            window->setGeometry(inner);
        if (wasVisible && !(window->windowState() & Qt::WindowFullScreen))
            window->showFullScreen();
        else if (wasVisible && !window->isVisible())
            window->show();
    } else {
        if (wasVisible && window->windowState() != Qt::WindowNoState)
            window->showNormal();
        else if (wasVisible && !window->isVisible())
            window->show();
        if (window->geometry() != inner)
            window->setGeometry(inner);
    }
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

} // namespace

void PresenterWindow::arrangeWindows()
{
    const QList<QScreen*> screens = ScreenHelper::screens();
    if (screens.isEmpty())
        return;
    // A display change while another application has the keyboard leaves it
    // there; a presentation that had it keeps it.
    const QWidget* active = QApplication::activeWindow();
    const bool activate = !isVisible() || active == this || active == presentation_;
    qreal swapAlpha = 1;
    bool titled = false;
    if (screens.size() < 2) {
        QScreen* screen = screens.first();
        const QRect visible = screen->availableGeometry();
        place(this, { screen, visible, false, false, consoleMinimum }, activate, running_);
        place(presentation_, { screen, halfSizeCentred(visible), false, false, {} }, activate, running_);
        swapAlpha = 0.35;
        titled = true;
    } else {
        // Only the first two displays take part.
        QScreen* consoleScreen = swap_ ? screens[1] : screens[0];
        QScreen* audienceScreen = swap_ ? screens[0] : screens[1];
        place(this, { consoleScreen, consoleScreen->geometry(), true, false, consoleMinimum }, activate, running_);
        place(presentation_, { audienceScreen, audienceScreen->geometry(), true, true, {} }, activate, running_);
    }
    ui_->swapButton->setEnabled(screens.size() > 1);
    ui_->swapButton->setAlphaValue(swapAlpha);

    windowsMoved();
    ScreenHelper::bringToActiveSpace(presentation_);
    ScreenHelper::bringToActiveSpace(this);
    presentation_->raise();
    raise();
    if (activate)
        activateWindow();

    if (titled) {
        QPointer<PresenterWindow> self(this);
        ScreenHelper::placeAgainWhenFramed(this, [self] {
            if (self && !self->isQuitting_)
                self->arrangeWindows();
        });
    }
}

void PresenterWindow::windowsMoved()
{
    // No platform API reports a camera housing on Linux: the insets stay 0,
    // and the plumbing stays for the day one does.
    ui_->setTopInset(0);
    presentation_->setTopInset(0);

    bool hide = false;
    if (!isTitled(this))
        hide = ScreenHelper::isPrimary(screen());
    if (!hide && !isTitled(presentation_))
        hide = ScreenHelper::isPrimary(presentation_->screen());
    presentationOptions_ = hide ? hideDockAndMenuBar : 0;
    updateCursor();
}

void PresenterWindow::togglePresentationFullscreen()
{
    QScreen* screen = presentation_->screen();
    const QList<QScreen*> screens = ScreenHelper::screens();
    if (!screen && !screens.isEmpty())
        screen = screens.first();
    if (!screen)
        return;
    const qsizetype n = screens.size();
    if (isTitled(presentation_)) {
        place(presentation_, { screen, screen->geometry(), true, n >= 2, {} }, true);
        if (n < 2) {
            presentation_->raise();
            presentation_->activateWindow();
        } else {
            raise();
            activateWindow();
        }
    } else {
        place(presentation_, { screen, halfSizeCentred(screen->availableGeometry()), false, false, {} }, true);
        raise();
        activateWindow();
    }
    windowsMoved();
}

void PresenterWindow::watchScreens()
{
    const auto changed = [this] { scheduleArrange(); };
    screenObserver_.push_back(connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        scheduleArrange();
    }));
    screenObserver_.push_back(connect(qApp, &QGuiApplication::screenRemoved, this, changed));
    screenObserver_.push_back(connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed));
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void PresenterWindow::watchScreen(QScreen* screen)
{
    const auto changed = [this] { scheduleArrange(); };
    screenObserver_.push_back(connect(screen, &QScreen::geometryChanged, this, changed));
    screenObserver_.push_back(connect(screen, &QScreen::availableGeometryChanged, this, changed));
}

void PresenterWindow::scheduleArrange()
{
    // Each change arranges from scratch a little later, when the system has
    // settled; a burst of changes arranges a few times to the same result.
    QPointer<PresenterWindow> self(this);
    QTimer::singleShot(rearrangeDelayMs, this, [self] {
        if (self && !self->isQuitting_)
            self->arrangeWindows();
    });
}

void PresenterWindow::shutdown(QWidget* alreadyClosing)
{
    if (isQuitting_)
        return;
    // The rehearsal's report, asked for on the command line, before anything
    // of the talk goes.
    if (opt_.report)
        writeReport();
    finishTransition();
    isQuitting_ = true;
    // Nothing plays on once the talk has ended.
    refreshMedia();
    tickTimer_.stop();
    clockTimer_.stop();
    advanceTimer_.stop();
    if (keyMonitor_) {
        qApp->removeEventFilter(this);
        keyMonitor_ = false;
    }
    for (const QMetaObject::Connection& connection : screenObserver_)
        disconnect(connection);
    screenObserver_.clear();
    setCursorHidden(false);
    presentationOptions_ = 0;

    if (presentation_ != alreadyClosing)
        presentation_->close();
    if (this != alreadyClosing)
        close();
    // After both windows have finished closing; a deleted window takes the
    // pending call with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onExit)
                onExit();
        },
        Qt::QueuedConnection);
}

void PresenterWindow::closeEvent(QCloseEvent* event)
{
    KeyableWindow::closeEvent(event);
    shutdown(this);
}
