#include "MediaStage.h"

#include "PdfSource.h"
#include "Strings.h"


#include <QAudioDevice>
#include <QMediaDevices>
#include <QSemaphore>

#include <algorithm>
#include <chrono>

MediaStage::MediaStage(SlideView* console, SlideView* audience, QObject* parent)
    : QObject(parent)
    , console_(std::make_unique<MediaLayer>(console, Console, true))
    , audience_(std::make_unique<MediaLayer>(audience, Audience, false))
{
    chooseBackend();
    players_ = new QThread;
    sinks_ = new QThread;
    players_->setObjectName(QStringLiteral("Pellora.players"));
    sinks_->setObjectName(QStringLiteral("Pellora.sinks"));
    playersContext_ = new QObject;
    playersContext_->moveToThread(players_);
    sinksContext_ = new QObject;
    sinksContext_->moveToThread(sinks_);
    players_->start();
    sinks_->start();
    // The media engine starts (GStreamer reads its plugins, seconds with a
    // stale cache) here, off the GUI thread, before any page needs it.
    QMetaObject::invokeMethod(playersContext_, [] { QMediaDevices::audioOutputs(); }, Qt::QueuedConnection);
}

namespace {

// Waits until `thread` has done what was posted to it before, and ends it;
// false when it did not get there in time (and is left running).
bool finish(QThread* thread, QObject* context, std::chrono::milliseconds wait)
{
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(context, [done, context] {
        delete context;
        done->release();
    }, Qt::QueuedConnection);
    if (!done->tryAcquire(1, int(wait.count())))
        return false;
    thread->quit();
    thread->wait();
    delete thread;
    return true;
}

} // namespace

MediaStage::~MediaStage()
{
    clear();
    // The players go first, and their last act hands their sinks on to be
    // deleted; then the sinks.
    if (finish(players_, playersContext_, std::chrono::seconds(3)))
        finish(sinks_, sinksContext_, std::chrono::seconds(3));
}

void MediaStage::chooseBackend()
{
    static bool chosen = false;
    if (std::exchange(chosen, true))
        return;
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // A talk plays files on this machine, never the network: GStreamer is
    // kept from plugging in, for content it sniffs inside a local file,
    // the elements that read playlists, session descriptions or streams.
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    // Nor, for content it sniffs, the decoders of things no talk plays
    // (pictures, tracker and MIDI music, old game formats) nor FFmpeg's
    // demuxers: every kind of file a page may play has a demuxer of
    // GStreamer's own.
    static const char* const kept[] = { "hlsdemux", "hlsdemux2", "dashdemux", "dashdemux2", "mssdemux", "mssdemux2",
        "sdpdemux", "rtspsrc", "souphttpsrc", "curlhttpsrc", "rtmpsrc", "rtmp2src", "udpsrc", "tcpclientsrc",
        "flxdec", "gmedec", "modplug", "openmptdec", "wildmididec", "fluiddec", "midiparse", "vmncdec", "rsvgdec",
        "gdkpixbufdec", "multipartdemux", "y4mdec", "avdemux_4xm", "avdemux_aiff", "avdemux_ape", "avdemux_avs",
        "avdemux_bfstm", "avdemux_brstm", "avdemux_daud", "avdemux_dsf", "avdemux_ea", "avdemux_film_cpk",
        "avdemux_gif", "avdemux_gxf", "avdemux_idcin", "avdemux_iff", "avdemux_ipmovie", "avdemux_ivf", "avdemux_mm",
        "avdemux_mmf", "avdemux_mpc", "avdemux_mpc8", "avdemux_mxf", "avdemux_nsv", "avdemux_nut", "avdemux_nuv",
        "avdemux_psxstr", "avdemux_pva", "avdemux_smk", "avdemux_sol", "avdemux_tta", "avdemux_vmd", "avdemux_voc",
        "avdemux_wc3movie", "avdemux_wsaud", "avdemux_wsvqa", "avdemux_xwma", "avdemux_yuv4mpegpipe" };
    for (const char* feature : kept) {
        if (!ranks.isEmpty())
            ranks += ',';
        ranks += feature;
        ranks += ":NONE";
    }
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}

void MediaStage::show(const std::shared_ptr<PdfSource>& pdf, qint64 page)
{
    if (pdf == pdf_ && page == page_)
        return;
    clear();
    pdf_ = pdf;
    page_ = pdf ? page : -1;
    const quint64 token = ++token_;
    if (!pdf_ || page_ < 0 || page_ >= pdf_->pageCount())
        return;
    QPointer<MediaStage> self(this);
    std::weak_ptr<PdfSource> weak = pdf_;
    pdf_->media(page_, [self, weak, page, token](const std::vector<PageMedia>& media) {
        if (const std::shared_ptr<PdfSource> source = weak.lock(); self && source)
            self->arrived(source, page, token, media);
    });
}

void MediaStage::clear()
{
    ready_ = false;
    seeking_ = nullptr;
    opened_.clear();
    console_->setClips({}, {});
    audience_->setClips({}, {});
    // Stopped with their page: coming back starts them afresh.
    clips_.clear();
}

