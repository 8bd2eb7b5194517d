#pragma once

#include "FrameConverter.h"
#include "PageMedia.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

// One video or sound of a page, as it plays: a player made when it is first
// wanted, its frames converted off the GUI thread and kept for the views
// that show them, and the document's wishes applied (autoplay, repeat, the
// part between start and stop). Gone with its page: coming back makes a new
// one, which starts from the beginning.
class MediaClip final : public QObject {
    Q_OBJECT
public:
    MediaClip(PageMedia media, FrameConverter& converter, QObject* parent = nullptr);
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
    bool hasEnded() const { return ended_; }
    // How far into the part played, 0 to 1; 0 before the length is known.
    double progress() const;
    // Seconds of the part played; 0 before it is known.
    double length() const;

    // The newest frame, at the size `view` asked for; null before the first.
    const QImage& frame(int view) const;
    quint64 frameNumber() const { return frame_.number; }
    QSize frameSize() const { return frame_.size; }
    // The pixel size `view` shows the clip at, for the frames to come.
    void want(int view, QSize pixels);
    // Why it cannot play, once the player said so; empty while it can.
    const QString& failure() const { return failure_; }

    // Counts, for the benchmark and tests. A frame is dropped when a newer
    // one took its place before it was converted or shown.
    struct Counts {
        quint64 converted = 0;
        quint64 shown = 0;
        quint64 dropped = 0;
    };
    Counts counts() const;
    // The audience's view painted frame `number`.
    void shown(quint64 number);

    // On the GUI thread: a new frame to paint; playing, paused or further
    // on; the player gave up (failure() says why).
    std::function<void()> onFrame;
    std::function<void()> onState;
    std::function<void()> onFailed;

private:
    void arrived(FrameConverter::Converted converted);
    void statusChanged();
    void positionChanged(qint64 ms);
    void reachedEnd();
    qint64 startMs() const;
    qint64 stopMs() const; // the end of the part played; -1 while unknown

    PageMedia media_;
    FrameConverter& converter_;
    std::shared_ptr<FrameConverter::Channel> channel_;
    std::array<QSize, FrameConverter::views> wanted_;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    FrameConverter::Converted frame_;
    bool playing_ = false;
    bool ended_ = false;
    bool wantsPlay_ = false; // play() before the file was open
    bool seeked_ = false; // moved to its start once open
    int played_ = 0; // times played through, for repeat
    qint64 position_ = 0;
    qint64 duration_ = 0;
    quint64 lastShown_ = 0;
    Counts counts_;
    QString failure_;
};
