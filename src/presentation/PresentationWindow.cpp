#include "PresentationWindow.h"

#include "Pin.h"
#include "PresenterWindow.h"
#include "SlideView.h"
#include "Strings.h"
#include "Theme.h"
#include "TransitionView.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include <cmath>

PresentationRoot::PresentationRoot(QWidget* parent)
    : ColorView(Theme::presentationBg(), 0, std::nullopt, parent)
{
    swallowsKeys = true;
    setFocusPolicy(Qt::StrongFocus);
}

void PresentationRoot::enterEvent(QEnterEvent*)
{
    if (onHover)
        onHover(true);
}

void PresentationRoot::leaveEvent(QEvent*)
{
    if (onHover)
        onHover(false);
}

void PresentationRoot::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void PresentationRoot::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click is a second page turn, not something else.
    mousePressEvent(event);
}

void PresentationRoot::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (onRightClick)
            onRightClick();
    } else if (event->button() == Qt::LeftButton) {
        // Meta plays the part of the Control key of a one-button mouse.
        if (event->modifiers() & Qt::MetaModifier) {
            if (onRightClick)
                onRightClick();
        } else if (onClick) {
            onClick();
        }
    }
}

void PresentationRoot::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (onScroll)
        onScroll(event);
}

PresentationWindow::PresentationWindow(PresenterWindow* controller)
    : controller_(controller)
{
    setWindowTitle(Strings::get(QStringLiteral("presentation.windowTitle")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::presentationBg());
    setPalette(palette);
    resize(960, 540);

    root_ = new PresentationRoot(this);
    pin(root_, this);
    view_ = new SlideView(root_);
    transition_ = new TransitionView(root_);
    transition_->background = Theme::presentationBg();
    black_ = new ColorView(Theme::presentationBg(), 0, std::nullopt, root_);
    black_->hide();
    // The cover lies above the page and reaches into the inset too.
    pin(black_, root_);
    setFocusProxy(root_);

    QPointer<PresenterWindow> weak(controller);
    root_->onClick = [weak] {
        if (weak)
            weak->goTo(weak->current() + 1);
    };
    root_->onRightClick = [weak] {
        if (weak)
            weak->goTo(weak->current() - 1);
    };
    root_->onScroll = [weak](QWheelEvent* event) {
        if (weak)
            weak->wheel(event);
    };
    root_->onHover = [weak](bool inside) {
        if (weak)
            weak->setOverPresentation(inside);
    };
}

void PresentationWindow::setTopInset(qreal inset)
{
    topInset_ = inset;
    layoutView();
}

void PresentationWindow::layoutView()
{
    const int top = int(std::round(topInset_));
    view_->setGeometry(0, top, root_->width(), std::max(0, root_->height() - top));
    transition_->setGeometry(view_->geometry());
}

void PresentationWindow::resizeEvent(QResizeEvent* event)
{
    KeyableWindow::resizeEvent(event);
    layoutView();
}

void PresentationWindow::closeEvent(QCloseEvent* event)
{
    KeyableWindow::closeEvent(event);
    if (controller_)
        controller_->shutdown(this);
}
