#include "MediaClip.h"

#include "Strings.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

MediaClip::MediaClip(PageMedia media, FrameConverter& converter, QObject* parent)
    : QObject(parent)
    , media_(std::move(media))
    , converter_(converter)
{
}

MediaClip::~MediaClip()
{
    // First: the converter may be handing a frame to this very object.
    if (channel_)
        channel_->close();
    if (player_)
        player_->stop();
}

void MediaClip::load()
{
    if (player_ || !failure_.isEmpty() || !media_.isPlayable())
        return;
    player_ = new QMediaPlayer(this);
    // Always an output, even with no device: without one, a sound-only
    // file makes GStreamer give up on the whole stream.
    audio_ = new QAudioOutput(this);
    audio_->setVolume(float(std::clamp(media_.volume, 0.0, 1.0)));
    player_->setAudioOutput(audio_);
    if (isVideo()) {
        sink_ = new QVideoSink(this);
        QPointer<MediaClip> self(this);
        channel_ = std::make_shared<FrameConverter::Channel>([self](FrameConverter::Converted converted) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, converted = std::move(converted)]() mutable {
                    if (self)
                        self->arrived(std::move(converted));
                },
                Qt::QueuedConnection);
        });
        for (int view = 0; view < FrameConverter::views; ++view)
            channel_->want(view, wanted_[size_t(view)]);
        // Straight from the thread the player delivers on to the converter:
        // the GUI thread never holds a frame to convert.
        connect(
            sink_, &QVideoSink::videoFrameChanged, this,
            [channel = channel_, converter = &converter_](const QVideoFrame& frame) {
                converter->convert(channel, frame);
            },
            Qt::DirectConnection);
        player_->setVideoSink(sink_);
    }
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this] { statusChanged(); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { positionChanged(ms); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        duration_ = ms;
        if (onState)
            onState();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError || !failure_.isEmpty())
            return;
        failure_ = Strings::format(QStringLiteral("media.failed"),
            { { QStringLiteral("what"), media_.what },
                { QStringLiteral("why"), text.isEmpty() ? Strings::get(QStringLiteral("media.unknownError")) : text } });
        playing_ = false;
        if (player_)
            player_->stop();
        if (onFailed)
            onFailed();
        if (onState)
            onState();
    });
    player_->setSource(media_.url());
    // Open and still: the first frame comes, for a page with no picture of
    // the video, and playing starts without a wait when asked.
    if (!wantsPlay_)
        player_->pause();
    else
        player_->play();
}

void MediaClip::play()
{
    if (!failure_.isEmpty())
        return;
    if (!player_) {
        wantsPlay_ = true;
        load();
    }
    if (!player_)
        return;
    if (ended_) {
        ended_ = false;
        played_ = 0;
        player_->setPosition(startMs());
    }
    playing_ = true;
    player_->play();
    if (onState)
        onState();
}

void MediaClip::pause()
{
    wantsPlay_ = false;
    if (!playing_)
        return;
    playing_ = false;
    if (player_)
        player_->pause();
    if (onState)
        onState();
}

void MediaClip::toggle()
{
    if (playing_)
        pause();
    else
        play();
}

void MediaClip::seek(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    if (!player_)
        load();
    const qint64 stop = stopMs();
    if (!player_ || stop < 0)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const qint64 start = startMs();
    const qint64 to = start + qint64(std::llround(double(stop - start) * fraction));
    ended_ = false;
    position_ = to;
    player_->setPosition(to);
    if (onState)
        onState();
}

qint64 MediaClip::startMs() const
{
    const qint64 start = media_.start ? qint64(std::llround(std::max(0.0, *media_.start) * 1000)) : 0;
    return duration_ > 0 ? std::min(start, duration_) : start;
}

qint64 MediaClip::stopMs() const
{
    if (duration_ <= 0)
        return -1;
    const qint64 stop = media_.stop ? qint64(std::llround(*media_.stop * 1000)) : duration_;
    return std::clamp(stop, startMs(), duration_);
}

double MediaClip::length() const
{
    const qint64 stop = stopMs();
    return stop < 0 ? 0 : double(stop - startMs()) / 1000;
}

double MediaClip::progress() const
{
    const qint64 stop = stopMs();
    const qint64 start = startMs();
    if (stop <= start)
        return ended_ ? 1 : 0;
    return std::clamp(double(position_ - start) / double(stop - start), 0.0, 1.0);
}

const QImage& MediaClip::frame(int view) const
{
    static const QImage none;
    return view >= 0 && view < FrameConverter::views ? frame_.images[size_t(view)] : none;
}

void MediaClip::want(int view, QSize pixels)
{
    if (view < 0 || view >= FrameConverter::views || wanted_[size_t(view)] == pixels)
        return;
    wanted_[size_t(view)] = pixels;
    if (channel_)
        channel_->want(view, pixels);
}

MediaClip::Counts MediaClip::counts() const
{
    Counts counts = counts_;
    if (channel_)
        counts.dropped += channel_->replaced();
    return counts;
}

void MediaClip::shown(quint64 number)
{
    if (number == 0 || number == lastShown_)
        return;
    lastShown_ = number;
    ++counts_.shown;
}

void MediaClip::arrived(FrameConverter::Converted converted)
{
    ++counts_.converted;
    // A frame converted but replaced before the audience saw it.
    if (frame_.number != 0 && frame_.number != lastShown_)
        ++counts_.dropped;
    frame_ = std::move(converted);
    if (onFrame)
        onFrame();
}

void MediaClip::statusChanged()
{
    switch (player_->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (!seeked_) {
            seeked_ = true;
            duration_ = player_->duration();
            if (const qint64 start = startMs(); start > 0) {
                position_ = start;
                player_->setPosition(start);
            }
        }
        break;
    case QMediaPlayer::EndOfMedia:
        reachedEnd();
        break;
    case QMediaPlayer::InvalidMedia:
        // errorOccurred says why.
        break;
    default:
        break;
    }
}

void MediaClip::positionChanged(qint64 ms)
{
    position_ = ms;
    if (const qint64 stop = stopMs(); playing_ && media_.stop && stop >= 0 && ms >= stop)
        reachedEnd();
    if (onState)
        onState();
}

void MediaClip::reachedEnd()
{
    if (!playing_)
        return;
    ++played_;
    if (media_.repeat <= 0 || played_ < media_.repeat) {
        player_->setPosition(startMs());
        player_->play();
        return;
    }
    playing_ = false;
    ended_ = true;
    player_->pause();
    position_ = std::max(position_, stopMs());
    if (onState)
        onState();
}
