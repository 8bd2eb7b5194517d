#pragma once

#include <QMouseEvent>

// The press loop every clickable view shares: only the primary button
// clicks. Its press starts the loop and its release ends it with a click,
// whatever else is held meanwhile; the other buttons neither start, end nor
// cancel it, so a right or middle click, or the side buttons, do nothing.
// A double click arrives as a press and starts the loop again.
class PrimaryClick final {
public:
    // True when `event` starts the loop.
    bool press(const QMouseEvent* event)
    {
        if (event->button() != Qt::LeftButton)
            return false;
        down_ = true;
        return true;
    }

    // True when `event` ends a loop that a press started: that is the click.
    bool release(const QMouseEvent* event)
    {
        if (event->button() != Qt::LeftButton || !down_)
            return false;
        down_ = false;
        return true;
    }

    bool isDown() const { return down_; }
    void cancel() { down_ = false; }

private:
    bool down_ = false;
};
