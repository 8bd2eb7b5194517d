#pragma once

#include "FrameConverter.h"
#include "PageMedia.h"

#include <QImage>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class ClipPlayer;
class QThread;

// One video or sound of a page, as it plays: a player made when it is first
// wanted, its frames converted off the GUI thread and kept for the views
// that show them, and the document's wishes applied (autoplay, repeat, the
// part between start and stop). Gone with its page: coming back makes a new
// one, which starts from the beginning.
//
// The player itself works on threads of its own (see ClipPlayer): nothing
// here waits for it.
class MediaClip final : public QObject {
    Q_OBJECT
public:
    // Where the players work; the owner's, outliving every clip.
    struct Engine {
        QThread* players = nullptr;
        QThread* sinks = nullptr;
        FrameConverter* converter = nullptr;
    };

    MediaClip(PageMedia media, Engine engine, QObject* parent = nullptr);
    ~MediaClip() override;

    const PageMedia& media() const { return media_; }
    bool isVideo() const { return media_.kind == PageMedia::Kind::Video; }

    // Makes the player and opens the file, to show the first frame (a video
    // whose page has no picture of it) or to play at once.
    void load();
    bool isLoaded() const { return player_ != nullptr; }
    void play();
    void pause();
    void toggle();
    // To a point of the part played, 0 to 1.
    void seek(double fraction);
    bool isPlaying() const { return playing_; }
    // Played at some time, by the document or the speaker.
    bool wasStarted() const { return started_; }
    bool hasEnded() const { return ended_; }
    // How far into the part played, 0 to 1; 0 before the length is known.
    double progress() const;
    // Seconds of the part played; 0 before it is known.
    double length() const;

    // The newest frame, at the size `view` asked for; null before the first.
    const QImage& frame(int view) const;
    quint64 frameNumber() const { return frame_.number; }
    // The pixel size `view` shows the clip at, and the view's device pixel
    // ratio, for the frames to come (and the last one again).
    void want(int view, QSize pixels, qreal dpr = 1);
    // Why it cannot play, once the player said so; empty while it can.
    const QString& failure() const { return failure_; }

    // Counts, for the benchmark and tests. A frame is dropped when a newer
    // one took its place before it was converted or shown.
    struct Counts {
        quint64 converted = 0;
        quint64 shown = 0;
        quint64 dropped = 0;
        double convertMs = 0; // mean, per frame, off the GUI thread
    };
    Counts counts() const;
    // The audience's view painted frame `number`.
    void shown(quint64 number);

    // On the GUI thread: a new frame to paint; playing, paused or further
    // on; the player gave up (failure() says why).
    std::function<void()> onFrame;
    std::function<void()> onState;
    std::function<void()> onFailed;
    // Open, with no device for its sound.
    std::function<void()> onSilent;

private:
    void arrived(FrameConverter::Converted converted);
    void loaded(qint64 duration);
    void positionChanged(qint64 ms);
    void reachedEnd(bool atEnd);
    void fail(const QString& text);
    // Runs `command` on the player's thread, after what was asked before.
    void post(void (ClipPlayer::*command)());
    void post(void (ClipPlayer::*command)(qint64), qint64 value);
    qint64 startMs() const;
    qint64 stopMs() const; // the end of the part played; -1 while unknown

    PageMedia media_;
    Engine engine_;
    std::shared_ptr<FrameConverter::Channel> channel_;
    std::array<QSize, FrameConverter::views> wanted_;
    std::array<qreal, FrameConverter::views> ratios_ { 1, 1 };
    ClipPlayer* player_ = nullptr; // on the players' thread: only posted to
    std::shared_ptr<std::atomic<qint64>> seekTarget_ = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<bool>> seekPosted_ = std::make_shared<std::atomic<bool>>(false);
    FrameConverter::Converted frame_;
    bool playing_ = false;
    bool ended_ = false;
    bool seeked_ = false; // moved to its start once open
    int played_ = 0; // times played through, for repeat
    bool restarting_ = false; // sent back to the start, not there yet
    bool started_ = false;
    bool deferredPlay_ = false; // opened still, to play once at its start
    QElapsedTimer sinceSeek_; // reports from before a seek are stale
    qint64 position_ = 0;
    qint64 duration_ = 0;
    quint64 lastShown_ = 0;
    Counts counts_;
    QString failure_;
};
