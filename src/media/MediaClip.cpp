#include "MediaClip.h"

#include "ClipPlayer.h"
#include "Strings.h"

#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

MediaClip::MediaClip(PageMedia media, Engine engine, QObject* parent)
    : QObject(parent)
    , media_(std::move(media))
    , engine_(engine)
{
}

MediaClip::~MediaClip()
{
    // First: the converter may be handing a frame to this very object.
    if (channel_)
        channel_->close();
    // Stopped and deleted on its own thread, where stopping costs nothing
    // to the GUI's.
    if (player_)
        QMetaObject::invokeMethod(player_, [player = player_] { delete player; }, Qt::QueuedConnection);
}

void MediaClip::post(void (ClipPlayer::*command)())
{
    if (player_)
        QMetaObject::invokeMethod(player_, [player = player_, command] { (player->*command)(); }, Qt::QueuedConnection);
}

void MediaClip::post(void (ClipPlayer::*command)(qint64), qint64 value)
{
    if (player_)
        QMetaObject::invokeMethod(
            player_, [player = player_, command, value] { (player->*command)(value); }, Qt::QueuedConnection);
}

void MediaClip::load()
{
    if (player_ || !failure_.isEmpty() || !media_.isPlayable() || !engine_.players)
        return;
    QVideoSink* sink = nullptr;
    if (isVideo()) {
        engine_.converter->warmUp();
        sink = new QVideoSink;
        QPointer<MediaClip> self(this);
        channel_ = std::make_shared<FrameConverter::Channel>([self] {
            // On the converter's thread, with the channel held: this clip
            // is not destroyed meanwhile, since its destructor closes the
            // channel first.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self || !self->channel_)
                        return;
                    if (std::optional<FrameConverter::Converted> converted = self->channel_->take())
                        self->arrived(std::move(*converted));
                },
                Qt::QueuedConnection);
        });
        for (int view = 0; view < FrameConverter::views; ++view)
            channel_->want(view, wanted_[size_t(view)], ratios_[size_t(view)]);
        // Straight from the sinks' thread to the converter.
        connect(
            sink, &QVideoSink::videoFrameChanged, sink,
            [channel = channel_, converter = engine_.converter](const QVideoFrame& frame) {
                converter->convert(channel, frame);
            },
            Qt::DirectConnection);
        sink->moveToThread(engine_.sinks);
    }
    player_ = new ClipPlayer(media_.url(), media_.volume, sink);
    player_->moveToThread(engine_.players);
    connect(player_, &ClipPlayer::opened, this, [this](bool silent) {
        if (silent && onSilent)
            onSilent();
    });
    connect(player_, &ClipPlayer::loaded, this, [this](qint64 duration) { loaded(duration); });
    connect(player_, &ClipPlayer::ended, this, [this] { reachedEnd(true); });
    connect(player_, &ClipPlayer::positionChanged, this, [this](qint64 ms) { positionChanged(ms); });
    connect(player_, &ClipPlayer::durationChanged, this, [this](qint64 ms) {
        duration_ = ms;
        if (onState)
            onState();
    });
    connect(player_, &ClipPlayer::failed, this, [this](const QString& text) { fail(text); });
    connect(player_, &ClipPlayer::vanished, this, [this] { fail(Strings::get(QStringLiteral("media.vanished"))); });
    // A clip that starts further in opens still, and plays once it is
    // there: the room never hears its opening.
    const bool play = playing_ && !(media_.start && *media_.start > 0);
    deferredPlay_ = playing_ && !play;
    QMetaObject::invokeMethod(player_, [player = player_, play] { player->open(play); }, Qt::QueuedConnection);
}

void MediaClip::fail(const QString& text)
{
    if (!failure_.isEmpty())
        return;
    failure_ = Strings::format(QStringLiteral("media.failed"),
        { { QStringLiteral("what"), media_.what },
            { QStringLiteral("why"), text.isEmpty() ? Strings::get(QStringLiteral("media.unknownError")) : text } });
    playing_ = false;
    // Its pipeline and decoders go at once: a failed clip keeps nothing.
    if (channel_)
        channel_->close();
    if (player_)
        QMetaObject::invokeMethod(player_, [player = player_] { delete player; }, Qt::QueuedConnection);
    player_ = nullptr;
    if (onFailed)
        onFailed();
    if (onState)
        onState();
}

