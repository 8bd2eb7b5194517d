// Input of a presentation: the key map in its four modes, the wheel and
// trackpad, the laser pointer's path and the cursor rules.

#include "BoxedField.h"
#include "ConsoleView.h"
#include "OverlayView.h"
#include "OverviewPanel.h"
#include "PdfSource.h"
#include "PresentationWindow.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

bool PresenterWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Z is the Edit menu's Undo, for the text fields; over the pages
    // it takes back the last drawing, so the key must come as a key.
    if (event->type() == QEvent::ShortcutOverride && !isQuitting_) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget->window() == this || widget->window() == presentation_)
            && key->matches(QKeySequence::Undo) && !ui_->gotoPanel->isVisible()) {
            event->accept();
            return true;
        }
    }
    // Any key or click in either window ends the audience's transition at
    // once, before it does whatever it does.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) && !isQuitting_) {
        if (const auto* widget = qobject_cast<QWidget*>(watched);
            widget && (widget->window() == this || widget->window() == presentation_))
            finishTransition();
    }
    if (event->type() != QEvent::KeyPress || isQuitting_)
        return KeyableWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    QWidget* top = widget->window();
    if (top != this && top != presentation_)
        return false;
    // A key that is not used up travels on to the parents and passes here
    // again each time; it is decided once, at its first stop.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key == lastKey_ && key->timestamp() == lastKeyTime_ && lastKeyReceiver_ && widget != lastKeyReceiver_
        && widget->isAncestorOf(lastKeyReceiver_))
        return false;
    lastKey_ = key;
    lastKeyTime_ = key->timestamp();
    lastKeyReceiver_ = widget;
    return handleKey(key);
}

bool PresenterWindow::handleKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    const QString typed = event->text();
    const QString characters = typed.toLower();
    // Command is Ctrl here, and Control is Meta.
    const bool command = modifiers & Qt::ControlModifier;
    const bool control = modifiers & Qt::MetaModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;

    if (ui_->gotoPanel->isVisible()) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitGoto();
            return true;
        }
        if (key == Qt::Key_Escape) {
            hideGoto();
            return true;
        }
        // The field is the panel's only control: Tab would move the focus
        // to a view behind the panel, and what is typed next would be lost.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
        return false; // for the text field
    }
    if (ui_->helpPanel->isVisible()) {
        if (command)
            return false;
        ui_->helpPanel->hide();
        return true; // any other key closes it and is used up
    }
    if (control && command && !option && key == Qt::Key_F) {
        togglePresentationFullscreen();
        return true;
    }
    if (command && !control && !option && !shift && key == Qt::Key_E) {
        writeReport();
        return true;
    }
    if (command && !control && !option && !shift && key == Qt::Key_S) {
        saveTalk();
        return true;
    }
    // Also the File menu's item, whose shortcut comes first where there is
    // a menu bar.
    if (command && !control && !option && shift && key == Qt::Key_S) {
        if (!event->isAutoRepeat())
            saveInk();
        return true;
    }
    if (command && !control && !option && !shift && key == Qt::Key_Z && !ui_->overview->isVisible()) {
        undoInk();
        return true;
    }
    if (command || control)
        return false; // for the menus and the views

    if (ui_->overview->isVisible()) {
        OverviewPanel* overview = ui_->overview;
        const qint64 selected = overview->selected();
        const qint64 columns = overview->grid()->columns();
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            overview->hide();
            ui_->setFocus();
            goTo(pageOf(selected, shift));
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            overview->hide();
            ui_->setFocus();
            return true;
        case Qt::Key_Home:
            overview->select(0);
            return true;
        case Qt::Key_End:
            overview->select(itemSlides().count() - 1);
            return true;
        case Qt::Key_Left:
            overview->select(selected - 1);
            return true;
        case Qt::Key_Right:
            overview->select(selected + 1);
            return true;
        case Qt::Key_Down:
            overview->select(selected + columns);
            return true;
        case Qt::Key_Up:
            overview->select(selected - columns);
            return true;
        default:
            break;
        }
        if (characters == QStringLiteral("o")) {
            overview->hide();
            ui_->setFocus();
            return true;
        }
        return false;
    }

    // Back and forward along the links followed, as in a browser.
    if (option && !shift && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        if (key == Qt::Key_Left)
            goBack();
        else
            goForward();
        return true;
    }
    // With Shift, the page keys skip the rest of a build.
    if (shift && !option) {
        switch (key) {
        case Qt::Key_PageDown:
        case Qt::Key_Right:
        case Qt::Key_Down:
            nextSlide();
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_Left:
        case Qt::Key_Up:
            previousSlide();
            return true;
        default:
            break;
        }
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_PageDown:
    case Qt::Key_Right:
    case Qt::Key_Down:
        next();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
    case Qt::Key_Left:
    case Qt::Key_Up:
        previous();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        showOverview();
        return true;
    case Qt::Key_Escape:
        // A tool first: the presentation ends with the next Escape.
        if (tool_ != InkTool::None)
            setTool(InkTool::None);
        else
            exit();
        return true;
    case Qt::Key_F11:
        togglePresentationFullscreen();
        return true;
    case Qt::Key_Home:
        first();
        return true;
    case Qt::Key_End:
        last();
        return true;
    case Qt::Key_F1:
        showHelp();
        return true;
    default:
        break;
    }

    // The notes' size, only while there are notes: + (or the = under it,
    // unshifted) and -, from either row of keys.
    if (ui_->notesShown()) {
        if (typed == QStringLiteral("+") || typed == QStringLiteral("=") || key == Qt::Key_Plus) {
            changeNotesFontSize(1);
            return true;
        }
        if (typed == QStringLiteral("-") || key == Qt::Key_Minus) {
            changeNotesFontSize(-1);
            return true;
        }
    }

    if (characters == QStringLiteral("n"))
        next();
    else if (characters == QStringLiteral("b") || characters == QStringLiteral("."))
        toggleBlack();
    else if (characters == QStringLiteral("f"))
        toggleFreeze();
    else if (characters == QStringLiteral("l"))
        toggleLaser();
    else if (characters == QStringLiteral("d"))
        chooseTool(InkTool::Pen);
    else if (characters == QStringLiteral("m"))
        chooseTool(InkTool::Highlighter);
    else if (characters == QStringLiteral("e"))
        chooseTool(InkTool::Eraser);
    else if (characters == QStringLiteral("t"))
        chooseTool(InkTool::Spotlight);
    else if (characters == QStringLiteral("z"))
        chooseTool(InkTool::Magnifier);
    else if (characters == QStringLiteral("c"))
        clearInk();
    else if (characters == QStringLiteral("p"))
        toggleTimer();
    else if (characters == QStringLiteral("r"))
        resetTimer();
    else if (characters == QStringLiteral("g"))
        openGoto();
    else if (characters == QStringLiteral("o"))
        showOverview();
    else if (characters == QStringLiteral("s"))
        toggleSwap();
    else if (characters == QStringLiteral("h") || characters == QStringLiteral("?") || typed == QStringLiteral("?"))
        showHelp();
    else if (characters == QStringLiteral("q"))
        exit();
    else
        return false;
    return true;
}

