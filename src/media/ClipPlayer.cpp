#include "ClipPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QVideoSink>

#include <algorithm>

#include <malloc.h>

ClipPlayer::ClipPlayer(QUrl url, double volume, QVideoSink* sink)
    : url_(std::move(url))
    , volume_(std::clamp(volume, 0.0, 1.0))
    , sink_(sink)
{
}

ClipPlayer::~ClipPlayer()
{
    if (player_) {
        player_->stop();
        delete player_;
        delete audio_;
    }
    // Only now: the player may have used it until it stopped.
    if (sink_)
        QMetaObject::invokeMethod(sink_, [sink = sink_] { delete sink; }, Qt::QueuedConnection);
    // A decoder's frames are many and large, and freed on the threads that
    // made them: given back to the system, not kept for the next clip.
    malloc_trim(0);
}

void ClipPlayer::open(bool play)
{
    if (player_)
        return;
    // Looked at again as it is opened, here where waiting costs no page
    // turn: a file replaced since the page was read by something that is
    // not a file (a pipe would never answer) is not opened.
    if (const QFileInfo file(url_.toLocalFile()); !url_.isLocalFile() || !file.isFile() || file.size() <= 0) {
        emit vanished();
        return;
    }
    player_ = new QMediaPlayer;
    // Always an output, even with no device: without one, GStreamer gives
    // up on a file that has only sound.
    audio_ = new QAudioOutput;
    audio_->setVolume(float(volume_));
    player_->setAudioOutput(audio_);
    if (sink_)
        player_->setVideoSink(sink_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            emit loaded(player_->duration());
        else if (status == QMediaPlayer::EndOfMedia)
            emit ended();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, &ClipPlayer::positionChanged);
    connect(player_, &QMediaPlayer::durationChanged, this, &ClipPlayer::durationChanged);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error != QMediaPlayer::NoError)
            emit failed(text);
    });
    emit opened(audio_->device().isNull());
    player_->setSource(url_);
    // Open and still, the first frame comes, for a page with no picture of
    // the video, and playing starts without a wait when asked.
    if (play)
        player_->play();
    else
        player_->pause();
}

void ClipPlayer::play()
{
    if (player_)
        player_->play();
}

void ClipPlayer::pause()
{
    if (player_)
        player_->pause();
}

void ClipPlayer::setPosition(qint64 ms)
{
    if (player_)
        player_->setPosition(ms);
}
