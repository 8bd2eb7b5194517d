#pragma once

#include "ColorView.h"
#include "KeyableWindow.h"

#include <QPointer>

#include <functional>

class PresenterWindow;
class SlideView;
class TransitionView;

// The audience window's content: black, and a click goes to the next page,
// a right click (or Meta-click) to the previous one, scrolling turns pages,
// and entering or leaving reports where the mouse is for the cursor rules.
class PresentationRoot final : public ColorView {
    Q_OBJECT
public:
    explicit PresentationRoot(QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::function<void()> onRightClick;
    std::function<void(QWheelEvent*)> onScroll;
    std::function<void(bool)> onHover;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// What the audience sees: the current page on black, a page transition
// that plays over it, and a black cover that can hide both. The controller
// decides page, transition, cover and dot, and places the window on a
// display.
class PresentationWindow final : public KeyableWindow {
    Q_OBJECT
public:
    explicit PresentationWindow(PresenterWindow* controller);

    SlideView* view() const { return view_; }
    TransitionView* transition() const { return transition_; }
    PresentationRoot* root() const { return root_; }
    ColorView* black() const { return black_; }

    // Room left free at the top (a camera housing); the cover still covers it.
    void setTopInset(qreal inset);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutView();

    PresentationRoot* root_ = nullptr;
    SlideView* view_ = nullptr;
    TransitionView* transition_ = nullptr;
    ColorView* black_ = nullptr;
    qreal topInset_ = 0;
    QPointer<PresenterWindow> controller_;
};