void MediaClip::play()
{
    if (!failure_.isEmpty() || !media_.isPlayable())
        return;
    if (ended_) {
        ended_ = false;
        played_ = 0;
        position_ = startMs();
        post(&ClipPlayer::setPosition, startMs());
    }
    playing_ = true;
    started_ = true;
    if (player_)
        post(&ClipPlayer::play);
    else
        load();
    if (onState)
        onState();
}

void MediaClip::pause()
{
    if (!playing_)
        return;
    playing_ = false;
    post(&ClipPlayer::pause);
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
    played_ = 0;
    position_ = to;
    sinceSeek_.start();
    // A drag along the bar asks faster than a player seeks: only the last
    // place asked for is sought once the player is free.
    seekTarget_->store(to);
    if (!seekPosted_->exchange(true)) {
        QMetaObject::invokeMethod(
            player_,
            [player = player_, target = seekTarget_, posted = seekPosted_] {
                posted->store(false);
                player->setPosition(target->load());
            },
            Qt::QueuedConnection);
    }
    if (onState)
        onState();
}

qint64 MediaClip::startMs() const
{
    const qint64 start = media_.start ? qint64(std::llround(std::max(0.0, *media_.start) * 1000)) : 0;
    // A start at or past the end leaves nothing to play: the whole clip is.
    return duration_ > 0 && start >= duration_ ? 0 : start;
}

qint64 MediaClip::stopMs() const
{
    if (duration_ <= 0)
        return -1;
    const qint64 start = startMs();
    const qint64 stop = media_.stop ? qint64(std::llround(*media_.stop * 1000)) : duration_;
    return stop <= start || stop > duration_ ? duration_ : stop;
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

void MediaClip::want(int view, QSize pixels, qreal dpr)
{
    if (view < 0 || view >= FrameConverter::views)
        return;
    wanted_[size_t(view)] = pixels;
    ratios_[size_t(view)] = dpr;
    if (channel_ && channel_->want(view, pixels, dpr) && !playing_)
        engine_.converter->reconvert(channel_);
}

MediaClip::Counts MediaClip::counts() const
{
    Counts counts = counts_;
    if (channel_) {
        counts.dropped += channel_->replaced();
        const auto [ns, conversions] = channel_->converting();
        counts.convertMs = conversions ? double(ns) / 1e6 / double(conversions) : 0;
    }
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

void MediaClip::loaded(qint64 duration)
{
    if (seeked_)
        return;
    seeked_ = true;
    duration_ = duration;
    if (const qint64 start = startMs(); start > 0) {
        position_ = start;
        sinceSeek_.start();
        post(&ClipPlayer::setPosition, start);
    }
    if (std::exchange(deferredPlay_, false) && playing_)
        post(&ClipPlayer::play);
    if (onState)
        onState();
}

void MediaClip::positionChanged(qint64 ms)
{
    // Ended, it stays at its end, whatever the player does after; just
    // sought, a report from before the seek is not where it is.
    if (ended_ || (sinceSeek_.isValid() && sinceSeek_.elapsed() < 500 && std::abs(ms - position_) > 300))
        return;
    position_ = ms;
    // Back at the start after a repeat: an end reported before it was the
    // pass just counted.
    if (restarting_ && ms <= (startMs() + std::max<qint64>(stopMs(), 0)) / 2)
        restarting_ = false;
    if (const qint64 stop = stopMs(); playing_ && stop >= 0 && stop < duration_ && ms >= stop)
        reachedEnd(false);
    if (onState)
        onState();
}

void MediaClip::reachedEnd(bool atEnd)
{
    if (!playing_ || restarting_)
        return;
    ++played_;
    if (media_.repeat <= 0 || played_ < media_.repeat) {
        restarting_ = true;
        position_ = startMs();
        post(&ClipPlayer::setPosition, startMs());
        post(&ClipPlayer::play);
        return;
    }
    playing_ = false;
    ended_ = true;
    // At the file's end the player stands still by itself; told to pause
    // there, it goes back to the start.
    if (!atEnd)
        post(&ClipPlayer::pause);
    position_ = std::max(position_, stopMs());
    if (onState)
        onState();
}
