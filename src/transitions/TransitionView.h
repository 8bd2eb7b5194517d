#pragma once

#include "PageTransition.h"
#include "TransitionFrames.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

// Plays one page transition over the audience's page view: laid over it,
// it shows the page being left until the incoming page's bitmap is known,
// then the frames from one to the other at the display's refresh rate, and
// goes away on the last one, baring the view, which shows the incoming
// page by then. Its owner starts and ends it; a change of size ends it too.
// Never takes the mouse.
class TransitionView final : public QWidget {
    Q_OBJECT
public:
    // When the display does not say how often it refreshes.
    static constexpr double defaultRefreshHz = 60;

    explicit TransitionView(QWidget* parent = nullptr);

    // Seconds of monotonic time: the presenter's clock, so that a test can
    // stop and move it.
    std::function<double()> clock;
    QColor background = Qt::black;
    // After each frame painted: where in the transition (0 to 1) and how
    // many nanoseconds the painting took. For measuring.
    std::function<void(double t, qint64 nanoseconds)> onFrame;
    // The transition is over: played out, or ended early.
    std::function<void()> onFinished;

    // Shows `from` (the page the audience sees) in place of the view below,
    // for `transition` to the page to come; `reversed` plays it backwards,
    // as from the incoming page to `from`, for a turn back.
    void begin(const TransitionFrames::Page& from, const PageTransition& transition, bool reversed);
    // The incoming page: the frames start now.
    void setIncoming(const TransitionFrames::Page& to);
    // Ends at once, baring the view below; nothing when nothing runs.
    void finish();

    // Between begin() and the end.
    bool isRunning() const { return running_; }
    // Running, with both pages known.
    bool isPlaying() const { return running_ && started_; }
    // Where the transition is now, 0 to 1; 0 while it waits.
    double progress() const;
    // Where the last frame painted was; negative before the first.
    double paintedProgress() const { return painted_; }
    qint64 framesPainted() const { return frames_; }
    const PageTransition& transition() const { return transition_; }
    bool isReversed() const { return reversed_; }
    // Milliseconds between two frames, from the display's refresh rate.
    int frameInterval() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void tick();
    QRectF area() const;

    TransitionFrames::Page from_;
    TransitionFrames::Page to_;
    TransitionFrames::Grain grain_;
    PageTransition transition_;
    bool reversed_ = false;
    bool running_ = false;
    bool started_ = false;
    double startedAt_ = 0;
    double painted_ = -1;
    qint64 frames_ = 0;
    QSize sizeAtBegin_;
    QTimer frameTimer_;
};
