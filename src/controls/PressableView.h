#pragma once

#include "PrimaryClick.h"

#include <QWidget>

#include <functional>

// The base of every clickable custom control: hover tracking, the pointing
// hand while enabled, and a click that fires once on release inside the
// view. The pressed look follows the pointer while the button is held;
// releasing outside cancels.
//
// Enabled is QWidget's own state. A disabled control takes no presses and
// shows the arrow, but still follows hover; owners dim it with
// setAlphaValue(0.35).
class PressableView : public QWidget {
    Q_OBJECT
public:
    explicit PressableView(QWidget* parent = nullptr);

    std::function<void()> onClick;

    bool hovering() const { return hovering_; }
    bool pressed() const { return pressed_; }

    qreal alphaValue() const { return alpha_; }
    void setAlphaValue(qreal alpha);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateCursor();

    bool hovering_ = false;
    bool pressed_ = false;
    PrimaryClick click_;
    qreal alpha_ = 1;
};