void MediaStage::arrived(
    const std::shared_ptr<PdfSource>& pdf, qint64 page, quint64 token, const std::vector<PageMedia>& media)
{
    if (token != token_ || pdf != pdf_ || page != page_)
        return;
    ready_ = true;
    QStringList problems;
    for (const PageMedia& item : media) {
        if (item.status == PageMedia::Status::NotPlayed) {
            if (!std::exchange(richSaid_, true))
                problems.push_back(item.problem);
            continue;
        }
        if (!item.isPlayable()) {
            problems.push_back(item.problem);
            continue;
        }
        clips_.push_back(makeClip(item));
    }
    std::vector<MediaClip*> shown;
    for (const auto& clip : clips_) {
        if (!clip->media().area.isEmpty())
            shown.push_back(clip.get());
    }
    const QSizeF size = pdf_->sizes()[size_t(page_)];
    console_->setClips(shown, size);
    audience_->setClips(shown, size);
    for (const auto& clip : clips_) {
        if (int(opened_.size()) >= maxOpen)
            break;
        // A page with a picture of its video shows that until it plays;
        // one without shows the first frame.
        // Frozen, the audience still sees another page, and black nothing:
        // nothing of this one starts by itself, to be heard by the room,
        // until they see it.
        if (clip->media().autoplay && !held_) {
            open(clip.get());
            clip->play();
        } else if (clip->isVideo() && !clip->media().poster) {
            open(clip.get());
            clip->load();
        }
    }
    if (!problems.isEmpty()) {
        QString text = problems.front();
        if (problems.size() > 1)
            text = Strings::format(
                QStringLiteral("media.more"), { { QStringLiteral("text"), text }, { QStringLiteral("n"), problems.size() - 1 } });
        say(text);
    }
}

std::unique_ptr<MediaClip> MediaStage::makeClip(const PageMedia& media)
{
    auto clip = std::make_unique<MediaClip>(media, MediaClip::Engine { players_, sinks_, &converter_ });
    MediaClip* raw = clip.get();
    raw->onFrame = [this, raw] {
        console_->changed(raw);
        audience_->changed(raw);
    };
    raw->onState = [this, raw] { console_->changed(raw); };
    raw->onFailed = [this, raw] {
        say(raw->failure());
        opened_.remove(raw);
    };
    raw->onSilent = [this] { soundCheck(); };
    return clip;
}

void MediaStage::open(MediaClip* clip)
{
    if (clip->isLoaded() || !clip->failure().isEmpty())
        return;
    while (int(opened_.size()) >= maxOpen) {
        // The oldest that stands still goes first, else the oldest.
        auto oldest = std::find_if(opened_.begin(), opened_.end(), [](MediaClip* c) { return !c->isPlaying(); });
        if (oldest == opened_.end())
            oldest = opened_.begin();
        MediaClip* closing = *oldest;
        opened_.erase(oldest);
        if (seeking_ == closing)
            seeking_ = nullptr;
        const auto owned = std::find_if(clips_.begin(), clips_.end(), [closing](const auto& c) { return c.get() == closing; });
        if (owned != clips_.end()) {
            // A fresh clip in its place: it shows the page's picture again.
            std::unique_ptr<MediaClip> fresh = makeClip(closing->media());
            std::vector<MediaClip*> shown = console_->clips();
            std::replace(shown.begin(), shown.end(), closing, fresh.get());
            const QSizeF size = pdf_->sizes()[size_t(page_)];
            console_->setClips(shown, size);
            audience_->setClips(shown, size);
            *owned = std::move(fresh);
        }
    }
    opened_.push_back(clip);
}

bool MediaStage::press(View view, const SlideView::ToolInput& input)
{
    MediaLayer* layer = this->layer(view);
    if (input.phase != SlideView::ToolInput::Phase::Press) {
        if (!seeking_)
            return false;
        if (const std::optional<double> to = layer->seekAt(*seeking_, input.page, true))
            seeking_->seek(*to);
        if (input.phase == SlideView::ToolInput::Phase::Release)
            seeking_ = nullptr;
        return true;
    }
    MediaClip* clip = layer->clipAt(input.page);
    if (!clip)
        return false;
    if (!clip->failure().isEmpty()) {
        say(clip->failure());
        return true;
    }
    open(clip);
    if (const std::optional<double> to = layer->seekAt(*clip, input.page, false); to && clip->length() > 0) {
        seeking_ = clip;
        clip->seek(*to);
        return true;
    }
    seeking_ = nullptr;
    clip->toggle();
    return true;
}

void MediaStage::setFrozen(bool frozen)
{
    audience_->setFrozen(frozen);
}

void MediaStage::setHeld(bool held)
{
    if (held == held_)
        return;
    held_ = held;
    if (held)
        return;
    // What would have started with the page starts as the room sees it,
    // unless the speaker has already played it.
    for (const auto& clip : clips_) {
        if (clip->media().autoplay && !clip->wasStarted() && clip->failure().isEmpty()) {
            open(clip.get());
            clip->play();
        }
    }
}

void MediaStage::say(const QString& text)
{
    if (onSay && !text.isEmpty())
        onSay(text);
}

void MediaStage::soundCheck()
{
    if (soundSaid_)
        return;
    soundSaid_ = true;
    say(Strings::get(QStringLiteral("media.noSound")));
}
