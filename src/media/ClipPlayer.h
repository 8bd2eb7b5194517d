#pragma once

#include <QObject>
#include <QUrl>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

// The media engine's player of one clip, on the players' thread. GStreamer
// blocks the thread that starts or stops a pipeline until the thread of its
// video sink answers, a third of a second when that is the same thread:
// players and sinks therefore live on two threads of their own, and the GUI
// thread only ever posts to them. Reports come back as queued signals.
class ClipPlayer final : public QObject {
    Q_OBJECT
public:
    // `sink` (null for a sound) lives on the sinks' thread; this player
    // deletes it there once it has stopped using it.
    ClipPlayer(QUrl url, double volume, QVideoSink* sink);
    ~ClipPlayer() override;

    // On the players' thread.
    void open(bool play);
    void play();
    void pause();
    void setPosition(qint64 ms);

signals:
    // Open; `silent`: there is no device to play its sound on.
    void opened(bool silent);
    void loaded(qint64 durationMs);
    void ended();
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void failed(const QString& text);
    // The file is no longer a file to play.
    void vanished();

private:
    QUrl url_;
    double volume_ = 1;
    QVideoSink* sink_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
};