void PresenterWindow::commitGoto()
{
    // Spaces and tabs around are forgiven; anything else that is not a whole
    // number just closes the panel.
    QString text = ui_->gotoField->field()->text();
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    hideGoto();
    qint64 number = 0;
    if (!text.isEmpty() && Text::parseInteger(text, number))
        goTo(number == std::numeric_limits<qint64>::min() ? number : number - 1);
}

void PresenterWindow::wheel(QWheelEvent* event)
{
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollMomentum)
        return; // inertia after a gesture never turns pages
    if (phase != Qt::NoScrollPhase) {
        if (phase == Qt::ScrollBegin) {
            wheelAccumulated_ = 0;
            wheelDone_ = false;
        }
        accumulateGesture(event->pixelDelta().y());
        if (phase == Qt::ScrollEnd) {
            wheelAccumulated_ = 0;
            wheelDone_ = false;
        }
        return;
    }
    // Without phases (X11) a touchpad shows itself by what it sends: pixels,
    // or angles finer than a notch. Its stream of events is one gesture
    // until the fingers rest, whatever the sizes of the single events; a
    // whole notch inside that stream is the touchpad's too.
    const double now = clock_();
    const QPoint angle = event->angleDelta();
    const bool inGesture = now - lastSmoothWheel_ < wheelPause;
    if (inGesture || !event->pixelDelta().isNull() || angle.x() % 120 != 0 || angle.y() % 120 != 0) {
        if (!inGesture) {
            wheelAccumulated_ = 0;
            wheelDone_ = false;
        }
        lastSmoothWheel_ = now;
        // Qt's X11 backend hands libinput's scroll units, about a pixel
        // each, on as angles of 120 per 15 units.
        accumulateGesture(event->pixelDelta().isNull() ? angle.y() / 8.0 : event->pixelDelta().y());
        return;
    }
    const double delta = angle.y() / 120.0;
    if (delta == 0)
        return;
    if (now - lastWheel_ < wheelInterval)
        return;
    lastWheel_ = now;
    if (delta < 0)
        next();
    else
        previous();
}

void PresenterWindow::accumulateGesture(double points)
{
    if (wheelDone_)
        return;
    wheelAccumulated_ += points;
    if (std::abs(wheelAccumulated_) >= wheelThreshold) {
        wheelDone_ = true;
        // Positive is scrolling up: back a page.
        if (wheelAccumulated_ < 0)
            next();
        else
            previous();
    }
}

void PresenterWindow::setPointerPosition(std::optional<QPointF> point)
{
    ui_->current->setPointer(point);
    // The audience never sees the dot on a frozen page.
    presentation_->view()->setPointer(frozen_ ? std::nullopt : point);
}

void PresenterWindow::setOverPresentation(bool inside)
{
    overPresentation_ = inside;
    updateCursor();
}

void PresenterWindow::setCursorHidden(bool hidden)
{
    // Every hide is matched by exactly one restore.
    if (hidden == cursorHidden_)
        return;
    cursorHidden_ = hidden;
    if (hidden)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void PresenterWindow::updateCursor()
{
    if (isQuitting_) {
        setCursorHidden(false);
        return;
    }
    if (pointer_ && overConsolePage_) {
        setCursorHidden(true);
        return;
    }
    if (overPresentation_) {
        // Hidden over a full-screen audience window, shown over a titled one;
        // over a link, a pointing hand says a click follows it.
        setCursorHidden((presentation_->windowFlags() & Qt::FramelessWindowHint) && !overPresentationLink_);
        return;
    }
    setCursorHidden(false);
}
